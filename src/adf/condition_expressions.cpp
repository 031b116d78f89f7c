/*
 * Turns a parsed condition tree into the text of one Data Factory expression. variable_expression
 * first refuses a tree that holds a task test, then render walks it recursively, folding AND and
 * OR into nested two-argument calls and reading each variable through the caller's parameter
 * function. all_of and any_of join finished expressions with the same fold. The placeholder pair
 * works apart from this: one function writes the text, the other recognises it so that template
 * escaping leaves it alone.
 */
#include "adf/condition_expressions.hpp"

#include <algorithm>

#include "adf/resource_names.hpp"

namespace vz::adf {

using orchestration::Condition;
using orchestration::ConditionValue;

namespace {

// `text` as a single-quoted Data Factory string: every "'" doubled.
std::string text_literal(std::string_view text) { return "'" + arm_string_text(text) + "'"; }

// The texts the tool reads as false, upper-cased; any other value of a variable is true.
constexpr std::string_view kFalseValues = "createArray('', '0', 'F', 'FALSE', 'N', 'NO')";

// `items` joined by the two-argument function `function`, nested to the right.
std::string fold(std::string_view function, const std::vector<std::string>& items) {
  // Needs at least one item, since back() on an empty vector is undefined. The last item seeds the
  // result and the loop wraps leftwards: "and" over a, b, c gives and(a, and(b, c)), and a single
  // item comes back unchanged.
  std::string result = items.back();
  for (std::size_t i = items.size() - 1; i-- > 0;)
    result = std::string(function) + "(" + items[i] + ", " + result + ")";
  return result;
}

std::string comparison(std::string_view op, const std::string& left, const std::string& right) {
  if (op == "=" || op == "==") return "equals(" + left + ", " + right + ")";
  if (op == "<>" || op == "!=") return "not(equals(" + left + ", " + right + "))";
  if (op == "<") return "less(" + left + ", " + right + ")";
  if (op == "<=") return "lessOrEquals(" + left + ", " + right + ")";
  if (op == ">") return "greater(" + left + ", " + right + ")";
  // Every operator not matched above ends here, so a new one needs its own line before this.
  return "greaterOrEquals(" + left + ", " + right + ")";
}

std::string render(const Condition& condition, const ParameterFn& parameter) {
  switch (condition.kind) {
    case Condition::Kind::Or:
    case Condition::Kind::And: {
      std::vector<std::string> items;
      for (const Condition& operand : condition.operands) items.push_back(render(operand, parameter));
      return fold(condition.kind == Condition::Kind::Or ? "or" : "and", items);
    }
    case Condition::Kind::Not:
      return "not(" + render(condition.operands.front(), parameter) + ")";
    case Condition::Kind::TaskTest:
      break;
    case Condition::Kind::VariableTest: {
      const std::string value = "pipeline().parameters." + parameter(condition.name);
      switch (condition.value.kind) {
        case ConditionValue::Kind::Word: {
          // True when the test asks for a true value: = TRUE and <> FALSE give true, = FALSE and
          // <> TRUE give false. The variable is only ever checked against the false texts, so =
          // TRUE becomes not(contains(...)).
          const bool truth = (condition.value.text == "TRUE") == (condition.op == "=");
          const std::string is_false =
              "contains(" + std::string(kFalseValues) + ", toUpper(trim(" + value + ")))";
          return truth ? "not(" + is_false + ")" : is_false;
        }
        case ConditionValue::Kind::Number:
          // Both sides go through float(), so 10 counts as greater than 9, which a comparison of
          // texts would not give.
          return comparison(condition.op, "float(" + value + ")",
                            "float(" + text_literal(condition.value.text) + ")");
        case ConditionValue::Kind::Text:
          return comparison(condition.op, value, text_literal(condition.value.text));
        case ConditionValue::Kind::Variable:
          break;
      }
      break;
    }
  }
  return "true";  // not reached: callers check tests_variables_only first
}

}  // namespace

bool tests_variables_only(const Condition& condition) {
  if (condition.kind == Condition::Kind::TaskTest) return false;
  // A variable test has no operands to fail, so it passes, while one task test at any depth
  // rejects the whole tree.
  return std::all_of(condition.operands.begin(), condition.operands.end(),
                     [](const Condition& operand) { return tests_variables_only(operand); });
}

std::optional<std::string> variable_expression(const Condition& condition, bool negate,
                                               const ParameterFn& parameter) {
  // Checked before rendering because render calls `parameter`, which may declare a pipeline
  // parameter; a refused condition therefore declares none.
  if (!tests_variables_only(condition)) return std::nullopt;
  const std::string expression = render(condition, parameter);
  return negate ? "not(" + expression + ")" : expression;
}

std::string all_of(const std::vector<std::string>& tests) {
  // fold cannot take an empty list, and "true" leaves an AND unchanged, as "false" does an OR in
  // any_of.
  return tests.empty() ? "true" : fold("and", tests);
}

std::string any_of(const std::vector<std::string>& tests) {
  return tests.empty() ? "false" : fold("or", tests);
}

std::string todo_expression(std::string_view what) { return "[TODO('" + arm_string_text(what) + "')]"; }

bool is_todo_expression(std::string_view text) {
  constexpr std::string_view kOpen = "[TODO('";
  constexpr std::string_view kClose = "')]";
  if (text.size() < kOpen.size() + kClose.size() || !text.starts_with(kOpen) || !text.ends_with(kClose))
    return false;
  const std::string_view inner = text.substr(kOpen.size(), text.size() - kOpen.size() - kClose.size());
  // Inside one template string every quote is doubled.
  for (std::size_t i = 0; i < inner.size(); ++i)
    if (inner[i] == '\'' && (++i >= inner.size() || inner[i] != '\'')) return false;
  return true;
}

}  // namespace vz::adf
