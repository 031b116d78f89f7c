// The Rank rule: the top or bottom rows of each group, numbered by RANK() and filtered on that number.
#pragma once

#include "core/rules/translation_rule.hpp"

namespace vz::dbt::rules {

class RankRule final : public core::TranslationRule {
 public:
  RankRule() : TranslationRule({"RankRule", {"Rank"}, 95}) {}
  core::NodeOutputP translate(const inf::reader::GraphNode& node,
                              core::MappingContext& context) const override;
};

}  // namespace vz::dbt::rules
