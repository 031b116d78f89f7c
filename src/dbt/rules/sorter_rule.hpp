// The Sorter rule: the upstream's rows under the sorter's ports (distinct when it says so), with its
// sort keys handed downstream, and an ORDER BY when it feeds targets only.
#pragma once

#include "core/rules/translation_rule.hpp"

namespace vz::dbt::rules {

class SorterRule final : public core::TranslationRule {
 public:
  SorterRule() : TranslationRule({"SorterRule", {inf::model::TransformationType::SORTER}, 100}) {}
  core::NodeOutputP translate(const inf::reader::GraphNode& node,
                              core::MappingContext& context) const override;
};

}  // namespace vz::dbt::rules
