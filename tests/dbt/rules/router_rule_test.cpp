/*
 * Builds small mappings around a Router, turns them into SQL with the rule list below and compares
 * the rows that reach a named target. One base mapping with three groups serves most tests; a
 * helper extends it with a consumer that reads two groups at once. The source rows are chosen so
 * that one meets two conditions and others meet none, which makes a mix-up of groups visible in
 * the result. Warnings are checked even where DuckDB is absent, and row comparisons run only with
 * an engine.
 */
#include "dbt/rules/router_rule.hpp"

#include <gtest/gtest.h>

#include "dbt/rules/expression_rule.hpp"
#include "dbt/rules/joiner_rule.hpp"
#include "dbt/rules/source_rule.hpp"
#include "dbt/rules/target_rule.hpp"
#include "dbt/rules/union_rule.hpp"
#include "rule_test_support.hpp"

namespace vz::dbt::rules {
namespace {

using test::expect_rows;
using vz::test::MappingXml;
using Names = std::vector<std::string>;

core::RuleList rules() {
  return {std::make_shared<SourceRule>(),     std::make_shared<test::QualifierStandIn>(),
          std::make_shared<ExpressionRule>(), std::make_shared<RouterRule>(),
          std::make_shared<UnionRule>(),      std::make_shared<JoinerRule>(),
          std::make_shared<TargetRule>()};
}

// Groups HIGH (A >= 2), ODD (A = 1 OR A = 3) and the default; T_ODD is reached through an Expression, and
// the connectors to the targets do not follow the group order.
MappingXml router_mapping(const std::string& high = "A >= 2") {
  // The digit at the end of a router output port names its group by position: A1 and B1 belong to
  // HIGH, A2 and B2 to ODD, A3 and B3 to the default. The connectors come in the order 3, 2, 1, so
  // a rule that paired groups with targets by connector order would give T_DEFAULT the rows of
  // HIGH.
  MappingXml m;
  m.source("SRC_R", {"A", "B"})
      .transformation("SQ_R", "Source Qualifier", {{"A"}, {"B"}})
      .connect_all("SRC_R", "SQ_R", {"A", "B"})
      .router("RTR", {"A", "B"}, {{"HIGH", high}, {"ODD", "A = 1 OR A = 3"}, {"DEFAULT1"}})
      .connect_all("SQ_R", "RTR", {"A", "B"})
      .transformation("EXP", "Expression", {{"X", "INPUT/OUTPUT", "X"}, {"Y", "INPUT/OUTPUT", "Y"}})
      .target("T_DEFAULT", {"A", "B"})
      .target("T_HIGH", {"A", "B"})
      .target("T_ODD", {"A", "B"})
      .connect("RTR", "A3", "T_DEFAULT", "A")
      .connect("RTR", "B3", "T_DEFAULT", "B")
      .connect("RTR", "A2", "EXP", "X")
      .connect("RTR", "B2", "EXP", "Y")
      .connect("EXP", "X", "T_ODD", "A")
      .connect("EXP", "Y", "T_ODD", "B")
      .connect("RTR", "A1", "T_HIGH", "A")
      .connect("RTR", "B1", "T_HIGH", "B");
  return m;
}

// The value 3 meets both HIGH and ODD and must arrive in both. NULL and 0 meet neither, so they
// belong to the default. The NULL row matters most: each comparison with it yields NULL, and a
// plain NOT over the conditions would yield NULL too and drop the row.
const std::string kSrcR =
    "CREATE OR REPLACE TABLE SRC_R AS SELECT * FROM (VALUES (1, 'a'), (2, 'b'), (3, 'c'), (NULL, 'n'), (0, "
    "'z')) "
    "t(A, B)";

// The mapping is loaded once and dispatched anew for each target, so every target has its own
// context, warnings and SQL. T_ODD also shows that the group is still known after the Expression
// has renamed the ports to X and Y.
TEST(RouterRuleTest, EachTargetGetsTheRowsOfTheGroupThatLeadsToIt) {
  const auto loaded = vz::test::load(router_mapping());
  struct Row {
    const char* target;
    const char* expected;
  };
  const Row rows[] = {
      {"T_HIGH", "VALUES (2, 'b'), (3, 'c')"},
      {"T_ODD", "VALUES (1, 'a'), (3, 'c')"},
      {"T_DEFAULT", "VALUES (NULL, 'n'), (0, 'z')"},
  };
  auto* engine = test::engine();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.target);
    auto context = test::dispatch(loaded, rules(), row.target);
    EXPECT_TRUE(context.warnings.empty()) << context.warnings.front();
    if (engine) expect_rows(*engine, {kSrcR}, context.node_outputs.at(row.target)->sql_expr, row.expected);
  }
  if (!engine) GTEST_SKIP() << "DuckDB's library is not installed (scripts/setup installs it)";
}

// The groups HIGH and ODD of the router mapping into one more consumer CONSUMER of `type` (its ports
// X1, Y1 read group HIGH, X2, Y2 group ODD), which feeds T_BOTH.
MappingXml two_groups_into(const std::string& type, const std::vector<vz::test::PortSpec>& ports,
                           const std::vector<std::pair<std::string, std::string>>& attributes,
                           const std::string& element_extra = {}, const std::string& tag_extra = {}) {
  // The base mapping stays complete, with its three targets, so the router has other consumers
  // beside this one. Wiring CONSUMER to T_BOTH is left to the caller, because the output port
  // names depend on the type: X and Y for the union, X1 and Y2 for the joiner.
  MappingXml m = router_mapping();
  m.transformation("CONSUMER", type, ports, attributes, element_extra, tag_extra)
      .connect("RTR", "A1", "CONSUMER", "X1")
      .connect("RTR", "B1", "CONSUMER", "Y1")
      .connect("RTR", "A2", "CONSUMER", "X2")
      .connect("RTR", "B2", "CONSUMER", "Y2")
      .target("T_BOTH", {"A", "B"});
  return m;
}

