// Workflow conditions over variables as Data Factory expressions, and the placeholder that stands for a
// condition without a Data Factory form.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orchestration/condition_syntax.hpp"

namespace vz::adf {

/// Turns a variable name ("RUN_MODE", read from "$$RUN_MODE") into the pipeline parameter that holds
/// it, declaring the parameter when needed; returns the parameter's name.
using ParameterFn = std::function<std::string(std::string_view variable)>;

/// The Data Factory form (without the leading "@") of `condition`, or of its negation when `negate`,
/// when it tests workflow variables only: each variable is read through pipeline().parameters, numbers
/// compare as numbers, TRUE/FALSE as the tool reads a truth value (anything but "", 0, F, FALSE, N and
/// NO, in any case, counts as true). None when a part tests a task or a decision.
std::optional<std::string> variable_expression(const orchestration::Condition& condition, bool negate,
                                               const ParameterFn& parameter);

/// True when `condition` holds no task test (only variables, AND, OR and NOT).
bool tests_variables_only(const orchestration::Condition& condition);

/// The expressions `tests` joined with and(...), two by two; "true" when there is none.
std::string all_of(const std::vector<std::string>& tests);
/// The expressions `tests` joined with or(...), two by two; "false" when there is none.
std::string any_of(const std::vector<std::string>& tests);

/// The placeholder for a condition that must be translated by hand: the template expression
/// "[TODO('<what>')]", which names no template function, so validating or deploying the template fails
/// at it and nothing runs on an untranslated condition.
std::string todo_expression(std::string_view what);

/// True for a text todo_expression made: "[TODO('...')]" around one template string.
bool is_todo_expression(std::string_view text);

}  // namespace vz::adf
