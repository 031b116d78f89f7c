// The fonts the report kit draws with: DejaVu TrueType faces loaded once through FreeType.
#pragma once

#include <string_view>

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

}  // namespace vz::pdf::engine
