// The analysis report's degradation addendum: every partly translated node and every failed mapping,
// numbered over all exports, with warnings, anonymised listings, type counts and the failure's causes.
#include <algorithm>

#include <fmt/format.h>

#include "pdf/reports/analysis_builder.hpp"
#include "pdf/reports/code_blocks.hpp"
#include "support/text.hpp"

namespace vz::pdf::reports::detail {
namespace {

// The highest number of traceback lines shown for one failed mapping; the rest is only counted.
constexpr std::size_t kTracebackLines = 60;

std::string or_default(const std::string& value, std::string_view fallback) {
  return value.empty() ? std::string(fallback) : value;
}

}  // namespace

// The bookmark is added before the check for an empty list, so the cover's link has a target even
// when nothing degraded.
void AnalysisBuilder::add_degradation_addendum(LayoutEngine& engine) {
  const Theme& t = theme();
  engine.add(bookmark_block(std::string(kDegradationAddendum)));
  engine.add(section_heading_block("Degradation Addendum"));
  // Holds pointers into export_results_ rather than copies, which stay valid because that vector
  // is not changed while the report is built.
  std::vector<const std::vector<Degradation>*> degraded;
  for (const auto& result : export_results_)
    for (const auto& mapping : result.mappings)
      if (!mapping.degradations.empty()) degraded.push_back(&mapping.degradations);
  if (degraded.empty()) {
    engine.add(text_block("No Degradations Detected", t.font_bold, t.size_body, t.green));
    return;
  }
  engine.add(text_block(fmt::format("{} mapping(s) had untranslatable nodes", degraded.size()),
                        t.font_regular, t.size_body, t.orange));
  engine.add(spacer_block(t.record_spacer));
  // Numbers run on over all exports and skip mappings without degradations: one degraded mapping
  // in the first export and two in the second become Mapping 1, 2 and 3. The number stands in for
  // the mapping's name, which is not printed.
  for (std::size_t idx = 0; idx < degraded.size(); ++idx) {
    engine.add(text_block(fmt::format("Mapping {}", idx + 1), t.font_bold, t.size_subheading, t.blue));
    engine.add(spacer_block(t.record_spacer));
    for (const auto& deg : *degraded[idx]) {
      if (const auto* soft = std::get_if<SoftDegradation>(&deg))
        add_soft_degradation(engine, *soft);
      else
        add_hard_degradation(engine, std::get<HardDegradation>(deg));
    }
    engine.add(spacer_block(t.mapping_lead));
  }
}

void AnalysisBuilder::add_soft_degradation(LayoutEngine& engine, const SoftDegradation& deg) {
  const Theme& t = theme();
  const auto part_label = [&](std::string_view text) {
    engine.add(text_block(text, t.font_bold, t.size_body, t.muted, t.indent_1));
  };
  engine.add(kv_row_block("Type", or_default(deg.node_type, "\u2014")));
  engine.add(kv_row_block("Rule", or_default(deg.rule_name, "none")));
  // Any confidence other than "approximation" is shown in red, an empty one included. Unlike its
  // neighbours, this row has no default text.
  engine.add(
      kv_row_block("Confidence", deg.confidence, deg.confidence == "approximation" ? "orange" : "red"));
  engine.add(kv_row_block("Action", or_default(deg.reviewer_action, "\u2014")));
  engine.add(kv_row_block("Rule source", or_default(deg.rule_source, "builtin")));
  if (!deg.warnings.empty()) {
    part_label("Warnings:");
    for (const auto& warning : deg.warnings)
      engine.add(text_block("  \u2022 " + warning, t.font_regular, t.size_body, t.text, t.indent_1));
  }
  // Both lists have the same type, so one loop handles them, through pointers that avoid copying
  // the entries. An empty list leaves out its label as well.
  for (const auto& [label, entries] : {std::pair{"Expressions (anonymized):", &deg.expressions},
                                       std::pair{"Table attributes (anonymized):", &deg.table_attributes}}) {
    if (entries->empty()) continue;
    part_label(label);
    for (const auto& [name, value] : *entries)
      engine.add(code_line_block(shared_theme(), name + ": " + value, t.indent_1 * 2));
  }
  engine.add(spacer_block(t.record_spacer));
}

void AnalysisBuilder::add_hard_degradation(LayoutEngine& engine, const HardDegradation& deg) {
  const Theme& t = theme();
  const auto part_label = [&](std::string_view text) {
    engine.add(text_block(text, t.font_bold, t.size_body, t.muted));
  };
  engine.add(
      text_block("Hard failure \u2014 mapping could not be translated", t.font_bold, t.size_body, t.red));
  engine.add(spacer_block(t.record_spacer));
  engine.add(kv_row_block("Exception", or_default(deg.exc_type, "Unknown")));
  engine.add(kv_row_block("Message", or_default(deg.exc_msg, "\u2014")));
  engine.add(spacer_block(t.record_spacer));
  if (!deg.node_type_counts.empty()) {
    part_label("Transformation types in mapping:");
    // The counts are copied because deg is const. Sorting by code point makes the table
    // independent of the input order and of the locale; capitals come before small letters, so
    // "Router" precedes "aggregator".
    Counts sorted = deg.node_type_counts;
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
      return support::py::to_code_points(a.first) < support::py::to_code_points(b.first);
    });
    std::vector<std::vector<std::string>> rows;
    for (const auto& [type, count] : sorted) rows.push_back({type, std::to_string(count)});
    engine.add(table_block({"Transformation Type", "Count"}, std::move(rows), {300, 80}));
  }
  if (!deg.traceback.empty()) {
    part_label("Traceback:");
    auto lines = support::py::splitlines(deg.traceback);
    // The surplus must be computed before resize discards it: 75 lines give 15 omitted and 60
    // shown. The minimum keeps a shorter traceback as it is, since resizing 10 lines to 60 would
    // pad it with empty ones.
    const std::size_t omitted = lines.size() > kTracebackLines ? lines.size() - kTracebackLines : 0;
    lines.resize(std::min(lines.size(), kTracebackLines));
    engine.add(code_block(shared_theme(), std::move(lines), t.indent_1));
    if (omitted != 0)
      engine.add(text_block(fmt::format("  \u2026 {} more lines omitted", omitted), t.font_regular,
                            t.size_small, t.muted, t.indent_1));
  }
  engine.add(spacer_block(t.record_spacer));
}

}  // namespace vz::pdf::reports::detail
