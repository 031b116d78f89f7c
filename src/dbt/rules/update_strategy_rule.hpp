// The Update Strategy rule: analyses the strategy expression for the mapping translator and hands the
// data upstream's rows on under the node's own port names.
#pragma once

#include "core/rules/translation_rule.hpp"

namespace vz::dbt::rules {

class UpdateStrategyRule final : public core::TranslationRule {
 public:
  UpdateStrategyRule()
      : TranslationRule({"UpdateStrategyRule", {inf::model::TransformationType::UPDATE_STRATEGY}, 80}) {}
  core::NodeOutputP translate(const inf::reader::GraphNode& node,
                              core::MappingContext& context) const override;
};

}  // namespace vz::dbt::rules
