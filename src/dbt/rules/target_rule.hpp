// The Target rule: the rows of a target's data upstream, each target port selected from the column
// that its connector names.
#pragma once

#include "core/rules/translation_rule.hpp"

namespace vz::dbt::rules {

class TargetRule final : public core::TranslationRule {
 public:
  TargetRule() : TranslationRule({"TargetRule", {"Target Definition"}, 140, "TARGET"}) {}
  core::NodeOutputP translate(const inf::reader::GraphNode& node,
                              core::MappingContext& context) const override;
};

}  // namespace vz::dbt::rules
