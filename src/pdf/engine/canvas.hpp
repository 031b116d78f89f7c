// The drawing surface the report kit draws on: persistent colour, line and font state, y upward.
#pragma once

#include <string_view>

#include "pdf/rgb.hpp"

namespace vz::pdf {

/// A page-by-page drawing surface in points, origin at the bottom-left corner, y growing upward.
/// Fill colour, stroke colour, line width and font stay set until changed; nothing saves or restores
/// them.
class Canvas {
 public:
  virtual ~Canvas() = default;

  /// Sets the font by name and size; throws std::invalid_argument for a font name the canvas lacks.
  virtual void set_font(std::string_view name, double size) = 0;
  virtual void set_fill_color(const RGB& color) = 0;
  virtual void set_stroke_color(const RGB& color) = 0;
  virtual void set_line_width(double width) = 0;
  /// The advance width of `text` in font `font` at `size`: the width the text is drawn with.
  virtual double string_width(std::string_view text, std::string_view font, double size) = 0;
  /// Draws `text` in the fill colour with its left end at (x, y) on the baseline y.
  virtual void draw_string(double x, double y, std::string_view text) = 0;
  /// Draws `text` in the fill colour with its right end at (x, y).
  virtual void draw_right_string(double x, double y, std::string_view text) = 0;
  /// Fills (never strokes) the rectangle with lower-left corner (x, y).
  virtual void fill_rect(double x, double y, double w, double h) = 0;
  /// Fills (never strokes) the rectangle with lower-left corner (x, y) and corner radius `r`.
  virtual void fill_round_rect(double x, double y, double w, double h, double r) = 0;
  /// Strokes a straight line in the stroke colour and line width.
  virtual void line(double x1, double y1, double x2, double y2) = 0;
  /// Ends the current page; drawing continues on a fresh page of the same size.
  virtual void show_page() = 0;
};

}  // namespace vz::pdf
