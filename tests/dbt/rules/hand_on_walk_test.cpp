// The walk that tells whether a column of a node's rows holds a port's value from further up, over small
// graphs whose node outputs are set by hand: long chains (which the walk crosses run by run) with a node
// between that computes, passes on, loses or makes up the name, branches, a router's copy, a mapplet and
// a cycle.
#include "dbt/rules/hand_on_walk.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "../mapplet_fixture.hpp"

namespace vz::dbt::rules {
namespace {

using vz::test::MappingXml;
using vz::test::PortSpec;
using Names = std::vector<std::string>;
using Outputs = std::map<std::string, Names>;

// SRC_A -> SQ_A (A, B) -> E1 -> ... -> E{n}: E{k} reads its upstream's last column into IN (E1 reads
// `head`) and computes X{k}; `extra` adds ports to a step and `connect` connectors. Each step's rows carry
// A, B and X1..X{k}.
struct Chain {
  std::size_t length = 30;
  std::pair<std::string, std::string> head{"SQ_A", "A"};
  std::map<std::size_t, std::vector<PortSpec>> extra{};
  std::function<void(MappingXml&)> connect{};
};

std::string step(std::size_t k) { return "E" + std::to_string(k); }
std::string computed(std::size_t k) { return "X" + std::to_string(k); }

MappingXml chain_mapping(const Chain& chain) {
  MappingXml m;
  m.source("SRC_A", {"A", "B"})
      .transformation("SQ_A", "Source Qualifier", {{"A"}, {"B"}})
      .connect_all("SRC_A", "SQ_A", {"A", "B"});
  for (std::size_t k = 1; k <= chain.length; ++k) {
    std::vector<PortSpec> ports{{"IN", "INPUT"}, {computed(k), "OUTPUT", "IN"}};
    if (const auto extra = chain.extra.find(k); extra != chain.extra.end())
      ports.insert(ports.end(), extra->second.begin(), extra->second.end());
    m.transformation(step(k), "Expression", ports)
        .connect(k == 1 ? chain.head.first : step(k - 1), k == 1 ? chain.head.second : computed(k - 1),
                 step(k), "IN");
  }
  if (chain.connect) chain.connect(m);
  return m;
}

Outputs chain_outputs(std::size_t length) {
  Outputs outputs{{"SRC_A", {"A", "B"}}, {"SQ_A", {"A", "B"}}};
  Names columns{"A", "B"};
  for (std::size_t k = 1; k <= length; ++k) {
    columns.push_back(computed(k));
    outputs[step(k)] = columns;
  }
  return outputs;
}

void set_outputs(core::MappingContext& context, const Outputs& outputs) {
  for (const auto& [instance, columns] : outputs)
    context.store_output(instance, core::make_output({.columns = columns}));
}

// Removes `name` from the rows of steps `from` to `to`.
void drop(Outputs& outputs, const std::string& name, std::size_t from, std::size_t to) {
  for (std::size_t k = from; k <= to; ++k) std::erase(outputs[step(k)], name);
}

struct Question {
  std::string at, column, origin, field;
};

struct WalkCase {
  std::string name;
  Chain chain;
  std::function<void(Outputs&)> outputs;  // changes to the chain's outputs
  Question question;
  bool hands_on;
};

class HandOnWalkTest : public ::testing::TestWithParam<WalkCase> {};

TEST_P(HandOnWalkTest, TellsWhetherTheColumnHoldsThePortsValue) {
  const WalkCase& c = GetParam();
  const auto loaded = vz::test::load(chain_mapping(c.chain));
  auto context = loaded.context();
  Outputs outputs = chain_outputs(c.chain.length);
  if (c.outputs) c.outputs(outputs);
  set_outputs(context, outputs);
  HandOnWalk walk(context);
  const Question& q = c.question;
  EXPECT_EQ(walk.hands_on(q.at, q.column, 0, q.origin, q.field), c.hands_on);
  // A second walk over the same context reads what the first found of the nodes again.
  EXPECT_EQ(HandOnWalk(context).hands_on(q.at, q.column, 2, q.origin, q.field), c.hands_on);
}

const Question kX3AtTheEnd{"E30", "X3", "E3", "X3"};

INSTANTIATE_TEST_SUITE_P(
    HandOnWalk, HandOnWalkTest,
    ::testing::Values(
        WalkCase{"HandedOnThroughTheChain", {}, {}, kX3AtTheEnd, true},
        WalkCase{"HandedOnFromTheQualifier", {}, {}, {"E30", "A", "SQ_A", "A"}, true},
        WalkCase{"AskedForAnotherPortOfTheOrigin", {}, {}, {"E30", "A", "SQ_A", "B"}, false},
        // A node between with an output port of that name computes its own value.
        WalkCase{"ComputedByANodeBetween", {.extra = {{10, {{"X3", "OUTPUT", "IN"}}}}}, {}, kX3AtTheEnd, false},
        WalkCase{"ComputedNearTheEnd", {.extra = {{28, {{"X3", "OUTPUT", "IN"}}}}}, {}, kX3AtTheEnd, false},
        WalkCase{"ComputedUnderAnotherLetterCase",
                 {.extra = {{10, {{"x3", "OUTPUT", "IN"}}}}},
                 {},
                 kX3AtTheEnd,
                 false},
        WalkCase{"ComputedFromTheQualifiersColumn",
                 {.extra = {{25, {{"A", "OUTPUT", "IN"}}}}},
                 {},
                 {"E30", "A", "SQ_A", "A"},
                 false},
        // A port that passes its input on hands the column it is fed by on.
        WalkCase{"PassedOnByANodeBetween",
                 {.extra = {{10, {{"X3", "INPUT/OUTPUT"}}}},
                  .connect = [](MappingXml& m) { m.connect("E9", "X3", "E10", "X3"); }},
                 {},
                 kX3AtTheEnd,
                 true},
        WalkCase{"PassedOnUnderAnotherLetterCase",
                 {.extra = {{10, {{"x3", "INPUT/OUTPUT"}}}},
                  .connect = [](MappingXml& m) { m.connect("E9", "X3", "E10", "x3"); }},
                 {},
                 kX3AtTheEnd,
                 true},
        WalkCase{"PassedOnFromAnotherColumn",
                 {.extra = {{10, {{"X3", "INPUT/OUTPUT"}}}},
                  .connect = [](MappingXml& m) { m.connect("E9", "X2", "E10", "X3"); }},
                 {},
                 kX3AtTheEnd,
                 false},
        WalkCase{"PassedOnButNotFed", {.extra = {{10, {{"X3", "INPUT/OUTPUT"}}}}}, {}, kX3AtTheEnd, false},
        // Rows between that lack the column, or carry it under another letter case only.
        WalkCase{"LostByANodeBetween",
                 {},
                 [](Outputs& outputs) { drop(outputs, "X3", 20, 20); },
                 kX3AtTheEnd,
                 false},
        WalkCase{"LostByTheOrigin", {}, [](Outputs& outputs) { drop(outputs, "X3", 3, 3); }, kX3AtTheEnd, false},
        WalkCase{"CarriedUnderAnotherLetterCase",
                 {},
                 [](Outputs& outputs) {
                   for (std::size_t k = 12; k <= 14; ++k) std::replace(outputs[step(k)].begin(),
                                                                       outputs[step(k)].end(), std::string("X3"),
                                                                       std::string("x3"));
                 },
                 kX3AtTheEnd,
                 false},
        // Rows that move the column elsewhere among theirs still carry it.
        WalkCase{"MovedByANodeBetween",
                 {},
                 [](Outputs& outputs) {
                   for (std::size_t k = 15; k <= 30; ++k) {
                     std::erase(outputs[step(k)], "X3");
                     outputs[step(k)].push_back("X3");
                   }
                 },
                 kX3AtTheEnd,
                 true},
        // A node without stored rows is stepped over on its upstream's word.
        WalkCase{"NodeBetweenWithoutRows",
                 {},
                 [](Outputs& outputs) { outputs.erase(step(16)); },
                 kX3AtTheEnd,
                 true},
        WalkCase{"TheOriginAfterTheColumn", {}, {}, {"E10", "X3", "E20", "X3"}, false}),
    [](const auto& info) { return info.param.name; });

// Every question of the chain on one walk, entering at several steps in turn: E20 computes X5 again, and
// E30 loses X7 (which E31 makes up again).
TEST(HandOnWalkTest, AnswersEveryQuestionOfOneNodesInput) {
  const Chain chain{.length = 40, .extra = {{20, {{"X5", "OUTPUT", "IN"}}}}};
  const auto loaded = vz::test::load(chain_mapping(chain));
  auto context = loaded.context();
  Outputs outputs = chain_outputs(chain.length);
  drop(outputs, "X7", 30, 30);
  set_outputs(context, outputs);
  HandOnWalk walk(context);
  for (const std::size_t entry : {15, 40, 25, 8, 33, 39}) {
    for (std::size_t i = 1; i < entry; ++i) {
      const bool expected = !(i == 5 && entry >= 20) && !(i == 7 && entry >= 31);
      EXPECT_EQ(walk.hands_on(step(entry), computed(i), i + 1, step(i), computed(i)), expected)
          << computed(i) << " of " << step(entry);
    }
  }
}

// SQ_A -> E1..E30 and a side step S -> J, a joiner of both sides: J's X3 is E3's when a side that carries
// it descends from E3.
TEST(HandOnWalkTest, ABranchHandsOnWhatItCarries) {
  struct Row {
    std::string name;
    bool chain_carries;
    std::string side_from;
    bool side_carries, expected;
  };
  for (const Row& row :
       {Row{"BothSides", true, "E3", true, true}, Row{"OnlyTheChain", true, "E3", false, true},
        Row{"OnlyTheSide", false, "E3", true, true},
        Row{"OnlyTheSideFromElsewhere", false, "SQ_A", true, false},
        Row{"Neither", false, "E3", false, false}}) {
    SCOPED_TRACE(row.name);
    Chain chain;
    chain.connect = [&](MappingXml& m) {
      m.transformation("S", "Expression", {{"IN", "INPUT"}, {"Y", "OUTPUT", "IN"}})
          .connect(row.side_from, row.side_from == "SQ_A" ? "A" : "X3", "S", "IN")
          .transformation("J", "Joiner", {{"M", "INPUT/OUTPUT"}, {"D", "INPUT/OUTPUT"}})
          .connect("E30", "X30", "J", "M")
          .connect("S", "Y", "J", "D");
    };
    const auto loaded = vz::test::load(chain_mapping(chain));
    auto context = loaded.context();
    Outputs outputs = chain_outputs(chain.length);
    if (!row.chain_carries) drop(outputs, "X3", 4, 30);
    outputs["S"] = row.side_carries ? Names{"A", "B", "X3", "Y"} : Names{"A", "B", "Y"};
    outputs["J"] = {"A", "B", "X3", "M", "D"};
    set_outputs(context, outputs);
    EXPECT_EQ(HandOnWalk(context).hands_on("J", "X3", 2, "E3", "X3"), row.expected);
  }
}

// SQ_A -> RTR (A, B in; A1, B1 copies in group G1) -> E1..E30, E1 reading A1: the router's copy hands
// the qualifier's A on as A1.
TEST(HandOnWalkTest, ARoutersCopyHandsItsInputOn) {
  Chain chain{.head = {"RTR", "A1"}};
  chain.connect = [](MappingXml& m) {
    m.router("RTR", {"A", "B"}, {{"G1", "A > 1"}}).connect_all("SQ_A", "RTR", {"A", "B"});
  };
  const auto loaded = vz::test::load(chain_mapping(chain));
  auto context = loaded.context();
  Outputs outputs = chain_outputs(chain.length);
  outputs["RTR"] = {"A1", "B1"};
  for (std::size_t k = 1; k <= chain.length; ++k) outputs[step(k)].push_back("A1");
  set_outputs(context, outputs);
  HandOnWalk walk(context);
  EXPECT_TRUE(walk.hands_on("E30", "A1", 0, "SQ_A", "A"));
  EXPECT_FALSE(walk.hands_on("E30", "A1", 0, "SQ_A", "B"));
}

// SQ_S -> MP (a mapplet) -> E1..E30: what the mapplet hands on is not known, and is taken to be its
// input's columns, unless a node after it computes the name or the question's origin stands between.
TEST(HandOnWalkTest, AMappletIsTakenToHandItsInputOn) {
  for (const bool computed_after : {false, true}) {
    SCOPED_TRACE(computed_after ? "E12 computes COL1" : "nothing after the mapplet computes COL1");
    MappingXml m;
    m.source("SRC_S", {"K"})
        .transformation("SQ_S", "Source Qualifier", {{"K"}})
        .connect("SRC_S", "K", "SQ_S", "K")
        .connect("SQ_S", "K", "MP", "COL1");
    Outputs outputs{{"SQ_S", {"K"}}, {"MP", {"COL1", "CNT"}}};
    for (std::size_t k = 1; k <= 30; ++k) {
      std::vector<PortSpec> ports{{"IN", "INPUT"}, {computed(k), "OUTPUT", "IN"}};
      if (computed_after && k == 12) ports.push_back({"COL1", "OUTPUT", "IN"});
      m.transformation(step(k), "Expression", ports)
          .connect(k == 1 ? "MP" : step(k - 1), k == 1 ? "CNT" : computed(k - 1), step(k), "IN");
      outputs[step(k)] = {"COL1", "CNT", computed(k)};
    }
    const auto loaded = vz::test::load_with_mapplets(m, {vz::test::count_mapplet()}, {{"MP", "M_COUNT"}});
    auto context = loaded.context();
    set_outputs(context, outputs);
    HandOnWalk walk(context);
    EXPECT_EQ(walk.hands_on("E30", "COL1", 0, "SQ_S", "K"), !computed_after);
    // Asked for another port of a step on the way, the walk ends there.
    EXPECT_FALSE(walk.hands_on("E30", "COL1", 0, "E10", "X10"));
  }
}

// SQ_A -> C1 -> C2 -> ... -> C10 -> C1: a ring of steps, each carrying K, entered from the qualifier. The
// walk around it ends, whether the origin's port has the name or not.
TEST(HandOnWalkTest, AWalkAroundACycleEnds) {
  MappingXml m;
  m.source("SRC_A", {"K"})
      .transformation("SQ_A", "Source Qualifier", {{"K"}})
      .connect("SRC_A", "K", "SQ_A", "K")
      .connect("SQ_A", "K", "C1", "IN");
  Outputs outputs{{"SQ_A", {"K"}}};
  for (std::size_t k = 1; k <= 10; ++k) {
    const std::string name = "C" + std::to_string(k);
    m.transformation(name, "Expression", {{"IN", "INPUT"}, {"IN2", "INPUT"}, {computed(k), "OUTPUT", "IN"}})
        .connect(name, computed(k), "C" + std::to_string(k % 10 + 1), k == 10 ? "IN2" : "IN");
    outputs[name] = {"K", computed(k)};
  }
  const auto loaded = vz::test::load(m);
  auto context = loaded.context();
  set_outputs(context, outputs);
  HandOnWalk walk(context);
  EXPECT_TRUE(walk.hands_on("C7", "K", 0, "SQ_A", "K"));
  EXPECT_FALSE(walk.hands_on("C7", "K", 0, "SQ_A", "L"));
  // The qualifier's port passes the source's K on.
  EXPECT_TRUE(walk.hands_on("C7", "K", 0, "SRC_A", "K"));
}

}  // namespace
}  // namespace vz::dbt::rules
