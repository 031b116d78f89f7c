/*
 * Lays out fixed-pitch text as blocks whose size is known before they are drawn. code_line_block
 * wraps its text and grows in height, while code_block keeps one row per given line and cuts what
 * is too wide. Both compute the line count and height first and then move the lines and the shared
 * theme into the drawing function, so a block can be drawn after the caller's own data is gone.
 */
#include "pdf/reports/code_blocks.hpp"

#include <algorithm>
#include <cmath>

#include "pdf/document_builder.hpp"
#include "support/text.hpp"

namespace vz::pdf::reports {
namespace {

constexpr std::string_view kCodeFont = "Courier";
constexpr double kCharWidth = 5.5;
constexpr double kMargin = 8;
constexpr double kInnerMargin = 4;

// A width of 480 gives 87 characters (87.27 cut down), and one of 100 gives 18, raised to 20. The
// floor also keeps the limit positive, without which the cutting loop in wrap_code would not
// advance.
long chars_for(double width) { return std::max(static_cast<long>(std::trunc(width / kCharWidth)), 20L); }

// Lines of at most `max_chars` characters: word wrapping first, then overlong words cut into pieces.
std::vector<std::string> wrap_code(std::string_view text, long max_chars) {
  std::vector<std::string> out;
  for (auto& line : wrap_text(text, max_chars)) {
    // Length is measured and cut in code points, not bytes, so a character of several bytes is
    // never split. With a limit of 20, a word of 45 characters becomes pieces of 20, 20 and 5.
    const auto points = support::py::to_code_points(line);
    if (static_cast<long>(points.size()) <= max_chars) {
      out.push_back(std::move(line));
      continue;
    }
    for (std::size_t start = 0; start < points.size(); start += static_cast<std::size_t>(max_chars))
      out.push_back(support::py::to_utf8(
          std::u32string_view(points).substr(start, static_cast<std::size_t>(max_chars))));
  }
  return out;
}

}  // namespace

long listing_chars(const Theme& t, double indent) { return chars_for(t.content_w - indent); }

Block code_line_block(std::shared_ptr<const Theme> theme, std::string_view text, double indent) {
  const Theme& t = *theme;
  auto lines = wrap_code(text, listing_chars(t, indent));
  const double line_h = t.line_height_body * 0.9;
  // The height must be taken before `lines` is moved into the drawing function, and it has to use
  // the same line step as the drawing loop, or the next block would overlap or leave a gap.
  const double height = line_h * static_cast<double>(lines.size());
  return Block{height,
               [theme = std::move(theme), lines = std::move(lines), indent, line_h](Canvas& c, double y) {
                 const Theme& t = *theme;
                 c.set_fill_color(t.text);
                 c.set_font(kCodeFont, t.size_small);
                 for (const auto& line : lines) {
                   c.draw_string(t.content_x + indent, y, line);
                   y -= line_h;
                 }
               }};
}

GroupBlock code_block(std::shared_ptr<const Theme> theme, std::vector<std::string> lines, double indent) {
  const Theme& t = *theme;
  const double line_h = t.size_small + 2;
  // With a small size of 8, three lines take 3 * 10 + 8 = 38 points. The rectangle then runs from
  // y - 28 to y + 10, with the baselines at y - 4, y - 14 and y - 24.
  const double total_h = line_h * static_cast<double>(lines.size()) + kMargin;
  const long max_chars = chars_for(t.content_w - indent - kMargin);
  Block block{total_h, [theme = std::move(theme), lines = std::move(lines), indent, line_h, total_h,
                        max_chars](Canvas& c, double y) {
                const Theme& t = *theme;
                c.set_fill_color(t.surface);
                c.fill_rect(t.content_x + indent, y - total_h + line_h, t.content_w - indent, total_h);
                c.set_fill_color(t.text);
                c.set_font(kCodeFont, t.size_small);
                double ty = y - kInnerMargin;
                for (const auto& line : lines) {
                  c.draw_string(t.content_x + indent + kInnerMargin, ty, truncate_text(line, max_chars));
                  ty -= line_h;
                }
              }};
  // The group has a single block, so there is nothing for it to keep together and the flag can
  // stay false.
  GroupBlock group{{}, false};
  group.blocks.emplace_back(std::move(block));
  return group;
}

}  // namespace vz::pdf::reports
