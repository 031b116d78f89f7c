// The Lookup rule: every input row with the lookup row its condition finds (NULLs when it finds none).
#pragma once

#include "core/rules/translation_rule.hpp"

namespace vz::dbt::rules {

class LookupRule final : public core::TranslationRule {
 public:
  LookupRule() : TranslationRule({"LookupRule", {"Lookup Procedure", "Lookup"}, 50}) {}
  core::NodeOutputP translate(const inf::reader::GraphNode& node,
                              core::MappingContext& context) const override;
};

}  // namespace vz::dbt::rules