TEST(RouterRuleTest, EachConsumerOfAGroupReadsOnlyThatGroupsRows) {
  struct Case {
    const char* name;
    MappingXml mapping;
    const char* expected;
  };
  // The names must match the GROUP attribute of the ports below, since that is what ties X1 and Y1
  // to G1, and X2 and Y2 to G2.
  const std::string union_groups =
      "<GROUP NAME =\"OUTPUT\" ORDER =\"1\" TYPE =\"OUTPUT\"/>\n"
      "<GROUP NAME =\"G1\" ORDER =\"2\" TYPE =\"INPUT\"/>\n<GROUP NAME =\"G2\" ORDER =\"3\" TYPE "
      "=\"INPUT\"/>\n";
  // Both results give away a consumer that reads one group twice. If both joiner inputs read HIGH,
  // the join on the letter would return 2 and 3; if both read ODD, it would return 1 and 3. The
  // joiner case also takes A from the HIGH side and B from the ODD side.
  const Case cases[] = {
      // HIGH holds 2 and 3, ODD 1 and 3: 3 arrives once from each group, every other row once.
      {"Union",
       two_groups_into("Custom Transformation",
                       {{"X", "OUTPUT", "", "GROUP =\"OUTPUT\""},
                        {"Y", "OUTPUT", "", "GROUP =\"OUTPUT\""},
                        {"X1", "INPUT", "", "GROUP =\"G1\""},
                        {"Y1", "INPUT", "", "GROUP =\"G1\""},
                        {"X2", "INPUT", "", "GROUP =\"G2\""},
                        {"Y2", "INPUT", "", "GROUP =\"G2\""}},
                       {}, union_groups, "TEMPLATENAME =\"Union Transformation\"")
           .connect("CONSUMER", "X", "T_BOTH", "A")
           .connect("CONSUMER", "Y", "T_BOTH", "B"),
       "VALUES (2, 'b'), (3, 'c'), (1, 'a'), (3, 'c')"},
      // HIGH joined with ODD on the letter: only 3 is in both.
      {"Joiner",
       two_groups_into("Joiner",
                       {{"X1"}, {"Y1"}, {"X2", "INPUT/OUTPUT/MASTER"}, {"Y2", "INPUT/OUTPUT/MASTER"}},
                       {{"Join Condition", "Y2 = Y1"}, {"Join Type", "Normal Join"}})
           .connect("CONSUMER", "X1", "T_BOTH", "A")
           .connect("CONSUMER", "Y2", "T_BOTH", "B"),
       "VALUES (3, 'c')"},
  };
  auto* engine = test::engine();
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    const auto loaded = vz::test::load(row.mapping);
    auto context = test::dispatch(loaded, rules(), "T_BOTH");
    EXPECT_TRUE(context.warnings.empty()) << context.warnings.front();
    if (engine) expect_rows(*engine, {kSrcR}, context.node_outputs.at("T_BOTH")->sql_expr, row.expected);
  }
  if (!engine) GTEST_SKIP() << "DuckDB's library is not installed (scripts/setup installs it)";
}

// The groups are read from the node directly, without building SQL. The default is the group
// declared without a condition, and it comes last. A null transformation gives an empty list.
TEST(RouterRuleTest, GroupsSortByOrderAndKnowTheDefault) {
  const auto loaded = vz::test::load(router_mapping());
  const auto* node = loaded.mapping().dataflow_graph->nodes.find("RTR");
  const auto groups = get_router_groups(inf::reader::transformation_of(*node));
  // Has to stop the test on a wrong size, because the next lines index into the list.
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].name, "HIGH");
  EXPECT_FALSE(groups[0].is_default);
  EXPECT_TRUE(groups[2].is_default);
  EXPECT_TRUE(get_router_groups(nullptr).empty());
}

// When a group's condition cannot be parsed, the group gets no WHERE, so all five rows reach
// T_HIGH, even NULL and 0, which "A >= 2" would have kept out. The warning names the router, the
// condition and the reason, so that the wider result does not go unnoticed.
TEST(RouterRuleTest, ConditionThatDoesNotParsePassesRowsWithAWarning) {
  const auto loaded = vz::test::load(router_mapping("A >>> 2"));
  auto context = test::dispatch(loaded, rules(), "T_HIGH");
  ASSERT_EQ(context.warnings.size(), 1u);
  EXPECT_EQ(context.warnings[0],
            "Router 'RTR': failed to parse group condition 'A >>> 2': the expression does not parse. Passing "
            "through "
            "without WHERE.");
  if (auto* engine = test::engine())
    expect_rows(*engine, {kSrcR}, context.node_outputs.at("T_HIGH")->sql_expr,
                "VALUES (1, 'a'), (2, 'b'), (3, 'c'), (NULL, 'n'), (0, 'z')");
}

// A router with nothing wired to it gives exactly one warning and the dispatch still completes.
TEST(RouterRuleTest, NoUpstream) {
  const auto loaded = vz::test::load(MappingXml().transformation("RTR", "Router", {{"A", "INPUT"}}));
  auto context = test::dispatch(loaded, rules());
  EXPECT_EQ(context.warnings, (Names{"Router 'RTR': no upstream found"}));
}

}  // namespace
}  // namespace vz::dbt::rules
