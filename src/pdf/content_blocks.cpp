// The content-block factories of the document builder and the text fitting they use.
#include <algorithm>
#include <cmath>
#include <limits>

#include "pdf/document_builder.hpp"
#include "support/text.hpp"

namespace vz::pdf {
namespace {

// Text is fitted by counting characters: one character is taken as 0.52 times the font size wide,
// and a line always holds at least 20 characters.
long chars_per_line(double width, double size) {
  // Worked example: 400 points at size 10 gives 400 / 5.2 = 76.9, so 76 characters. A column of 80
  // points gives 15 and is raised to 20, which can be wider than the column; fit_text then refills
  // such lines by measured width.
  const double fit = std::trunc(width / (size * 0.52));
  return fit > 20 ? static_cast<long>(fit) : 20;
}

// The space kept between a key/value row's label and its value column.
constexpr double kLabelGap = 6;

}  // namespace

std::vector<std::string> wrap_text(std::string_view text, long max_chars) {
  // With carriage returns gone first, "\r\n" and "\n" split alike, while a lone "\r" vanishes and
  // joins the text on both sides of it.
  const std::string plain = support::py::replace(text, "\r", "");
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = plain.find('\n', start);
    const std::string para = support::py::strip(
        std::string_view(plain).substr(start, end == std::string::npos ? std::string::npos : end - start));
    // A blank paragraph has length 0 and is kept as an empty line, so vertical gaps in the text
    // survive.
    if (static_cast<long>(support::py::len(para)) <= max_chars) {
      lines.push_back(para);
    } else {
      std::string current;
      long current_len = 0;
      std::size_t word_start = 0;
      // The last word sets word_start to para.size() + 1, which ends the loop. The word views
      // point into para, which stays unchanged meanwhile.
      while (word_start <= para.size()) {
        std::size_t word_end = para.find(' ', word_start);
        if (word_end == std::string::npos) word_end = para.size();
        const std::string_view word = std::string_view(para).substr(word_start, word_end - word_start);
        const long word_len = static_cast<long>(support::py::len(word));
        // The first word of a line is taken without a length check, so a word longer than
        // max_chars gets a line of its own. Empty words, from runs of spaces, leave an empty line
        // empty.
        if (current.empty()) {
          current = word;
          current_len = word_len;
        } else if (current_len + 1 + word_len <= max_chars) {
          // The 1 counts the joining space. With max_chars 10, "alpha beta gamma" first fills 5 +
          // 1 + 4 = 10 and keeps "alpha beta"; adding "gamma" would need 16, so it starts the next
          // line.
          current.append(" ").append(word);
          current_len += 1 + word_len;
        } else {
          lines.push_back(std::move(current));
          current = word;
          current_len = word_len;
        }
        word_start = word_end + 1;
      }
      if (!current.empty()) lines.push_back(std::move(current));
    }
    if (end == std::string::npos) break;
    // After a final line feed, start equals plain.size(), so one more pass adds an empty last
    // line: "a\n" gives "a" and "".
    start = end + 1;
  }
  // Reached with no lines only when max_chars is negative: an empty paragraph then fails the
  // length test and its word loop yields nothing.
  if (lines.empty()) lines.emplace_back();
  return lines;
}

std::string truncate_text(std::string_view text, long max_chars) {
  // Line feeds turn into spaces before carriage returns go, so "\r\n" becomes a single space.
  const std::string one_line = support::py::replace(support::py::replace(text, "\n", " "), "\r", "");
  // Keeps limit - 1 from going negative, which would convert to a huge std::size_t.
  const long limit = std::max(max_chars, 1L);
  if (static_cast<long>(support::py::len(one_line)) <= max_chars) return one_line;
  // One character is given up for the ellipsis: a limit of 5 turns "abcdefgh" into "abcd…".
  return support::py::truncate_chars(one_line, static_cast<std::size_t>(limit - 1)) + "\u2026";
}

Block DocumentBuilder::section_heading_block(std::string text) const {
  const Theme& t = *theme_;
  // A heading longer than the column wraps; each further line adds the heading size and a little.
  auto lines = fit_text(text, t.font_bold, t.size_heading, t.content_w, std::numeric_limits<long>::max());
  const double step = t.size_heading * 1.25;
  // fit_text never returns an empty list, so the unsigned size() - 1 cannot wrap around. At
  // heading size 16, three lines give a step of 20 and an extra of 40.
  const double extra = step * static_cast<double>(lines.size() - 1);
  // The callback runs later, at layout time, so it holds its own share of the theme and the
  // finished lines instead of the local reference t.
  return Block{t.section_gap + t.size_heading + t.mapping_lead + extra,
               [theme = theme_, lines = std::move(lines), step, extra](Canvas& c, double y) {
                 const Theme& t = *theme;
                 const double baseline = y - t.section_gap;
                 // Canvas state persists from block to block, so each callback sets the colours,
                 // font and line width it needs.
                 c.set_fill_color(t.blue);
                 c.set_font(t.font_bold, t.size_heading);
                 for (std::size_t i = 0; i < lines.size(); ++i)
                   c.draw_string(t.content_x, baseline - static_cast<double>(i) * step, lines[i]);
                 // y grows upward, so subtracting extra puts the rule below the last heading line,
                 // not the first.
                 const double rule_y = baseline - extra - t.record_spacer;
                 c.set_stroke_color(t.border);
                 c.set_line_width(0.5);
                 c.line(t.content_x, rule_y, t.content_x + t.content_w, rule_y);
               }};
}

