// The Normalizer rule: one output row per occurrence of the multiple-occurring ports of each input row,
// with the generated key and column-ID ports.
#pragma once

#include "core/rules/translation_rule.hpp"

namespace vz::dbt::rules {

class NormalizerRule final : public core::TranslationRule {
 public:
  NormalizerRule() : TranslationRule({"NormalizerRule", {inf::model::TransformationType::NORMALIZER}, 100}) {}
  core::NodeOutputP translate(const inf::reader::GraphNode& node,
                              core::MappingContext& context) const override;
};

}  // namespace vz::dbt::rules
