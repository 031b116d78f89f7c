// The Filter rule: the rows of the data upstream for which the filter condition holds.
#pragma once

#include "core/rules/translation_rule.hpp"
#include "inf/model/parse_tree.hpp"

namespace vz::dbt::rules {

class FilterRule final : public core::TranslationRule {
 public:
  FilterRule() : TranslationRule({"FilterRule", {"Filter"}, 40}) {}
  core::NodeOutputP translate(const inf::reader::GraphNode& node,
                              core::MappingContext& context) const override;
};

/// The filter condition of a definition: the first non-blank "Filter Condition" attribute (name compared
/// ignoring case, also "filtercondition"), else the first output port's expression; null when there is
/// none or the attribute does not parse.
inf::parser::ExprTree find_filter_condition(const inf::model::Transformation& transformation);

}  // namespace vz::dbt::rules
