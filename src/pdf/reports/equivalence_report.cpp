/*
 * Presents a report's mappings three times over: as a count per confidence level, as a short list,
 * and as groups with every step. collect first reads all mappings into small records and draws the
 * three sections from them, so name, level and colour are the same in each. Steps are not copied;
 * a record points at them inside the caller's report, and they are read only when the detail
 * section is drawn. The report must therefore stay alive and unchanged until build returns.
 */
#include "pdf/reports/equivalence_report.hpp"

#include <map>

#include "pdf/reports/review_blocks.hpp"

namespace vz::pdf::reports {
namespace {

// Adds an "s" for every number except 1, so zero gives "0 steps". It suits only words with a
// regular plural.
std::string plural(long n, std::string_view word) {
  return std::to_string(n) + " " + std::string(word) + (n == 1 ? "" : "s");
}

class EquivalenceBuilder final : public DocumentBuilder {
 public:
  EquivalenceBuilder(Theme theme, const Json& report, bool printable)
      : DocumentBuilder(std::move(theme), "Equivalence Report", "equivalence", run_subtitle(report),
                        printable),
        report_(report) {}

 protected:
  void collect(LayoutEngine& engine) override {
    const Theme& t = theme();
    const double page_h = t.content_top - t.content_bottom;
    const Json& mappings = list_member(report_, "mappings", "");
    std::vector<Mapping> items;
    // Reading every mapping up front makes a malformed one fail before any block is added. The
    // contents of the steps are checked later, in step_blocks.
    for (std::size_t i = 0; i < mappings.size(); ++i)
      items.push_back(read_mapping(mappings[i], index_path("mappings", i)));

    engine.add(section_heading_block("Confidence Distribution"));
    std::map<std::string, long, std::less<>> counts;
    for (const auto& m : items) ++counts[m.conf];
    // The total comes first and is shown even at zero. Levels follow in kConfidenceOrder, leaving
    // out those without mappings: four exact and one stub give figures of 5, 4 and 1.
    std::vector<Stat> stats{{"Total Mappings", std::to_string(items.size()), std::nullopt}};
    for (const auto level : kConfidenceOrder)
      if (const auto it = counts.find(level); it != counts.end())
        stats.emplace_back(level_label(level), std::to_string(it->second), confidence_color_name(level));
    engine.add(spacer_block(t.mapping_lead));
    engine.add(summary_stat_row_block(std::move(stats)));
    if (counts.empty()) engine.add(text_block("No mappings recorded.", std::nullopt, std::nullopt, t.muted));
    engine.add(spacer_block(t.divider_space_above));

    engine.add(section_heading_block("Mapping Summary"));
    if (items.empty()) engine.add(text_block("No mappings recorded.", std::nullopt, std::nullopt, t.muted));
    for (const auto& m : items) {
      // Warnings are mentioned only when there are some: three steps and one warning read "3 steps
      // 1 warning", and without warnings just "3 steps".
      std::string meta = plural(static_cast<long>(m.steps->size()), "step");
      if (m.warnings != 0) meta += "    " + plural(m.warnings, "warning");
      // The name line and its counts are joined into one block, so they are placed as a unit.
      engine.add(
          stacked_block(badged_line_block(*this, m.name, t.font_bold, t.size_body, palette_color(t, m.color),
                                          t.indent_1, badge_text(m.conf), m.color),
                        text_block(meta, t.font_regular, t.size_small, t.muted, t.indent_2)));
    }
    engine.add(spacer_block(t.divider_space_above));

    engine.add(section_heading_block("Transformation Detail"));
    if (items.empty()) {
      engine.add(text_block("No mappings to display.", std::nullopt, std::nullopt, t.muted));
      return;
    }
    bool first = true;
    for (const auto& m : items) {
      GroupBlock group;
      group.blocks.emplace_back(mapping_heading_block(*this, m.name, badge_text(m.conf), m.color));
      // A mapping without steps keeps its heading and gets this note, so it is not lost from the
      // detail section.
      if (m.steps->empty())
        group.blocks.emplace_back(text_block("  No steps recorded.", std::nullopt, std::nullopt, t.muted));
      for (std::size_t i = 0; i < m.steps->size(); ++i) {
        for (auto& block : step_blocks((*m.steps)[i], key_path(m.path, index_path("steps", i))))
          group.blocks.emplace_back(std::move(block));
        if (i + 1 < m.steps->size()) group.blocks.emplace_back(spacer_block(t.record_spacer));
      }
      // Only a group that fits into the content height is kept whole; a mapping with very many
      // steps has to run over several pages. Blocks added after this line would not be included in
      // the decision.
      group.keep_together = group.height() <= page_h;
      engine.add(spacer_block(first ? t.mapping_lead : t.line_height_body), std::move(group));
      first = false;
    }
  }

