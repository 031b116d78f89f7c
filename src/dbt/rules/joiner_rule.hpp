// The Joiner rule: the detail pipeline joined with the master pipeline on the join condition.
#pragma once

#include <string_view>

#include "core/rules/translation_rule.hpp"
#include "sql/builders.hpp"

namespace vz::dbt::rules {

class JoinerRule final : public core::TranslationRule {
 public:
  JoinerRule() : TranslationRule({"JoinerRule", {inf::model::TransformationType::JOINER}, 70}) {}
  core::NodeOutputP translate(const inf::reader::GraphNode& node,
                              core::MappingContext& context) const override;
};

/// The join for a "Join Type" text, with the detail side on the left: a master outer join keeps every
/// detail row (LEFT OUTER), a detail outer join every master row (RIGHT OUTER); a normal join and any
/// text it does not know (compared exactly) are an inner join.
sql::JoinType map_join_type(std::string_view informatica_type);

}  // namespace vz::dbt::rules
