// The table block: a shaded header, striped rows whose cells wrap inside their columns, a coloured first
// cell per row and a closing rule, as a group that may break across pages between rows and repeats its
// header on every page it continues on.
#include <cmath>
#include <limits>

#include "pdf/document_builder.hpp"

namespace vz::pdf {
namespace {

// The draw closures of one table share this through a const shared_ptr, so the theme and the final
// widths stay alive and unchanged after table_block has returned and the blocks are drawn.
struct TableLayout {
  std::shared_ptr<const Theme> theme;
  std::vector<double> col_widths;

  double width(std::size_t col) const { return col < col_widths.size() ? col_widths[col] : 0.0; }
  double first_x() const { return theme->content_x + theme->record_spacer; }
};

// Taken off a column's width before its text is fitted, which leaves the gap at the cell's right
// side and keeps it from touching the next column.
constexpr double kCellGap = 4;

// Column widths that fit the content column: columns without a width of their own are half a
// key/value label wide, and a table wider than the column is narrowed in proportion.
std::vector<double> fitted_widths(const Theme& t, std::vector<double> widths, std::size_t columns) {
  // Fills in only the missing trailing widths: with kv_label_w 120, {100} for three columns
  // becomes {100, 60, 60}. Surplus widths stay and count towards the total.
  if (widths.size() < columns) widths.resize(columns, t.kv_label_w / 2);
  double total = 0.0;
  for (const double w : widths) total += w;
  // The rows start record_spacer in from the left, so that inset is not available to the columns.
  // With room 500 and a total of 600, a width of 300 becomes 250; a table narrower than the room
  // is not stretched.
  const double room = t.content_w - t.record_spacer;
  if (total > room && total > 0)
    for (double& w : widths) w *= room / total;
  return widths;
}

}  // namespace

// All wrapping and measuring happens here, so each block's height is known before anything is
// drawn; the closures only paint the lines prepared for them.
GroupBlock DocumentBuilder::table_block(std::vector<std::string> headers,
                                        std::vector<std::vector<std::string>> rows,
                                        std::vector<double> col_widths,
                                        std::vector<std::optional<std::string>> row_colors) const {
  const Theme& t = *theme_;
  // A row may have more cells than there are headers, so the widest row decides how many columns
  // need a width.
  std::size_t columns = headers.size();
  for (const auto& row : rows) columns = std::max(columns, row.size());
  auto layout = std::make_shared<const TableLayout>(
      TableLayout{theme_, fitted_widths(t, std::move(col_widths), columns)});
  GroupBlock group{{}, false};
  group.blocks.reserve(rows.size() + 3);

  // The header band has a fixed height, so a long header is shortened to one line instead of
  // wrapped. The font and size must match those set when it is drawn.
  for (std::size_t i = 0; i < headers.size(); ++i)
    headers[i] = fit_line(headers[i], t.font_bold, t.size_small, std::max(layout->width(i) - kCellGap, 1.0));
  Block header{t.table_header_h, [layout, headers = std::move(headers)](Canvas& c, double y) {
                 const Theme& t = *layout->theme;
                 // The band's top lies one size_body above y: with y 700, height 18 and size_body
                 // 9 it spans 691 to 709.
                 const double band_bottom = y - t.table_header_h + t.size_body;
                 c.set_fill_color(t.surface);
                 c.fill_rect(t.content_x, band_bottom, t.content_w, t.table_header_h);
                 c.set_fill_color(t.blue);
                 c.set_font(t.font_bold, t.size_small);
                 double x = layout->first_x();
                 for (std::size_t i = 0; i < headers.size(); ++i) {
                   c.draw_string(x, band_bottom + t.record_spacer, headers[i]);
                   x += layout->width(i);
                 }
                 c.set_stroke_color(t.border);
                 c.set_line_width(0.5);
                 c.line(t.content_x, band_bottom, t.content_x + t.content_w, band_bottom);
               }};
  // The copy has to be taken before the next statement moves header into the group.
  group.continued_header = std::make_shared<const Block>(header);
  group.blocks.emplace_back(std::move(header));

  for (std::size_t ridx = 0; ridx < rows.size(); ++ridx) {
    std::optional<std::string> color;
    // Rows past the end of row_colors, and rows with an empty colour, get a plain first cell.
    if (ridx < row_colors.size() && row_colors[ridx] && !row_colors[ridx]->empty()) color = row_colors[ridx];
    // Each cell wraps inside its column; the row is as tall as its tallest cell.
    std::vector<std::vector<std::string>> cells;
    // Starting at 1 gives a row without cells the height of one line.
    std::size_t lines = 1;
    for (std::size_t col = 0; col < rows[ridx].size(); ++col) {
      const bool bold = col == 0 && color;
      // The coloured first cell is drawn bold, so it is measured bold too; measured in the regular
      // font it could overrun its column. The huge character limit leaves the measured width to
      // decide the wrapping.
      cells.push_back(fit_text(rows[ridx][col], bold ? t.font_bold : t.font_regular, t.size_body,
                               std::max(layout->width(col) - kCellGap, 1.0),
                               std::numeric_limits<long>::max()));
      lines = std::max(lines, cells.back().size());
    }
    const double height = t.line_height_table * static_cast<double>(lines);
    group.blocks.emplace_back(
        Block{height, [layout, ridx, cells = std::move(cells), color, height](Canvas& c, double y) {
                const Theme& t = *layout->theme;
                // Striping follows the row's index in the data, starting with the first row, so a
                // page break does not restart the pattern.
                if (ridx % 2 == 0) {
                  c.set_fill_color(t.surface);
                  c.fill_rect(t.content_x, y - height + t.size_body, t.content_w, height);
                }
                double x = layout->first_x();
                for (std::size_t col = 0; col < cells.size(); ++col) {
                  if (col == 0 && color) {
                    c.set_fill_color(palette_color(t, *color));
                    c.set_font(t.font_bold, t.size_body);
                  } else {
                    c.set_fill_color(t.text);
                    c.set_font(t.font_regular, t.size_body);
                  }
                  for (std::size_t line = 0; line < cells[col].size(); ++line)
                    c.draw_string(x, y - static_cast<double>(line) * t.line_height_table, cells[col][line]);
                  x += layout->width(col);
                }
              }});
  }

  // Zero height lets the rule be drawn without moving what follows. With y 100, line_height_table
  // 14 and size_body 9 it lies at 105.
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
