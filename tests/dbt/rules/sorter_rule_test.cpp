// The Sorter rule over small mappings: its keys, the branch its successors choose, DISTINCT, and the rows
// and order its SQL gives in DuckDB.
#include <gtest/gtest.h>

#include "dbt/rules/aggregator_rule.hpp"
#include "special_rules_fixture.hpp"

namespace vz::dbt::rules {
namespace {

using test::expect_rows;
using vz::test::MappingXml;

const std::string kSrc =
    "CREATE OR REPLACE TABLE SRC AS SELECT * FROM (VALUES (2, 'b'), (1, 'a'), (3, 'c'), (1, 'a')) t(A, B)";

// SQ -> SRT, whose ports K (fed by A, the descending key) and B; SRT -> TGT (K, B).
MappingXml sorter_to_target(const std::string& distinct = "NO") {
  return test::with_source({"A", "B"})
      .transformation("SRT", "Sorter",
                      {{"K", "INPUT/OUTPUT", "", "ISSORTKEY =\"yes\" SORTDIRECTION =\"descending\""},
                       {"B", "INPUT/OUTPUT", "", "ISSORTKEY =\"NO\" SORTDIRECTION =\"DESCENDING\""}},
                      {{"Distinct", distinct}})
      .connect("SQ", "A", "SRT", "K")
      .connect("SQ", "B", "SRT", "B")
      .target("TGT", {"K", "B"})
      .connect_all("SRT", "TGT", {"K", "B"});
}

TEST(SorterRuleTest, FeedingTargetsOnlyOrdersTheFinalSelectByItsOwnPorts) {
  const auto loaded = vz::test::load(sorter_to_target());
  auto context = test::dispatch(loaded, test::special_rules(), "TGT");
  const auto& out = *context.node_outputs.at("SRT");
  EXPECT_EQ(out.sort_keys, (std::vector<core::SortKey>{{"K", "DESC"}}));
  // The upstream's A, which no port of the sorter shadows, stays beside the sorter's ports.
  EXPECT_EQ(out.columns, (std::vector<std::string>{"A", "K", "B"}));
  ASSERT_EQ(context.warnings.size(), 1u);
  EXPECT_EQ(context.warnings[0],
            "Sorter 'SRT': feeds target write directly — ORDER BY added to final SELECT: K DESC");
  // The qualifier's stored query stays without the order.
  EXPECT_TRUE(sql::main_select(context.node_outputs.at("SQ")->sql_expr)->order_by.empty());
  auto* engine = test::engine();
  if (!engine) GTEST_SKIP() << "DuckDB's library is not installed (scripts/setup installs it)";
  const std::string model = sql::render(out.sql_expr, "duckdb");
  expect_rows(*engine, {kSrc}, "SELECT string_agg(B, '') FROM (" + model + ")", "VALUES ('cbaa')");
}

// A target whose ports rename the sorter's reads it as a CTE; SQL keeps no order across that, so the
// target's own select orders by the sorter's keys.
TEST(SorterRuleTest, TargetThatRenamesItsPortsKeepsTheOrder) {
  const auto loaded = vz::test::load(test::with_source({"A", "B"})
                                         .transformation("SRT", "Sorter",
                                                         {{"K", "INPUT/OUTPUT", "", "ISSORTKEY =\"YES\""},
                                                          {"B", "INPUT/OUTPUT", "", "ISSORTKEY =\"NO\""}})
                                         .connect("SQ", "A", "SRT", "K")
                                         .connect("SQ", "B", "SRT", "B")
                                         .target("TGT", {"B", "NAME"})
                                         .connect("SRT", "K", "TGT", "B")
                                         .connect("SRT", "B", "TGT", "NAME"));
  auto context = test::dispatch(loaded, test::special_rules(), "TGT");
  const auto& target = context.node_outputs.at("TGT")->sql_expr;
  ASSERT_TRUE(target);
  // The key is the sorter's K (now the target's B), not the target's column B (the sorter's B).
  EXPECT_EQ(sql::main_select(target)->order_by.size(), 1u);
  auto* engine = test::engine();
  if (!engine) GTEST_SKIP() << "DuckDB's library is not installed (scripts/setup installs it)";
  const std::string model = sql::render(target, "duckdb");
  expect_rows(*engine, {kSrc}, "SELECT string_agg(NAME, '') FROM (" + model + ")", "VALUES ('aabc')");
}

TEST(SorterRuleTest, DistinctKeepsOneOfEachRow) {
  const auto loaded = vz::test::load(sorter_to_target("YES"));
  auto context = test::dispatch(loaded, test::special_rules(), "TGT");
  auto* engine = test::engine();
  if (!engine) GTEST_SKIP() << "DuckDB's library is not installed (scripts/setup installs it)";
  expect_rows(*engine, {kSrc}, context.node_outputs.at("TGT")->sql_expr,
              "VALUES (3, 'c'), (2, 'b'), (1, 'a')");
}

TEST(SorterRuleTest, SuccessorsChooseTheBranch) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> successors;  // instance, type
    std::string warning_start;
  };
  const std::vector<Case> cases = {
      {"sequence beside a target",
       {{"SEQ", "Sequence"}, {"TGT", "Target"}},
       "Sorter 'SRT': feeds Sequence Generator"},
      {"target and expression",
       {{"TGT", "Target"}, {"EXP", "Expression"}},
       "Sorter 'SRT': ORDER BY not guaranteed"},
      {"no successor", {}, "Sorter 'SRT': ORDER BY not guaranteed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MappingXml m =
        test::with_source({"A", "B"})
            .transformation("SRT", "Sorter", {{"A", "INPUT/OUTPUT", "", "ISSORTKEY =\"YES\""}, {"B"}})
            .connect_all("SQ", "SRT", {"A", "B"});
    for (const auto& [name, type] : c.successors) {
      if (type == "Target") {
        m.target(name, {"A"});
      } else {
        m.transformation(name, type, {{"A"}});
      }
      m.connect("SRT", "A", name, "A");
    }
    const auto loaded = vz::test::load(m);
    auto context = test::dispatch(loaded, test::special_rules());
    const auto& out = *context.node_outputs.at("SRT");
    // A sorter that reads its upstream's columns unchanged hands the upstream's query on.
    EXPECT_EQ(out.sql_expr, context.node_outputs.at("SQ")->sql_expr);
    EXPECT_EQ(out.sort_keys, (std::vector<core::SortKey>{{"A", "ASC"}}));
    const auto warnings = test::node_warnings(context, "SRT");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].starts_with(c.warning_start)) << warnings[0];
  }
}

