/*
 * Checks how the PDF canvas measures and draws text, and which calls it refuses. Measuring takes
 * its font and size as arguments, while drawing uses the font set before. To see what was drawn, a
 * test calls save, which ends drawing and returns the PDF bytes, writes them to a file and reads
 * that with pdftotext or pdffonts.
 */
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
  // Drawing text needs an earlier set_font.
  EXPECT_THROW(c.draw_string(1, 1, "no font yet"), std::logic_error);
  EXPECT_THROW(c.set_font("Times-Roman", 10), std::invalid_argument);
  EXPECT_THROW(c.string_width("x", "Comic", 10), std::invalid_argument);
  // After save the canvas is finished, so further drawing is an error.
  c.save();
  EXPECT_THROW(c.fill_rect(0, 0, 1, 1), std::logic_error);
}

TEST(CairoCanvasTest, IllFormedUtf8IsDrawnAsReplacementCharacters) {
  CairoCanvas c(200, 100);
  c.set_font("DejaVuSans", 10);
  // Neither byte can begin a UTF-8 sequence, so each becomes its own replacement character: two
  // bytes, two marks.
  c.draw_string(10, 50, "ok \xff\xfe end");
  // A lead byte with its second byte cut off by the end of the string. Drawing and saving it must
  // not throw.
  c.draw_right_string(190, 30, "r\xc3");
  const auto dir = test::fresh_dir("canvas_utf8");
  support::write_text_file(dir / "c.pdf", c.save());
  const auto text = test::run_tool({"pdftotext", "-enc", "UTF-8", (dir / "c.pdf").string(), "-"});
  VZ_REQUIRE_TOOL(text, "pdftotext");
  EXPECT_NE(text->out.find("ok \uFFFD\uFFFD end"), std::string::npos) << text->out;
}

TEST(CairoCanvasTest, ChineseAndJapaneseAreDrawnWithTheCjkFontEmbedded) {
  CairoCanvas c(300, 100);
  c.set_font("DejaVuSans-Bold", 10);
  const std::string text = "m_客户维度 ロード naïve";
  c.draw_string(10, 50, text);
  // The CJK characters take real width (not the narrow width of a missing glyph box) and add up.
  const double width = c.string_width(text, "DejaVuSans-Bold", 10);
  // The pieces are cut inside the mixed text, so the sum holds only if switching fonts midway adds
  // or loses no width.
  EXPECT_NEAR(width,
              c.string_width("m_", "DejaVuSans-Bold", 10) +
                  c.string_width("客户维度", "DejaVuSans-Bold", 10) +
                  c.string_width(" ロード naïve", "DejaVuSans-Bold", 10),
              1e-6);
  // Full-width characters advance about 10 each at size 10, some 40 for four, well above the bound
  // of 32.
  EXPECT_GT(c.string_width("客户维度", "DejaVuSans", 10), 4 * 8.0);
  const auto dir = test::fresh_dir("canvas_cjk");
  support::write_text_file(dir / "c.pdf", c.save());
  const auto fonts = test::run_tool({"pdffonts", (dir / "c.pdf").string()});
  VZ_REQUIRE_TOOL(fonts, "pdffonts");
  // Without the CJK font the embedding cannot be tested: that fails in CI and skips elsewhere.
  if (fonts->out.find("NotoSansCJK") == std::string::npos) {
    if (test::in_ci()) FAIL() << "fonts-noto-cjk is not installed (scripts/setup)";
    GTEST_SKIP() << "fonts-noto-cjk is not installed (scripts/setup installs it)";
  }
  EXPECT_NE(fonts->out.find("DejaVuSans-Bold"), std::string::npos) << fonts->out;
  const auto extracted = test::run_tool({"pdftotext", "-enc", "UTF-8", (dir / "c.pdf").string(), "-"});
  VZ_REQUIRE_TOOL(extracted, "pdftotext");
  // Characters from both fonts must come back as one unbroken string in their original order.
  EXPECT_NE(extracted->out.find(text), std::string::npos) << extracted->out;
}

}  // namespace
}  // namespace vz::pdf::engine
