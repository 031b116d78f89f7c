/*
 * Checks how text is wrapped and cut, and how content blocks, badges and stat cards are drawn.
 * Blocks come from a TestBuilder and are drawn on a RecordingCanvas, whose recorded operations are
 * picked out by kind ("text", "line", "rrect") and compared with the theme's measures and colours.
 * Heights y grow upwards, so later lines of a block have smaller values. A block's height is
 * checked beside its drawing, because both must agree on the number of lines.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pdf/document_builder.hpp"
#include "recording_canvas.hpp"
#include "support/text.hpp"
#include "test_builder.hpp"

namespace vz::pdf {
namespace {

using Lines = std::vector<std::string>;
using test::Op;

// Empty text still gives one empty line, and a word longer than the width stays whole. "aaaa bbbb"
// has 9 characters, so it fits at width 9 and breaks at 8. Of two spaces at a break one is kept:
// "alpha  beta" would need 11 characters, so at width 10 the first line is "alpha " with its
// trailing space. A tab does not separate words.
TEST(ContentBlocksTest, WrapText) {
  const struct {
    std::string text;
    long width;
    Lines lines;
  } cases[] = {
      {"", 20, {""}},
      {"a\n\nb", 20, {"a", "", "b"}},
      {"a\r\n\r\nb", 20, {"a", "", "b"}},
      {"a\rb", 20, {"ab"}},
      {"  lead and trail  ", 5, {"lead", "and", "trail"}},
      {"alpha beta gamma delta", 10, {"alpha beta", "gamma", "delta"}},
      {"aaaa bbbb cccc", 9, {"aaaa bbbb", "cccc"}},
      {"aaaa bbbb cccc", 8, {"aaaa", "bbbb", "cccc"}},
      {"supercalifragilistic is long", 10, {"supercalifragilistic", "is long"}},
      {"alpha  beta gamma", 10, {"alpha ", "beta gamma"}},
      {"tab\there stays", 8, {"tab\there", "stays"}},
      {"exactlyten", 10, {"exactlyten"}},
      // Lengths count characters, not bytes.
      {"\u00e9\u00e9\u00e9\u00e9 \u00fc\u00fc\u00fc\u00fc",
       9,
       {"\u00e9\u00e9\u00e9\u00e9 \u00fc\u00fc\u00fc\u00fc"}},
  };
  for (const auto& c : cases) EXPECT_EQ(wrap_text(c.text, c.width), c.lines) << c.text << " @" << c.width;
}

// The ellipsis counts towards the limit, so limit 5 keeps four letters of "abcdef". Limits of 1
// and below leave the ellipsis alone, though empty text stays empty. A line break becomes one
// space, also when it is written as two characters.
TEST(ContentBlocksTest, Truncate) {
  const struct {
    std::string text;
    long limit;
    std::string out;
  } cases[] = {
      {"abcde", 5, "abcde"},
      {"abcdef", 5, "abcd\u2026"},
      {"abcdef", 1, "\u2026"},
      {"abcdef", 0, "\u2026"},
      {"abcdef", -3, "\u2026"},
      {"", 0, ""},
      {"ab\ncd", 10, "ab cd"},
      {"ab\r\ncd", 10, "ab cd"},
      {"\u00e4\u00f6\u00fc\u00df\u00e4\u00f6", 4, "\u00e4\u00f6\u00fc\u2026"},
  };
  for (const auto& c : cases) EXPECT_EQ(truncate_text(c.text, c.limit), c.out) << c.text << " @" << c.limit;
}

// Draws in its constructor, so a temporary block can be passed; the tests then read the recorded
// operations from the canvas.
struct Drawn {
  test::RecordingCanvas canvas;
  Drawn(const Block& block, double y) { block.fn(canvas, y); }
};

TEST(ContentBlocksTest, KeyValueRowWrapsItsValueAndColoursIt) {
  test::TestBuilder b;
  const Theme& t = b.theme();
  // The number of characters that fit the value column, at an estimated 0.52 of the font size
  // each. The value fills the first line exactly, so " tail" has to move to a second one; the
  // letter i is narrow, which keeps the measured width from forcing an earlier break.
  const long width = static_cast<long>((t.content_w - t.kv_label_w) / (t.size_body * 0.52));
  const std::string value = std::string(static_cast<std::size_t>(width), 'i') + " tail";
  const Block row = b.kv_row_block("Source", value, "red");
  EXPECT_EQ(row.height, 2 * t.line_height_body);
  Drawn d(row, 500);
  const auto texts = d.canvas.of("text");
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0].text, "Source:");
  EXPECT_EQ(texts[0].fill, t.muted);
  EXPECT_EQ(texts[0].font, t.font_bold);
  EXPECT_EQ(texts[1].x, t.content_x + t.kv_label_w);
  EXPECT_EQ(texts[1].fill, t.red);
  EXPECT_EQ(texts[2].text, "tail");
  EXPECT_EQ(texts[2].y, 500 - t.line_height_body);

  // A missing, empty or differently cased colour name falls back to the text colour. The empty
  // value is still drawn as an empty text, so index 1 exists.
  for (std::optional<std::string> colour :
       {std::optional<std::string>{}, std::optional<std::string>{""}, std::optional<std::string>{"Red"}}) {
    Drawn plain(b.kv_row_block("k", "", colour), 500);
    EXPECT_EQ(plain.canvas.of("text").at(1).fill, t.text);
    EXPECT_EQ(plain.canvas.of("text").at(1).text, "");
  }
}

TEST(ContentBlocksTest, TextBlockFallsBackAndStepsByBodyLineHeight) {
  test::TestBuilder b;
  const Theme& t = b.theme();
  // An empty font name and a size of 0.0 ask for the regular font at body size.
  Drawn fallback(b.text_block("x", "", 0.0), 400);
  EXPECT_EQ(fallback.canvas.ops.at(0).font, t.font_regular);
  EXPECT_EQ(fallback.canvas.ops.at(0).size, t.size_body);
  EXPECT_EQ(fallback.canvas.ops.at(0).fill, t.text);

  // Lines step by the body line height, whatever the size.
  const Block two = b.text_block("aaaa bbbb cccc dddd eeee", "Courier", 40.0, RGB{0.1, 0.2, 0.3}, 12);
  Drawn d(two, 400);
  const auto texts = d.canvas.of("text");
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(two.height, static_cast<double>(texts.size()) * t.line_height_body);
  EXPECT_EQ(texts[1].y, 400 - t.line_height_body);
  EXPECT_EQ(texts[1].x, t.content_x + 12);
  EXPECT_EQ(texts[1].font, "Courier");
  EXPECT_EQ(texts[1].fill, (RGB{0.1, 0.2, 0.3}));
}

// Long unbroken words must be split to fit the column, unlike in wrap_text, which leaves them
// whole.
TEST(ContentBlocksTest, TextNeverRunsPastTheContentColumn) {
  test::TestBuilder b;
  const Theme& t = b.theme();
  const std::string url = "https://example.com/" + std::string(200, 'w') + "/path_with_MANY_PARTS";
  for (const auto& [text, size] : std::vector<std::pair<std::string, double>>{
           {url, 0.0}, {"WWWWWWWWWW " + std::string(80, 'M'), 0.0}, {"aaaa bbbb cccc dddd eeee", 400.0}}) {
    Drawn d(b.text_block(text, "", size), 400);
    std::string joined;
    for (const auto& op : d.canvas.of("text")) {
      // A size of 0.0 is drawn at body size, so it is measured that way too; the small tolerance
      // absorbs floating-point rounding.
      EXPECT_LE(measure_text(op.text, t.font_regular, size == 0.0 ? t.size_body : size), t.content_w + 1e-9)
          << op.text;
      joined += op.text;
    }
    // Breaks may drop spaces, so both sides are compared without them; splitting must not lose,
    // repeat or add any other character.
    EXPECT_EQ(support::py::replace(text, " ", ""), support::py::replace(joined, " ", ""));
  }
  // A label wider than its column wraps inside it; the row is as tall as the taller side.
  const std::string label = "Transformation types in this mapping";
  const Block row = b.kv_row_block(label, "v");
  Drawn kv(row, 500);
  // Label lines are told from value lines by their x, since values start further right by the
  // label column's width.
  for (const auto& op : kv.canvas.of("text"))
    if (op.x == t.content_x)
      EXPECT_LE(measure_text(op.text, t.font_bold, t.size_body), t.kv_label_w) << op.text;
  EXPECT_GT(row.height, t.line_height_body);
}

TEST(ContentBlocksTest, HeadingRuleSpacerBreakAndStatRow) {
  test::TestBuilder b;
  const Theme& t = b.theme();
  const Block heading = b.section_heading_block("Mappings");
  EXPECT_EQ(heading.height, t.section_gap + t.size_heading + t.mapping_lead);
  Drawn h(heading, 600);
  EXPECT_EQ(h.canvas.of("text").at(0).y, 600 - t.section_gap);
  EXPECT_EQ(h.canvas.of("text").at(0).fill, t.blue);
  EXPECT_EQ(h.canvas.of("line").at(0).y, 600 - t.section_gap - t.record_spacer);

  const Block rule = b.line_block();
  EXPECT_EQ(rule.height, 0.0);
  EXPECT_TRUE(DocumentBuilder::spacer_block(7).is_spacer());
  EXPECT_EQ(DocumentBuilder::spacer_block(7).height, 7.0);
  EXPECT_TRUE(DocumentBuilder::page_break_block().page_break);

  // A row without cards draws nothing but keeps its full height.
  const Block empty_row = b.summary_stat_row_block({});
  EXPECT_EQ(empty_row.height, t.stat_card_h);
  EXPECT_TRUE(Drawn(empty_row, 600).canvas.ops.empty());

  Drawn three(b.summary_stat_row_block({{"A", "1", std::nullopt}, {"B", "2", "red"}, {"C", "3", ""}}), 600);
  const auto cards = three.canvas.of("rrect");
  ASSERT_EQ(cards.size(), 3u);
  // Three cards share the width left by two gaps. With a width of 500 and gaps of 10, each is 160
  // wide and the third starts at 340, ending exactly at 500.
  const double card_w = (t.content_w - 2 * t.stat_card_gap) / 3;
  EXPECT_DOUBLE_EQ(cards[0].w, card_w);
  EXPECT_DOUBLE_EQ(cards[2].x, t.content_x + 2 * (card_w + t.stat_card_gap));
  Drawn one(b.summary_stat_row_block({{"Only", "1", std::nullopt}}), 600);
  EXPECT_DOUBLE_EQ(one.canvas.of("rrect").at(0).w, t.content_w);
}

// Names match by exact case, and unknown, empty or missing ones give the text colour.
TEST(BadgesTest, PaletteColours) {
  const Theme t = load_theme();
  const struct {
    std::optional<std::string_view> name;
    RGB expected;
  } cases[] = {{"green", t.green}, {"blue", t.blue},  {"orange", t.orange},   {"red", t.red},
               {"muted", t.muted}, {"text", t.text},  {std::nullopt, t.text}, {"", t.text},
               {"Red", t.text},    {"yellow", t.text}};
  for (const auto& c : cases) EXPECT_EQ(palette_color(t, c.name), c.expected) << c.name.value_or("(none)");
}

TEST(BadgesTest, BadgeGeometryAndNextPosition) {
  test::TestBuilder b;
  const Theme& t = b.theme();
  test::RecordingCanvas c;
  // The recording canvas measures 0.5 × size per character.
  const double text_w = 0.5 * t.size_badge * 4;
  // The returned x is where the next badge may start. With a badge size of 8 and a padding of 4,
  // the text takes 16 and the paddings 12, so 100 becomes 128.
  EXPECT_DOUBLE_EQ(b.draw_badge(c, 100, 300, "STUB", "red"), 100 + text_w + 3 * t.badge_padding_x);
  const Op pill = c.of("rrect").at(0);
  EXPECT_EQ(pill.fill, t.red);
  EXPECT_DOUBLE_EQ(pill.y, 300 - t.badge_padding_y);
  EXPECT_DOUBLE_EQ(pill.h, t.size_badge + 2 * t.badge_padding_y);
  EXPECT_EQ(pill.r, t.badge_radius);
  const Op label = c.of("text").at(0);
  EXPECT_EQ(label.fill, t.background);
  EXPECT_DOUBLE_EQ(label.y, 300 + t.badge_padding_y / 2);
  // An empty label with an unknown colour name still moves x on by the three paddings.
  EXPECT_DOUBLE_EQ(b.draw_badge(c, 10, 999, "", "nope"), 10 + 3 * t.badge_padding_x);
}

// A colour name applies to both caption and value; without one the caption is muted and the value
// takes the text colour. The y passed in is the card's top: the caption sits 16 below it, the
// value 44 below, and the rectangle is recorded by its bottom edge.
TEST(BadgesTest, StatCardColours) {
  test::TestBuilder b;
  const Theme& t = b.theme();
  const struct {
    std::optional<std::string_view> name;
    RGB label, value;
  } cases[] = {{"red", t.red, t.red}, {std::nullopt, t.muted, t.text}, {"", t.muted, t.text}};
  for (const auto& c : cases) {
    test::RecordingCanvas canvas;
    b.draw_summary_stat(canvas, 50, 700, "Mappings", "12", 100, c.name);
    const auto texts = canvas.of("text");
    EXPECT_EQ(texts.at(0).fill, c.label);
    EXPECT_EQ(texts.at(1).fill, c.value);
    EXPECT_EQ(texts.at(0).y, 684);
    EXPECT_EQ(texts.at(1).y, 656);
    EXPECT_EQ(canvas.of("rrect").at(0).r, 4);
    EXPECT_EQ(canvas.of("rrect").at(0).y, 700 - t.stat_card_h);
  }
  // A caption wider than the card is drawn smaller and cut, so it stays inside the card.
  test::RecordingCanvas wide;
  b.draw_summary_stat(wide, 50, 700, std::string(100, 'w'), "1", 40);
  const test::Op caption = wide.of("text").at(0);
  EXPECT_LT(caption.size, t.size_body);
  EXPECT_TRUE(caption.text.ends_with("\u2026"));
  // The caption must leave at least 8 of the card's 40 units free.
  EXPECT_LE(measure_text(caption.text, caption.font, caption.size), 40 - 8);
}

}  // namespace
}  // namespace vz::pdf
