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

/// True when the translated lookup hands on exactly one row per input row: a multiple-match policy
/// other than "Use All Values" and lookup columns to choose the match by.
bool returns_one_row_per_input_row(const inf::reader::GraphNode& node);

}  // namespace vz::dbt::rules
