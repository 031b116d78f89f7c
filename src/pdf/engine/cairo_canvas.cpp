#include "pdf/engine/cairo_canvas.hpp"

#include <algorithm>
#include <map>
#include <numbers>
#include <stdexcept>
#include <utility>

#include <cairo-pdf.h>
#include <cairo.h>
#include <fmt/format.h>

#include "pdf/engine/fonts.hpp"
#include "support/text.hpp"
#include "support/utf8.hpp"

namespace vz::pdf::engine {
namespace {

cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// Cairo refuses ill-formed UTF-8 by putting the whole drawing into an error state; such bytes are drawn
// as U+FFFD instead.
std::string well_formed(std::string_view text) {
  if (support::find_invalid_utf8(text) == std::string_view::npos) return std::string(text);
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (auto c = support::decode_utf8(text, pos)) {
      support::py::append_utf8(out, *c);
    } else {
      support::py::append_utf8(out, U'\uFFFD');
      ++pos;
    }
  }
  return out;
}

constexpr std::size_t kMaxTextContexts = 64;

}  // namespace

// Text drawn but not yet given to cairo: glyphs of one face, size and colour in drawing order, with the
// characters behind them. Consecutive strings in the same face, size and colour go to cairo in one text
// call; whatever else is drawn first sends them, so the painting order stays the order of the calls.
struct CairoCanvas::TextBuffers {
  // A drawing context of the surface for each face and size met, so that text is drawn without setting a
  // font: every font change would look the font up in cairo's one map of fonts, under a lock that all
  // threads drawing at once share. What a context draws goes to the surface in call order like the
  // canvas's own, and each draw sets its colour, so which context draws changes nothing drawn.
  std::map<std::pair<cairo_font_face_t*, double>, cairo_t*> contexts;
  ShapedText shaped;
  cairo_font_face_t* face = nullptr;
  double size = 0.0;
  RGB color{0, 0, 0};
  std::string utf8;
  std::vector<cairo_glyph_t> glyphs;
  std::vector<cairo_text_cluster_t> clusters;
};

CairoCanvas::CairoCanvas(double page_w, double page_h)
    : page_h_(page_h),
      surface_(cairo_pdf_surface_create_for_stream(append_bytes, &out_, page_w, page_h)),
      cr_(cairo_create(surface_)),
      text_(std::make_unique<TextBuffers>()) {
  cairo_set_font_options(cr_, font_options());
  check("creating the PDF surface");
}

CairoCanvas::~CairoCanvas() {
  for (const auto& [font, context] : text_->contexts) cairo_destroy(context);
  cairo_destroy(cr_);
  cairo_surface_destroy(surface_);
}

void CairoCanvas::check(std::string_view operation) const {
  if (saved_) throw std::logic_error(fmt::format("PDF canvas used after saving ({})", operation));
  cairo_status_t status = cairo_status(cr_);
  if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface_);
  if (status != CAIRO_STATUS_SUCCESS)
    throw std::runtime_error(
        fmt::format("PDF drawing failed while {}: {}", operation, cairo_status_to_string(status)));
}

void CairoCanvas::set_font(std::string_view name, double size) {
  font_face(name);  // an unknown name throws here
  font_ = name;
  size_ = size;
  font_set_ = true;
  check("setting the font");
}

void CairoCanvas::set_line_width(double width) { cairo_set_line_width(cr_, width); }

double CairoCanvas::measure(std::string_view text, std::string_view font, double size) {
  return text_width(well_formed(text), font, size);
}

double CairoCanvas::string_width(std::string_view text, std::string_view font, double size) {
  return measure(text, font, size);
}

void CairoCanvas::draw_string(double x, double y, std::string_view text) {
  if (!font_set_) throw std::logic_error("PDF canvas: text drawn before a font was set");
  check("drawing text");
  const std::string clean = well_formed(text);
  TextBuffers& b = *text_;
  shape_text(clean, font_, size_, b.shaped);
  cairo_move_to(cr_, x, page_h_ - y);
  // Characters the font lacks are drawn in the fallback face, run by run. Each run is placed as cairo's own
  // text call places it: from the current point, each glyph at the previous one's position plus its
  // advance, with the characters behind each glyph for text extraction; the current point then moves to
  // the run's end.
  for (const auto& run : b.shaped.runs) {
    if (run.count == 0) continue;
    if (!b.glyphs.empty() && (run.face != b.face || size_ != b.size || fill_ != b.color)) flush_text();
    b.face = run.face;
    b.size = size_;
    b.color = fill_;
    double pen_x = 0.0;
    double pen_y = 0.0;
    cairo_get_current_point(cr_, &pen_x, &pen_y);
    for (std::size_t i = run.first; i < run.first + run.count; ++i) {
      const ShapedGlyph& glyph = b.shaped.glyphs[i];
      b.glyphs.push_back({glyph.index, pen_x, pen_y});
      b.clusters.push_back({glyph.bytes, 1});
      pen_x += glyph.advance;
    }
    b.utf8.append(run.utf8);
    const double last_x = b.glyphs.back().x;
    const double last_advance = b.shaped.glyphs[run.first + run.count - 1].advance;
    // Cairo takes the last glyph's advance as its end less its start, rounded as written here: the next
    // run starts exactly where cairo's own call would leave it.
    cairo_move_to(cr_, last_x + ((last_x + last_advance) - last_x), pen_y);
  }
  cairo_new_path(cr_);
  check("drawing text");
}

