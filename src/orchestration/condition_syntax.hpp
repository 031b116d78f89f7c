// The condition language of workflow links and decisions, read into a tree: task outcome tests
// ($s_load.Status = SUCCEEDED, $dec.Condition = TRUE), workflow variable tests ($$RUN_MODE = 'FULL'),
// combined with AND, OR, NOT and parentheses. Each target renders the tree in its own language.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vz::orchestration {

/// The value a test compares with, or a lone value (parse_condition_value).
struct ConditionValue {
  /// Variable: a "$$" variable, only as a lone value.
  enum class Kind { Word, Number, Text, Variable };
  Kind kind = Kind::Word;
  /// A word upper-cased (SUCCEEDED, TRUE), a number as written, the text between the quotes, or the
  /// variable's name without "$$".
  std::string text{};
};

/// One node of a condition.
struct Condition {
  enum class Kind { Or, And, Not, TaskTest, VariableTest };
  Kind kind = Kind::TaskTest;
  /// Written inside parentheses in the export.
  bool grouped = false;
  /// Or and And: two or more operands, in written order; Not: one.
  std::vector<Condition> operands{};
  /// TaskTest: the task as written (after "$"); VariableTest: the variable without its "$$".
  std::string name{};
  /// TaskTest: the attribute after the point, as written ("Status", "Condition").
  std::string attribute{};
  /// The comparison as written: "=", "==", "<>", "!=", "<", "<=", ">" or ">=". A bare "$d.Condition"
  /// reads as "= TRUE".
  std::string op{};
  ConditionValue value{};
};

/// The tree of `text`, or none when it is not a condition of this language: a task test compares
/// with a word through "=", "<>" or "!=" (or is a bare "$d.Condition"); a variable test compares with
/// a number, a quoted text, or TRUE/FALSE through "=", "<>" or "!=". A blank text is no condition.
std::optional<Condition> parse_condition(std::string_view text);

/// `text` as one value (a number, a quoted text, a word or a "$$" variable), or none.
std::optional<ConditionValue> parse_condition_value(std::string_view text);

/// True when `attribute` names a task's run status (Status, PrevTaskStatus, TaskStatus, PrevStatus;
/// any case).
bool is_status_attribute(std::string_view attribute);

}  // namespace vz::orchestration
