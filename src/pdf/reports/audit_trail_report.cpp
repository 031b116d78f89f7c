/*
 * Turns a trail's decisions into a PDF with run metadata, a count per confidence level and one
 * group of blocks per mapping. build_audit_pdf checks the trail, serialises it for embedding and
 * hands it to AuditBuilder, whose collect filters the decisions once and draws both the counts and
 * the groups from that one list. The builder refers to the caller's trail and does not copy it, so
 * the trail must stay alive and unchanged until build returns. Confidence is read through one
 * helper throughout, which keeps the counts, badges and worst level in agreement.
 */
#include "pdf/reports/audit_trail_report.hpp"

#include <map>

#include "pdf/reports/review_blocks.hpp"

namespace vz::pdf::reports {
namespace {

// A higher number is worse. Semantic and behavioral equivalence share rank 1, so neither can
// displace the other in worst_level, and any unknown word lands on 3 together with "stub".
int audit_rank(std::string_view level) {
  if (level == "exact_equivalent") return 0;
  if (level == "semantic_equivalent" || level == "behavioral_equivalent") return 1;
  if (level == "approximation") return 2;
  return 3;
}

// The single place where a missing confidence becomes "stub". Reading the member directly
// elsewhere could make a badge disagree with the summary counts.
std::string decision_confidence(const Json& decision, const std::string& path) {
  return text_member(decision, "confidence", "stub", path);
}

// The worst of the levels by the report's ranks; the earlier on equal ranks.
std::string worst_level(const std::vector<std::string>& levels) {
  // Starting from the best rank makes an empty list come out as "exact_equivalent". The strict
  // comparison keeps the first of equals: semantic followed by behavioral stays semantic, and a
  // later approximation (2 over 1) replaces it.
  std::string worst = "exact_equivalent";
  for (const auto& level : levels)
    if (audit_rank(level) > audit_rank(worst)) worst = level;
  return worst;
}

class AuditBuilder final : public DocumentBuilder {
 public:
  // An empty filter is turned into no filter here, so the rest of the class needs to test only
  // whether filter_ holds a value.
  AuditBuilder(Theme theme, const Json& trail, std::optional<std::string> filter, bool printable)
      : DocumentBuilder(std::move(theme), "Audit Trail", "audit", run_subtitle(trail), printable),
        trail_(trail),
        filter_(filter && !filter->empty() ? std::move(filter) : std::nullopt) {}

 protected:
  void collect(LayoutEngine& engine) override {
    const Theme& t = theme();
    const double page_h = t.content_top - t.content_bottom;
    std::vector<DecisionRef> shown;
    // A decision without a mapping name compares as the empty string. The filter is never empty,
    // so such a decision is dropped whenever a filter is set and kept otherwise.
    for (auto& d : trail_decisions(trail_))
      if (!filter_ || text_member(*d.decision, "mapping_name", "", d.path) == *filter_)
        shown.push_back(std::move(d));

    engine.add(section_heading_block("Run Metadata"));
    const auto run_id = trail_.find("run_id");
    engine.add(
        kv_row_block("Run ID", run_id == trail_.end() ? "\u2014" : text_member(trail_, "run_id", "", "")));
    add_input_files(engine);
    // This figure is the trail's own and still covers the whole run under a filter, whereas Total
    // Decisions below counts only the decisions shown.
    const auto total = trail_.find("total_mappings");
    engine.add(kv_row_block("Total Mappings", total == trail_.end() ? "0" : display_text(*total)));
    engine.add(kv_row_block("Total Decisions", std::to_string(shown.size())));
    if (filter_) engine.add(kv_row_block("Filter", *filter_));
    engine.add(spacer_block(t.divider_space_above));

    engine.add(section_heading_block("Confidence Summary"));
    std::map<std::string, long, std::less<>> counts;
    for (const auto& s : shown) ++counts[decision_confidence(*s.decision, s.path)];
    bool any = false;
    // Rows follow kConfidenceOrder and not the map's alphabetical order, and a level that no
    // decision has gets no row.
    for (const auto level : kConfidenceOrder)
      if (const auto it = counts.find(level); it != counts.end()) {
        engine.add(
            kv_row_block(level_label(level), std::to_string(it->second), confidence_color_name(level)));
        any = true;
      }
    if (!any) engine.add(text_block("No decisions recorded.", std::nullopt, std::nullopt, t.muted));
    engine.add(spacer_block(t.divider_space_above));

    engine.add(section_heading_block("Mapping Details"));
    // The groups hold pointers to the elements of `shown`, so that vector must not grow, shrink or
    // be reordered from here on.
    const auto groups = group_by_mapping(shown);
    if (groups.empty()) {
      engine.add(text_block("No decisions to display.", std::nullopt, std::nullopt, t.muted));
      return;
    }
    bool first = true;
    for (const auto& [name, members] : groups) {
      std::vector<std::string> levels;
      for (const DecisionRef* s : members) levels.push_back(decision_confidence(*s->decision, s->path));
      const std::string worst = worst_level(levels);
      // The heading and all decisions of a mapping go into one group, which lets the layout treat
      // them as a unit when it breaks pages.
      GroupBlock group;
      group.blocks.emplace_back(
          mapping_heading_block(*this, name, badge_text(worst), confidence_color_name(worst)));
      for (std::size_t i = 0; i < members.size(); ++i) {
        for (auto& block : decision_blocks(*members[i]->decision, members[i]->path))
          group.blocks.emplace_back(std::move(block));
        if (i + 1 < members.size()) group.blocks.emplace_back(spacer_block(t.record_spacer));
      }
      // A group taller than the content area could not fit on any page, so it is allowed to split.
      // The height has to be taken after the last block is added and before the group is moved
      // away.
      group.keep_together = group.height() <= page_h;
      engine.add(spacer_block(first ? t.mapping_lead : t.line_height_body), std::move(group));
      first = false;
    }
  }

