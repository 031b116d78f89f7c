/*
 * Copies the non-null rules in their given order, sharing ownership of each.
 */
#include "core/rules/rule_loader.hpp"

namespace vz::core {

RuleList build_rule_registry(const RuleList& rules) {
  RuleList out;
  out.reserve(rules.size());
  for (const auto& rule : rules)
    if (rule) out.push_back(rule);
  return out;
}

}  // namespace vz::core
