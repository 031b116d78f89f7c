/*
 * Tests how the layout engine turns a list of blocks and groups into drawing positions and page
 * breaks. A case adds its content to a fresh engine, render draws it, and both the block callbacks
 * and the page callback append to one shared log, so the joined string shows the order of drawing
 * and breaking. The expected strings are worked out from the small theme, where y falls as content
 * is placed. Two further tests cover group heights and the divider line.
 */
#include "pdf/layout_engine.hpp"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "recording_canvas.hpp"

namespace vz::pdf {
namespace {

// Content from 700 down to 100 (600 high); pages after the first start at 680.
std::shared_ptr<const Theme> small_theme() {
  Theme t = load_theme();
  t.content_top = 700;
  t.content_bottom = 100;
  t.section_gap = 20;
  t.content_x = 40;
  t.content_w = 515;
  return std::make_shared<const Theme>(t);
}

// Records where each named block is drawn and where pages break, as "name@y" and "|".
struct Log {
  std::vector<std::string> events;
  // The callback keeps this Log's address, so the Log must stay where it is until rendering is
  // done. The name is copied, because the callback runs long after this call returns.
  Block block(const std::string& name, double h) {
    return Block{h, [this, name](Canvas&, double y) { events.push_back(fmt::format("{}@{}", name, y)); }};
  }
  std::string str() const { return fmt::format("{}", fmt::join(events, " ")); }
};

// Ties one engine to one log. The page callback captures the Fixture's address, so a Fixture must
// not be copied or moved, and log is declared before engine so that it exists first and is
// destroyed last.
struct Fixture {
  Log log;
  test::RecordingCanvas canvas;
  LayoutEngine engine{small_theme(), [this](Canvas&) { log.events.push_back("|"); }};
  std::string run() {
    engine.render(canvas);
    return log.str();
  }
};

TEST(LayoutEngineTest, PlacesBlocksAndBreaksPages) {
  const struct {
    const char* name;
    std::function<void(Fixture&)> add;
    const char* expected;
  } cases[] = {
      {"nothing", [](Fixture&) {}, ""},
      {"exact fit stays", [](Fixture& f) { f.engine.add(f.log.block("a", 500), f.log.block("b", 100)); },
       "a@700 b@200"},
      {"any overflow breaks",
       [](Fixture& f) { f.engine.add(f.log.block("a", 500), f.log.block("b", 100.01)); }, "a@700 | b@680"},
      {"spacer that does not fit is dropped",
       [](Fixture& f) {
         // After "a" the cursor is at 110, where "b" would still fit exactly (110 - 10 = 100). The
         // spacer would reach 90, so it forces the break, and "b" starts at 680 rather than 660
         // because the spacer itself is gone.
         f.engine.add(f.log.block("a", 590), Block{20, {}}, f.log.block("b", 10));
       },
       "a@700 | b@680"},
      {"spacer that does not fit at the end leaves no empty page",
       [](Fixture& f) {
         // The break is held back until something drawable follows, so trailing spacers add no
         // "|".
         f.engine.add(f.log.block("a", 590), Block{20, {}}, Block{5, {}});
       },
       "a@700"},
      {"block of no height after a spacer that does not fit goes to the next page",
       [](Fixture& f) {
         f.engine.add(f.log.block("a", 590), Block{20, {}}, f.log.block("rule", 0));
       },
       "a@700 | rule@680"},
      {"spacer that fits moves the cursor, also after a break",
       [](Fixture& f) {
         f.engine.add(Block{0, {}, true}, Block{30, {}}, f.log.block("b", 10));
       },
       "| b@650"},
      {"page break on an empty page and two in a row",
       [](Fixture& f) {
         f.engine.add(Block{0, {}, true}, Block{0, {}, true}, f.log.block("a", 10));
       },
       "| | a@680"},
      {"block taller than a fresh page leaves that page empty and runs past the bottom",
       [](Fixture& f) {
         // A later page holds 680 - 100 = 580, less than 590, so the engine breaks once more and
         // then draws anyway. The cursor ends at 90, which sends "b" to another page.
         f.engine.add(Block{0, {}, true}, f.log.block("tall", 590), f.log.block("b", 10));
       },
       "| | tall@680 | b@680"},
      {"tall block fits the first page by its full height",
       [](Fixture& f) { f.engine.add(f.log.block("tall", 600)); }, "tall@700"},
      {"kept group moves whole",
       [](Fixture& f) {
         // 150 - 60 = 90 is below the bottom, so both members move although "g1" alone would fit.
         f.engine.add(f.log.block("a", 550), GroupBlock{{f.log.block("g1", 30), f.log.block("g2", 30)}});
       },
       "a@700 | g1@680 g2@650"},
      {"split group breaks between members",
       [](Fixture& f) {
         f.engine.add(f.log.block("a", 550),
                      GroupBlock{{f.log.block("g1", 30), f.log.block("g2", 30)}, false});
       },
       "a@700 g1@150 | g2@680"},
      {"kept group taller than a page is placed member by member",
       [](Fixture& f) {
         // At 700 high the group cannot fit even the first page's 600, so keeping it together is
         // given up.
         f.engine.add(GroupBlock{{f.log.block("g1", 400), f.log.block("g2", 300)}});
       },
       "g1@700 | g2@680"},
      {"kept group at most a page high is drawn whole past the bottom",
       [](Fixture& f) {
         // The group needs 590 and 689 - 590 = 99, so it moves. It stays whole on the new page,
         // although it then ends at 90.
         f.engine.add(f.log.block("a", 11), GroupBlock{{f.log.block("g1", 300), f.log.block("g2", 290)}});
       },
       "a@700 | g1@680 g2@380"},
      {"inline group ignores page breaks and keeps spacers",
       [](Fixture& f) {
         f.engine.add(GroupBlock{{f.log.block("g1", 10), Block{0, {}, true}, Block{5, {}},
                                  GroupBlock{{f.log.block("g2", 10)}, false}}});
       },
       "g1@700 g2@685"},
      {"kept group nested in a split group stays together",
       [](Fixture& f) {
         // "s" leaves the cursor at 130, and the inner group needs 40, so the break falls before
         // "k1" and not between its members.
         f.engine.add(
             f.log.block("a", 560),
             GroupBlock{{f.log.block("s", 10), GroupBlock{{f.log.block("k1", 20), f.log.block("k2", 20)}}},
                        false});
       },
       "a@700 s@140 | k1@680 k2@660"},
      {"empty group", [](Fixture& f) { f.engine.add(GroupBlock{}, f.log.block("a", 1)); }, "a@700"},
  };
  for (const auto& c : cases) {
    Fixture f;
    c.add(f);
    EXPECT_EQ(f.run(), c.expected) << c.name;
  }
}

TEST(LayoutEngineTest, GroupHeightFollowsItsMembers) {
  GroupBlock group{{Block{10, {}}, GroupBlock{{Block{2.5, {}}, Block{0, {}, true}}}}};
  EXPECT_EQ(group.height(), 12.5);
  // The height must be worked out from the current members, not stored when the group is built:
  // 12.5 + 7.5 = 20.
  group.blocks.emplace_back(Block{7.5, {}});
  EXPECT_EQ(group.height(), 20.0);
}

TEST(LayoutEngineTest, DividerIsAThinRuleAcrossTheColumn) {
  Fixture f;
  f.engine.draw_divider(f.canvas, 500);
  ASSERT_EQ(f.canvas.ops.size(), 1u);
  const auto& op = f.canvas.ops[0];
  EXPECT_EQ(op.kind, "line");
  // For a line, w and h hold the end point, not a size: 40 + 515 = 555, at the same y.
  EXPECT_EQ((std::vector<double>{op.x, op.y, op.w, op.h}), (std::vector<double>{40, 500, 555, 500}));
  EXPECT_EQ(op.line_width, 0.3);
  EXPECT_EQ(op.stroke, load_theme().border);
}

}  // namespace
}  // namespace vz::pdf
