/*
 * Checks the parser of workflow conditions by printing each parsed tree in a compact text form and
 * comparing it with the expected one. Accepted and rejected texts share one table, where a missing
 * tree means that the parser must refuse the text. Values standing alone go through a separate
 * parser and have their own test.
 */
#include "orchestration/condition_syntax.hpp"

#include <gtest/gtest.h>

namespace vz::orchestration {
namespace {

// The tree in short: tests as "task.attribute op VALUE" or "$$variable op value", combinations in
// prefix form, a group in braces.
std::string shape(const Condition& condition) {
  std::string text;
  switch (condition.kind) {
    case Condition::Kind::Or:
    case Condition::Kind::And:
    case Condition::Kind::Not:
      text = condition.kind == Condition::Kind::Or    ? "or("
             : condition.kind == Condition::Kind::And ? "and("
                                                      : "not(";
      // Each operand is printed by a recursive call, so nesting and the operands' own braces show
      // up in the result.
      for (std::size_t i = 0; i < condition.operands.size(); ++i)
        text += (i ? ", " : "") + shape(condition.operands[i]);
      text += ")";
      break;
    case Condition::Kind::TaskTest:
      text = condition.name + "." + condition.attribute + " " + condition.op + " " + condition.value.text;
      break;
    case Condition::Kind::VariableTest:
      // Only text values get quotes, so the text '1' and the number 1 print differently.
      text = "$$" + condition.name + " " + condition.op + " " +
             (condition.value.kind == ConditionValue::Kind::Text ? "'" + condition.value.text + "'"
                                                                 : condition.value.text);
      break;
  }
  return condition.grouped ? "{" + text + "}" : text;
}

TEST(ConditionSyntaxTest, ReadsTheConditionLanguage) {
  struct Row {
    std::string text;
    std::optional<std::string> tree;
  };
  // AND binds tighter than OR: "A OR B AND C" gives or(A, and(B, C)). A chain of three ANDs
  // becomes one node with three operands, not nested pairs. Doubled parentheses leave a single
  // group, as the row with ((NOT $$C < 3)) shows.
  const std::vector<Row> rows{
      {"$s_load.Status = SUCCEEDED", "s_load.Status = SUCCEEDED"},
      {"$S1.status=failed", "S1.status = FAILED"},
      {"$dec.Condition", "dec.Condition = TRUE"},
      {"NOT $dec.Condition <> false", "not(dec.Condition <> FALSE)"},
      {"$$A = 1 OR $$B = 'x y' AND $$C >= -2.5", "or($$A = 1, and($$B = 'x y', $$C >= -2.5))"},
      {"($$A = TRUE OR $$B != FALSE) AND ((NOT $$C < 3))",
       "and({or($$A = TRUE, $$B != FALSE)}, {not($$C < 3)})"},
      {"$$Déjà = 1 and $$A = 2 and $$B = 3", "and($$Déjà = 1, $$A = 2, $$B = 3)"},
      // Not of the language.
      {"", std::nullopt},
      {"TRUE", std::nullopt},
      {"$s.Status", std::nullopt},
      {"$s.Status > SUCCEEDED", std::nullopt},
      {"$s.ErrorCode = 0", std::nullopt},
      {"$$A = $$B", std::nullopt},
      {"$$A < TRUE", std::nullopt},
      {"$$A = MAYBE", std::nullopt},
      {"$$A = 'open", std::nullopt},
      {"($$A = 1", std::nullopt},
      {"$$A = 1 $$B = 2", std::nullopt},
      {"$$A ! 1", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const auto tree = parse_condition(row.text);
    // Fatal, so that the dereference of row.tree below happens only when both sides hold a tree.
    ASSERT_EQ(tree.has_value(), row.tree.has_value());
    if (tree) {
      EXPECT_EQ(shape(*tree), *row.tree);
    }
  }
  EXPECT_FALSE(is_status_attribute("ErrorCode"));
  EXPECT_TRUE(is_status_attribute("PrevTaskStatus"));
}

TEST(ConditionSyntaxTest, ReadsLoneValues) {
  EXPECT_EQ(parse_condition_value(" 12 ")->text, "12");
  EXPECT_EQ(parse_condition_value("'a b'")->kind, ConditionValue::Kind::Text);
  EXPECT_EQ(parse_condition_value("true")->text, "TRUE");
  // A variable is accepted as a lone value, although "$$A = $$B" is refused as a condition.
  EXPECT_EQ(parse_condition_value("$$RUN_DATE")->kind, ConditionValue::Kind::Variable);
  EXPECT_FALSE(parse_condition_value("1 2").has_value());
  EXPECT_FALSE(parse_condition_value("$s.Status").has_value());
}

}  // namespace
}  // namespace vz::orchestration
