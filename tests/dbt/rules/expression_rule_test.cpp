/*
 * Sends small mappings with one Expression through the dispatcher and checks what comes out: the
 * warnings, the audit grade and the rows the query returns in DuckDB. Most tests build their
 * mapping with expression_mapping, dispatch it with the list from rules, and read the target's
 * query from the context. Warnings and audit records are checked before the engine is asked for,
 * so they still count where DuckDB is not installed and the rest of the test is skipped. The final
 * test calls the function-name and grading helpers directly, without a mapping.
 */
#include "dbt/rules/expression_rule.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "dbt/rules/source_rule.hpp"
#include "dbt/rules/target_rule.hpp"
#include "rule_test_support.hpp"

namespace vz::dbt::rules {
namespace {

using test::expect_rows;
using vz::test::MappingXml;
using Names = std::vector<std::string>;

// The qualifier and the generator are test doubles, so a failure here does not depend on the real
// rules for those two node types.
core::RuleList rules() {
  return {std::make_shared<SourceRule>(), std::make_shared<test::QualifierStandIn>(),
          std::make_shared<ExpressionRule>(), std::make_shared<test::GeneratorStandIn>(),
          std::make_shared<TargetRule>()};
}

// Three rows whose A values differ, which lets a test tell one row's value from another's. OR
// REPLACE makes the statement repeatable on an engine that already holds SRC_A.
const std::string kSrcA =
    "CREATE OR REPLACE TABLE SRC_A AS SELECT * FROM (VALUES (1, 'a'), (2, 'b'), (3, 'c')) t(A, B)";

// Builds SRC_A -> SQ_A -> EXP -> TGT. Column B enters EXP through a port named B2, so the rule has
// to follow the connector and cannot match by name. Both connectors into EXP are added whatever
// `ports` declares, and each name in `target_ports` must be a port of EXP, because it is wired to
// the target port of the same name.
MappingXml expression_mapping(const std::vector<vz::test::PortSpec>& ports, const Names& target_ports) {
  MappingXml m;
  m.source("SRC_A", {"A", "B"})
      .transformation("SQ_A", "Source Qualifier", {{"A"}, {"B"}})
      .connect_all("SRC_A", "SQ_A", {"A", "B"})
      .transformation("EXP", "Expression", ports)
      .connect("SQ_A", "A", "EXP", "A")
      .connect("SQ_A", "B", "EXP", "B2")
      .target("TGT", target_ports);
  for (const auto& port : target_ports) m.connect("EXP", port, "TGT", port);
  return m;
}

// Variables read the ones declared before them within the same row. For A = 1, v_x is 2, v_y is 20
// and OUT_V is '20a'; for A = 3 they are 4, 40 and '40c'.
TEST(ExpressionRuleTest, PortsVariablesAndRenamedInputs) {
  const auto loaded = vz::test::load(expression_mapping({{"A", "INPUT/OUTPUT", "A"},
                                                         {"B2", "INPUT/OUTPUT", "B2"},
                                                         {"v_x", "LOCAL VARIABLE", "A + 1"},
                                                         {"v_y", "LOCAL VARIABLE", "v_x * 10"},
                                                         {"TOTAL", "OUTPUT", "A * 100"},
                                                         {"OUT_V", "OUTPUT", "v_y || B2"}},
                                                        {"A", "B2", "TOTAL", "OUT_V"}));
  auto context = test::dispatch(loaded, rules(), "TGT");
  // The streamed text is evaluated only when the check fails, so front() is never called on an
  // empty list.
  EXPECT_TRUE(context.warnings.empty()) << context.warnings.front();
  // The per-port details reach the node's audit record.
  const auto& records = context.audit.records();
  const auto exp =
      std::find_if(records.begin(), records.end(), [](const auto& r) { return r.node_name == "EXP"; });
  ASSERT_NE(exp, records.end());
  const auto& details = exp->dbt_detail.at("expression_detail");
  // A, B2, TOTAL and OUT_V have an entry each; the variables v_x and v_y have none.
  ASSERT_EQ(details.size(), 4u);  // the output ports
  EXPECT_EQ(details[0]["output_port"], "A");
  EXPECT_EQ(details[0]["confidence"], "exact_equivalent");
  std::vector<std::string> keys;
  // Collected in the order the entry yields them, so the comparison fixes the order of the keys as
  // well as their names.
  for (const auto& [key, value] : details[0].items()) keys.push_back(key);
  EXPECT_EQ(keys, (Names{"output_port", "informatica_expression", "translated_sql", "functions_used",
                         "functions_translated", "confidence"}));
  // Index 2 is EXP, since the records follow the chain SRC_A, SQ_A, EXP, TGT. The listed form must
  // carry the same details as the record found by name above.
  const auto record = context.audit.to_list()[2];
  EXPECT_EQ(record["rule_name"], "ExpressionRule");
  EXPECT_EQ(record["dbt_detail"]["expression_detail"], details);
  auto* engine = test::engine();
  if (!engine) GTEST_SKIP() << "DuckDB's library is not installed (scripts/setup installs it)";
  expect_rows(*engine, {kSrcA}, context.node_outputs.at("TGT")->sql_expr,
              "VALUES (1, 'a', 100, '20a'), (2, 'b', 200, '30b'), (3, 'c', 300, '40c')");
}

TEST(ExpressionRuleTest, VariablesThatReadEarlierRows) {
  // v_prev is declared before v_curr, so when it is computed v_curr still holds the value of the
  // row before. v_count reads itself, which a LAG over an upstream column cannot express.
  const auto loaded = vz::test::load(expression_mapping({{"A", "INPUT/OUTPUT", "A"},
                                                         {"B2", "INPUT"},
                                                         {"v_prev", "LOCAL VARIABLE", "v_curr"},
                                                         {"v_curr", "LOCAL VARIABLE", "A"},
                                                         {"v_count", "LOCAL VARIABLE", "v_count + 1"},
                                                         {"PREV_A", "OUTPUT", "v_prev"},
                                                         {"N", "OUTPUT", "v_count"}},
                                                        {"A", "PREV_A", "N"}));
  auto context = test::dispatch(loaded, rules(), "TGT");
  EXPECT_EQ(
      context.warnings,
      (Names{
          "Expression 'EXP': variable port 'v_prev' reads 'v_curr' of the previous row — emitted as LAG over "
          "the upstream's row order, verify",
          "Expression 'EXP': variable port 'v_count' keeps state across rows through 'v_count' — not "
          "supported, emitted as NULL"}));
  // One port left as NULL makes the whole node a stub, even though PREV_A still gets a usable
  // translation.
  EXPECT_EQ(context.audit.to_list()[2]["confidence"], "stub");
  auto* engine = test::engine();
  if (!engine) GTEST_SKIP() << "DuckDB's library is not installed (scripts/setup installs it)";
  // The query is rendered to text so that it can be wrapped in a subquery and its rows counted.
  // Which row comes before which is not fixed by the test, so exact PREV_A values are not
  // compared: one row has NULL, two hold a value other than their own A, and N is NULL throughout,
  // so count(N) is 0.
  const std::string model = sql::render(context.node_outputs.at("TGT")->sql_expr, "duckdb");
  // One row has no previous row; the others read a value of another row.
  expect_rows(
      *engine, {kSrcA},
      "SELECT count(*) FILTER (WHERE PREV_A IS NULL), count(*) FILTER (WHERE PREV_A <> A), count(N) FROM (" +
          model + ")",
      "VALUES (1, 2, 0)");
}

// A variable that reads several variables declared after it reads each of their previous rows, told in
// port order whatever order its expression names them in.
TEST(ExpressionRuleTest, VariablesReadingSeveralLaterVariablesAreToldInPortOrder) {
  // v_pair names v_third before v_first, yet the warnings expected below put v_first first.
  // v_second is also declared later but is not read, so it must not be mentioned.
  const auto loaded = vz::test::load(expression_mapping({{"A", "INPUT/OUTPUT", "A"},
                                                         {"v_pair", "LOCAL VARIABLE", "v_third || v_first"},
                                                         {"v_first", "LOCAL VARIABLE", "A"},
                                                         {"v_second", "LOCAL VARIABLE", "A"},
                                                         {"v_third", "LOCAL VARIABLE", "A"},
                                                         {"PAIR", "OUTPUT", "v_pair"}},
                                                        {"A", "PAIR"}));
  auto context = test::dispatch(loaded, rules(), "TGT");
  EXPECT_EQ(
      context.warnings,
      (Names{"Expression 'EXP': variable port 'v_pair' reads 'v_first' of the previous row — emitted as "
             "LAG over the upstream's row order, verify",
             "Expression 'EXP': variable port 'v_pair' reads 'v_third' of the previous row — emitted as "
             "LAG over the upstream's row order, verify"}));
  auto* engine = test::engine();
  if (!engine) GTEST_SKIP() << "DuckDB's library is not installed (scripts/setup installs it)";
  const std::string model = sql::render(context.node_outputs.at("TGT")->sql_expr, "duckdb");
  // Concatenation with NULL gives NULL, so the row without a predecessor has a NULL PAIR and the
  // other two have text.
  expect_rows(*engine, {kSrcA},
              "SELECT count(*) FILTER (WHERE PAIR IS NULL), count(*) FILTER (WHERE PAIR IS NOT NULL) FROM (" +
                  model + ")",
              "VALUES (1, 2)");
}

// An expression that does not parse is never dropped without a word: the warning names the
// instance, the port and the mapping, and says what the column holds instead.
TEST(ExpressionRuleTest, ExpressionsThatDoNotParseAreReported) {
  // The two broken ports differ in what they can fall back on: B2 has a connected input whose
  // value can pass through, while BAD is output only and has nothing but NULL.
  const auto loaded = vz::test::load(expression_mapping(
      {{"A", "INPUT/OUTPUT", "A"}, {"B2", "INPUT/OUTPUT", "B2 ||| 'x'"}, {"BAD", "OUTPUT", "IIF(A > , 1"}},
      {"A", "B2", "BAD"}));
  auto context = test::dispatch(loaded, rules(), "TGT");
  // The quoting differs between the two messages: the expression that contains single quotes is
  // shown in double quotes, the other in single quotes.
  EXPECT_EQ(context.warnings,
            (Names{"Expression 'EXP': port 'B2' of mapping 'm_test': the expression \"B2 ||| 'x'\" does not "
                   "parse \u2014 its input value is passed on; implement it manually",
                   "Expression 'EXP': port 'BAD' of mapping 'm_test': the expression 'IIF(A > , 1' does not "
                   "parse \u2014 NULL written; implement it manually"}));
  // A port the translation leaves without its value is a stub, never an approximation.
  const auto& records = context.audit.records();
  // The record is looked up by node name, and the ASSERT after it keeps a failed search from being
  // dereferenced.
  const auto exp =
      std::find_if(records.begin(), records.end(), [](const auto& r) { return r.node_name == "EXP"; });
  ASSERT_NE(exp, records.end());
  EXPECT_EQ(exp->confidence, "stub");
  auto* engine = test::engine();
  if (!engine) GTEST_SKIP() << "DuckDB's library is not installed (scripts/setup installs it)";
  expect_rows(*engine, {kSrcA}, context.node_outputs.at("TGT")->sql_expr,
              "VALUES (1, 'a', NULL), (2, 'b', NULL), (3, 'c', NULL)");
}

// An expression longer than the parser takes (8,000 terms) is refused by it, and graded as a stub.
TEST(ExpressionRuleTest, AnExpressionBeyondTheParsersLimitsIsAStub) {
  // The text starts with one term and the loop adds 7,999 more, which makes exactly 8,000.
  std::string sum = "A";
  for (int i = 1; i < 8000; ++i) sum += " + A";
  // B2 is not declared here although expression_mapping still connects it; the single warning
  // expected below means that this loose connector adds none of its own.
  const auto loaded =
      vz::test::load(expression_mapping({{"A", "INPUT/OUTPUT", "A"}, {"SUM", "OUTPUT", sum}}, {"A", "SUM"}));
  auto context = test::dispatch(loaded, rules(), "TGT");
  // Must stop the test on failure, because the next check indexes the first warning.
  ASSERT_EQ(context.warnings.size(), 1u);
  // Only the end of the message is compared, which leaves open how it quotes so long an
  // expression.
  EXPECT_NE(context.warnings[0].find("does not parse \u2014 NULL written; implement it manually"),
            std::string::npos)
      << context.warnings[0];
  const auto& records = context.audit.records();
  const auto exp =
      std::find_if(records.begin(), records.end(), [](const auto& r) { return r.node_name == "EXP"; });
  ASSERT_NE(exp, records.end());
  EXPECT_EQ(exp->confidence, "stub");
}

TEST(ExpressionRuleTest, GeneratorFeedsAPort) {
  // EXP gets a second upstream: SEQ supplies ID while SQ_A supplies the rows. The helper returns
  // the mapping by value, so the extra node and connector can be chained onto it.
  const auto loaded = vz::test::load(
      expression_mapping({{"A", "INPUT/OUTPUT", "A"}, {"B2", "INPUT"}, {"ID", "INPUT/OUTPUT", "ID"}},
                         {"A", "ID"})
          .transformation("SEQ", "Sequence", {{"NEXTVAL", "OUTPUT"}})
          .connect("SEQ", "NEXTVAL", "EXP", "ID"));
  auto context = test::dispatch(loaded, rules(), "TGT");
  EXPECT_TRUE(context.warnings.empty()) << context.warnings.front();
  auto* engine = test::engine();
  if (!engine) GTEST_SKIP() << "DuckDB's library is not installed (scripts/setup installs it)";
  const std::string model = sql::render(context.node_outputs.at("TGT")->sql_expr, "duckdb");
  // A sum of 6 is 1 + 2 + 3, so no row was lost or repeated by bringing in the generator. The
  // three IDs must be distinct and run from 100 to 102, but which row gets which is not checked.
  expect_rows(*engine, {kSrcA}, "SELECT sum(A), min(ID), max(ID), count(DISTINCT ID) FROM (" + model + ")",
              "VALUES (6, 100, 102, 3)");
}

// A port no connector feeds holds NULL, even where the upstream has a column of its name (B).
TEST(ExpressionRuleTest, UnconnectedInputPortsAreNull) {
  // SQ_A does have a column B, but it is connected to B2. The port B must therefore stay NULL and
  // not pick up 'a', 'b' or 'c' by name, and BOTH is NULL because both of its operands are.
  const auto loaded = vz::test::load(expression_mapping({{"A", "INPUT/OUTPUT", "A"},
                                                         {"B2", "INPUT"},
                                                         {"B", "INPUT/OUTPUT", "B"},
                                                         {"LOAD_FROM", "INPUT/OUTPUT", "LOAD_FROM"},
                                                         {"BOTH", "OUTPUT", "B || LOAD_FROM"}},
                                                        {"A", "B", "LOAD_FROM", "BOTH"}));
  auto context = test::dispatch(loaded, rules(), "TGT");
  EXPECT_TRUE(context.warnings.empty()) << context.warnings.front();
  auto* engine = test::engine();
  if (!engine) GTEST_SKIP() << "DuckDB's library is not installed (scripts/setup installs it)";
  expect_rows(*engine, {kSrcA}, context.node_outputs.at("TGT")->sql_expr,
              "VALUES (1, NULL, NULL, NULL), (2, NULL, NULL, NULL), (3, NULL, NULL, NULL)");
}

// Text functions read a number or a date port as the tool converts it to text: a number's digits, a
// date in the default date format; a number given as the characters to pad or trim with is text too.
TEST(ExpressionRuleTest, TextFunctionsReadNumbersAndDatesAsText) {
  // The fifth field of a port is its datatype, which tells the rule that A is a number and v_d a
  // date. For A = 1, LPAD gives '0001', RPAD turns 10 into '1099', and LTRIM strips the leading 1
  // of 101 to leave '01'. For A = 2, LTRIM leaves '201' whole, as it does not begin with 1. INSTR
  // accepts the fractional start 1.1 and finds the '!' at position 2.
  const auto loaded = vz::test::load(
      expression_mapping({{"A", "INPUT/OUTPUT", "A", "", "integer"},
                          {"B2", "INPUT"},
                          {"v_d", "LOCAL VARIABLE", "TO_DATE('01/31/2020', 'MM/DD/YYYY')", "", "date/time"},
                          {"PADDED", "OUTPUT", "LPAD(A, 4, 0)"},
                          {"RPADDED", "OUTPUT", "RPAD(A * 10, 4, 9)"},
                          {"TRIMMED", "OUTPUT", "LTRIM(A * 100 + 1, 1)"},
                          {"DAY", "OUTPUT", "TO_CHAR(v_d)"},
                          {"AT", "OUTPUT", "INSTR(B2 || '!', '!', 1.1)"}},
                         {"PADDED", "RPADDED", "TRIMMED", "DAY", "AT"}));
  auto context = test::dispatch(loaded, rules(), "TGT");
  EXPECT_TRUE(context.warnings.empty()) << context.warnings.front();
  auto* engine = test::engine();
  if (!engine) GTEST_SKIP() << "DuckDB's library is not installed (scripts/setup installs it)";
  expect_rows(*engine, {kSrcA}, context.node_outputs.at("TGT")->sql_expr,
              "VALUES ('0001', '1099', '01', '01/31/2020 00:00:00', 2), ('0002', '2099', '201', "
              "'01/31/2020 00:00:00', 2), ('0003', '3099', '301', '01/31/2020 00:00:00', 2)");
}

// The port's expression is the constant 1, which needs no input, yet without an upstream the rule
// stores no expression details and only warns.
TEST(ExpressionRuleTest, NoUpstream) {
  const auto loaded =
      vz::test::load(MappingXml().transformation("EXP", "Expression", {{"A", "OUTPUT", "1"}}));
  auto context = test::dispatch(loaded, rules());
  EXPECT_EQ(context.warnings, (Names{"Expression 'EXP': no upstream found"}));
  EXPECT_FALSE(context.expression_details.contains("EXP"));
}

TEST(ExpressionRuleTest, FunctionNamesAndPortGrades) {
  // Names come back in upper case and once each, whatever their spelling: "iif (" with a space and
  // "Iif(" both count as IIF. IN is reported too, since a parenthesis follows it.
  EXPECT_EQ(extract_informatica_functions("iif (A IN (1, 2), Iif(B, 1, 0), 0)"), (Names{"IIF", "IN"}));
  EXPECT_TRUE(extract_sql_functions("").empty());
  struct Row {
    const char* original;
    const char* translated;
    std::vector<std::string> warnings;
    const char* grade;
  };
  const Row rows[] = {
      {"A", "", {}, "approximation"},
      {"todo_flag", "todo_flag", {}, "approximation"},
      {" A + B ", "A + B", {}, "exact_equivalent"},
      {"a + b",
       "A + B",
       {"Session variable '$X' has no SQL equivalent — emitting NULL"},
       "behavioral_equivalent"},
      {"a + b", "A + B", {"RANK translated to SQL window function"}, "semantic_equivalent"},
  };
  for (const auto& row : rows)
    EXPECT_EQ(assess_expression_confidence(row.original, row.translated, row.warnings), row.grade)
        << row.original;
}

}  // namespace
}  // namespace vz::dbt::rules