Block DocumentBuilder::kv_row_block(std::string_view key, std::string_view value,
                                    std::optional<std::string> value_color) const {
  const Theme& t = *theme_;
  const RGB color = value_color && !value_color->empty() ? palette_color(t, *value_color) : t.text;
  const double value_w = t.content_w - t.kv_label_w;
  auto lines = fit_text(value, t.font_regular, t.size_body, value_w, chars_per_line(value_w, t.size_body));
  // A label wider than its column wraps inside it rather than running into the value.
  auto labels = fit_text(std::string(key) + ":", t.font_bold, t.size_body, t.kv_label_w - kLabelGap,
                         std::numeric_limits<long>::max());
  // The taller column sets the row height: one label line beside three value lines takes three
  // line heights. This must be computed before both lists are moved into the callback.
  const double height = t.line_height_body * static_cast<double>(std::max(lines.size(), labels.size()));
  return Block{height, [theme = theme_, labels = std::move(labels), lines = std::move(lines), color](
                           Canvas& c, double y) {
                 const Theme& t = *theme;
                 c.set_fill_color(t.muted);
                 c.set_font(t.font_bold, t.size_body);
                 for (std::size_t i = 0; i < labels.size(); ++i)
                   c.draw_string(t.content_x, y - static_cast<double>(i) * t.line_height_body, labels[i]);
                 c.set_fill_color(color);
                 c.set_font(t.font_regular, t.size_body);
                 for (std::size_t i = 0; i < lines.size(); ++i)
                   c.draw_string(t.content_x + t.kv_label_w, y - static_cast<double>(i) * t.line_height_body,
                                 lines[i]);
               }};
}

Block DocumentBuilder::text_block(std::string_view text, std::optional<std::string> font,
                                  std::optional<double> size, std::optional<RGB> color, double indent) const {
  const Theme& t = *theme_;
  std::string resolved_font = font && !font->empty() ? std::move(*font) : t.font_regular;
  const double resolved_size = size && *size != 0 ? *size : t.size_body;
  const RGB resolved_color = color ? *color : t.text;
  // The indent narrows the wrapping width by as much as it shifts the text right, so the right
  // edge stays at the content column's edge.
  auto lines = fit_text(text, resolved_font, resolved_size, t.content_w - indent,
                        chars_per_line(t.content_w - indent, resolved_size));
  // Line spacing is the theme's body line height whatever font size was passed.
  const double height = t.line_height_body * static_cast<double>(lines.size());
  return Block{height, [theme = theme_, lines = std::move(lines), font = std::move(resolved_font),
                        size = resolved_size, color = resolved_color, indent](Canvas& c, double y) {
                 const Theme& t = *theme;
                 c.set_fill_color(color);
                 c.set_font(font, size);
                 for (std::size_t i = 0; i < lines.size(); ++i)
                   c.draw_string(t.content_x + indent, y - static_cast<double>(i) * t.line_height_body,
                                 lines[i]);
               }};
}

Block DocumentBuilder::spacer_block(double h) { return Block{h, {}, false}; }

// The third field sets a page break apart from a spacer of height 0; neither has a draw function.
Block DocumentBuilder::page_break_block() { return Block{0.0, {}, true}; }

Block DocumentBuilder::line_block() const {
  return Block{0.0, [theme = theme_](Canvas& c, double y) {
                 const Theme& t = *theme;
                 c.set_stroke_color(t.border);
                 c.set_line_width(0.3);
                 c.line(t.content_x, y, t.content_x + t.content_w, y);
               }};
}

Block DocumentBuilder::summary_stat_row_block(std::vector<Stat> stats) const {
  const Theme& t = *theme_;
  const auto n = static_cast<double>(stats.size());
  // n cards have n - 1 gaps between them: 500 points, three cards and a gap of 10 give (500 - 20)
  // / 3 = 160 each. An empty list avoids dividing by zero and still takes up stat_card_h.
  const double card_w = stats.empty() ? t.content_w : (t.content_w - (n - 1) * t.stat_card_gap) / n;
  return Block{t.stat_card_h, [this, stats = std::move(stats), card_w](Canvas& c, double y) {
                 double x = theme_->content_x;
                 for (const auto& [label, value, color_name] : stats) {
                   // The colour name is passed as a view into the stats the callback owns, so it
                   // stays valid throughout the call.
                   draw_summary_stat(
                       c, x, y, label, value, card_w,
                       color_name ? std::optional<std::string_view>(*color_name) : std::nullopt);
                   x += card_w + theme_->stat_card_gap;
                 }
               }};
}

}  // namespace vz::pdf
