// The table block: a shaded header, striped single-line rows, a coloured first cell per row and a
// closing rule, as a group that may break across pages between rows.
#include <cmath>

#include "pdf/document_builder.hpp"

namespace vz::pdf {
namespace {

struct TableLayout {
  std::shared_ptr<const Theme> theme;
  std::vector<double> col_widths;

  // Columns without a width of their own are half a key/value label wide.
  double width(std::size_t col) const {
    return col < col_widths.size() ? col_widths[col] : theme->kv_label_w / 2;
  }
  double first_x() const { return theme->content_x + theme->record_spacer; }
};

constexpr long kHeaderChars = 30;

}  // namespace

GroupBlock DocumentBuilder::table_block(std::vector<std::string> headers,
                                        std::vector<std::vector<std::string>> rows,
                                        std::vector<double> col_widths,
                                        std::vector<std::optional<std::string>> row_colors) const {
  const Theme& t = *theme_;
  auto layout = std::make_shared<const TableLayout>(TableLayout{theme_, std::move(col_widths)});
  GroupBlock group{{}, false};
  group.blocks.reserve(rows.size() + 3);

  group.blocks.emplace_back(
      Block{t.table_header_h, [layout, headers = std::move(headers)](Canvas& c, double y) {
              const Theme& t = *layout->theme;
              const double band_bottom = y - t.table_header_h + t.size_body;
              c.set_fill_color(t.surface);
              c.fill_rect(t.content_x, band_bottom, t.content_w, t.table_header_h);
              c.set_fill_color(t.blue);
              c.set_font(t.font_bold, t.size_small);
              double x = layout->first_x();
              for (std::size_t i = 0; i < headers.size(); ++i) {
                c.draw_string(x, band_bottom + t.record_spacer, truncate_text(headers[i], kHeaderChars));
                x += layout->width(i);
              }
              c.set_stroke_color(t.border);
              c.set_line_width(0.5);
              c.line(t.content_x, band_bottom, t.content_x + t.content_w, band_bottom);
            }});

  for (std::size_t ridx = 0; ridx < rows.size(); ++ridx) {
    std::optional<std::string> color;
    if (ridx < row_colors.size() && row_colors[ridx] && !row_colors[ridx]->empty()) color = row_colors[ridx];
    group.blocks.emplace_back(Block{
        t.line_height_table, [layout, ridx, cells = std::move(rows[ridx]), color](Canvas& c, double y) {
          const Theme& t = *layout->theme;
          if (ridx % 2 == 0) {
            c.set_fill_color(t.surface);
            c.fill_rect(t.content_x, y - t.line_height_table + t.size_body, t.content_w, t.line_height_table);
          }
          double x = layout->first_x();
          for (std::size_t col = 0; col < cells.size(); ++col) {
            const double col_w = layout->width(col);
            const auto limit = static_cast<long>(std::trunc(col_w / 5.5));
            if (col == 0 && color) {
              c.set_fill_color(palette_color(t, *color));
              c.set_font(t.font_bold, t.size_body);
            } else {
              c.set_fill_color(t.text);
              c.set_font(t.font_regular, t.size_body);
            }
            c.draw_string(x, y, truncate_text(cells[col], limit));
            x += col_w;
          }
        }});
  }

  group.blocks.emplace_back(Block{0.0, [layout](Canvas& c, double y) {
                                    const Theme& t = *layout->theme;
                                    const double rule_y = y + t.line_height_table - t.size_body;
                                    c.set_stroke_color(t.border);
                                    c.set_line_width(0.3);
                                    c.line(t.content_x, rule_y, t.content_x + t.content_w, rule_y);
                                  }});
  group.blocks.emplace_back(spacer_block(t.record_spacer));
  return group;
}

}  // namespace vz::pdf
