/*
 * Supplies shared pieces for review documents: colour and label lookups for confidence levels,
 * blocks that pair text with a badge, and a reader for whole-number members. Each block works out
 * its height up front and draws later from a closure. The badged blocks keep a reference to the
 * DocumentBuilder for its theme and draw_badge, so the builder must outlive them.
 */
#include "pdf/reports/review_blocks.hpp"

#include <limits>

#include "pdf/theme.hpp"
#include "support/text.hpp"

namespace vz::pdf::reports {
namespace {

constexpr double kBadgeGap = 8;

}  // namespace

std::string confidence_color_name(std::string_view level) {
  const auto& colors = confidence_color();
  const auto it = colors.find(level);
  return it == colors.end() ? std::string("muted") : it->second;
}

std::string badge_text(std::string_view level) { return support::py::replace(level, "_", " "); }

// Goes through badge_text first, so VERY_LOW becomes "VERY LOW" and then "Very Low".
std::string level_label(std::string_view level) { return support::py::title(badge_text(level)); }

Block badged_line_block(const DocumentBuilder& builder, std::string_view text, const std::string& font,
                        double size, const RGB& color, double indent, std::string badge,
                        std::string badge_color, double extra_height) {
  const Theme& t = builder.theme();
  const double badge_w = measure_text(badge, t.font_bold, t.size_badge) + 2 * t.badge_padding_x;
  // The text gets what indent, badge and gap leave over: with a content width of 460, no indent
  // and a badge of 52, that is 400. The floor of 20 keeps the width positive when a badge takes
  // nearly the whole line.
  const double room = std::max(t.content_w - indent - badge_w - kBadgeGap, 20.0);
  // The line limit is set to the largest long, so long text adds lines and height.
  auto lines = fit_text(text, font, size, room, std::numeric_limits<long>::max());
  const double height = t.line_height_body * static_cast<double>(lines.size()) + extra_height;
  return Block{
      height, [&builder, lines = std::move(lines), font, size, color, indent, badge = std::move(badge),
               badge_color = std::move(badge_color), badge_w](Canvas& c, double y) {
        const Theme& t = builder.theme();
        c.set_fill_color(color);
        c.set_font(font, size);
        // PDF coordinates grow upwards, so each further line is drawn at a smaller y; the badge
        // stays level with the first line.
        for (std::size_t i = 0; i < lines.size(); ++i)
          c.draw_string(t.content_x + indent, y - static_cast<double>(i) * t.line_height_body, lines[i]);
        builder.draw_badge(c, t.content_x + t.content_w - badge_w, y, badge, badge_color);
      }};
}

Block mapping_heading_block(const DocumentBuilder& builder, std::string_view name, std::string badge,
                            std::string badge_color) {
  const Theme& t = builder.theme();
  return badged_line_block(builder, name, t.font_bold, t.size_subheading, t.blue, 0.0, std::move(badge),
                           std::move(badge_color), t.record_spacer);
}

Block stacked_block(Block first, Block second) {
  const double height = first.height + second.height;
  return Block{height, [first = std::move(first), second = std::move(second)](Canvas& c, double y) {
                 if (first.fn) first.fn(c, y);
                 // Starts the second block below the first by the first's height: with heights 14
                 // and 20 the pair takes 34 and the second is drawn at y - 14. A block without a
                 // draw function still takes up its space.
                 if (second.fn) second.fn(c, y - first.height);
               }};
}

long count_member(const Json& object, std::string_view key, long fallback, std::string_view path) {
  const auto it = object.find(key);
  // Null is read like an absent key here, unlike the default of the other member readers.
  if (it == object.end() || it->is_null()) return fallback;
  // Tests how the number is stored, so 3 is accepted and 3.0 is rejected.
  if (!it->is_number_integer())
    throw ReportInputError(key_path(path, key), "key '" + key_path(path, key) + "' is not a whole number");
  return it->get<long>();
}

}  // namespace vz::pdf::reports
