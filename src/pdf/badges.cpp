// Palette colours, badges and stat cards.
#include "pdf/document_builder.hpp"

namespace vz::pdf {

// The result refers to a colour inside the theme, so it lives no longer than the theme does. A
// missing or unknown name falls back to the text colour.
const RGB& palette_color(const Theme& t, std::optional<std::string_view> color_name) {
  if (!color_name) return t.text;
  const std::string_view name = *color_name;
  if (name == "green") return t.green;
  if (name == "blue") return t.blue;
  if (name == "orange") return t.orange;
  if (name == "red") return t.red;
  if (name == "muted") return t.muted;
  return t.text;
}

// Returns the x at which a next badge can start, one horizontal padding after this one. With text
// 20 wide and a padding of 4, the badge is 28 wide and the result is x + 32.
double DocumentBuilder::draw_badge(Canvas& c, double x, double y, std::string_view text,
                                   std::string_view color_name) const {
  const Theme& t = *theme_;
  const RGB& color = palette_color(t, color_name);
  c.set_font(t.font_bold, t.size_badge);
  const double text_w = c.string_width(text, t.font_bold, t.size_badge);
  const double badge_w = text_w + 2 * t.badge_padding_x;
  const double badge_h = t.size_badge + 2 * t.badge_padding_y;
  c.set_fill_color(color);
  c.fill_round_rect(x, y - t.badge_padding_y, badge_w, badge_h, t.badge_radius);
  // The fill colour is switched after the box is painted; without this the text would have the
  // box's own colour and vanish.
  c.set_fill_color(t.background);
  c.draw_string(x + t.badge_padding_x, y + t.badge_padding_y / 2, text);
  return x + badge_w + t.badge_padding_x;
}

void DocumentBuilder::draw_summary_stat(Canvas& c, double x, double y, std::string_view label,
                                        std::string_view value, double card_w,
                                        std::optional<std::string_view> color_name) const {
  const Theme& t = *theme_;
  // An absent and an empty colour name both mean uncoloured: a muted label and a value in the text
  // colour. An unknown name still counts as coloured, so its label takes the text colour instead
  // of the muted one.
  const bool colored = color_name && !color_name->empty();
  const RGB& color = colored ? palette_color(t, color_name) : t.text;
  c.set_fill_color(t.surface);
  // Here y is the card's top edge, and the label and value are placed at fixed distances below it.
  c.fill_round_rect(x, y - t.stat_card_h, card_w, t.stat_card_h, 4);
  // Label and value shrink (and at last are cut) to stay inside the card.
  const double room = card_w - 8;
  const double label_size = shrunk_size(label, t.font_regular, t.size_body, room, 0.75);
  const std::string shown_label = fit_line(label, t.font_regular, label_size, room);
  c.set_fill_color(colored ? color : t.muted);
  c.set_font(t.font_regular, label_size);
  // Centres the text as shown, so it is measured after any cut and at its reduced size. In a card
  // 100 wide, a label of 60 starts at x + 20.
  c.draw_string(x + (card_w - c.string_width(shown_label, t.font_regular, label_size)) / 2, y - 16,
                shown_label);
  const double value_size = shrunk_size(value, t.font_bold, t.size_stat, room, 0.6);
  const std::string shown_value = fit_line(value, t.font_bold, value_size, room);
  c.set_fill_color(color);
  c.set_font(t.font_bold, value_size);
  c.draw_string(x + (card_w - c.string_width(shown_value, t.font_bold, value_size)) / 2, y - 44, shown_value);
}

}  // namespace vz::pdf
