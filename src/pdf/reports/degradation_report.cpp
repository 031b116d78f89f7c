/*
 * Picks the approximated and stubbed decisions out of a trail and reports them as summary figures,
 * a table per mapping and details per decision. The three public overloads meet in build_report,
 * which selects the decisions, writes the JSON attachment and then passes the selection to
 * DegradationBuilder for the pages. The run's total travels separately from the decisions, because
 * the trail passed in may contain only the degraded ones. Pages and attachment come from the same
 * selection, so their degradation counts agree.
 */
#include "pdf/reports/degradation_report.hpp"

#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/audit_grading.hpp"
#include "pdf/document_builder.hpp"
#include "pdf/reports/code_blocks.hpp"
#include "pdf/reports/report_input.hpp"

namespace vz::pdf::reports {
namespace {

constexpr std::string_view kTitle = "Conversion Degradation Report";

// A decision whose confidence is missing or not text is not counted as degraded; no default level
// is applied here. Whatever passes is known to have a text confidence, which count_level depends
// on.
bool is_degraded(const Json& decision) {
  const auto it = decision.find("confidence");
  return it != decision.end() && it->is_string() &&
         core::is_degraded_level(it->get_ref<const std::string&>());
}

class DegradationBuilder final : public DocumentBuilder {
 public:
  // Expects `degraded` to be filtered already. Its entries refer to decisions inside the trail,
  // which must therefore outlive the builder.
  DegradationBuilder(Theme theme, const Json& audit_trail, std::size_t total_decisions,
                     std::vector<DecisionRef> degraded, bool printable)
      : DocumentBuilder(std::move(theme), std::string(kTitle), "degradation", run_subtitle(audit_trail),
                        printable),
        total_decisions_(total_decisions),
        degraded_(std::move(degraded)) {}

 protected:
  void collect(LayoutEngine& engine) override {
    const Theme& t = theme();
    const std::size_t stubs = count_level(core::kStub);
    const std::size_t approximations = count_level(core::kApproximation);
    const auto n = degraded_.size();
    engine.add(section_heading_block("Summary"));
    engine.add(spacer_block(t.mapping_lead));
    // Colour signals that something was found. At zero, Degradations turns green, while Stubs and
    // Approximations lose their colour. Two stubs and three approximations show as 5, 2 and 3.
    engine.add(summary_stat_row_block({
        {"Total Decisions", std::to_string(total_decisions_), std::nullopt},
        {"Degradations", std::to_string(n), std::string(n > 0 ? "orange" : "green")},
        {"Stubs", std::to_string(stubs), stubs > 0 ? std::optional<std::string>("red") : std::nullopt},
        {"Approximations", std::to_string(approximations),
         approximations > 0 ? std::optional<std::string>("orange") : std::nullopt},
    }));
    // Without degradations the report ends with this line, so no empty detail heading follows.
    if (degraded_.empty()) {
      engine.add(spacer_block(t.mapping_lead));
      engine.add(text_block("No Degradations Detected", t.font_bold, t.size_body, t.green));
      return;
    }
    engine.add(spacer_block(t.line_height_body));
    engine.add(section_heading_block("Degradation Detail"));
    for (const auto& [name, group] : group_by_mapping(degraded_)) add_mapping(engine, name, group);
  }

 private:
  std::size_t count_level(std::string_view level) const {
    std::size_t n = 0;
    // Looking up a key with [] on a constant JSON object requires the key to exist. That holds
    // because is_degraded admitted only decisions that have it.
    for (const auto& d : degraded_) n += (*d.decision)["confidence"] == level ? 1 : 0;
    return n;
  }

  // Draws one table for the whole mapping and then the details of each decision, in the same order
  // as the rows, so a reader can match the two.
  void add_mapping(LayoutEngine& engine, const std::string& name,
                   const std::vector<const DecisionRef*>& group) {
    const Theme& t = theme();
    engine.add(text_block(name, t.font_bold, t.size_subheading, t.blue));
    engine.add(spacer_block(t.record_spacer));
    std::vector<std::vector<std::string>> rows;
    // Runs parallel to `rows`, with one entry per row. A level without a palette entry pushes an
    // empty colour and is not skipped, since skipping would shift the colours of the rows after
    // it.
    std::vector<std::optional<std::string>> colors;
    for (const DecisionRef* d : group) {
      const Json& decision = *d->decision;
      const std::string confidence = text_member(decision, "confidence", "", d->path);
      rows.push_back({text_member(decision, "node_name", "", d->path),
                      text_member(decision, "node_type", "", d->path),
                      text_member(decision, "rule_name", "", d->path), confidence,
                      text_member(decision, "reviewer_action", "", d->path)});
      const auto& palette = confidence_color();
      const auto color = palette.find(confidence);
      colors.push_back(color == palette.end() ? std::nullopt : std::optional<std::string>(color->second));
    }
    // One width per column in the order of the headings, 520 in total. Adding a column means
    // extending the headings, the row values and the widths together.
    engine.add(table_block({"Node", "Type", "Rule", "Confidence", "Action"}, std::move(rows),
                           {120, 110, 110, 90, 90}, std::move(colors)));
    for (const DecisionRef* d : group) add_detail(engine, *d);
    engine.add(spacer_block(t.mapping_lead));
  }

