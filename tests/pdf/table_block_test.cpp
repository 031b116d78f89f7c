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

TEST(TableBlockTest, RowsAreStripedColouredAndCut) {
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
  ASSERT_EQ(texts.size(), 2u + 2 + 2 + 3);
  EXPECT_EQ(texts[0].text, std::string(29, 'H') + "\u2026");
  EXPECT_EQ(texts[1].text, "Second");
  EXPECT_EQ(texts[1].x, t.content_x + t.record_spacer + 100);
  EXPECT_EQ(texts[0].fill, t.blue);
  // Row 0: first cell bold red, the rest in the text colour.
  EXPECT_EQ(texts[2].text, "first row");
  EXPECT_EQ(texts[2].fill, t.red);
  EXPECT_EQ(texts[2].font, t.font_bold);
  EXPECT_EQ(texts[3].fill, t.text);
  EXPECT_EQ(texts[3].font, t.font_regular);
  // Row 1 has no colour; a 100-point column holds 18 characters, a 60-point one 10.
  EXPECT_EQ(texts[4].fill, t.text);
  EXPECT_EQ(texts[4].text, "abcdefghijkl");
  EXPECT_EQ(texts[5].text, "line break");
  // Row 2 lies beyond the colour list; its third cell falls back to half a label width.
  EXPECT_EQ(texts[6].font, t.font_regular);
  EXPECT_EQ(texts[8].x, t.content_x + t.record_spacer + 160);
  // Header band and rows 0 and 2 are shaded; row 1 is not.
  const auto bands = c.of("rect");
  ASSERT_EQ(bands.size(), 3u);
  EXPECT_EQ(bands[1].y, 700 - t.table_header_h - t.line_height_table + t.size_body);
  EXPECT_EQ(bands[2].y, 700 - t.table_header_h - 3 * t.line_height_table + t.size_body);
  // The closing rule lies size_body below the last row's baseline.
  const auto rules = c.of("line");
  EXPECT_EQ(rules.back().y, texts[8].y - t.size_body);
  EXPECT_EQ(rules.back().line_width, 0.3);

  test::RecordingCanvas narrow;
  const GroupBlock cut = b.table_block({"A"}, {{"abcdefghijkl"}}, {60});
  members(cut)[1].fn(narrow, 500);
  EXPECT_EQ(narrow.of("text").at(0).text, "abcdefghi\u2026");
}

TEST(TableBlockTest, LongTableContinuesWithoutHeaderAndKeepsStriping) {
  Theme theme = load_theme();
  theme.content_top = 400;
  theme.content_bottom = 100;
  test::TestBuilder b(theme);
  const Theme& t = b.theme();
  std::vector<std::vector<std::string>> rows;
  for (int i = 0; i < 40; ++i) rows.push_back({"row " + std::to_string(i)});
  test::RecordingCanvas c;
  int pages = 0;
  LayoutEngine engine(std::make_shared<const Theme>(t), [&](Canvas& canvas) {
    ++pages;
    canvas.show_page();
  });
  engine.add(b.table_block({"Name"}, rows, {200}));
  engine.render(c);
  EXPECT_GE(pages, 2);
  // One header on the first page only; every even row shaded, whichever page it falls on.
  int headers = 0, shaded = 0;
  for (const auto& op : c.ops) {
    headers += op.kind == "text" && op.text == "Name";
    shaded += op.kind == "rect";
  }
  EXPECT_EQ(headers, 1);
  EXPECT_EQ(shaded, 1 + 20);
  // The first row of the second page is drawn at the top of a new page.
  bool after_break = false;
  for (const auto& op : c.ops) {
    if (op.kind == "page") after_break = true;
    if (after_break && op.kind == "text") {
      EXPECT_EQ(op.y, t.content_top - t.section_gap);
      break;
    }
  }
}

}  // namespace
}  // namespace vz::pdf
