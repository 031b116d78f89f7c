/*
 * Checks how parsed workflow conditions become Data Factory expression text, together with the
 * helpers that join tests and mark what is left to do. Each table row is parsed, translated and
 * compared as exact text, and the result then goes through expression_error, so a row can't expect
 * text that the checker refuses. The last test feeds the checker good and bad input, because the
 * other tests lean on its verdict.
 */
#include "adf/condition_expressions.hpp"

#include <gtest/gtest.h>

#include "adf/expression_checker.hpp"

namespace vz::adf {
namespace {

TEST(ConditionExpressionsTest, VariableConditionsBecomeDataFactoryExpressions) {
  const std::string p = "pipeline().parameters.";
  // Trimming and upper-casing come before the lookup, so a parameter holding ' no ' is compared as
  // 'NO' and counts as false.
  const std::string is_false =
      "contains(createArray('', '0', 'F', 'FALSE', 'N', 'NO'), toUpper(trim(" + p + "X)))";
  struct Row {
    std::string condition;
    bool negate;
    // Empty when the condition can't be written over variables; tests_variables_only must give the
    // same answer.
    std::optional<std::string> expected;
  };
  const std::vector<Row> rows{
      {"$$X = 1", false, "equals(float(" + p + "X), float('1'))"},
      {"$$X == -1.5", false, "equals(float(" + p + "X), float('-1.5'))"},
      {"$$X <> 1", false, "not(equals(float(" + p + "X), float('1')))"},
      {"$$X < 1", false, "less(float(" + p + "X), float('1'))"},
      {"$$X <= 1", false, "lessOrEquals(float(" + p + "X), float('1'))"},
      {"$$X > 1", false, "greater(float(" + p + "X), float('1'))"},
      {"$$X >= 1", true, "not(greaterOrEquals(float(" + p + "X), float('1')))"},
      {"$$X = 'A B'", false, "equals(" + p + "X, 'A B')"},
      {"$$X != ''", false, "not(equals(" + p + "X, ''))"},
      // Truth values as the tool reads them: FALSE, F, NO, N, 0 and blank are false.
      {"$$X = TRUE", false, "not(" + is_false + ")"},
      {"$$X = false", false, is_false},
      {"$$X <> FALSE", false, "not(" + is_false + ")"},
      {"$$x = 1 AND $$Y = 2 AND $$Z = 3", false,
       "and(equals(float(" + p + "x), float('1')), and(equals(float(" + p + "Y), float('2')), equals(float(" +
           p + "Z), float('3'))))"},
      {"($$X = 1 OR $$Y = 2) AND NOT $$Z = 3", false,
       "and(or(equals(float(" + p + "X), float('1')), equals(float(" + p +
           "Y), float('2'))), not(equals(float(" + p + "Z), float('3'))))"},
      // Not over variables alone.
      {"$s1.Status = SUCCEEDED", false, std::nullopt},
      {"$$X = 1 AND $d.Condition", false, std::nullopt},
  };
  std::vector<std::string> declared;
  // Returns the bare name; the translation itself puts "pipeline().parameters." in front of it.
  const ParameterFn parameter = [&](std::string_view variable) {
    declared.emplace_back(variable);
    return std::string(variable);
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.condition);
    const auto tree = orchestration::parse_condition(row.condition);
    ASSERT_TRUE(tree.has_value());
    const auto expression = variable_expression(*tree, row.negate, parameter);
    EXPECT_EQ(expression, row.expected);
    EXPECT_EQ(tests_variables_only(*tree), row.expected.has_value());
    if (expression) {
      // The translation comes without the leading "@", which the checker insists on.
      EXPECT_EQ(test::expression_error("@" + *expression), std::nullopt);
    }
  }
  // The callback gets the name without its dollar signs: $$X arrives as X.
  EXPECT_EQ(declared.front(), "X");
}

TEST(ConditionExpressionsTest, JoinedTests) {
  EXPECT_EQ(all_of({}), "true");
  EXPECT_EQ(all_of({"a()"}), "a()");
  // `and` takes two arguments, so a longer list nests to the right.
  EXPECT_EQ(all_of({"a()", "b()", "c()"}), "and(a(), and(b(), c()))");
  EXPECT_EQ(any_of({}), "false");
  EXPECT_EQ(any_of({"a()", "b()"}), "or(a(), b())");
}

TEST(ConditionExpressionsTest, TodoPlaceholders) {
  EXPECT_EQ(todo_expression("s1: it's $$X = $$Y"), "[TODO('s1: it''s $$X = $$Y')]");
  // Doubling the quotes keeps the ')] inside the text from ending the placeholder early.
  EXPECT_TRUE(is_todo_expression(todo_expression("a ' b '' c')] [d")));
  for (const char* text : {"[TODO('a')]x", "[TODO('a'), concat('b')]", "[TODO('a')", "TODO('a')",
                           "[TODO('')]]", "[TODO(')]", "[concat('a')]"})
    EXPECT_FALSE(is_todo_expression(text)) << text;
  EXPECT_TRUE(is_todo_expression("[TODO('')]"));
}

TEST(ConditionExpressionsTest, TheCheckerRefusesWhatDataFactoryRefuses) {
  for (const char* text : {"@equals(pipeline().parameters.X, 'a')", "@not(equals(1, 2))",
                           "@equals('it''s', 'x')", "@and(true, or(false, equals(float('1'), float('2'))))"})
    EXPECT_EQ(test::expression_error(text), std::nullopt) << text;
  // "@pipeline().parameters.X = 1" reads well up to X and fails on the " = 1" left over.
  for (const char* text : {"@pipeline().parameters.X = 1", "$s.Status = SUCCEEDED", "@equals(1, 2",
                           "@equals('a, 1)", "@equals(1 2)", "@nosuch(1)", "@equals(1, 2) and", "@"})
    EXPECT_NE(test::expression_error(text), std::nullopt) << text;
}

}  // namespace
}  // namespace vz::adf