TEST(SorterRuleTest, WithoutUpstreamNothingAndNoWarning) {
  const auto loaded = vz::test::load(
      MappingXml().transformation("SRT", "Sorter", {{"A", "INPUT/OUTPUT", "", "ISSORTKEY =\"YES\""}}));
  auto context = test::dispatch(loaded, test::special_rules());
  const auto& out = *context.node_outputs.at("SRT");
  EXPECT_TRUE(out.columns.empty());
  EXPECT_FALSE(out.sql_expr);
  EXPECT_FALSE(out.sort_keys);
  EXPECT_TRUE(context.warnings.empty());
}

TEST(SorterRuleTest, RowsNumberedBelowTheSorterFollowItsOrderThroughAnExpression) {
  // SQ -> SRT (NAME descending) -> EXP -> consumer -> TGT; the rows arrive as a, b, c and the sorter
  // hands them on as c, b, a to a generator's numbers, a previous-row variable and an aggregator's last
  // row.
  const auto sorted = [] {
    return test::with_source({"NAME"})
        .transformation("SRT", "Sorter",
                        {{"NAME", "INPUT/OUTPUT", "", "ISSORTKEY =\"YES\" SORTDIRECTION =\"DESCENDING\""}})
        .connect_all("SQ", "SRT", {"NAME"});
  };
  struct Case {
    const char* name;
    MappingXml mapping;
    const char* expected;
  };
  const Case cases[] = {
      {"Generator",
       sorted()
           .transformation("SEQ", "Sequence", {{"NEXTVAL", "OUTPUT"}}, {{"Current Value", "1"}})
           .transformation("EXP", "Expression", {{"NAME"}, {"ID"}})
           .connect_all("SRT", "EXP", {"NAME"})
           .connect("SEQ", "NEXTVAL", "EXP", "ID")
           .target("TGT", {"NAME", "ID"})
           .connect_all("EXP", "TGT", {"NAME", "ID"}),
       "VALUES ('c', 1), ('b', 2), ('a', 3)"},
      {"PreviousRow",
       sorted()
           .transformation("EXP", "Expression",
                           {{"NAME"},
                            {"V_PREV", "LOCAL VARIABLE", "V_CUR"},
                            {"V_CUR", "LOCAL VARIABLE", "NAME"},
                            {"PREV", "OUTPUT", "V_PREV"}})
           .connect_all("SRT", "EXP", {"NAME"})
           .target("TGT", {"NAME", "PREV"})
           .connect_all("EXP", "TGT", {"NAME", "PREV"}),
       "VALUES ('c', NULL), ('b', 'c'), ('a', 'b')"},
      {"AggregatorLastRow",
       sorted()
           .transformation("EXP", "Expression", {{"NAME"}})
           .connect_all("SRT", "EXP", {"NAME"})
           .transformation("AGG", "Aggregator",
                           {{"NAME", "INPUT/OUTPUT", "", "EXPRESSIONTYPE =\"GENERAL\""},
                            {"N", "OUTPUT", "COUNT(NAME)", "EXPRESSIONTYPE =\"GENERAL\""}})
           .connect_all("EXP", "AGG", {"NAME"})
           .target("TGT", {"NAME", "N"})
           .connect_all("AGG", "TGT", {"NAME", "N"}),
       "VALUES ('a', 3)"},
  };
  core::RuleList rules = test::special_rules();
  rules.insert(rules.end() - 1, std::make_shared<AggregatorRule>());
  const std::string names =
      "CREATE OR REPLACE TABLE SRC AS SELECT * FROM (VALUES ('a'), ('b'), ('c')) t(NAME)";
  auto* engine = test::engine();
  if (!engine) GTEST_SKIP() << "DuckDB's library is not installed (scripts/setup installs it)";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto loaded = vz::test::load(c.mapping);
    auto context = test::dispatch(loaded, rules, "TGT");
    // The generator's numbers go on from what the target holds: nothing yet.
    expect_rows(*engine, {names, "CREATE OR REPLACE TABLE TGT (NAME VARCHAR, ID BIGINT)"},
                context.node_outputs.at("TGT")->sql_expr, c.expected);
  }
}

}  // namespace
}  // namespace vz::dbt::rules
