// The inferred entry and exit ports of a mapplet, its internal order and the choice of the macro body.
#include <gtest/gtest.h>

#include "dbt/mapplet_macro.hpp"
#include "mapplet_fixture.hpp"

namespace vz::dbt::detail {
namespace {

using vz::test::link;
using vz::test::mapplet_of;
using vz::test::port;
using vz::test::tx;
using Names = std::vector<std::string>;

// Which instances count as entry or exit follows from the connectors, and port direction then
// decides what an entry contributes. The lists are compared in full, so order and repeats matter
// as well as membership.
TEST(MappletInternalOrderTest, InferredPortNames) {
  struct Case {
    const char* label;
    inf::model::Mapplet mapplet;
    Names inputs;
    Names outputs;
  };
  // In the first case INP has no incoming connector, so it is the entry: A (OUTPUT) and L
  // (LOOKUP/OUTPUT) are parameters, while IO and I, which also take input, are not. In the second,
  // S1 gives ID and S2 gives ID and Z, in instance order and without merging. In the third, A and
  // B feed each other, so there is no entry and the input list is empty, while B, listed last,
  // serves as the exit.
  const std::vector<Case> cases = {
      {"input ports of an entry transformation, output ports of the exit",
       mapplet_of("M",
                  {tx("INP", "Input Transformation",
                      {port("A", "OUTPUT"), port("IO", "INPUT/OUTPUT"), port("I", "INPUT"),
                       port("L", "LOOKUP/OUTPUT")}),
                   tx("EXP", "Expression", {port("A")}),
                   tx("OUT", "Output Transformation", {port("X", "INPUT"), port("Y", "INPUT")})},
                  {link("INP", "EXP"), link("EXP", "OUT")}),
       {"A", "L"},
       {"X", "Y"}},
      {"two entries with the same output port give it twice",
       mapplet_of("M",
                  {tx("S1", "Expression", {port("ID", "OUTPUT"), port("Z", "INPUT")}),
                   tx("S2", "Sequence Generator", {port("ID", "OUTPUT"), port("Z", "OUTPUT")}),
                   tx("J", "Joiner", {port("ID")})},
                  {link("S1", "J"), link("S2", "J")}),
       {"ID", "ID", "Z"},
       {"ID"}},
      {"every instance has a leaving connector: the last instance is the exit",
       mapplet_of("M", {tx("A", "Expression", {port("P")}), tx("B", "Expression", {port("Q", "INPUT")})},
                  {link("A", "B"), link("B", "A")}),
       {},
       {"Q"}},
      {"no instances", inf::model::Mapplet{.name = "M"}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto internals = extract_mapplet_internals(c.mapplet);
    EXPECT_EQ(infer_input_port_names(internals), c.inputs);
    EXPECT_EQ(infer_output_port_names(internals), c.outputs);
  }
}

// The sort needs instance names and connectors only, so these mapplets have no transformations at
// all.
TEST(MappletInternalOrderTest, FirstInFirstOutOrder) {
  const auto with = [](Names instances, std::vector<std::pair<std::string, std::string>> edges) {
    inf::model::Mapplet m{.name = "M"};
    for (auto& name : instances) m.instances.push_back({.name = name});
    for (auto& [from, to] : edges) m.connectors.push_back(link(from, to));
    return internal_topo_sort(extract_mapplet_internals(m));
  };
  struct Case {
    const char* label;
    Names instances;
    std::vector<std::pair<std::string, std::string>> edges;
    Names order;
  };
  // In the diamond S feeds E over two connectors, yet E comes out once, and O waits for both E and
  // F. Swapping E and F in the instance list changes nothing, but swapping their connectors does,
  // because successors are queued in connector order. A and B in a cycle wait for each other and
  // drop out, leaving C. A connector from the unknown X must not hold A back, since X never comes
  // up to release it.
  const std::vector<Case> cases = {
      {"diamond",
       {"S", "E", "F", "O"},
       {{"S", "E"}, {"S", "E"}, {"S", "F"}, {"E", "O"}, {"F", "O"}},
       {"S", "E", "F", "O"}},
      {"instance order does not matter",
       {"S", "F", "E", "O"},
       {{"S", "E"}, {"S", "F"}, {"E", "O"}, {"F", "O"}},
       {"S", "E", "F", "O"}},
      {"first connector decides",
       {"S", "E", "F", "O"},
       {{"S", "F"}, {"S", "E"}, {"E", "O"}, {"F", "O"}},
       {"S", "F", "E", "O"}},
      {"cycle left out", {"A", "B", "C"}, {{"A", "B"}, {"B", "A"}}, {"C"}},
      {"unknown instance ignored", {"A", "B"}, {{"A", "B"}, {"X", "A"}}, {"A", "B"}},
      {"duplicate entry name", {"A", "A", "B"}, {{"A", "B"}}, {"A", "A", "B"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(with(c.instances, c.edges), c.order);
  }
}

TEST(MappletInternalOrderTest, SinkFragment) {
  const auto m =
      mapplet_of("M", {tx("E", "Expression"), tx("F", "Expression"), tx("OUT", "Output Transformation")},
                 {link("E", "OUT"), link("F", "OUT")});
  const auto internals = extract_mapplet_internals(m);
  const Names order = {"E", "F", "OUT"};
  // OUT has no fragment of its own, so its feeders are tried in turn. An empty text counts as no
  // fragment, which skips E and gives F's.
  EXPECT_EQ(find_sink_sql(internals, {{"E", ""}, {"F", "SELECT f"}}, order), "SELECT f");
  // The Output transformation's own fragment goes before those of its feeders.
  EXPECT_EQ(find_sink_sql(internals, {{"E", "SELECT e"}, {"F", "SELECT f"}, {"OUT", "SELECT o"}}, order),
            "SELECT o");

  // Without an Output transformation the choice rests on the order alone: O comes last but has no
  // fragment, so the one before it, E, supplies the body. With no fragments at all the result is
  // nullopt rather than an empty text.
  const auto plain = mapplet_of("M", {tx("S", "Expression"), tx("E", "Expression")});
  const auto no_output = extract_mapplet_internals(plain);
  EXPECT_EQ(find_sink_sql(no_output, {{"S", "SELECT s"}, {"E", "SELECT e"}}, {"S", "E", "O"}), "SELECT e");
  EXPECT_EQ(find_sink_sql(no_output, {}, {"S", "E", "O"}), std::nullopt);
}

}  // namespace
}  // namespace vz::dbt::detail
