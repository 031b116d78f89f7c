// The five SCD signal detectors.
#include <gtest/gtest.h>

#include "core/scd_detector.hpp"
#include "scd_fixture.hpp"

namespace vz::core {
namespace {

using testing::MappingFixture;

// Gives each name an empty key type, the shape that MappingFixture::target takes, for tests in
// which only the column names matter.
std::vector<std::pair<std::string, std::string>> columns(const std::vector<std::string>& names) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& name : names) out.emplace_back(name, "");
  return out;
}

// The two comparisons differ in strictness. The table name is trimmed and compared without case,
// so " DIM_CUSTOMER " is a hit, but a schema prefix makes it another table. The transformation
// type must be spelled exactly, so "lookup procedure" is not taken for a Lookup.
TEST(ScdLookupSignalTest, ALookupOnTheTargetTableIsEvidence) {
  struct Case {
    std::string lookup_type, lookup_table;
    bool found;
  };
  const std::vector<Case> cases = {
      {"Lookup Procedure", "dim_customer", true},     {"Lookup", " DIM_CUSTOMER ", true},
      {"Lookup Procedure", "DW.DIM_CUSTOMER", false}, {"lookup procedure", "DIM_CUSTOMER", false},
      {"Lookup Procedure", "DIM_PRODUCT", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lookup_type + " " + c.lookup_table);
    MappingFixture m;
    m.target("T", "DIM_CUSTOMER", columns({"ID"}));
    m.transformation("LKP", c.lookup_type, {}, {{"Lookup table name", c.lookup_table}});
    const auto signal = detect_lookup_to_target(m.node("T"), m.graph);
    ASSERT_EQ(signal.has_value(), c.found);
    // The description quotes the target's spelling of the table: a lookup on "dim_customer" is
    // still reported as 'DIM_CUSTOMER'.
    if (signal)
      EXPECT_EQ(*signal, (SCDSignal{"lookup_to_target", "Lookup to target table 'DIM_CUSTOMER'", 0.8}));
  }
}

// The target's instance name equals the lookup's table, yet there is no signal: the comparison
// needs the table name from the target's definition, which this node lacks.
TEST(ScdLookupSignalTest, AnUnresolvedTargetGivesNone) {
  MappingFixture m;
  m.lookup("LKP", "DIM_CUSTOMER");
  const inf::reader::GraphNode target{.instance_name = "DIM_CUSTOMER",
                                      .instance_type = inf::model::InstanceType::TARGET};
  EXPECT_EQ(detect_lookup_to_target(target, m.graph), std::nullopt);
}

