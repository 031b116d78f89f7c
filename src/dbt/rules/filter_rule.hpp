// The Filter rule: the rows of the data upstream for which the filter condition holds.
#pragma once

#include "core/rules/translation_rule.hpp"
#include "inf/model/parse_tree.hpp"
#include "inf/reader/flow_facts.hpp"

namespace vz::dbt::rules {

class FilterRule final : public core::TranslationRule {
 public:
  FilterRule() : TranslationRule({"FilterRule", {inf::model::TransformationType::FILTER}, 40}) {}
  core::NodeOutputP translate(const inf::reader::GraphNode& node,
                              core::MappingContext& context) const override;
};

/// The filter condition of an instance: its "Filter Condition" setting (also spelt "FilterCondition"),
/// else the first output port's expression; null when there is none or the setting does not parse.
inf::parser::ExprTree find_filter_condition(const inf::reader::FilterFacts& facts);

}  // namespace vz::dbt::rules
