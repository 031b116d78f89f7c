// The fonts the report kit draws with: DejaVu TrueType faces loaded once through FreeType, with Noto
// Sans CJK standing in for the characters DejaVu lacks (Chinese, Japanese, Korean).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <cairo.h>

namespace vz::pdf::engine {

/// The cairo font face for the font name `name` ("DejaVuSans", "DejaVuSans-Bold", "DejaVuSansMono",
/// their bold and the aliases "Helvetica", "Helvetica-Bold", "Courier", "Courier-Bold"). The face lives
/// for the whole process. Throws std::invalid_argument for another name and std::runtime_error when
/// the font file cannot be loaded.
cairo_font_face_t* font_face(std::string_view name);

/// While it lives, the calling thread measures and draws text with font faces of its own, which no other
/// thread uses meanwhile, so threads drawing at once neither wait for one lock nor share a FreeType face
/// (cairo and FreeType let a face serve one thread at a time). The faces are those of the same files, so
/// widths, glyphs and drawn documents are the same as with the shared faces. Faces and canvases obtained
/// under a lease must not be used after it ends; leases nest.
class FontLease {
 public:
  FontLease();
  ~FontLease();
  FontLease(const FontLease&) = delete;
  FontLease& operator=(const FontLease&) = delete;

 private:
  void* previous_;
};

/// Font options for drawing and measuring: no hinting and no hinted metrics, so a measured advance
/// equals the drawn width. Lives for the whole process.
const cairo_font_options_t* font_options();

/// One character of shaped text: the glyph that draws it, its advance and its length in UTF-8 bytes.
struct ShapedGlyph {
  unsigned long index;
  double advance;
  int bytes;
};

/// A run of shaped text drawn in one face: its characters and its glyphs in ShapedText::glyphs.
struct ShapedRun {
  cairo_font_face_t* face;
  std::string_view utf8;
  std::size_t first;
  std::size_t count;
};

/// Text as the canvas draws it: runs of one face each and their glyphs, in order.
struct ShapedText {
  std::vector<ShapedRun> runs;
  std::vector<ShapedGlyph> glyphs;
};

/// `text` (well-formed UTF-8) shaped into `out` (its buffers reused) for font `name` at `size`: runs in the
/// face of `name`, or in the CJK face for the characters it lacks and the CJK face has (without the CJK
/// fonts installed everything stays in `name`). Glyphs and advances are cairo's own, so drawing them with
/// their advances places each character where cairo's text call would. A run draws nothing from a NUL
/// character on, as cairo's text calls end there. The runs view `text`, which must outlive them.
void shape_text(std::string_view text, std::string_view name, double size, ShapedText& out);

/// The advance width of `text` in font `name` at `size`, as drawn (fallback runs included): exactly the
/// sum cairo's text extents give. Throws std::runtime_error for ill-formed UTF-8.
double text_width(std::string_view text, std::string_view name, double size);

}  // namespace vz::pdf::engine
