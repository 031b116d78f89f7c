// A canvas that records what is drawn, with the state in force at each step, for the block tests.
#pragma once

#include <string>
#include <vector>

#include "pdf/engine/canvas.hpp"

namespace vz::pdf::test {

/// One drawing step: its kind ("text", "rtext", "rect", "rrect", "line", "page") and the state in force.
struct Op {
  std::string kind;
  double x = 0, y = 0, w = 0, h = 0, r = 0;
  std::string text;
  std::string font;
  double size = 0;
  RGB fill{};
  RGB stroke{};
  double line_width = 0;
};

/// Records every step; text widths are 0.5 × size per byte, so tests can compute them.
class RecordingCanvas : public Canvas {
 public:
  void set_font(std::string_view name, double size) override {
    font_ = name;
    size_ = size;
  }
  void set_fill_color(const RGB& color) override { fill_ = color; }
  void set_stroke_color(const RGB& color) override { stroke_ = color; }
  void set_line_width(double width) override { line_width_ = width; }
  double string_width(std::string_view text, std::string_view, double size) override {
    return 0.5 * size * static_cast<double>(text.size());
  }
  void draw_string(double x, double y, std::string_view text) override { add("text", x, y, 0, 0, 0, text); }
  void draw_right_string(double x, double y, std::string_view text) override {
    add("rtext", x, y, 0, 0, 0, text);
  }
  void fill_rect(double x, double y, double w, double h) override { add("rect", x, y, w, h, 0, ""); }
  void fill_round_rect(double x, double y, double w, double h, double r) override {
    add("rrect", x, y, w, h, r, "");
  }
  void line(double x1, double y1, double x2, double y2) override { add("line", x1, y1, x2, y2, 0, ""); }
  void show_page() override { add("page", 0, 0, 0, 0, 0, ""); }

  std::vector<Op> ops;

  /// The recorded steps of one kind.
  std::vector<Op> of(std::string_view kind) const {
    std::vector<Op> out;
    for (const auto& op : ops)
      if (op.kind == kind) out.push_back(op);
    return out;
  }

 private:
  void add(std::string kind, double x, double y, double w, double h, double r, std::string_view text) {
    ops.push_back(
        Op{std::move(kind), x, y, w, h, r, std::string(text), font_, size_, fill_, stroke_, line_width_});
  }
  std::string font_;
  double size_ = 0;
  RGB fill_{};
  RGB stroke_{};
  double line_width_ = 0;
};

}  // namespace vz::pdf::test