void CairoCanvas::flush_text() {
  TextBuffers& b = *text_;
  if (b.glyphs.empty()) return;
  const std::pair key{b.face, b.size};
  if (b.contexts.size() >= kMaxTextContexts && !b.contexts.contains(key)) {
    // Text shrunk to fit comes in many sizes; the contexts of a long document are kept within bounds.
    for (const auto& [font, context] : b.contexts) cairo_destroy(context);
    b.contexts.clear();
  }
  cairo_t*& text_cr = b.contexts[key];
  if (text_cr == nullptr) {
    text_cr = cairo_create(surface_);
    cairo_set_font_options(text_cr, font_options());
    cairo_set_font_face(text_cr, b.face);
    cairo_set_font_size(text_cr, b.size);
  }
  cairo_set_source_rgb(text_cr, b.color[0], b.color[1], b.color[2]);
  cairo_show_text_glyphs(text_cr, b.utf8.data(), static_cast<int>(b.utf8.size()), b.glyphs.data(),
                         static_cast<int>(b.glyphs.size()), b.clusters.data(),
                         static_cast<int>(b.clusters.size()), static_cast<cairo_text_cluster_flags_t>(0));
  b.utf8.clear();
  b.glyphs.clear();
  b.clusters.clear();
  const cairo_status_t status = cairo_status(text_cr);
  if (status != CAIRO_STATUS_SUCCESS)
    throw std::runtime_error(
        fmt::format("PDF drawing failed while drawing text: {}", cairo_status_to_string(status)));
  check("drawing text");
}

void CairoCanvas::draw_right_string(double x, double y, std::string_view text) {
  if (!font_set_) throw std::logic_error("PDF canvas: text drawn before a font was set");
  draw_string(x - text_width(well_formed(text), font_, size_), y, text);
}

void CairoCanvas::fill_rect(double x, double y, double w, double h) {
  flush_text();
  cairo_set_source_rgb(cr_, fill_[0], fill_[1], fill_[2]);
  cairo_rectangle(cr_, x, page_h_ - y - h, w, h);
  cairo_fill(cr_);
  check("filling a rectangle");
}

void CairoCanvas::fill_round_rect(double x, double y, double w, double h, double r) {
  flush_text();
  // Cairo's y runs downward: the rectangle's top edge in cairo is the drawn lower-left corner plus h.
  const double top = page_h_ - y - h;
  r = std::clamp(r, 0.0, std::min(std::abs(w), std::abs(h)) / 2);
  constexpr double kPi = std::numbers::pi;
  cairo_set_source_rgb(cr_, fill_[0], fill_[1], fill_[2]);
  cairo_new_sub_path(cr_);
  cairo_arc(cr_, x + w - r, top + r, r, -kPi / 2, 0);
  cairo_arc(cr_, x + w - r, top + h - r, r, 0, kPi / 2);
  cairo_arc(cr_, x + r, top + h - r, r, kPi / 2, kPi);
  cairo_arc(cr_, x + r, top + r, r, kPi, 3 * kPi / 2);
  cairo_close_path(cr_);
  cairo_fill(cr_);
  check("filling a rounded rectangle");
}

void CairoCanvas::line(double x1, double y1, double x2, double y2) {
  flush_text();
  cairo_set_source_rgb(cr_, stroke_[0], stroke_[1], stroke_[2]);
  cairo_move_to(cr_, x1, page_h_ - y1);
  cairo_line_to(cr_, x2, page_h_ - y2);
  cairo_stroke(cr_);
  check("drawing a line");
}

void CairoCanvas::show_page() {
  flush_text();
  cairo_show_page(cr_);
  check("ending a page");
}

std::string CairoCanvas::save() {
  check("saving the document");
  flush_text();
  cairo_surface_finish(surface_);
  check("saving the document");
  saved_ = true;
  return std::move(out_);
}

}  // namespace vz::pdf::engine
