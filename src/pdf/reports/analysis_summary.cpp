// The analysis report's translation summary: mappings, degradations and conversion rate with the count
// per confidence level, then the workflows and the items left to configure by hand.
#include <map>

#include <fmt/format.h>

#include "pdf/reports/analysis_builder.hpp"
#include "pdf/reports/review_blocks.hpp"
#include "support/numbers.hpp"
#include "support/text.hpp"

namespace vz::pdf::reports::detail {
namespace {

// Fixes the order in which the tier lines are printed, since the map below would walk its keys
// alphabetically. "none" is left out because it is reported under Infrastructure.
constexpr std::string_view kTiers[] = {"simple", "moderate", "complex"};

std::map<std::string, long, std::less<>> starting_at_zero(std::initializer_list<std::string_view> keys) {
  std::map<std::string, long, std::less<>> out;
  for (const auto key : keys) out.emplace(key, 0);
  return out;
}

}  // namespace

// Adds up all export results before the first line is written, because the headline figures depend
// on the whole run. The Orchestration and Infrastructure sections are left out when they have
// nothing to count.
void AnalysisBuilder::collect(LayoutEngine& engine) {
  const Theme& t = theme();
  const auto summary_line = [&](const std::string& text) {
    engine.add(text_block(text, t.font_regular, t.size_body, t.text));
  };
  const auto detail_line = [&](const std::string& text) {
    engine.add(text_block("  " + text, t.font_regular, t.size_body, t.muted, t.indent_1));
  };

  engine.add(bookmark_block(std::string(kTranslationSummary)));
  engine.add(section_heading_with_target("Translation Summary",
                                         target_.empty() ? "DBT" : support::py::upper(target_)));

  long total_mappings = 0, total_supported = 0, manual_total = 0;
  auto confidence = starting_at_zero(
      {"exact_equivalent", "semantic_equivalent", "behavioral_equivalent", "approximation", "stub"});
  auto tiers = starting_at_zero({"simple", "moderate", "complex", "none"});
  for (const auto& result : export_results_) {
    total_mappings += result.mapping_count;
    total_supported += result.supported_count;
    manual_total += result.manual_session_total;
    // A level outside the five starting keys gets its own entry here, but it adds nothing to the
    // degradations.
    for (const auto& [level, count] : result.mapping_confidence) confidence[level] += count;
    for (const auto& [tier, count] : result.orchestration_distribution) tiers[tier] += count;
  }
  // The casts keep the division from truncating: 45 supported of 60 mappings gives 75, where whole
  // numbers would give 0. A run without mappings shows 0% and does not divide by zero.
  const double rate = total_mappings != 0
                          ? static_cast<double>(total_supported) / static_cast<double>(total_mappings) * 100
                          : 0.0;
  const long degradations = confidence["approximation"] + confidence["stub"];

  engine.add(section_heading_block("Mapping Translation"));
  summary_line(fmt::format("{} mappings  |  {} degradation{}  |  {}% conversion rate", total_mappings,
                           degradations, degradations == 1 ? "" : "s", support::format_fixed(rate, 0)));
  engine.add(spacer_block(t.record_spacer));
  for (const auto level : kConfidenceOrder)
    if (const long count = confidence[std::string(level)]; count != 0)
      detail_line(fmt::format("{} ({})", level_label(level), count));

  // Only the three named tiers count as workflows: 4 simple, 2 moderate and 1 complex make 7. With
  // 3 manual sessions the line below then reads "7 workflows  |  4 requiring review".
  const long workflows = tiers["simple"] + tiers["moderate"] + tiers["complex"];
  if (workflows != 0) {
    engine.add(spacer_block(t.section_gap));
    engine.add(section_heading_block("Orchestration"));
    summary_line(
        fmt::format("{} workflows  |  {} requiring review", workflows, tiers["complex"] + manual_total));
    engine.add(spacer_block(t.record_spacer));
    for (const auto tier : kTiers)
      if (const long count = tiers[std::string(tier)]; count != 0)
        detail_line(fmt::format("{} ({})", support::py::capitalize(tier), count));
  }

  // The lines are gathered before anything is drawn, so the heading appears only when at least one
  // exists. Two orphan mappings and 3 manual sessions give two lines under "5 items".
  std::vector<std::string> infra;
  if (tiers["none"] != 0) infra.push_back(fmt::format("Orphan Mapping ({})", tiers["none"]));
  if (manual_total != 0) infra.push_back(fmt::format("Manual Session ({})", manual_total));
  if (!infra.empty()) {
    engine.add(spacer_block(t.section_gap));
    engine.add(section_heading_block("Infrastructure"));
    summary_line(
        fmt::format("{} items (manual configuration after migration)", tiers["none"] + manual_total));
    engine.add(spacer_block(t.record_spacer));
    for (const auto& item : infra) detail_line(item);
  }

  // The break is added whichever sections were written, so the addendum does not continue on the
  // summary's last page.
  engine.add(page_break_block());
  add_degradation_addendum(engine);
}

}  // namespace vz::pdf::reports::detail
