#include "pdf/engine/fonts.hpp"

#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pdf/engine/cairo_canvas.hpp"
#include "pdf/engine/pdf_document.hpp"
#include "pdf_tools.hpp"

namespace vz::pdf::engine {
namespace {

constexpr const char* kCjkRegular = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
constexpr const char* kCjkBold = "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc";

// A piece of text and the face cairo draws it in: a font name of the kit, or the path of a font file.
struct Segment {
  std::string text;
  std::string face;
};

// Text in one font of the kit, as the pieces its characters are drawn in.
struct Row {
  std::string font;
  std::vector<Segment> segments;

  std::string text() const {
    std::string all;
    for (const auto& s : segments) all += s.text;
    return all;
  }
  bool needs_cjk() const {
    for (const auto& s : segments)
      if (s.face.front() == '/') return true;
    return false;
  }
};

const std::vector<Row>& rows() {
  static const std::vector<Row> table{
      {"DejaVuSans", {{"Lookup Procedure LKP_Dim_Supplier", "DejaVuSans"}}},
      {"DejaVuSans-Bold",
       {{"Detail \u2014 EXP_UPD: \u2022 r\u00e9sum\u00e9 \u00b7 na\u00efve \u2026", "DejaVuSans-Bold"}}},
      {"Helvetica", {{"\u0394\u03b5\u03bb\u03c4\u03b1 \u0416\u0443\u043a \u00a7 \u20ac 100 %", "Helvetica"}}},
      {"Courier", {{"SETMAXVARIABLE($$LAST_RUN_DATE, OrderDate) -- \u00e6\u00f8\u00e5", "Courier"}}},
      {"DejaVuSansMono-Bold", {{"iiii WWWW", "DejaVuSansMono-Bold"}}},
      {"DejaVuSans", {{"m_", "DejaVuSans"}, {"\u5ba2\u6237\u7ef4\u5ea6", kCjkRegular}, {" x", "DejaVuSans"}}},
      {"DejaVuSans-Bold",
       {{"\u30ed\u30fc\u30c9", kCjkBold},
        {" na\u00efve ", "DejaVuSans-Bold"},
        {"\ud55c\uad6d\uc5b4", kCjkBold}}},
      // Cairo's text calls end at a NUL character, each piece at its own.
      {"DejaVuSans",
       {{std::string("ab\0cd", 5), "DejaVuSans"}, {"\u5ba2", kCjkRegular}, {"ef", "DejaVuSans"}}},
  };
  return table;
}

// Cairo's faces for the font files of the CJK segments, loaded once.
cairo_font_face_t* file_face(const std::string& path) {
  static FT_Library library = [] {
    FT_Library lib = nullptr;
    FT_Init_FreeType(&lib);
    return lib;
  }();
  static std::map<std::string, cairo_font_face_t*> faces;
  auto& face = faces[path];
  if (face == nullptr) {
    FT_Face ft = nullptr;
    if (FT_New_Face(library, path.c_str(), 0, &ft) != 0) return nullptr;
    face = cairo_ft_font_face_create_for_ft_face(ft, 0);
  }
  return face;
}

cairo_font_face_t* segment_face(const Segment& s) {
  return s.face.front() == '/' ? file_face(s.face) : font_face(s.face);
}

bool cjk_fonts_installed() {
  return std::filesystem::exists(kCjkRegular) && std::filesystem::exists(kCjkBold);
}

// What cairo's own text extents give for the row: each piece measured in its face from zero, then added.
double cairo_width(const Row& row, double size) {
  cairo_matrix_t matrix;
  cairo_matrix_t identity;
  cairo_matrix_init_scale(&matrix, size, size);
  cairo_matrix_init_identity(&identity);
  double width = 0.0;
  for (const auto& s : row.segments) {
    cairo_scaled_font_t* scaled =
        cairo_scaled_font_create(segment_face(s), &matrix, &identity, font_options());
    cairo_text_extents_t extents;
    cairo_scaled_font_text_extents(scaled, s.text.c_str(), &extents);
    cairo_scaled_font_destroy(scaled);
    width += extents.x_advance;
  }
  return width;
}

TEST(FontsTest, TextWidthIsTheWidthCairoMeasures) {
  for (const auto& row : rows()) {
    if (row.needs_cjk() && !cjk_fonts_installed()) {
      if (test::in_ci()) FAIL() << "fonts-noto-cjk is not installed (scripts/setup)";
      continue;
    }
    for (const double size : {7.5, 10.0, 13.37}) {
      const double expected = cairo_width(row, size);
      // Twice: the first call fills the glyph cache, the second reads it.
      for (int pass = 0; pass < 2; ++pass)
        EXPECT_NEAR(text_width(row.text(), row.font, size), expected, expected * 1e-9)
            << row.text() << " at " << size;
    }
  }
  EXPECT_EQ(text_width("", "DejaVuSans", 10), 0.0);
  EXPECT_THROW(text_width("x", "Comic", 10), std::invalid_argument);
  EXPECT_THROW(text_width("bad \xff byte", "DejaVuSans", 10), std::runtime_error);
}

TEST(FontsTest, CanvasTextIsDrawnAsCairosTextCallDrawsIt) {
  if (!cjk_fonts_installed()) {
    if (test::in_ci()) FAIL() << "fonts-noto-cjk is not installed (scripts/setup)";
    GTEST_SKIP() << "fonts-noto-cjk is not installed (scripts/setup installs it)";
  }
  // The same rows drawn by the canvas and, as reference, by cairo's text call piece by piece.
  CairoCanvas canvas(400, 400);
  std::string reference_pdf;
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(
      [](void* out, const unsigned char* data, unsigned int n) {
        static_cast<std::string*>(out)->append(reinterpret_cast<const char*>(data), n);
        return CAIRO_STATUS_SUCCESS;
      },
      &reference_pdf, 400, 400);
  cairo_t* cr = cairo_create(surface);
  cairo_set_font_options(cr, font_options());
  double y = 380;
  for (const auto& row : rows()) {
    for (const double size : {7.5, 13.37}) {
      y -= 20;
      const double x = 10.3 + size / 7;
      canvas.set_font(row.font, size);
      canvas.draw_string(x, y, row.text());
      cairo_set_source_rgb(cr, 0, 0, 0);
      cairo_set_font_size(cr, size);
      cairo_move_to(cr, x, 400 - y);
      for (const auto& s : row.segments) {
        cairo_set_font_face(cr, segment_face(s));
        cairo_show_text(cr, s.text.c_str());
      }
      cairo_new_path(cr);
    }
  }
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  cairo_surface_destroy(surface);
  // Only the creation date in the information entries may differ.
  EXPECT_TRUE(without_info(canvas.save()) == without_info(reference_pdf))
      << "the canvas draws other glyphs, positions or text than cairo's text call";
}

}  // namespace
}  // namespace vz::pdf::engine
