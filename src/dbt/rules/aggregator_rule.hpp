// The Aggregator rule: one row per group of the upstream's rows, and the test for aggregate calls that
// other translators share.
#pragma once

#include <array>
#include <string_view>

#include "core/rules/translation_rule.hpp"
#include "inf/model/parse_tree.hpp"
#include "inf/reader/group_facts.hpp"

namespace vz::dbt::rules {

/// The Informatica functions that aggregate over a group, and the test for calls of them, as the facts
/// read them.
using inf::reader::AGGREGATE_FUNCS;
using inf::reader::uses_aggregate_function;

class AggregatorRule final : public core::TranslationRule {
 public:
  AggregatorRule() : TranslationRule({"AggregatorRule", {inf::model::TransformationType::AGGREGATOR}, 60}) {}
  core::NodeOutputP translate(const inf::reader::GraphNode& node,
                              core::MappingContext& context) const override;
};

}  // namespace vz::dbt::rules
