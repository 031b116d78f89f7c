// The Aggregator rule over small mappings: groups from the export's marks (or, without marks, from the
// ports that aggregate nothing), the last row's value for the other ports, and the rows in DuckDB.
#include <gtest/gtest.h>

#include "dbt/rules/aggregator_rule.hpp"
#include "dbt/rules/source_rule.hpp"
#include "inf/parser/expression_parser.hpp"
#include "rule_test_support.hpp"

namespace vz::dbt::rules {
namespace {

using test::expect_rows;
using vz::test::MappingXml;
using vz::test::PortSpec;
using Names = std::vector<std::string>;

core::RuleList aggregator_rules() {
  return {std::make_shared<SourceRule>(), std::make_shared<test::QualifierStandIn>(),
          std::make_shared<AggregatorRule>()};
}

const std::vector<std::string> kTables = {
    "CREATE OR REPLACE TABLE SRC_S AS SELECT * FROM (VALUES (1, 10, 'a'), (1, 20, 'b'), (2, 5, 'c'), "
    "(1, 7, NULL)) t(A, B, C)"};

const std::string kGroupBy = "EXPRESSIONTYPE =\"GROUPBY\"";
const std::string kGeneral = "EXPRESSIONTYPE =\"GENERAL\"";

// SRC_S -> SQ_S (A, B, C) -> AGG, whose input ports G, X and L read A, B and C.
MappingXml aggregator_mapping(const std::vector<PortSpec>& ports, const Names& wired = {}) {
  MappingXml m;
  m.source("SRC_S", {"A", "B", "C"})
      .transformation("SQ_S", "Source Qualifier", {{"A"}, {"B"}, {"C"}})
      .connect_all("SRC_S", "SQ_S", {"A", "B", "C"})
      .transformation("AGG", "Aggregator", ports)
      .connect("SQ_S", "A", "AGG", "G")
      .connect("SQ_S", "B", "AGG", "X")
      .connect("SQ_S", "C", "AGG", "L");
  if (!wired.empty()) {
    m.target("TGT", wired);
    for (const auto& port : wired) m.connect("AGG", port, "TGT", port);
  }
  return m;
}

struct AggregateCase {
  std::string name;
  std::vector<PortSpec> ports;
  Names wired;
  Names columns;
  std::string expected;
};

class AggregateRowsTest : public ::testing::TestWithParam<AggregateCase> {};

TEST_P(AggregateRowsTest, OneRowPerGroup) {
  const auto loaded = vz::test::load(aggregator_mapping(GetParam().ports, GetParam().wired));
  auto context = test::dispatch(loaded, aggregator_rules());
  const auto& out = *context.node_outputs.at("AGG");
  EXPECT_EQ(out.columns, GetParam().columns);
  auto* engine = test::engine();
  if (!engine) GTEST_SKIP() << "DuckDB's library is not installed (scripts/setup installs it)";
  expect_rows(*engine, kTables, out.sql_expr, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    AggregatorRule, AggregateRowsTest,
    ::testing::Values(
        // Marked group-by port; L is neither grouped nor aggregated and takes the group's last row (a
        // NULL there included); X's expression is a plain port.
        AggregateCase{
            "MarkedGroups",
            {{"G", "INPUT/OUTPUT", "", kGroupBy}, {"X", "INPUT"}, {"L"}, {"TOTAL", "OUTPUT", "SUM(X)"}},
            {},
            {"G", "L", "TOTAL"},
            "VALUES (1, NULL, 37), (2, 'c', 5)"},
        // Without marks every output port without an aggregate call groups.
        AggregateCase{"UnmarkedGroups",
                      {{"G"},
                       {"X", "INPUT"},
                       {"L", "INPUT"},
                       {"TOTAL", "OUTPUT", "sum(X)"},
                       {"N", "OUTPUT", "COUNT(L)"}},
                      {},
                      {"G", "TOTAL", "N"},
                      "VALUES (1, 37, 2), (2, 5, 1)"},
        // A grouping port that feeds nothing still groups; an aggregate nested in IIF aggregates.
        AggregateCase{"UnwiredGroupStillGroups",
                      {{"G", "INPUT/OUTPUT", "", kGroupBy},
                       {"X", "INPUT"},
                       {"L", "INPUT"},
                       {"BIG", "OUTPUT", "IIF(MAX(X) > 10, 'big', 'small')"}},
                      {"BIG"},
                      {"BIG"},
                      "VALUES ('big'), ('small')"},
        // Marked ports of which none groups: one row.
        AggregateCase{"NoGroupsOneRow",
                      {{"G", "INPUT", "", kGeneral},
                       {"X", "INPUT", "", kGeneral},
                       {"L", "INPUT", "", kGeneral},
                       {"TOTAL", "OUTPUT", "SUM(X)", kGeneral},
                       {"LAST_G", "OUTPUT", "G * 100", kGeneral}},
                      {},
                      {"TOTAL", "LAST_G"},
                      "VALUES (42, 100)"},
        // An aggregate of aggregates: per group first, then over the groups into one row, where the
        // other ports hold the last group's values (group 1 ends the input).
        AggregateCase{"NestedAggregatesGiveOneRow",
                      {{"G", "INPUT/OUTPUT", "", kGroupBy},
                       {"X", "INPUT", "", kGeneral},
                       {"L", "INPUT", "", kGeneral},
                       {"MOST", "OUTPUT", "MAX(SUM(X))", kGeneral},
                       {"FEWEST", "OUTPUT", "MIN(COUNT(L)) + 1", kGeneral}},
                      {},
                      {"G", "MOST", "FEWEST"},
                      "VALUES (1, 37, 2)"},
        // The conditional form counts only the rows whose condition holds: NULL for a sum over none,
        // 0 for a count.
        AggregateCase{"ConditionalAggregates",
                      {{"G", "INPUT/OUTPUT", "", kGroupBy},
                       {"X", "INPUT", "", kGeneral},
                       {"L", "INPUT", "", kGeneral},
                       {"BIG_SUM", "OUTPUT", "SUM(X, X > 8)", kGeneral},
                       {"BIG_COUNT", "OUTPUT", "COUNT(L, X > 8)", kGeneral}},
                      {},
                      {"G", "BIG_SUM", "BIG_COUNT"},
                      "VALUES (1, 30, 2), (2, NULL, 0)"},
        // Groups without any aggregate are still one row per group.
        AggregateCase{"GroupsWithoutAggregates",
                      {{"G"}, {"X", "INPUT"}, {"L", "INPUT"}},
                      {},
                      {"G"},
                      "VALUES (1), (2)"}),
    [](const auto& info) { return info.param.name; });

TEST(AggregatorRuleTest, WithoutUpstreamOnlyAWarning) {
  const auto loaded = vz::test::load(MappingXml().transformation("AGG", "Aggregator", {{"G"}}));
  auto context = test::dispatch(loaded, aggregator_rules());
  EXPECT_EQ(context.warnings, (Names{"Aggregator 'AGG': no upstream found"}));
  EXPECT_TRUE(context.node_outputs.at("AGG")->columns.empty());
  EXPECT_FALSE(context.node_outputs.at("AGG")->sql_expr);
}

TEST(AggregatorRuleTest, AggregateCallsAnywhereInTheExpression) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"SUM(AMOUNT)", true},       {"sum(amount)", true},     {"IIF(FLAG, SUM(A), 0)", true},
      {"SUM(A) / COUNT(B)", true}, {"MovingAvg(A, 3)", true}, {"SUM + 1", false},
      {"UPPER(NAME)", false},      {"A + B", false}};
  for (const auto& [text, expected] : cases) {
    const auto tree = inf::parser::parse_expression(text);
    ASSERT_TRUE(tree) << text;
    EXPECT_EQ(uses_aggregate_function(*tree), expected) << text;
  }
}

}  // namespace
}  // namespace vz::dbt::rules