  // Warnings, expressions and table attributes are all read before anything is drawn, so a
  // decision with none of them leaves no lone "Detail" line.
  void add_detail(LayoutEngine& engine, const DecisionRef& d) {
    const Theme& t = theme();
    const Json& decision = *d.decision;
    const Json& warnings = list_member(decision, "warnings", d.path);
    const Json& detail = object_member(decision, "informatica_detail", d.path);
    // The nested path lets an error about expressions or attributes name its full place in the
    // trail.
    const std::string detail_path = key_path(d.path, "informatica_detail");
    const Json& expressions = object_member(detail, "expressions", detail_path);
    const Json& attributes = object_member(detail, "table_attributes", detail_path);
    if (warnings.empty() && expressions.empty() && attributes.empty()) return;
    std::string label = text_member(decision, "node_name", "", d.path, NullAs::kFallback);
    if (label.empty()) label = text_member(decision, "node_type", "", d.path, NullAs::kFallback);
    engine.add(text_block("Detail \u2014 " + label + ":", t.font_bold, t.size_body, t.muted, t.indent_1));
    for (const auto& warning : warnings)
      engine.add(
          text_block("  \u2022 " + display_text(warning), t.font_regular, t.size_body, t.text, t.indent_1));
    // Expressions come before attributes, and within each the entries keep the order of the JSON
    // document, because ordered_json preserves insertion order. Long values are wrapped, not cut.
    for (const auto* entries : {&expressions, &attributes})
      for (const auto& [key, value] : entries->items())
        engine.add(code_line_block(shared_theme(), key + ": " + display_text(value), 2 * t.indent_1));
  }

  std::size_t total_decisions_;
  std::vector<DecisionRef> degraded_;
};

}  // namespace

namespace {

// The report of the degraded decisions of `audit_trail`, in a run of `total` decisions; the attachment
// takes the decisions' texts from `texts` when given (one per decision of the trail).
void build_report(const Json& audit_trail, std::size_t total, const std::filesystem::path& output_path,
                  bool printable, unsigned threads, const std::span<const std::string>* texts = nullptr) {
  // Two of the overloads come here directly, so the check cannot be left to the callers.
  expect_object(audit_trail, "");
  Theme theme = load_theme(printable);
  std::vector<DecisionRef> decisions = trail_decisions(audit_trail);
  // Texts and decisions are matched by position alone. The counts must agree before texts are
  // indexed below, or a text could be missing or belong to another decision.
  if (texts && texts->size() != decisions.size())
    throw std::invalid_argument("degradation report: " + std::to_string(texts->size()) +
                                " decision texts for " + std::to_string(decisions.size()) + " decisions");
  std::vector<DecisionRef> degraded;
  std::vector<std::size_t> positions;  // of the degraded decisions in the trail
  // Trail order is kept. If decisions 1 and 4 of five are degraded, `positions` becomes {1, 4} and
  // the attachment takes texts 1 and 4.
  for (std::size_t i = 0; i < decisions.size(); ++i)
    if (is_degraded(*decisions[i].decision)) {
      degraded.push_back(std::move(decisions[i]));
      positions.push_back(i);
    }
  // An absent key is written as an empty string, so the attachment has the same keys for every
  // trail; a null value stays null.
  const auto member_or_empty = [&audit_trail](std::string_view key) {
    const auto it = audit_trail.find(key);
    return it == audit_trail.end() ? Json("") : *it;
  };
  // The attachment: the run, its counts and the degraded decisions, written where they stand.
  std::string bytes;
  {
    // The inner scope ends the writer's life before `bytes` is passed to the builder.
    support::JsonStreamWriter attachment(bytes, kEmbeddedJsonFormat);
    attachment.begin_object();
    attachment.key("run_id");
    attachment.value(member_or_empty("run_id"));
    attachment.key("timestamp");
    attachment.value(member_or_empty("timestamp"));
    attachment.key("total_decisions");
    attachment.value(total);
    attachment.key("degradation_count");
    attachment.value(degraded.size());
    attachment.key("degradations");
    attachment.begin_array();
    // Ready-made texts are inserted as they are. The root object and this array are the two
    // containers around each of them, which is the depth their indentation must already have.
    for (std::size_t k = 0; k < degraded.size(); ++k)
      if (texts)
        attachment.raw((*texts)[positions[k]]);
      else
        attachment.value(*degraded[k].decision);
    attachment.end_array();
    attachment.end_object();
  }
  // Moving `degraded` empties it, so the attachment, which needs its size and entries, has to be
  // complete by now.
  DegradationBuilder builder(std::move(theme), audit_trail, total, std::move(degraded), printable);
  // Has to come before build, which does the drawing.
  builder.set_threads(threads);
  builder.build("degradation_data.json", bytes, output_path);
}

}  // namespace

// For a whole trail the total is simply the length of its decision list. The object check precedes
// the look-up of that list.
void build_degradation_pdf(const Json& audit_trail, const std::filesystem::path& output_path, bool printable,
                           unsigned threads) {
  expect_object(audit_trail, "");
  const std::size_t total = list_member(audit_trail, "decisions", "").size();
  build_report(audit_trail, total, output_path, printable, threads);
}

// The total is taken as given and not compared with the trail: 3 decisions with a total of 200
// report 3 degradations out of 200.
void build_degradation_pdf(const Json& degraded_trail, std::size_t total_decisions,
                           const std::filesystem::path& output_path, bool printable, unsigned threads) {
  build_report(degraded_trail, total_decisions, output_path, printable, threads);
}

// Passes the address of its own span parameter, which is valid because build_report finishes
// before this function returns.
void build_degradation_pdf(const Json& degraded_trail, std::size_t total_decisions,
                           std::span<const std::string> decision_texts,
                           const std::filesystem::path& output_path, bool printable, unsigned threads) {
  build_report(degraded_trail, total_decisions, output_path, printable, threads, &decision_texts);
}

}  // namespace vz::pdf::reports
