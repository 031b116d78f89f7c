// The fonts the report kit draws with: DejaVu TrueType faces loaded once through FreeType, with Noto
// Sans CJK standing in for the characters DejaVu lacks (Chinese, Japanese, Korean).
#pragma once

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

/// Font options for drawing and measuring: no hinting and no hinted metrics, so a measured advance
/// equals the drawn width. Lives for the whole process.
const cairo_font_options_t* font_options();

/// A piece of text and the face that draws it.
struct FontRun {
  cairo_font_face_t* face;
  std::string text;
};

/// `text` (well-formed UTF-8) cut into runs of one face each: the face of `name`, or the CJK face for the
/// characters it lacks and the CJK face has. Without the CJK fonts installed everything stays in `name`.
std::vector<FontRun> font_runs(std::string_view name, std::string_view text);

/// The advance width of `text` in font `name` at `size`, as drawn (fallback runs included).
double text_width(std::string_view text, std::string_view name, double size);

}  // namespace vz::pdf::engine
