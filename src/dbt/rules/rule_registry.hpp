// The built-in list of dbt translation rules, in the order the dispatcher tries them.
#pragma once

#include "core/rules/translation_rule.hpp"

namespace vz::dbt::rules {

/// One object of every built-in rule, in dispatch order (not priority order): the Source rule first so
/// that every "SOURCE" instance reaches it, the Target rule last so that a "TARGET" instance of another
/// transformation type reaches its own rule first. Built once; the rules are stateless.
const core::RuleList& default_dbt_rules();

}  // namespace vz::dbt::rules
