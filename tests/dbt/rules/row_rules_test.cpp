// The row rules over small mappings: what each produces, and the rows its SQL gives in DuckDB.
#include <gtest/gtest.h>

#include "dbt/rules/filter_rule.hpp"
#include "dbt/rules/normalizer_rule.hpp"
#include "dbt/rules/source_rule.hpp"
#include "dbt/rules/target_rule.hpp"
#include "dbt/rules/union_rule.hpp"
#include "dbt/rules/update_strategy_rule.hpp"
#include "dbt/target_records.hpp"
#include "rule_test_support.hpp"

namespace vz::dbt::rules {
namespace {

using test::expect_rows;
using vz::test::MappingXml;
using Names = std::vector<std::string>;

core::RuleList row_rules() {
  return {std::make_shared<SourceRule>(),     std::make_shared<test::QualifierStandIn>(),
          std::make_shared<FilterRule>(),     std::make_shared<UpdateStrategyRule>(),
          std::make_shared<UnionRule>(),      std::make_shared<test::GeneratorStandIn>(),
          std::make_shared<NormalizerRule>(), std::make_shared<TargetRule>()};
}

// The row (1, 'a') is in both tables on purpose: a union that removed duplicates would return four
// rows where five are expected.
const std::string kSrcA =
    "CREATE OR REPLACE TABLE SRC_A AS SELECT * FROM (VALUES (1, 'a'), (2, 'b'), (3, 'c')) t(A, B)";
const std::string kSrcB =
    "CREATE OR REPLACE TABLE SRC_B AS SELECT * FROM (VALUES (7, 'x'), (1, 'a')) t(A, B)";

// SRC_A -> SQ_A (A, B) and the rest given by the caller.
MappingXml with_qualifier(MappingXml m, const std::string& src = "SRC_A", const std::string& sq = "SQ_A") {
  // The mapping is taken and returned by value, so calls can be nested: wrapping one call in
  // another with "SRC_B" and "SQ_B" gives two separate pipelines in one mapping.
  m.source(src, {"A", "B"})
      .transformation(sq, "Source Qualifier", {{"A"}, {"B"}})
      .connect_all(src, sq, {"A", "B"});
  return m;
}

// A source hands on its definition as it stands: the repeated ID stays twice and the table name
// keeps its case. It has no SQL of its own, just the table name for the nodes that follow.
TEST(SourceRuleTest, ColumnsAndTableOfTheDefinition) {
  const auto loaded = vz::test::load(MappingXml().source("Src_Orders", {"ID", "ID", "AMT"}));
  auto context = test::dispatch(loaded, row_rules());
  const auto& out = *context.node_outputs.at("Src_Orders");
  EXPECT_EQ(out.columns, (Names{"ID", "ID", "AMT"}));
  EXPECT_EQ(out.source_table, "Src_Orders");
  EXPECT_FALSE(out.sql_expr);
}

// Port X reads B and Y reads A, so matching by position would swap the values. UNFED has no
// connector: it stays a column, filled with NULL, and causes no warning, unlike a port that is
// wired but cannot be supplied.
TEST(TargetRuleTest, TargetPortsReadTheColumnsTheirConnectorsName) {
  // 44 of 68 real target instances receive renamed ports.
  const auto loaded = vz::test::load(with_qualifier(MappingXml())
                                         .target("TGT", {"X", "Y", "UNFED"})
                                         .connect("SQ_A", "B", "TGT", "X")
                                         .connect("SQ_A", "A", "TGT", "Y"));
  auto context = test::dispatch(loaded, row_rules(), "TGT");
  const auto& out = *context.node_outputs.at("TGT");
  EXPECT_EQ(out.columns, (Names{"X", "Y", "UNFED"}));
  EXPECT_TRUE(context.warnings.empty());
  auto* engine = test::engine();
  if (!engine) GTEST_SKIP() << "DuckDB's library is not installed (scripts/setup installs it)";
  expect_rows(*engine, {kSrcA}, out.sql_expr,
              "SELECT * FROM (VALUES ('a', 1, NULL), ('b', 2, NULL), ('c', 3, NULL)) t(X, Y, UNFED)");
}

// Where target ports and upstream columns have the same names there is nothing to rename, so the
// target's query equals the qualifier's, without another SELECT around it.
TEST(TargetRuleTest, SameNamesHandTheUpstreamQueryOnUnchanged) {
  const auto loaded = vz::test::load(
      with_qualifier(MappingXml()).target("TGT", {"A", "B"}).connect_all("SQ_A", "TGT", {"A", "B"}));
  auto context = test::dispatch(loaded, row_rules(), "TGT");
  EXPECT_EQ(context.node_outputs.at("TGT")->sql_expr, context.node_outputs.at("SQ_A")->sql_expr);
}

// The declared ports still give the column list, so the target's shape is known although it has no
// query. A target without input is no reason for a warning.
TEST(TargetRuleTest, WithoutUpstreamOnlyItsColumns) {
  const auto loaded = vz::test::load(MappingXml().target("TGT", {"A", "B"}));
  auto context = test::dispatch(loaded, row_rules(), "TGT");
  const auto& out = *context.node_outputs.at("TGT");
  EXPECT_EQ(out.columns, (Names{"A", "B"}));
  EXPECT_FALSE(out.sql_expr);
  EXPECT_TRUE(context.warnings.empty());
}

// The generator supplies a number and no rows. The rows have to come from SQ_A, with ID computed
// beside them; joining the two as equal inputs could change the number of rows.
TEST(TargetRuleTest, GeneratorWiredStraightToTheTargetNumbersItsRows) {
  // A sequence feeding a target directly beside the data pipeline (34 such nodes in real exports).
  const auto loaded = vz::test::load(with_qualifier(MappingXml())
                                         .transformation("SEQ", "Sequence", {{"NEXTVAL", "OUTPUT"}})
                                         .target("TGT", {"ID", "NAME"})
                                         .connect("SEQ", "NEXTVAL", "TGT", "ID")
                                         .connect("SQ_A", "B", "TGT", "NAME"));
  auto context = test::dispatch(loaded, row_rules(), "TGT");
  EXPECT_TRUE(context.warnings.empty()) << context.warnings.front();
  auto* engine = test::engine();
  if (!engine) GTEST_SKIP() << "DuckDB's library is not installed (scripts/setup installs it)";
  // The query is rendered to text so that it can stand as a subquery in the aggregate check below.
  const std::string model = sql::render(context.node_outputs.at("TGT")->sql_expr, "duckdb");
  // Which row gets which number is not fixed, so the check looks at the set: three different
  // values between 100 and 102. The joined names 'abc' show that each source row came through
  // once.
  expect_rows(
      *engine, {kSrcA},
      "SELECT min(ID), max(ID), count(DISTINCT ID), string_agg(NAME, '' ORDER BY NAME) FROM (" + model + ")",
      "VALUES (100, 102, 3, 'abc')");
}

// TGT.Y is wired to SQ_A, but it has to be read through the filter. Taking it from SQ_A separately
// would need a join or bring back the row (1, 'a'), which A2 > 1 removes. Only 2 and 3 remain,
// each with its own letter.
TEST(TargetRuleTest, PortsFromSeveralUpstreamsOfOnePipeline) {
  // SQ feeds the filter and the target; the filter descends from SQ, so it is the target's data upstream
  // and carries SQ's column B beside its own renamed port.
  const auto loaded =
      vz::test::load(with_qualifier(MappingXml())
                         .transformation("FIL", "Filter", {{"A2"}, {"B"}}, {{"Filter Condition", "A2 > 1"}})
                         .connect("SQ_A", "A", "FIL", "A2")
                         .connect("SQ_A", "B", "FIL", "B")
                         .target("TGT", {"X", "Y"})
                         .connect("SQ_A", "B", "TGT", "Y")
                         .connect("FIL", "A2", "TGT", "X"));
  auto context = test::dispatch(loaded, row_rules(), "TGT");
  EXPECT_TRUE(context.warnings.empty()) << context.warnings.front();
  auto* engine = test::engine();
  if (!engine) GTEST_SKIP() << "DuckDB's library is not installed (scripts/setup installs it)";
  expect_rows(*engine, {kSrcA}, context.node_outputs.at("TGT")->sql_expr, "VALUES (2, 'b'), (3, 'c')");
}

// The two qualifiers share no pipeline, so no condition could join their rows. SQ_A supplies the
// rows and Y becomes NULL. The result has SQ_A's three rows; a cross join with SRC_B's two would
// have given six.
TEST(TargetRuleTest, PortThatTheDataUpstreamCannotSupplyIsWarnedAndNull) {
  const auto loaded = vz::test::load(with_qualifier(with_qualifier(MappingXml()), "SRC_B", "SQ_B")
                                         .target("TGT", {"X", "Y"})
                                         .connect("SQ_A", "A", "TGT", "X")
                                         .connect("SQ_B", "B", "TGT", "Y"));
  auto context = test::dispatch(loaded, row_rules(), "TGT");
  // Stops here on a wrong count, as the next check reads the first entry.
  ASSERT_EQ(context.warnings.size(), 1u);
  EXPECT_EQ(
      context.warnings[0],
      "Target 'TGT': input port 'Y' is fed by 'SQ_B.B', which the data upstream 'SQ_A' does not carry — "
      "emitted as NULL");
  const auto records = context.audit.to_list();
  // The last audit record is the target's, and its confidence drops to "stub" because a wired port
  // is left without data.
  EXPECT_EQ(records.back()["confidence"], "stub");
  auto* engine = test::engine();
  if (!engine) GTEST_SKIP() << "DuckDB's library is not installed (scripts/setup installs it)";
  expect_rows(*engine, {kSrcA}, context.node_outputs.at("TGT")->sql_expr,
              "VALUES (1, NULL), (2, NULL), (3, NULL)");
}

// SRC_A -> SQ_A -> FIL -> TGT(A, B), the filter's ports renamed from SQ's.
MappingXml filter_mapping(const std::vector<std::pair<std::string, std::string>>& attributes,
                          const std::vector<vz::test::PortSpec>& extra_ports = {}) {
  // The filter's ports are named differently from the columns that feed them, so a condition on
  // F_A works only once it is translated to column A. Extra ports are appended without connectors.
  std::vector<vz::test::PortSpec> ports{{"F_A"}, {"F_B"}};
  ports.insert(ports.end(), extra_ports.begin(), extra_ports.end());
  return with_qualifier(MappingXml())
      .transformation("FIL", "Filter", ports, attributes)
      .connect("SQ_A", "A", "FIL", "F_A")
      .connect("SQ_A", "B", "FIL", "F_B")
      .target("TGT", {"A", "B"})
      .connect("FIL", "F_A", "TGT", "A")
      .connect("FIL", "F_B", "TGT", "B");
}

// In the first case F_A >= 2 leaves 'b' and 'c', and the second half removes 'c'. The second case
// has an empty attribute before the filled one: the empty one must be passed over, and the name is
// found despite its case and missing space. TRUE is a real condition that keeps all rows, so it
// must not cause the passthrough warning.
TEST(FilterRuleTest, ConditionReadsTheColumnsThatFeedItsPorts) {
  struct Row {
    std::vector<std::pair<std::string, std::string>> attributes;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {{{"Filter Condition", "F_A >= 2 AND F_B <> 'c'"}}, "VALUES (2, 'b')"},
      {{{"FILTER CONDITION", ""}, {"filtercondition", "F_B = 'a' OR F_A = 3"}}, "VALUES (1, 'a'), (3, 'c')"},
      {{{"Filter Condition", "TRUE"}}, "VALUES (1, 'a'), (2, 'b'), (3, 'c')"},
  };
  auto* engine = test::engine();
  for (const auto& row : rows) {
    const auto loaded = vz::test::load(filter_mapping(row.attributes));
    auto context = test::dispatch(loaded, row_rules(), "TGT");
    EXPECT_TRUE(context.warnings.empty()) << context.warnings.front();
    if (engine) expect_rows(*engine, {kSrcA}, context.node_outputs.at("TGT")->sql_expr, row.expected);
  }
  if (!engine) GTEST_SKIP() << "DuckDB's library is not installed (scripts/setup installs it)";
}

// A missing attribute, one of blanks only and one that does not parse all end the same way: the
// rows pass unfiltered, under the same warning. The renaming from F_A and F_B to the target's A
// and B still has to work.
TEST(FilterRuleTest, WithoutAReadableConditionTheRowsPassWithAWarning) {
  struct Row {
    std::vector<std::pair<std::string, std::string>> attributes;
  };
  for (const Row& row :
       {Row{{}}, Row{{{"Filter Condition", "   "}}}, Row{{{"Filter Condition", "F_A >>> 2"}}}}) {
    const auto loaded = vz::test::load(filter_mapping(row.attributes));
    auto context = test::dispatch(loaded, row_rules(), "TGT");
    ASSERT_EQ(context.warnings.size(), 1u);
    EXPECT_EQ(context.warnings[0], "Filter 'FIL': no condition found, treating as passthrough");
    // Index 2 is the filter's record, since the source and the qualifier come before it. The lower
    // confidence marks a result that may hold more rows than the real filter would let through.
    EXPECT_EQ(context.audit.to_list()[2]["confidence"], "approximation");
    if (auto* engine = test::engine())
      expect_rows(*engine, {kSrcA}, context.node_outputs.at("TGT")->sql_expr,
                  "VALUES (1, 'a'), (2, 'b'), (3, 'c')");
  }
}

// With no attribute given, the expression of the output port COND is taken as the condition. The
// search is called directly on the facts read from the node, so this checks that a condition is
// found and not the SQL made from it.
TEST(FilterRuleTest, OutputPortExpressionServesWhenNoAttributeDoes) {
  const auto loaded = vz::test::load(filter_mapping({}, {{"COND", "OUTPUT", "F_A = 1"}}));
  const auto* fil = loaded.mapping().dataflow_graph->nodes.find("FIL");
  // The pointer is dereferenced on the next line, so a missing node has to end the test here.
  ASSERT_TRUE(fil);
  EXPECT_TRUE(find_filter_condition(inf::reader::read_filter_facts(inf::reader::scope_of(*fil))));
}

// The declared port A does not appear in the output: without an upstream the filter's column list
// is empty. The Normalizer differs, as it keeps its declared output columns in that case.
TEST(FilterRuleTest, NoUpstream) {
  const auto loaded = vz::test::load(MappingXml().transformation("FIL", "Filter", {{"A"}}));
  auto context = test::dispatch(loaded, row_rules());
  EXPECT_EQ(context.warnings, (Names{"Filter 'FIL': no upstream found"}));
  EXPECT_TRUE(context.node_outputs.at("FIL")->columns.empty());
}

// Two qualifiers into a union made from the union template, its input ports renamed per group.
MappingXml union_mapping(bool second_group_wired = true) {
  // The GROUP attribute of each port refers to these names. OUTPUT gives the union's columns,
  // while G1 and G2 are its two branches.
  const std::string groups =
      "<GROUP NAME =\"OUTPUT\" ORDER =\"1\" TYPE =\"OUTPUT\"/>\n<GROUP NAME =\"G1\" ORDER =\"2\" TYPE "
      "=\"INPUT\"/>\n"
      "<GROUP NAME =\"G2\" ORDER =\"3\" TYPE =\"INPUT\"/>\n";
  // Both pipelines are always present. Without the second group's connectors SQ_B still exists,
  // but nothing leads from it into the union.
  MappingXml m = with_qualifier(with_qualifier(MappingXml()), "SRC_B", "SQ_B");
  m.transformation("UN", "Custom Transformation",
                   {{"ID", "OUTPUT", "", "GROUP =\"OUTPUT\""},
                    {"NAME", "OUTPUT", "", "GROUP =\"OUTPUT\""},
                    {"ID1", "INPUT", "", "GROUP =\"G1\""},
                    {"NAME1", "INPUT", "", "GROUP =\"G1\""},
                    {"ID2", "INPUT", "", "GROUP =\"G2\""},
                    {"NAME2", "INPUT", "", "GROUP =\"G2\""}},
                   {}, groups, "TEMPLATENAME =\"Union Transformation\"")
      .connect("SQ_A", "A", "UN", "ID1")
      .connect("SQ_A", "B", "UN", "NAME1")
      .target("TGT", {"ID", "NAME"})
      .connect_all("UN", "TGT", {"ID", "NAME"});
  // The second group is wired in reverse connector order; its connectors, not positions, decide.
  if (second_group_wired) m.connect("SQ_B", "B", "UN", "NAME2").connect("SQ_B", "A", "UN", "ID2");
  return m;
}

// For the second branch the connector from B is listed before the one from A. Pairing by connector
// order would put 'x' under ID; following NAME2 and ID2 gives the expected (7, 'x').
TEST(UnionRuleTest, UnionTemplateMatchesGroupsThroughTheirConnectors) {
  const auto loaded = vz::test::load(union_mapping());
  auto context = test::dispatch(loaded, row_rules(), "TGT");
  EXPECT_TRUE(context.warnings.empty()) << context.warnings.front();
  // Index 4 is the union's record, after two sources and two qualifiers.
  EXPECT_EQ(context.audit.to_list()[4]["rule_name"], "UnionRule");
  EXPECT_EQ(context.node_outputs.at("UN")->columns, (Names{"ID", "NAME"}));
  auto* engine = test::engine();
  if (!engine) GTEST_SKIP() << "DuckDB's library is not installed (scripts/setup installs it)";
  // (1, 'a') is in both sources and arrives twice.
  expect_rows(*engine, {kSrcA, kSrcB}, context.node_outputs.at("TGT")->sql_expr,
              "VALUES (1, 'a'), (2, 'b'), (3, 'c'), (7, 'x'), (1, 'a')");
}

// The ports of G2 are still declared, but only connected groups count, hence "got 1". The single
// branch is passed on with its columns renamed, so the target still receives SRC_A's rows under ID
// and NAME.
TEST(UnionRuleTest, OneConnectedGroupWarns) {
  const auto loaded = vz::test::load(union_mapping(false));
  auto context = test::dispatch(loaded, row_rules(), "TGT");
  EXPECT_EQ(context.warnings, (Names{"Union 'UN': expected 2+ upstreams, got 1. Treating as passthrough."}));
  if (auto* engine = test::engine())
    expect_rows(*engine, {kSrcA}, context.node_outputs.at("TGT")->sql_expr,
                "VALUES (1, 'a'), (2, 'b'), (3, 'c')");
}

// Here both qualifiers feed the same ports A and B, so the names decide what belongs together. The
// union's columns come out as B, A, following its connectors to the target, yet the target's rows
// are still (A, B), because it reads them by name and not by position.
TEST(UnionRuleTest, WithoutGroupsBranchesMatchColumnsByName) {
  const auto loaded = vz::test::load(with_qualifier(with_qualifier(MappingXml()), "SRC_B", "SQ_B")
                                         .transformation("UN", "Union", {{"A"}, {"B"}})
                                         .connect_all("SQ_A", "UN", {"A", "B"})
                                         .connect_all("SQ_B", "UN", {"A", "B"})
                                         .target("TGT", {"A", "B"})
                                         .connect_all("UN", "TGT", {"B", "A"}));
  auto context = test::dispatch(loaded, row_rules(), "TGT");
  EXPECT_TRUE(context.warnings.empty());
  EXPECT_EQ(context.node_outputs.at("UN")->columns, (Names{"B", "A"}));  // connector order
  if (auto* engine = test::engine())
    expect_rows(*engine, {kSrcA, kSrcB}, context.node_outputs.at("TGT")->sql_expr,
                "VALUES (1, 'a'), (2, 'b'), (3, 'c'), (7, 'x'), (1, 'a')");
}

// Having no input at all takes the same path as a single input, and the message differs only in
// the count.
TEST(UnionRuleTest, NoUpstream) {
  const auto loaded = vz::test::load(MappingXml().transformation("UN", "Union", {{"A"}}));
  auto context = test::dispatch(loaded, row_rules());
  EXPECT_EQ(context.warnings, (Names{"Union 'UN': expected 2+ upstreams, got 0. Treating as passthrough."}));
}

// A store with three quarters of sales in one row, normalised into one row per quarter.
MappingXml normalizer_mapping() {
  // The three inputs sales_in1 to sales_in3 feed the one output sales, and store_in feeds store;
  // no connector links inputs to outputs, so the port names have to. STORE is wired before the
  // quarters although its port is declared after them. The target's names differ from the
  // Normalizer's, which tests the renaming as well.
  MappingXml m;
  m.source("SALES", {"STORE", "Q1", "Q2", "Q3"})
      .transformation("SQ_SALES", "Source Qualifier", {{"STORE"}, {"Q1"}, {"Q2"}, {"Q3"}})
      .connect_all("SALES", "SQ_SALES", {"STORE", "Q1", "Q2", "Q3"})
      .transformation("NRM", "Normalizer",
                      {{"sales_in1", "INPUT"},
                       {"sales_in2", "INPUT"},
                       {"sales_in3", "INPUT"},
                       {"store_in", "INPUT"},
                       {"sales", "OUTPUT"},
                       {"store", "OUTPUT"},
                       {"GK_sales", "GENERATED KEY/OUTPUT", "", "SEQUENCE_GENERATOR_VALUE =\"10\""},
                       {"GCID_sales", "GENERATED COLUMN ID/OUTPUT"}},
                      {{"Reset", "NO"}})
      .connect("SQ_SALES", "STORE", "NRM", "store_in")
      .connect("SQ_SALES", "Q1", "NRM", "sales_in1")
      .connect("SQ_SALES", "Q2", "NRM", "sales_in2")
      .connect("SQ_SALES", "Q3", "NRM", "sales_in3")
      .target("TGT", {"STORE_NAME", "SALES", "QUARTER", "STORE_KEY"})
      .connect("NRM", "store", "TGT", "STORE_NAME")
      .connect("NRM", "sales", "TGT", "SALES")
      .connect("NRM", "GCID_sales", "TGT", "QUARTER")
      .connect("NRM", "GK_sales", "TGT", "STORE_KEY");
  return m;
}

// Two stores with three quarters each give six rows. The store name is repeated on each of its
// rows, and QUARTER is the position of the input within the group, so Q2 gives 2. The empty second
// quarter of 's' keeps its row with a NULL instead of being dropped.
TEST(NormalizerRuleTest, OneRowPerOccurrenceWithColumnIdAndKey) {
  const auto loaded = vz::test::load(normalizer_mapping());
  auto context = test::dispatch(loaded, row_rules(), "TGT");
  EXPECT_EQ(context.node_outputs.at("NRM")->columns, (Names{"sales", "store", "GK_sales", "GCID_sales"}));
  // This warning is expected even on a successful translation: the query starts at 10 each time it
  // runs and cannot remember the last key of an earlier run.
  EXPECT_EQ(
      context.warnings,
      (Names{"Normalizer 'NRM': generated key 'GK_sales' restarts at 10 on every run; the tool continues "
             "across runs"}));
  auto* engine = test::engine();
  if (!engine) GTEST_SKIP() << "DuckDB's library is not installed (scripts/setup installs it)";
  const std::string sales =
      "CREATE OR REPLACE TABLE SALES AS SELECT * FROM (VALUES ('n', 1, 2, 3), ('s', 4, NULL, 6)) t(STORE, "
      "Q1, Q2, Q3)";
  // The text is used in two checks: one on the visible values, one on the keys, because the order
  // in which stores get their keys is not fixed.
  const std::string model = sql::render(context.node_outputs.at("TGT")->sql_expr, "duckdb");
  expect_rows(*engine, {sales}, "SELECT STORE_NAME, SALES, QUARTER FROM (" + model + ")",
              "VALUES ('n', 1, 1), ('n', 2, 2), ('n', 3, 3), ('s', 4, 1), ('s', NULL, 2), ('s', 6, 3)");
  // Every occurrence of one input row shares its key; keys count from the start value.
  expect_rows(*engine, {},
              "SELECT count(DISTINCT STORE_KEY), min(STORE_KEY), max(STORE_KEY), "
              "count(DISTINCT STORE_NAME || STORE_KEY) FROM (" +
                  model + ")",
              "VALUES (2, 10, 11, 2)");
}

// With no upstream the declared output columns are kept and only the warning tells that nothing
// feeds them. With an upstream but no input whose name fits, as with x_in and y, the rule cannot
// tell what y should hold, so it hands on the qualifier's query unchanged.
TEST(NormalizerRuleTest, WithoutUpstreamOrMatchingColumns) {
  {
    const auto loaded = vz::test::load(MappingXml().transformation("NRM", "Normalizer", {{"a", "OUTPUT"}}));
    auto context = test::dispatch(loaded, row_rules());
    EXPECT_EQ(context.warnings, (Names{"Normalizer 'NRM': no upstream — cannot project columns"}));
    EXPECT_EQ(context.node_outputs.at("NRM")->columns, (Names{"a"}));
  }
  {
    const auto loaded =
        vz::test::load(with_qualifier(MappingXml())
                           .transformation("NRM", "Normalizer", {{"x_in", "INPUT"}, {"y", "OUTPUT"}})
                           .connect("SQ_A", "A", "NRM", "x_in"));
    auto context = test::dispatch(loaded, row_rules());
    EXPECT_EQ(context.warnings,
              (Names{"Normalizer 'NRM': no output columns found in upstream — passing through unchanged"}));
    EXPECT_EQ(context.node_outputs.at("NRM")->sql_expr, context.node_outputs.at("SQ_A")->sql_expr);
  }
}

// The expression would mark only the row with 3 as an update and the other two as inserts. The
// rule records this analysis in the context and does not turn it into a filter, so all three rows
// reach the target, with U_A and U_B mapped back to A and B.
TEST(UpdateStrategyRuleTest, AnalysesTheExpressionAndRenamesItsPorts) {
  const auto loaded = vz::test::load(
      with_qualifier(MappingXml())
          .transformation("UPD", "Update Strategy", {{"U_A"}, {"U_B"}},
                          {{"Update Strategy Expression", "IIF(U_A > 2, DD_UPDATE, DD_INSERT)"}})
          .connect("SQ_A", "A", "UPD", "U_A")
          .connect("SQ_A", "B", "UPD", "U_B")
          .target("TGT", {"A", "B"})
          .connect("UPD", "U_A", "TGT", "A")
          .connect("UPD", "U_B", "TGT", "B"));
  auto context = test::dispatch(loaded, row_rules(), "TGT");
  // The analysis is optional and is dereferenced next, so the test must stop here if the rule has
  // recorded none.
  ASSERT_TRUE(dbt::dbt_records(context).update_strategy_analysis);
  EXPECT_TRUE(dbt::dbt_records(context).update_strategy_analysis->has_update());
  // Index 2 is the record after those of the source and the qualifier.
  EXPECT_EQ(context.audit.to_list()[2]["rule_name"], "UpdateStrategyRule");
  if (auto* engine = test::engine())
    expect_rows(*engine, {kSrcA}, context.node_outputs.at("TGT")->sql_expr,
                "VALUES (1, 'a'), (2, 'b'), (3, 'c')");
}

// SQ_B feeds both X and Z but is listed once, at the place of its first connector, so it stands
// before SQ_A although SQ_A's pipeline was added to the mapping first.
TEST(UpstreamOutputsTest, DistinctUpstreamsInFirstConnectorOrder) {
  const auto loaded = vz::test::load(with_qualifier(with_qualifier(MappingXml()), "SRC_B", "SQ_B")
                                         .target("TGT", {"X", "Y", "Z"})
                                         .connect("SQ_B", "A", "TGT", "X")
                                         .connect("SQ_A", "A", "TGT", "Y")
                                         .connect("SQ_B", "B", "TGT", "Z"));
  auto context = test::dispatch(loaded, row_rules(), "TGT");
  const auto upstreams = get_named_upstream_outputs("TGT", context);
  ASSERT_EQ(upstreams.size(), 2u);
  EXPECT_EQ(upstreams[0].first, "SQ_B");
  EXPECT_EQ(upstreams[1].first, "SQ_A");
  // The version without names has to keep the same order, so that an index means the same upstream
  // in both lists.
  EXPECT_EQ(get_upstream_outputs("TGT", context)[0], context.node_outputs.at("SQ_B"));
  const auto* sq_b = loaded.mapping().dataflow_graph->nodes.find("SQ_B");
  // Columns are collected from the node's outgoing connectors, here A to X and B to Z. A name that
  // is not in the mapping gives an empty list and no exception.
  EXPECT_EQ(get_downstream_wired_columns(*sq_b, context), (Names{"A", "B"}));
  EXPECT_TRUE(get_upstream_outputs("NOBODY", context).empty());
}

}  // namespace
}  // namespace vz::dbt::rules
