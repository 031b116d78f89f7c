// The Source rule: a source definition's node becomes its columns and table name, without SQL.
#pragma once

#include "core/rules/translation_rule.hpp"

namespace vz::dbt::rules {

class SourceRule final : public core::TranslationRule {
 public:
  SourceRule() : TranslationRule({"SourceRule", {}, 10, core::RuleTakes::kSources}) {}
  core::NodeOutputP translate(const inf::reader::GraphNode& node,
                              core::MappingContext& context) const override;
};

}  // namespace vz::dbt::rules