// The detector adds the distinct date names to the distinct flag names and needs at least two.
// EFF_START_DT alone gives 1; START_DATE twice is still 1, and IS_CURRENT beside it makes 2.
// CURRENT_FLAG with IS_ACTIVE stays at 1, as IS_ACTIVE matches no flag pattern. The lists are
// written in Python's style, with double quotes around a name that holds an apostrophe.
TEST(ScdEffectiveDatesSignalTest, TwoDateOrFlagColumnsAreEvidence) {
  struct Case {
    std::vector<std::string> names;
    std::optional<std::string> description;
  };
  const std::vector<Case> cases = {
      {{"ID", "EFF_START_DT", "EFF_END_DT", "CURRENT_FLAG"},
       "SCD2 columns detected \u2014 date columns: ['EFF_START_DT', 'EFF_END_DT']; flag columns: "
       "['CURRENT_FLAG']"},
      {{"ID", "EFF_START_DT"}, std::nullopt},
      {{"CURRENT_FLAG", "IS_ACTIVE"}, std::nullopt},
      // One name in both lists counts twice.
      {{"IS CURRENT END DATE"},
       "SCD2 columns detected \u2014 date columns: ['IS CURRENT END DATE']; flag columns: ['IS CURRENT END "
       "DATE']"},
      // A repeated name counts once but is listed twice.
      {{"START_DATE", "START_DATE"}, std::nullopt},
      {{"START_DATE", "START_DATE", "IS_CURRENT"},
       "SCD2 columns detected \u2014 date columns: ['START_DATE', 'START_DATE']; flag columns: "
       "['IS_CURRENT']"},
      {{"VALID_FROM", "O'VALID_TO"},
       "SCD2 columns detected \u2014 date columns: ['VALID_FROM', \"O'VALID_TO\"]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.names.front());
    MappingFixture m;
    m.target("T", "DIM", columns(c.names));
    const auto signal = detect_effective_dates(m.node("T"));
    ASSERT_EQ(signal.has_value(), c.description.has_value());
    if (signal) EXPECT_EQ(*signal, (SCDSignal{"effective_dates", *c.description, 0.9}));
  }
}

// The clock names are found without regard to case and even inside a longer word, so
// MY_SYSDATE_COL counts, while SESSSTARTTIME does not. Only ports of Expression transformations
// are looked at.
TEST(ScdSysdateSignalTest, AnyExpressionPortUsingTheClockIsEvidence) {
  struct Case {
    std::string type;
    std::string expression;
    bool found;
  };
  const std::vector<Case> cases = {
      {"Expression", "sysdate", true},        {"Expression", "ADD_TO_DATE(SYSTIMESTAMP(), 'DD', 1)", true},
      {"Expression", "MY_SYSDATE_COL", true}, {"Expression", "SESSSTARTTIME", false},
      {"Mapplet", "SYSDATE", false},          {"Aggregator", "SYSDATE", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type + " " + c.expression);
    MappingFixture m;
    m.target("T", "DIM", columns({"ID"}));
    // This first Expression has nothing to report, and one of its ports has no expression at all;
    // the detector must get past both to reach EXP_LOAD. No connector leads to the target, so the
    // signal does not depend on a path to it.
    m.transformation("EXP_OTHER", "Expression", {{"A", "A"}, {"B", std::nullopt}});
    m.transformation("EXP_LOAD", c.type, {{"ID", "ID"}, {"LOAD_TS", c.expression}});
    const auto signal = detect_sysdate_assignments(m.graph, m.node("T"));
    ASSERT_EQ(signal.has_value(), c.found);
    if (signal)
      EXPECT_EQ(*signal, (SCDSignal{"sysdate_assignment",
                                    "SYSDATE assigned to 'LOAD_TS' in Expression 'EXP_LOAD'", 0.7}));
  }
}

TEST(ScdSysdateSignalTest, AnUnresolvedExpressionIsPassedOver) {
  MappingFixture m;
  // Put into the graph directly, because the fixture's own methods always attach a definition and
  // this case needs a node without one.
  m.graph.nodes.insert_or_assign({.instance_name = "EXP", .transformation_type = "Expression"});
  EXPECT_EQ(detect_sysdate_assignments(m.graph, m.graph.nodes[0]), std::nullopt);
}

// This detector sees no graph: the caller decides whether the mapping updates rows, and the flag
// alone selects between the fixed signal and none.
TEST(ScdUpdateSignalTest, OnlyAnUpdatingStrategyIsEvidence) {
  EXPECT_EQ(detect_update_strategy_update(false), std::nullopt);
  EXPECT_EQ(detect_update_strategy_update(true),
            (SCDSignal{"corvint_update", "Update Strategy includes DD_UPDATE", 0.6}));
}

// What follows the prefix, without its outer underscores, must name another column, compared
// without case: PRIOR__CITY_ leads to CITY. The pair shows the text taken from the previous
// column, hence "prev_status↔status" although the column is STATUS. PREVIOUS_STATUS looks for
// IOUS_STATUS and finds nothing. One current column may serve several previous ones, and the pairs
// keep the column order.
TEST(ScdPreviousValueSignalTest, PairsNeedTheirCurrentColumn) {
  struct Case {
    std::vector<std::string> names;
    std::optional<std::string> description;
  };
  const std::vector<Case> cases = {
      {{"STATUS", "PREV_STATUS"}, "Previous value column pairs: PREV_STATUS\u2194STATUS"},
      {{"prev_status", "STATUS"}, "Previous value column pairs: prev_status\u2194status"},
      {{"PREVIOUS_STATUS", "STATUS"}, std::nullopt},
      {{"PREV_STATUS"}, std::nullopt},
      {{"PRIOR__CITY_", "CITY", "OLD_CITY", "STATUS", "PREV_STATUS"},
       "Previous value column pairs: PRIOR__CITY_\u2194CITY, OLD_CITY\u2194CITY, PREV_STATUS\u2194STATUS"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.names.front());
    MappingFixture m;
    m.target("T", "DIM", columns(c.names));
    const auto signal = detect_previous_value_columns(m.node("T"));
    ASSERT_EQ(signal.has_value(), c.description.has_value());
    if (signal) EXPECT_EQ(*signal, (SCDSignal{"previous_value_columns", *c.description, 0.9}));
  }
}

}  // namespace
}  // namespace vz::core
