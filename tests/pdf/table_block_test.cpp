#include <gtest/gtest.h>

#include "pdf/document_builder.hpp"
#include "recording_canvas.hpp"
#include "test_builder.hpp"

namespace vz::pdf {
namespace {

std::vector<Block> members(const GroupBlock& g) {
  std::vector<Block> out;
  for (const auto& item : g.blocks) out.push_back(std::get<Block>(item));
  return out;
}

TEST(TableBlockTest, EmptyTableIsHeaderRuleAndSpacer) {
  test::TestBuilder b;
  const Theme& t = b.theme();
  const GroupBlock table = b.table_block({"A"}, {}, {100});
  EXPECT_FALSE(table.keep_together);
  ASSERT_EQ(table.blocks.size(), 3u);
  EXPECT_EQ(table.height(), t.table_header_h + t.record_spacer);
  EXPECT_TRUE(members(table)[2].is_spacer());
}

TEST(TableBlockTest, RowsAreStripedColouredAndWrapped) {
  test::TestBuilder b;
  const Theme& t = b.theme();
  std::vector<std::string> headers{std::string(35, 'H'), "Second"};
  std::vector<std::vector<std::string>> rows{
      {"first row", "x"}, {"abcdefghijkl", "line\nbreak"}, {"c", "d", "extra"}};
  std::vector<double> widths{100, 60};
  const GroupBlock table = b.table_block(headers, rows, widths, {"red", std::nullopt});
  // The table keeps copies: later changes by the caller do not reach it.
  headers[1] = "changed";
  rows[0][0] = "changed";
  widths[0] = 5;

  test::RecordingCanvas c;
  double y = 700;
  for (const auto& block : members(table)) {
    if (block.fn) block.fn(c, y);
    y -= block.height;
  }
  const auto texts = c.of("text");
  ASSERT_EQ(texts.size(), 2u + 2 + 3 + 3);
  // A header wider than its column is cut to the column.
  EXPECT_TRUE(texts[0].text.ends_with("\u2026"));
  EXPECT_LE(measure_text(texts[0].text, t.font_bold, t.size_small), 100);
  EXPECT_EQ(texts[1].text, "Second");
  EXPECT_EQ(texts[1].x, t.content_x + t.record_spacer + 100);
  EXPECT_EQ(texts[0].fill, t.blue);
  // Row 0: first cell bold red, the rest in the text colour.
  EXPECT_EQ(texts[2].text, "first row");
  EXPECT_EQ(texts[2].fill, t.red);
  EXPECT_EQ(texts[2].font, t.font_bold);
  EXPECT_EQ(texts[3].fill, t.text);
  EXPECT_EQ(texts[3].font, t.font_regular);
  // Row 1 has no colour; a line break inside a cell gives two lines, and the row is two lines tall.
  EXPECT_EQ(texts[4].fill, t.text);
  EXPECT_EQ(texts[4].text, "abcdefghijkl");
  EXPECT_EQ(texts[5].text, "line");
  EXPECT_EQ(texts[6].text, "break");
  EXPECT_EQ(texts[6].y, texts[5].y - t.line_height_table);
  // Row 2 lies beyond the colour list; its third cell falls back to half a label width.
  EXPECT_EQ(texts[7].font, t.font_regular);
  EXPECT_EQ(texts[9].x, t.content_x + t.record_spacer + 160);
  EXPECT_EQ(texts[7].y, texts[4].y - 2 * t.line_height_table);
  // Header band and rows 0 and 2 are shaded; row 1 is not.
  const auto bands = c.of("rect");
  ASSERT_EQ(bands.size(), 3u);
  EXPECT_EQ(bands[1].y, 700 - t.table_header_h - t.line_height_table + t.size_body);
  // The closing rule lies size_body below the last row's baseline.
  const auto rules = c.of("line");
  EXPECT_EQ(rules.back().y, texts[9].y - t.size_body);
  EXPECT_EQ(rules.back().line_width, 0.3);

  // A long name without blanks wraps inside its column instead of running into the next one.
  test::RecordingCanvas narrow;
  const GroupBlock cut = b.table_block({"A"}, {{"M_LOAD_CUSTOMER_DIMENSION_FROM_STAGING"}}, {60});
  members(cut)[1].fn(narrow, 500);
  const auto pieces = narrow.of("text");
  ASSERT_GE(pieces.size(), 2u);
  std::string joined;
  for (const auto& piece : pieces) {
    joined += piece.text;
    EXPECT_LE(measure_text(piece.text, t.font_regular, t.size_body), 60);
  }
  EXPECT_EQ(joined, "M_LOAD_CUSTOMER_DIMENSION_FROM_STAGING");
  EXPECT_EQ(members(cut)[1].height, static_cast<double>(pieces.size()) * t.line_height_table);
}

TEST(TableBlockTest, WideTablesAreNarrowedToTheContentColumn) {
  test::TestBuilder b;
  const Theme& t = b.theme();
  const GroupBlock table = b.table_block({"A", "B"}, {{"a", "b"}}, {t.content_w, t.content_w});
  test::RecordingCanvas c;
  members(table)[1].fn(c, 500);
  EXPECT_DOUBLE_EQ(c.of("text").at(1).x, t.content_x + t.record_spacer + (t.content_w - t.record_spacer) / 2);
}

TEST(TableBlockTest, LongTableRepeatsItsHeaderOnEveryPageAndKeepsStriping) {
  Theme theme = load_theme();
  theme.content_top = 400;
  theme.content_bottom = 100;
  test::TestBuilder b(theme);
  const Theme& t = b.theme();
  std::vector<std::vector<std::string>> rows;
  for (int i = 0; i < 40; ++i) rows.push_back({"row " + std::to_string(i)});
  test::RecordingCanvas c;
  int pages = 1;
  LayoutEngine engine(std::make_shared<const Theme>(t), [&](Canvas& canvas) {
    ++pages;
    canvas.show_page();
  });
  engine.add(b.table_block({"Name"}, rows, {200}));
  engine.render(c);
  EXPECT_GE(pages, 3);
  // One header per page; every even row shaded, whichever page it falls on.
  int headers = 0, shaded = 0;
  for (const auto& op : c.ops) {
    headers += op.kind == "text" && op.text == "Name";
    shaded += op.kind == "rect";
  }
  EXPECT_EQ(headers, pages);
  EXPECT_EQ(shaded, pages + 20);
  // Each later page opens with the header at the top, then the next row under it.
  bool after_break = false;
  for (std::size_t i = 0; i < c.ops.size(); ++i) {
    if (c.ops[i].kind == "page") after_break = true;
    if (after_break && c.ops[i].kind == "text") {
      EXPECT_EQ(c.ops[i].text, "Name");
      EXPECT_DOUBLE_EQ(c.ops[i].y,
                       t.content_top - t.section_gap - t.table_header_h + t.size_body + t.record_spacer);
      break;
    }
  }
}

TEST(TableBlockTest, HeaderNeverStandsAloneAtTheFootOfAPage) {
  Theme theme = load_theme();
  theme.content_top = 400;
  theme.content_bottom = 100;
  test::TestBuilder b(theme);
  const Theme& t = b.theme();
  test::RecordingCanvas c;
  LayoutEngine engine(std::make_shared<const Theme>(t), [&](Canvas& canvas) { canvas.show_page(); });
  // Room for the header but not for the header and the first row.
  engine.add(DocumentBuilder::spacer_block(300 - t.table_header_h - 1));
  engine.add(b.table_block({"Name"}, {{"row"}}, {200}));
  engine.render(c);
  ASSERT_EQ(c.of("page").size(), 1u);
  EXPECT_EQ(c.ops.front().kind, "page");
}

}  // namespace
}  // namespace vz::pdf
