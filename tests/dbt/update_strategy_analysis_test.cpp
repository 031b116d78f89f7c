/*
 * Pins how an Update Strategy expression is broken down into a set of row actions, the condition
 * that leads to each action, the reasons for rejected rows and the warnings. Expression text goes
 * into analyze_update_strategy and the result is compared field by field, so the spelling and
 * order of the condition texts count. Conditions exist in two forms: Informatica text, which has
 * to parse again, and SQL text, which is used for rejected rows.
 */
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "dbt/update_strategy.hpp"
#include "inf/parser/expression_parser.hpp"
#include "support/logging.hpp"

namespace vz::dbt {
namespace {

using enum DmlAction;
using Conditions = std::vector<std::pair<std::string, std::string>>;

// Expected when the text parses but yields neither an exact DD_ name nor an ERROR call, as with
// IIF(A, 1, 0). The action set then falls back to INSERT.
const std::string kNoActions = "Could not extract DML actions from Update Strategy expression";

// Copies the entries in iteration order into plain pairs, so one comparison covers names,
// conditions and their order.
Conditions conditions_of(const UpdateStrategyAnalysis& analysis) {
  Conditions out;
  for (const auto& [action, condition] : analysis.action_conditions) out.emplace_back(action, condition);
  return out;
}

TEST(UpdateStrategyAnalysis, ActionsAndConditions) {
  struct Row {
    std::string expression;
    // A set drops the order in which actions were found; the order of the branches is checked
    // through the conditions.
    std::set<DmlAction> actions;
    Conditions conditions;
    std::vector<std::string> warnings;
  };
  // A nested branch joins the tests on its path with AND, and an else branch adds the negation of
  // its test. In the CUST_ID row DD_INSERT is reached when both tests fail, hence NOT
  // (ISNULL(CUST_ID)) AND NOT (FLAG = 'U'). An action without a branch gets no condition entry.
  // Blank text means INSERT without a warning. Function names match in any case, as decode shows,
  // but dd_update in lower case is not taken as an action.
  const std::vector<Row> rows = {
      {"", {INSERT}, {}, {}},
      {"   ", {INSERT}, {}, {}},
      {"DD_UPDATE", {UPDATE}, {}, {}},
      {"IIF(ISNULL(CUST_ID), DD_REJECT, IIF(FLAG = 'U', DD_UPDATE, DD_INSERT))",
       {REJECT, UPDATE, INSERT},
       {{"DD_REJECT", "ISNULL(CUST_ID)"},
        {"DD_UPDATE", "NOT (ISNULL(CUST_ID)) AND FLAG = 'U'"},
        {"DD_INSERT", "NOT (ISNULL(CUST_ID)) AND NOT (FLAG = 'U')"}},
       {}},
      {"DECODE(TRUE, AMT < 0, DD_REJECT, STATUS = 'D', DD_DELETE, DD_UPDATE)",
       {REJECT, DELETE, UPDATE},
       {{"DD_REJECT", "AMT < 0"},
        {"DD_DELETE", "NOT (AMT < 0) AND STATUS = 'D'"},
        {"DD_UPDATE", "NOT (AMT < 0) AND NOT (STATUS = 'D')"}},
       {}},
      {"decode(OP, 'I', DD_INSERT, 'U', DD_UPDATE)",
       {INSERT, UPDATE},
       {{"DD_INSERT", "OP = 'I'"}, {"DD_UPDATE", "NOT (OP = 'I') AND OP = 'U'"}},
       {}},
      {"IIF(AMT < 0, ERROR('Negative amount'), DD_INSERT)",
       {REJECT, INSERT},
       {{"DD_REJECT", "AMT < 0"}, {"DD_INSERT", "NOT (AMT < 0)"}},
       {}},
      {"ERROR('Bad row')", {REJECT}, {}, {}},
      {"DD_REJECT", {REJECT}, {}, {}},
      // an IIF with two arguments is no branch
      {"IIF(A > 1, DD_REJECT)", {REJECT}, {}, {}},
      {"IIF(X > 0, 1, 0)", {INSERT}, {}, {kNoActions}},
      {"iif(a, dd_update, dd_insert)", {INSERT}, {}, {kNoActions}},
      // the same action twice: first position, last condition
      {"IIF(A, DD_REJECT, IIF(B, DD_REJECT, DD_INSERT))",
       {REJECT, INSERT},
       {{"DD_REJECT", "NOT (A) AND B"}, {"DD_INSERT", "NOT (A) AND NOT (B)"}},
       {}},
      // an IIF in the default of a DECODE carries every negation of the DECODE
      {"DECODE(OP, 'I', DD_INSERT, 'D', DD_DELETE, IIF(X = 1, DD_UPDATE, DD_REJECT))",
       {INSERT, DELETE, UPDATE, REJECT},
       {{"DD_INSERT", "OP = 'I'"},
        {"DD_DELETE", "NOT (OP = 'I') AND OP = 'D'"},
        {"DD_UPDATE", "NOT (OP = 'I') AND NOT (OP = 'D') AND X = 1"},
        {"DD_REJECT", "NOT (OP = 'I') AND NOT (OP = 'D') AND NOT (X = 1)"}},
       {}},
      // a DECODE made only of pairs has no default
      {"DECODE(OP, 'I', DD_INSERT)", {INSERT}, {{"DD_INSERT", "OP = 'I'"}}, {}},
      // a branch condition that is an OR keeps its grouping inside a conjunction
      {"IIF(C, IIF(A OR B, DD_UPDATE, DD_INSERT), DD_REJECT)",
       {UPDATE, INSERT, REJECT},
       {{"DD_UPDATE", "C AND (A OR B)"}, {"DD_INSERT", "C AND NOT (A OR B)"}, {"DD_REJECT", "NOT (C)"}},
       {}},
      {"DECODE(A OR B, TRUE, DD_UPDATE, DD_INSERT)",
       {UPDATE, INSERT},
       {{"DD_UPDATE", "(A OR B) = TRUE"}, {"DD_INSERT", "NOT ((A OR B) = TRUE)"}},
       {}},
      // numeric flags are no action
      {"IIF(A, 1, 0)", {INSERT}, {}, {kNoActions}},
  };
  for (const auto& row : rows) {
    const UpdateStrategyAnalysis analysis = analyze_update_strategy(row.expression);
    EXPECT_EQ(analysis.original_expression, row.expression);
    EXPECT_EQ(analysis.actions, row.actions) << row.expression;
    EXPECT_EQ(conditions_of(analysis), row.conditions) << row.expression;
    EXPECT_EQ(analysis.warnings, row.warnings) << row.expression;
    // Parsing alone does not prove the grouping: A OR B = TRUE would parse too, but with another
    // meaning than (A OR B) = TRUE. The exact comparison above covers that part.
    for (const auto& [action, condition] : analysis.action_conditions) {
      EXPECT_TRUE(inf::parser::parse_expression(condition)) << "reads back: " << condition;
    }
  }
}

TEST(UpdateStrategyAnalysis, RejectReasonsAndCondition) {
  const auto nested =
      analyze_update_strategy("IIF(ISNULL(CUST_ID), DD_REJECT, IIF(FLAG = 'U', DD_UPDATE, DD_INSERT))");
  // ASSERT stops the test here, because the next lines index element 0 and would read past the end
  // of an empty vector.
  ASSERT_EQ(nested.reject_reasons.size(), 1u);
  EXPECT_EQ(nested.reject_reasons[0].condition, "ISNULL(CUST_ID)");
  EXPECT_EQ(nested.reject_reasons[0].sql_condition, "CUST_ID IS NULL");
  // Without a message the reason is derived from the condition: a null test on CUST_ID gives
  // NULL_CUST_ID, while the comparison QTY > 10 further down gives INVALID_QTY.
  EXPECT_EQ(nested.reject_reasons[0].reason, "NULL_CUST_ID");
  EXPECT_EQ(nested.reject_condition, "CUST_ID IS NULL");

  // an ERROR message is the reason
  const auto error = analyze_update_strategy("IIF(AMT < 0, ERROR('Negative amount'), DD_INSERT)");
  ASSERT_EQ(error.reject_reasons.size(), 1u);
  EXPECT_EQ(error.reject_reasons[0].sql_condition, "AMT < 0");
  EXPECT_EQ(error.reject_reasons[0].reason, "Negative amount");

  // unconditional: a message gives a reason without condition, and no reject condition
  const auto bad_row = analyze_update_strategy("ERROR('Bad row')");
  ASSERT_EQ(bad_row.reject_reasons.size(), 1u);
  EXPECT_EQ(bad_row.reject_reasons[0].to_dict().dump(),
            R"({"condition":null,"sql_condition":null,"reason":"Bad row"})");
  EXPECT_FALSE(bad_row.reject_condition);
  // With neither a condition nor a literal message there is nothing to report. A message taken
  // from a port, as in ERROR(MSG_PORT), counts as no message here.
  for (const char* silent : {"DD_REJECT", "ERROR('')", "ERROR(MSG_PORT)"}) {
    const auto analysis = analyze_update_strategy(silent);
    EXPECT_TRUE(analysis.reject_reasons.empty()) << silent;
    EXPECT_FALSE(analysis.reject_condition) << silent;
  }

  // an ERROR without message under a condition takes its reason from the condition
  const auto empty_message = analyze_update_strategy("IIF(QTY > 10, ERROR(''), DD_INSERT)");
  ASSERT_EQ(empty_message.reject_reasons.size(), 1u);
  EXPECT_EQ(empty_message.reject_reasons[0].reason, "INVALID_QTY");

  // two rejecting branches: one line each, in order
  const auto twice = analyze_update_strategy("IIF(A > 1, DD_REJECT, IIF(B < 2, DD_REJECT, DD_INSERT))");
  ASSERT_EQ(twice.reject_reasons.size(), 2u);
  EXPECT_EQ(twice.reject_reasons[1].condition, "NOT (A > 1) AND B < 2");
  // The negated first test is written as IS NOT TRUE and not as NOT. When A is null, NOT (A > 1)
  // is null and the row would miss the second branch, whereas (A > 1) IS NOT TRUE holds and lets B
  // < 2 decide. AND binds tighter than OR, so the second line needs no outer parentheses.
  EXPECT_EQ(twice.reject_condition, "A > 1\n  OR (A > 1) IS NOT TRUE AND B < 2");
}

// An expression that does not read inserts every row; the analysis says so, so that the model does.
TEST(UpdateStrategyAnalysis, UnparsableExpressionInsertsWithAWarning) {
  support::LogCapture capture;
  // The closing parenthesis is missing. The fallback to INSERT is the same as for text without an
  // action, but this warning quotes the expression, which tells the two cases apart.
  const auto analysis = analyze_update_strategy("IIF(A, DD_INSERT");
  EXPECT_EQ(analysis.actions, std::set{INSERT});
  EXPECT_EQ(analysis.warnings,
            std::vector<std::string>{
                "Failed to parse Update Strategy expression: IIF(A, DD_INSERT \u2014 every row is inserted"});
  EXPECT_TRUE(analysis.action_conditions.empty());
  EXPECT_FALSE(analysis.reject_condition);
}

TEST(UpdateStrategyAnalysis, MappingParametersAreNoticed) {
  struct Row {
    std::string expression;
    bool uses_variables;
  };
  // Two dollar signs mark a mapping parameter and set the flag; the built-in $PMSessionName has
  // one and leaves it unset.
  const std::vector<Row> rows = {
      {"IIF(MODE = $$LOAD_MODE, DD_UPDATE, DD_INSERT)", true},
      {"IIF($PMSessionName = 'x', DD_UPDATE, DD_INSERT)", false},
      {"DD_INSERT", false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(analyze_update_strategy(row.expression).uses_variables, row.uses_variables) << row.expression;
  }
}

}  // namespace
}  // namespace vz::dbt
