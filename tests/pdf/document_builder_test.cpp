/*
 * These tests build whole PDF reports through a test builder and judge the files with separate
 * command-line tools, next to the project's own readers. A test sets the content callback, calls
 * build once per builder, then looks at pages, text, metadata, attachment or signature in the
 * written file. The chrome test instead draws on a recording canvas and compares coordinates with
 * the theme. Signing depends on environment variables, so tests that build set or clear them
 * first, and those comparing bytes also freeze the clock.
 */
#include "pdf/document_builder.hpp"

#include <gtest/gtest.h>

#include "core/clock.hpp"
#include "pdf/engine/page_recording.hpp"
#include "pdf/integrity.hpp"
#include "pdf/pdf_assembly.hpp"
#include "pdf_tools.hpp"
#include "recording_canvas.hpp"
#include "support/fs.hpp"
#include "test_builder.hpp"

namespace vz::pdf {
namespace {

// Tied to scope so that the clock is reset on any way out of a test, including the early return of
// a failed ASSERT. It must be declared before the first build whose bytes are compared.
struct FrozenClock {
  FrozenClock() { core::clock::freeze(std::string("2025-01-02T03:04:05+00:00")); }
  ~FrozenClock() { core::clock::reset(); }
};

// Compared byte for byte after extraction, so the non-ASCII letter and the final newline show any
// re-encoding or trimming on the way.
const std::string kJson = "{\"mappings\": [\"m_Zürich\"], \"count\": 3}\n";

// A report with every kind of block: stat cards, headings, key/value rows, badges, code lines, non-ASCII
// text and a table long enough to break across pages.
void full_report(test::TestBuilder& b, LayoutEngine& e) {
  const Theme& t = b.theme();
  e.add(b.summary_stat_row_block(
      {{"Mappings", "42", "green"}, {"Stubs", "3", "red"}, {"Rules", "17", std::nullopt}}));
  e.add(b.section_heading_block("Summary — Zürich → Łódź"));
  e.add(b.kv_row_block("Source", "orders_ü ● ⚠ naïve…", "orange"));
  // The block pairs its height with a drawing callback. The lambda holds the builder by reference,
  // so it must not be called after the builder is gone.
  e.add(Block{t.line_height_body, [&b](Canvas& c, double y) {
                b.draw_badge(c, b.theme().content_x, y, "APPROXIMATION", "orange");
              }});
  e.add(b.text_block("SELECT o.id, o.amount · 2 FROM orders o  -- code", "Courier", 8.0));
  e.add(b.line_block());
  std::vector<std::vector<std::string>> rows;
  std::vector<std::optional<std::string>> colours;
  // Both vectors grow together, so colour i belongs to row i. Multiples of 7 are red: 0, 7, 14 and
  // so on to 119, which makes the first and the last row coloured.
  for (int i = 0; i < 120; ++i) {
    rows.push_back({"m_row_" + std::to_string(i), "exact", "Größe " + std::to_string(i)});
    colours.push_back(i % 7 == 0 ? std::optional<std::string>("red") : std::nullopt);
  }
  e.add(b.table_block({"Mapping", "Confidence", "Note"}, rows, {180, 120, 150}, colours));
  e.add(DocumentBuilder::page_break_block());
  e.add(b.section_heading_block("Appendix"));
  e.add(b.text_block("The end."));
}

// The parameter is the builder's printable flag.
class DocumentBuilderTest : public ::testing::TestWithParam<bool> {};

TEST_P(DocumentBuilderTest, BuildsAMultiPageReportThatTheRealToolsAccept) {
  // A certificate set in the developer's own environment would sign the report, and the unsigned
  // result expected below would no longer match.
  test::ScopedEnv cert("VASTREL_ZELTO_SIGNING_CERT", std::nullopt);
  const bool printable = GetParam();
  FrozenClock clock;
  const auto dir = test::fresh_dir(printable ? "builder_printable" : "builder_dark");
  // The test does not create these two inner directories, so it passes only if build makes the
  // missing parents.
  const auto out = dir / "nested" / "deeper" / "report.pdf";
  // Each call makes a new builder, because a builder refuses a second build.
  const auto make = [&](const std::filesystem::path& path) {
    auto b = std::make_unique<test::TestBuilder>(printable);
    b->content = full_report;
    b->build("audit_trail.json", kJson, path);
    return b->pages();
  };
  const int pages = make(out);
  // Stops here when the report is too short, since the search for "Page 3" below relies on it.
  ASSERT_GE(pages, 3);
  EXPECT_EQ(verify_pdf_integrity(out), (VerificationResult{true, "audit", std::nullopt, false}));
  EXPECT_EQ(read_metadata_field(out, "/Vastrel_Version"), get_tool_version());

  // A second build of the same input is byte-identical.
  make(dir / "again.pdf");
  // The two files have different names and directories, so this also shows that the output path
  // leaves no trace in the bytes.
  EXPECT_EQ(support::read_text_file(out), support::read_text_file(dir / "again.pdf"));

  const auto check = test::run_tool({"qpdf", "--check", out.string()});
  // Has to come before the first use of the result, which is dereferenced from here on.
  VZ_REQUIRE_TOOL(check, "qpdf");
  EXPECT_EQ(check->status, 0) << check->out;
  EXPECT_NE(check->out.find("No syntax or stream encoding errors"), std::string::npos) << check->out;

  const auto text = test::run_tool({"pdftotext", "-enc", "UTF-8", out.string(), "-"});
  VZ_REQUIRE_TOOL(text, "pdftotext");
  // Rows 0 and 119 are the two ends of the table, so finding both shows that the page breaks cut
  // off neither.
  for (const char* expected : {"Test report", "Summary — Zürich → Łódź", "orders_ü ● ⚠ naïve…",
                               "APPROXIMATION", "SELECT o.id, o.amount · 2", "m_row_0", "m_row_119",
                               "Größe 119", "Appendix", "Page 1", "Page 3", "Vastrel Zelto"})
    EXPECT_NE(text->out.find(expected), std::string::npos) << expected;
  // No number beyond the count may appear: with 3 pages, "Page 4" must be absent.
  EXPECT_EQ(text->out.find("Page " + std::to_string(pages + 1)), std::string::npos);

  const auto info = test::run_tool({"pdfinfo", "-custom", out.string()});
  VZ_REQUIRE_TOOL(info, "pdfinfo");
  EXPECT_NE(info->out.find("Vastrel_DocType: audit"), std::string::npos) << info->out;
  EXPECT_NE(info->out.find("Producer:"), std::string::npos) << info->out;
  EXPECT_NE(info->out.find("Vastrel Zelto PDF Engine"), std::string::npos) << info->out;
  // The page count is read from a run without -custom, which prints the general document facts.
  const auto plain_info = test::run_tool({"pdfinfo", out.string()});
  const std::size_t at = plain_info->out.find("Pages:");
  ASSERT_NE(at, std::string::npos) << plain_info->out;
  // "Pages:" has 6 characters, so the number starts after at + 6; stoi skips the blanks and stops
  // at the line end.
  EXPECT_EQ(std::stoi(plain_info->out.substr(at + 6)), pages);

  // The attachment is saved under the name stored in the PDF, so reading audit_trail.json checks
  // that name as well as the data.
  const auto detach = test::run_tool({"pdfdetach", "-saveall", "-o", dir.string(), out.string()});
  VZ_REQUIRE_TOOL(detach, "pdfdetach");
  EXPECT_EQ(support::read_text_file(dir / "audit_trail.json"), kJson);
}

// The generator replaces the default suffixes 0 and 1 in the test names.
INSTANTIATE_TEST_SUITE_P(Themes, DocumentBuilderTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Printable" : "Dark"; });

// A report of `pages` pages, each showing which page it is, drawn on `threads` threads.
std::string numbered_report(const std::filesystem::path& path, int pages, unsigned threads) {
  test::TestBuilder b;
  b.set_threads(threads);
  // The count is captured by value, as the builder keeps this callback until build runs it.
  b.content = [pages](test::TestBuilder& builder, LayoutEngine& e) {
    for (int p = 1; p <= pages; ++p) {
      // A break goes before each page but the first, so 3 pages take 2 breaks and no blank page is
      // left at the end.
      if (p > 1) e.add(DocumentBuilder::page_break_block());
      e.add(builder.text_block("Body of page " + std::to_string(p)));
    }
  };
  b.build("audit_trail.json", kJson, path);
  // An ASSERT cannot stand here, because it returns without a value and this function returns a
  // string.
  EXPECT_EQ(b.pages(), pages);
  return support::read_text_file(path);
}

// Long reports are drawn in parts of consecutive pages on several threads and joined: the joined document
// has every page in order, each over the template with its own number, and the same bytes on any number of
// threads.
TEST(DocumentBuilderPartsTest, PartsJoinInPageOrderWithTheSameBytesOnAnyThreads) {
  test::ScopedEnv cert("VASTREL_ZELTO_SIGNING_CERT", std::nullopt);
  FrozenClock clock;
  const auto dir = test::fresh_dir("builder_parts");
  const int part = static_cast<int>(engine::kPagesPerPart);
  // The sizes give one full part, a second part of a single page, and a third part of 5 pages. If
  // a part held 10 pages, they would be 10, 11 and 25.
  for (const int pages : {part, part + 1, 2 * part + 5}) {
    const auto out = dir / ("report_" + std::to_string(pages) + ".pdf");
    // The single-thread file is the reference for the other runs and the one the tools inspect
    // below.
    const std::string bytes = numbered_report(out, pages, 1);
    EXPECT_EQ(numbered_report(dir / "many.pdf", pages, 6), bytes) << pages << " pages";
    EXPECT_EQ(numbered_report(dir / "all.pdf", pages, 0), bytes) << pages << " pages";

    const auto check = test::run_tool({"qpdf", "--check", out.string()});
    VZ_REQUIRE_TOOL(check, "qpdf");
    EXPECT_EQ(check->status, 0) << check->out;
    EXPECT_EQ(verify_pdf_integrity(out), (VerificationResult{true, "audit", std::nullopt, false}));
    const auto count = test::run_tool({"qpdf", "--show-npages", out.string()});
    EXPECT_EQ(std::stoi(count->out), pages);

    // The first and last page of every part, and the pages on either side of each border.
    std::vector<int> probes;
    // With parts of 10 and 25 pages the probes are 1, 10, 11, 20, 21 and 25. A last part of one
    // page is probed twice, which does no harm.
    for (int first = 1; first <= pages; first += part) {
      probes.push_back(first);
      probes.push_back(std::min(first + part - 1, pages));
    }
    for (const int p : probes) {
      // Equal -f and -l limit the output to page p, so text on a neighbouring page cannot satisfy
      // the checks.
      const auto text = test::run_tool({"pdftotext", "-enc", "UTF-8", "-f", std::to_string(p), "-l",
                                        std::to_string(p), out.string(), "-"});
      VZ_REQUIRE_TOOL(text, "pdftotext");
      const std::string& t = text->out;
      // The newline ends the number: without it, "page 1" would also match "page 10".
      EXPECT_NE(t.find("Body of page " + std::to_string(p) + "\n"), std::string::npos) << p << ": " << t;
      EXPECT_NE(t.find("Page " + std::to_string(p) + "\n"), std::string::npos) << p << ": " << t;
      EXPECT_NE(t.find("Test report"), std::string::npos) << p << ": " << t;
      EXPECT_NE(t.find("Vastrel Zelto"), std::string::npos) << p << " lies over the template: " << t;
      // The next page's body must not have slipped onto this one.
      EXPECT_EQ(t.find("Body of page " + std::to_string(p + 1) + "\n"), std::string::npos) << p << ": " << t;
    }
    const auto attachment = read_attachment(out);
    ASSERT_TRUE(attachment.has_value());
    EXPECT_EQ(attachment->data, kJson);
  }
}

TEST(DocumentBuilderChromeTest, TitleSubtitleAndPageNumberPositions) {
  const Theme t = load_theme();
  const double title_x = t.content_x + t.logo_w + t.indent_1;
  // Heights count upwards from the page's bottom. This is the middle of the header band, lowered
  // by a third of the font size so that the letters look centred on it. With a page of 842, a band
  // of 60 and size 18 it gives 842 - 30 - 6 = 806.
  const double title_y = t.page_h - t.header_band_h / 2 - t.size_title / 3;
  for (const std::string subtitle : {"", "Second line"}) {
    test::TestBuilder b(t, "Title", "audit", subtitle);
    test::RecordingCanvas c;
    // Called twice to act as two pages: both calls return the height where content starts, and the
    // page number moves on by one.
    EXPECT_EQ(b.chrome(c), t.content_top);
    EXPECT_EQ(b.chrome(c), t.content_top);
    const auto texts = c.of("text");
    // Two calls give one title each, or a title and a subtitle each. With a subtitle, entries 0
    // and 1 both belong to the first page.
    ASSERT_EQ(texts.size(), subtitle.empty() ? 2u : 4u);
    EXPECT_EQ(texts[0].text, "Title");
    EXPECT_EQ(texts[0].x, title_x);
    EXPECT_EQ(texts[0].y, title_y);
    EXPECT_EQ(texts[0].font, t.font_bold);
    if (!subtitle.empty()) {
      EXPECT_EQ(texts[1].text, subtitle);
      EXPECT_EQ(texts[1].y, title_y - t.size_small - t.record_spacer / 2);
      EXPECT_EQ(texts[1].fill, t.muted);
    }
    const auto numbers = c.of("rtext");
    ASSERT_EQ(numbers.size(), 2u);
    EXPECT_EQ(numbers[0].text, "Page 1");
    EXPECT_EQ(numbers[1].text, "Page 2");
    // The number is anchored at the right edge of the content column.
    EXPECT_EQ(numbers[1].x, t.content_x + t.content_w);
    EXPECT_EQ(numbers[1].y, t.footer_band_h / 2 - t.size_small / 3);
  }
}

TEST(DocumentBuilderChromeTest, EmptyReportIsOnePageWithTitleSubtitleAndNumber) {
  test::ScopedEnv cert("VASTREL_ZELTO_SIGNING_CERT", std::nullopt);
  const auto dir = test::fresh_dir("builder_empty");
  // Build has to replace a file already at the target; if the old text stayed, pdftotext would
  // find no PDF.
  support::write_text_file(dir / "report.pdf", "an older file");
  // No content callback is set, so what appears on the page comes from the chrome alone.
  test::TestBuilder b(load_theme(), "Test report", "audit", "Folder Sales · 3 mappings");
  b.build("r.json", "{}", dir / "report.pdf");
  EXPECT_EQ(b.pages(), 1);
  const auto text = test::run_tool({"pdftotext", "-enc", "UTF-8", (dir / "report.pdf").string(), "-"});
  VZ_REQUIRE_TOOL(text, "pdftotext");
  EXPECT_NE(text->out.find("Test report"), std::string::npos);
  EXPECT_NE(text->out.find("Folder Sales · 3 mappings"), std::string::npos);
  EXPECT_NE(text->out.find("Page 1"), std::string::npos);

  // A second build would continue the page numbers of the first, so it is refused.
  EXPECT_THROW(b.build("r.json", "{}", dir / "second.pdf"), std::logic_error);
  // The refusal must come before anything is written.
  EXPECT_FALSE(std::filesystem::exists(dir / "second.pdf"));
}

TEST(DocumentBuilderChromeTest, SignsWhenConfiguredAndWritesNothingWhenSigningFails) {
  FrozenClock clock;
  const auto dir = test::fresh_dir("builder_signed");
  const auto files = test::make_signing_files(dir / "material");
  {
    // The inner scope ends these settings before the failing case below sets its own.
    test::ScopedEnv cert("VASTREL_ZELTO_SIGNING_CERT", files.cert.string());
    test::ScopedEnv key("VASTREL_ZELTO_SIGNING_KEY", files.key.string());
    test::TestBuilder b;
    b.content = full_report;
    b.build("audit_trail.json", kJson, dir / "signed.pdf");
  }
  const auto sig = test::run_tool({"pdfsig", (dir / "signed.pdf").string()});
  VZ_REQUIRE_TOOL(sig, "pdfsig");
  EXPECT_NE(sig->out.find("Signature is Valid"), std::string::npos) << sig->out;
  // A signature can be valid for part of a file. This line of pdfsig says that it covers the whole
  // document.
  EXPECT_NE(sig->out.find("Total document signed"), std::string::npos) << sig->out;
  EXPECT_EQ(verify_pdf_integrity(dir / "signed.pdf").doc_type, "audit");

  // The key stays good, so the missing certificate is the one cause of failure.
  test::ScopedEnv cert("VASTREL_ZELTO_SIGNING_CERT", (dir / "missing.pem").string());
  test::ScopedEnv key("VASTREL_ZELTO_SIGNING_KEY", files.key.string());
  test::TestBuilder b;
  // A try block instead of EXPECT_THROW, because the message prefix is checked too. ADD_FAILURE is
  // reached only when build does not throw.
  try {
    b.build("audit_trail.json", kJson, dir / "unsigned.pdf");
    ADD_FAILURE() << "signing with a missing certificate did not fail";
  } catch (const std::runtime_error& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("PKI signing failed: ")) << e.what();
  }
  // A failed signing must not leave an unsigned report behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "unsigned.pdf"));
}

// A picture test: a page of long names, labels, a URL, a table wider than the column and Chinese and
// Japanese text, drawn by pdftoppm, leaves the right margin untouched: nothing runs off the content column.
TEST(DocumentBuilderChromeTest, NothingRunsPastTheContentColumn) {
  test::ScopedEnv cert("VASTREL_ZELTO_SIGNING_CERT", std::nullopt);
  const auto dir = test::fresh_dir("builder_margins");
  const std::string name = "M_LOAD_CUSTOMER_DIMENSION_FROM_STAGING_WITH_SCD_TYPE_2_HISTORY_AND_AUDIT_COLUMNS";
  test::TestBuilder b(load_theme(), "Audit Trail of " + name + " and its neighbours", "audit", "Run " + name);
  b.content = [&](test::TestBuilder& builder, LayoutEngine& e) {
    e.add(builder.section_heading_block("Mapping " + name));
    e.add(builder.kv_row_block("Transformation types in this mapping", name + " " + name));
    // The run of 150 wide letters has no space to break at, so wrapping at spaces alone would let
    // it run off the column.
    e.add(builder.text_block("https://example.com/" + std::string(150, 'W') + "/" + name));
    e.add(builder.text_block("客户维度加载映射 顧客ディメンションのロード " + std::string(60, 'M')));
    // The requested widths add up to 920.
    e.add(builder.table_block({"Node", "Type", "Rule", "Confidence", "Action"},
                              {{name, "Expression", "ExpressionRule", "approximation", "review_logic"}},
                              {220, 200, 200, 150, 150}));
  };
  b.build("audit_trail.json", "{}", dir / "margins.pdf");
  const auto picture = test::picture_of(dir / "margins.pdf", 1, 50);
  VZ_REQUIRE_TOOL(picture, "pdftoppm");
  const Theme t = load_theme();
  // Converts points, 72 to the inch, into pixels at 50 to the inch.
  const double scale = 50.0 / 72.0;
  // Allows 2 points and one pixel for soft glyph edges. A column ending at 555 gives 557 * 50 / 72
  // = 386.8, cut to 386, so checking starts at 387.
  const int right = static_cast<int>((t.content_x + t.content_w + 2) * scale) + 1;
  const int top = static_cast<int>(t.header_band_h * scale) + 2;
  // Picture rows count downwards, so the footer is taken off the height. The 2 pixels keep the
  // band's blurred border out of the count.
  const int bottom = picture->height - static_cast<int>(t.footer_band_h * scale) - 2;
  // The page's last columns are only partly covered by it: the reference is a little inside the edge.
  const int edge = picture->width - 3;
  // A pixel counts when it differs from the reference pixel of its own row, so the test needs no
  // knowledge of the background colour.
  int drawn = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = right; x < edge; ++x) drawn += picture->at(x, y) != picture->at(edge, y);
  EXPECT_EQ(drawn, 0) << "pixels drawn in the right margin";
  // The header's title stays left of the page edge too.
  int header = 0;
  // top already includes 2 pixels of slack; taking them off keeps these rows inside the header
  // band.
  for (int y = 0; y < top - 2; ++y)
    for (int x = right; x < edge; ++x) header += picture->at(x, y) != picture->at(edge, y);
  EXPECT_EQ(header, 0) << "the title reaches into the right margin";
}

}  // namespace
}  // namespace vz::pdf
