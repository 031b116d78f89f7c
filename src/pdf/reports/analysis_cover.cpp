// The analysis report's cover page: wordmark, portfolio statistics, complexity distributions of the
// mappings and of the orchestration, and the links to the two sections.
#include <map>

#include "pdf/reports/analysis_builder.hpp"

namespace vz::pdf::reports::detail {
namespace {

using Tally = std::map<std::string, long, std::less<>>;

// Reads without inserting: a missing name counts as 0. The transparent comparator of Tally lets
// find take a string_view without building a string.
long at(const Tally& tally, std::string_view key) {
  const auto it = tally.find(key);
  return it == tally.end() ? 0 : it->second;
}

// Adds one export's counts to the running totals. A name the tally does not hold yet starts at 0,
// and a name repeated in counts is summed.
void add_all(Tally& tally, const Counts& counts) {
  for (const auto& [name, count] : counts) tally[name] += count;
}

// x is the centre of the text, not its left edge. The width is measured with the given font and
// size, but neither is set on the canvas, so the caller must have set the same ones before.
void draw_centred(Canvas& c, double x, double y, std::string_view text, std::string_view font, double size) {
  c.draw_string(x - c.string_width(text, font, size) / 2, y, text);
}

}  // namespace

void AnalysisBuilder::draw_stat_card_row(Canvas& c, double y, const std::vector<CoverCard>& items) {
  const Theme& t = theme();
  const auto n = static_cast<double>(items.size());
  // n cards share the content width with n - 1 gaps between them. A width of 500 with a gap of 10
  // and three cards gives (500 - 20) / 3 = 160, so the cards start 0, 170 and 340 from the left.
  const double card_w = (t.content_w - t.stat_card_gap * (n - 1)) / n;
  const double card_h = t.stat_card_h;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const double x = t.content_x + static_cast<double>(i) * (card_w + t.stat_card_gap);
    // The card: a half-point border in the border colour around the surface colour.
    c.set_fill_color(t.border);
    // y is the top edge of the row, so the card's lower edge is y - card_h. The outer shape
    // reaches 0.25 beyond the card and the inner one stops 0.25 inside it; the surface must be
    // painted second to leave the border as a ring.
    c.fill_round_rect(x - 0.25, y - card_h - 0.25, card_w + 0.5, card_h + 0.5, 6.25);
    c.set_fill_color(t.surface);
    c.fill_round_rect(x + 0.25, y - card_h + 0.25, card_w - 0.5, card_h - 0.5, 5.75);
    c.set_fill_color(t.muted);
    c.set_font(t.font_regular, t.size_small);
    // The text is fitted to the card width less 8, which leaves 4 free on each side once it is
    // centred.
    const std::string label = fit_line(items[i].label, t.font_regular, t.size_small, card_w - 8);
    draw_centred(c, x + card_w / 2, y - 16, label, t.font_regular, t.size_small);
    c.set_fill_color(items[i].color.value_or(t.text));
    c.set_font(t.font_bold, t.size_stat);
    const std::string value = fit_line(items[i].value, t.font_bold, t.size_stat, card_w - 8);
    draw_centred(c, x + card_w / 2, y - card_h + 12, value, t.font_bold, t.size_stat);
  }
}

void AnalysisBuilder::draw_cover_page(Canvas& c) {
  const Theme& t = theme();
  long mappings = 0;
  Tally tiers{{"simple", 0}, {"moderate", 0}, {"complex", 0}};
  Tally orchestration{{"simple", 0}, {"moderate", 0}, {"complex", 0}, {"none", 0}};
  for (const auto& result : export_results_) {
    mappings += result.mapping_count;
    add_all(tiers, result.mapping_distribution);
    add_all(orchestration, result.orchestration_distribution);
  }
  // "none" counts mappings that no workflow runs, so it stays out of the workflow total and is
  // kept apart as orphans.
  const long workflows =
      at(orchestration, "simple") + at(orchestration, "moderate") + at(orchestration, "complex");
  const long orphans = at(orchestration, "none");
  const double cx = t.page_w / 2;

  // The background fills the whole page and must be painted first, or it would cover what is
  // already drawn.
  c.set_fill_color(t.background);
  c.fill_rect(0, 0, t.page_w, t.page_h);
  c.set_font(t.font_bold, 36);
  const double w1 = c.string_width("Vastrel ", t.font_bold, 36);
  const double w2 = c.string_width("Zelto", t.font_bold, 36);
  // The two words are centred as one line: both widths are summed, and the second word starts
  // where the first, with its trailing space, ends.
  const double start_x = cx - (w1 + w2) / 2;
  c.set_fill_color(t.blue);
  c.draw_string(start_x, t.page_h - 80, "Vastrel ");
  c.set_fill_color(t.green);
  c.draw_string(start_x + w1, t.page_h - 80, "Zelto");

  const auto heading = [&](double y, std::string_view text) {
    c.set_fill_color(t.text);
    c.set_font(t.font_bold, t.size_heading);
    draw_centred(c, cx, y, text, t.font_bold, t.size_heading);
  };
  heading(t.page_h - 190, "Portfolio Summary");
  draw_stat_card_row(
      c, t.page_h - 200,
      {{"Exports", std::to_string(export_results_.size())}, {"Mappings", std::to_string(mappings)}});
  heading(t.page_h - 290, "Complexity Distribution of Mappings");
  draw_stat_card_row(c, t.page_h - 300,
                     {{"Simple", std::to_string(at(tiers, "simple")), t.green},
                      {"Moderate", std::to_string(at(tiers, "moderate")), t.orange},
                      {"Complex", std::to_string(at(tiers, "complex")), t.red}});
  // Without orchestration data the links take the place of the third card row. With it they move
  // 100 further down, so on a page 842 high the line stands at 342 instead of 442.
  double go_to = t.page_h - 400;
  if (workflows != 0 || orphans != 0) {
    heading(t.page_h - 390, "Complexity Distribution of Orchestration");
    std::vector<CoverCard> cards{{"Simple", std::to_string(at(orchestration, "simple")), t.green},
                                 {"Moderate", std::to_string(at(orchestration, "moderate")), t.orange},
                                 {"Complex", std::to_string(at(orchestration, "complex")), t.red}};
    if (orphans != 0) cards.push_back({"No Workflow", std::to_string(orphans), t.muted});
    draw_stat_card_row(c, t.page_h - 400, cards);
    go_to = t.page_h - 500;
  }

  c.set_fill_color(t.text);
  c.set_font(t.font_bold, t.size_body);
  c.draw_string(t.content_x + 40, go_to, "Go to");
  // Drawing the cover again would otherwise add a second set of rectangles.
  cover_link_rects_.clear();
  const auto link = [&](double y, std::string_view text, std::string_view section) {
    c.set_fill_color(t.blue);
    c.set_font(t.font_regular, t.size_body);
    c.draw_string(t.content_x + 55, y, text);
    const double w = c.string_width(text, t.font_regular, t.size_body);
    // Only the area is recorded, since the sections are drawn after the cover and their pages are
    // not known yet; write joins the two by section name. Text at y = 300 with a size of 10 gives
    // a clickable area from 298 to 310, the 2 below making room for descenders.
    cover_link_rects_.emplace_back(
        std::string(section),
        std::array<double, 4>{t.content_x + 55, y - 2, t.content_x + 55 + w, y + t.size_body});
  };
  link(go_to - 20, "1. Translation Summary", kTranslationSummary);
  link(go_to - 36, "2. Degradation Addendum", kDegradationAddendum);
}

}  // namespace vz::pdf::reports::detail
