// The Target rule: the rows of a target's data upstream, each target port selected from the column
// that its connector names.
#pragma once

#include "core/rules/translation_rule.hpp"

namespace vz::dbt::rules {

class TargetRule final : public core::TranslationRule {
 public:
  TargetRule() : TranslationRule({"TargetRule", {}, 140, core::RuleTakes::kTargets}) {}
  core::NodeOutputP translate(const inf::reader::GraphNode& node,
                              core::MappingContext& context) const override;
};

}  // namespace vz::dbt::rules
