// The PDF canvas: a cairo PDF surface that writes its document into memory.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "pdf/engine/canvas.hpp"

// cairo's handle types, so users of the canvas need not see cairo.
typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace vz::pdf::engine {

/// A canvas whose pages form one PDF document in memory. Fonts are embedded subsets, so any Unicode
/// text the DejaVu fonts (and, for Chinese, Japanese and Korean, Noto Sans CJK) cover is drawn and can be
/// extracted again.
class CairoCanvas final : public Canvas {
 public:
  CairoCanvas(double page_w, double page_h);
  ~CairoCanvas() override;
  CairoCanvas(const CairoCanvas&) = delete;
  CairoCanvas& operator=(const CairoCanvas&) = delete;

  void set_font(std::string_view name, double size) override;
  void set_fill_color(const RGB& color) override { fill_ = color; }
  void set_stroke_color(const RGB& color) override { stroke_ = color; }
  void set_line_width(double width) override;
  double string_width(std::string_view text, std::string_view font, double size) override;
  void draw_string(double x, double y, std::string_view text) override;
  void draw_right_string(double x, double y, std::string_view text) override;
  void fill_rect(double x, double y, double w, double h) override;
  void fill_round_rect(double x, double y, double w, double h, double r) override;
  void line(double x1, double y1, double x2, double y2) override;
  void show_page() override;

  /// The width string_width gives, without a canvas.
  static double measure(std::string_view text, std::string_view font, double size);

  /// Finishes the document (the current page is its last) and returns its bytes. Drawing after this
  /// call is an error.
  std::string save();

 private:
  void check(std::string_view operation) const;
  // Gives the text drawn so far to cairo.
  void flush_text();

  double page_h_;
  std::string out_;
  cairo_surface_t* surface_;
  cairo_t* cr_;
  std::string font_;
  double size_ = 0;
  RGB fill_{0, 0, 0};
  RGB stroke_{0, 0, 0};
  bool font_set_ = false;
  bool saved_ = false;
  // The text drawn but not yet given to cairo, and draw_string's buffers.
  struct TextBuffers;
  std::unique_ptr<TextBuffers> text_;
};

}  // namespace vz::pdf::engine
