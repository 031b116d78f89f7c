// Turns a rule list into the list the dispatcher searches.
#pragma once

#include "core/rules/translation_rule.hpp"

namespace vz::core {

/// The rules in the order given (the dispatcher takes the first that matches; priorities are not read).
/// Missing entries are dropped.
RuleList build_rule_registry(const RuleList& rules);

}  // namespace vz::core