 private:
  // What the three sections need of one mapping, with the defaults already applied. `path` is kept
  // so that errors in the steps can name their place.
  struct Mapping {
    std::string path;
    std::string name;
    std::string conf;
    std::string color;
    // Points into the report and owns nothing. It is never null, as it is set from a reference.
    const Json* steps;
    long warnings;
  };

  static Mapping read_mapping(const Json& value, std::string path) {
    const Json& m = expect_object(value, path);
    // The initialisers run from left to right and the later ones still read `path`, so it is
    // copied here; moving it would leave them an unspecified path. The colour stays blank until
    // the level is known.
    Mapping out{path,
                text_member(m, "mapping_name", "unknown", path),
                text_member(m, "overall_confidence", "stub", path),
                "",
                &list_member(m, "steps", path),
                count_member(m, "warnings_count", 0, path)};
    out.color = confidence_color_name(out.conf);
    return out;
  }

  // A step yields one badged line and up to three more, each left out when its text is empty. A
  // missing confidence counts as "stub", as it does for a whole mapping.
  std::vector<Block> step_blocks(const Json& value, const std::string& path) const {
    const Theme& t = theme();
    const Json& s = expect_object(value, path);
    const std::string conf = text_member(s, "confidence", "stub", path);
    const auto node = s.find("node");
    // Missing and null nodes both give an empty name, and the bullet and badge are drawn all the
    // same.
    const std::string node_text = node == s.end() || node->is_null() ? std::string() : display_text(*node);
    const std::string type = text_member(s, "type", "", path, NullAs::kFallback);
    const std::string inf = text_member(s, "informatica_input", "", path, NullAs::kFallback);
    const std::string dbt = text_member(s, "dbt_output", "", path, NullAs::kFallback);
    const std::string color = confidence_color_name(conf);
    std::vector<Block> blocks;
    blocks.push_back(badged_line_block(*this, "\u25cf  " + node_text, t.font_bold, t.size_body,
                                       palette_color(t, color), t.indent_1, badge_text(conf), color));
    if (!type.empty()) blocks.push_back(text_block(type, t.font_regular, t.size_small, t.muted, t.indent_2));
    if (!inf.empty()) blocks.push_back(summary_row("Informatica:", inf));
    if (!dbt.empty()) blocks.push_back(summary_row("dbt:", dbt));
    return blocks;
  }

  // A labelled one-line summary: the label at the second indent, the value cut to the room after it.
  Block summary_row(std::string label, const std::string& value) const {
    const Theme& t = theme();
    // Measured from the left edge of the content, so the same number gives the room left for the
    // value and the place where it is drawn.
    const double value_x = t.indent_2 + t.step_label_w;
    // Cut twice: first to 80 characters, then to the width that remains, since 80 wide letters may
    // still be too long for the column.
    std::string shown =
        fit_line(truncate_text(value, 80), t.font_regular, t.size_small, t.content_w - value_x);
    // The function that draws the row owns its label and cut text and shares the theme, so it does
    // not depend on this builder's step data when it runs.
    return Block{t.line_height_body, [theme = shared_theme(), label = std::move(label),
                                      shown = std::move(shown), value_x](Canvas& c, double y) {
                   const Theme& t = *theme;
                   c.set_fill_color(t.muted);
                   c.set_font(t.font_bold, t.size_small);
                   c.draw_string(t.content_x + t.indent_2, y, label);
                   c.set_font(t.font_regular, t.size_small);
                   c.set_fill_color(t.text);
                   c.draw_string(t.content_x + value_x, y, shown);
                 }};
  }

  // A reference to the caller's object; the step pointers in the records lead into it as well.
  const Json& report_;
};

}  // namespace

// The attachment is the report as it was given, so defaults such as "unknown" or "stub" that the
// pages show for missing values do not appear in it.
void build_equivalence_pdf(const Json& equivalence_report, const std::filesystem::path& output_path,
                           bool printable) {
  expect_object(equivalence_report, "");
  Theme theme = load_theme(printable);
  const std::string bytes = embedded_json(equivalence_report);
  EquivalenceBuilder builder(std::move(theme), equivalence_report, printable);
  builder.build("equivalence_report.json", bytes, output_path);
}

}  // namespace vz::pdf::reports