 private:
  // The "input_files" list comes first, and the single "input_file" is consulted only when that
  // list yields nothing. An entry that is not text stops the report with an error naming its
  // index.
  void add_input_files(LayoutEngine& engine) const {
    const Theme& t = theme();
    std::vector<std::string> files;
    const Json& listed = list_member(trail_, "input_files", "", NullAs::kFallback);
    for (std::size_t i = 0; i < listed.size(); ++i) {
      if (!listed[i].is_string())
        throw ReportInputError(index_path("input_files", i),
                               "key '" + index_path("input_files", i) + "' is not text");
      files.push_back(listed[i].get<std::string>());
    }
    if (files.empty()) {
      // A trail without the key shows a dash; one whose input file is empty or null shows no row.
      const std::string single = text_member(trail_, "input_file", "\u2014", "", NullAs::kFallback);
      // Null also reads as the dash through the fallback, so the key is looked up again to tell a
      // null value from an absent one.
      const auto it = trail_.find("input_file");
      if (!single.empty() && (it == trail_.end() || !it->is_null())) files.push_back(single);
    }
    if (files.empty()) return;
    // The first file shares the row with the label and the others follow as text indented by the
    // label's width, in line with it. Three files give one row and two further lines.
    engine.add(kv_row_block(files.size() == 1 ? "Input File" : "Input Files", files.front()));
    for (std::size_t i = 1; i < files.size(); ++i)
      engine.add(text_block(files[i], std::nullopt, std::nullopt, std::nullopt, t.kv_label_w));
  }

  // Builds the blocks of one decision from top to bottom: the badged node line, type and rule,
  // then the action and warnings where there are some. The caller places the spacing between
  // decisions.
  std::vector<Block> decision_blocks(const Json& d, const std::string& path) const {
    const Theme& t = theme();
    const std::string conf = decision_confidence(d, path);
    const auto node = d.find("node_name");
    // A missing or null node name leaves the line with its bullet and badge only.
    const std::string node_name = node == d.end() || node->is_null() ? std::string() : display_text(*node);
    const std::string type = text_member(d, "node_type", "", path, NullAs::kFallback);
    const std::string rule = text_member(d, "rule_name", "", path, NullAs::kFallback);
    const std::string action = badge_text(text_member(d, "reviewer_action", "", path, NullAs::kFallback));
    const std::string color = confidence_color_name(conf);
    std::vector<Block> blocks;
    blocks.push_back(badged_line_block(*this, "\u25cf  " + node_name, t.font_bold, t.size_body,
                                       palette_color(t, color), t.indent_1, badge_text(conf), color));
    // The prefix is four characters long, so a size above 4 means that a part has already been
    // written and a separator is due. A lone rule therefore starts without a stray dot.
    std::string detail = "    ";
    for (const auto* part : {&type, &rule})
      if (!part->empty()) detail += (detail.size() > 4 ? "  \u00b7  " : "") + *part;
    blocks.push_back(text_block(detail, t.font_regular, t.size_small, t.muted, t.indent_1));
    // The text compared has already passed through badge_text, so a change to that function's
    // output can change which actions are hidden here.
    if (!action.empty() && action != "none required")
      blocks.push_back(text_block("Action: " + action, t.font_regular, t.size_small, t.muted, t.indent_2));
    for (const auto& warning : list_member(d, "warnings", path, NullAs::kFallback))
      blocks.push_back(
          text_block("\u26a0  " + display_text(warning), t.font_regular, t.size_small, t.orange, t.indent_2));
    return blocks;
  }

  // Held by reference, like the decisions that collect takes from it. A temporary must not be
  // passed to the constructor.
  const Json& trail_;
  std::optional<std::string> filter_;
};

}  // namespace

// Uses the same reading and ranking as the report's mapping headings, so both name the same level
// for the same decisions. An entry that is not an object is rejected by expect_object.
std::string worst_decision_confidence(const Json& decisions) {
  std::vector<std::string> levels;
  for (std::size_t i = 0; i < decisions.size(); ++i) {
    const std::string path = index_path("decisions", i);
    levels.push_back(decision_confidence(expect_object(decisions[i], path), path));
  }
  return worst_level(levels);
}

void build_audit_pdf(const Json& audit_trail, const std::filesystem::path& output_path,
                     const std::optional<std::string>& filter_mapping, bool printable) {
  expect_object(audit_trail, "");
  Theme theme = load_theme(printable);
  const std::string bytes = embedded_json(audit_trail);
  AuditBuilder builder(std::move(theme), audit_trail, filter_mapping, printable);
  builder.build("audit_trail.json", bytes, output_path);
}

}  // namespace vz::pdf::reports
