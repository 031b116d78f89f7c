#include "pdf/engine/cairo_canvas.hpp"

#include <gtest/gtest.h>

#include "pdf_tools.hpp"
#include "support/fs.hpp"

namespace vz::pdf::engine {
namespace {

TEST(CairoCanvasTest, WidthsScaleWithSizeAndAddUp) {
  CairoCanvas c(100, 100);
  const double ten = c.string_width("Vastrel", "DejaVuSans", 10);
  EXPECT_GT(ten, 0);
  EXPECT_NEAR(c.string_width("Vastrel", "DejaVuSans", 20), 2 * ten, 1e-9);
  EXPECT_GT(c.string_width("Vastrel", "DejaVuSans-Bold", 10), ten);
  // The mono face behind "Courier" gives every character the same advance.
  EXPECT_NEAR(c.string_width("iiii", "Courier", 10), c.string_width("WWWW", "Courier", 10), 1e-9);
  EXPECT_EQ(c.string_width("", "DejaVuSans", 10), 0);
}

TEST(CairoCanvasTest, MisuseAndUnknownFontsAreErrors) {
  CairoCanvas c(100, 100);
  EXPECT_THROW(c.draw_string(1, 1, "no font yet"), std::logic_error);
  EXPECT_THROW(c.set_font("Times-Roman", 10), std::invalid_argument);
  EXPECT_THROW(c.string_width("x", "Comic", 10), std::invalid_argument);
  c.save();
  EXPECT_THROW(c.fill_rect(0, 0, 1, 1), std::logic_error);
}

TEST(CairoCanvasTest, IllFormedUtf8IsDrawnAsReplacementCharacters) {
  CairoCanvas c(200, 100);
  c.set_font("DejaVuSans", 10);
  c.draw_string(10, 50, "ok \xff\xfe end");
  c.draw_right_string(190, 30, "r\xc3");
  const auto dir = test::fresh_dir("canvas_utf8");
  support::write_text_file(dir / "c.pdf", c.save());
  const auto text = test::run_tool({"pdftotext", "-enc", "UTF-8", (dir / "c.pdf").string(), "-"});
  VZ_REQUIRE_TOOL(text, "pdftotext");
  EXPECT_NE(text->out.find("ok \uFFFD\uFFFD end"), std::string::npos) << text->out;
}

}  // namespace
}  // namespace vz::pdf::engine
