// The Rank rule: at most the number of ranks of the top or bottom rows of each group, with the rank index
// the tool gives them.
#pragma once

#include <utility>
#include <vector>

#include "core/rules/translation_rule.hpp"
#include "sql/ast.hpp"

namespace vz::dbt::rules {

class RankRule final : public core::TranslationRule {
 public:
  RankRule() : TranslationRule({"RankRule", {inf::model::TransformationType::RANK}, 95}) {}
  core::NodeOutputP translate(const inf::reader::GraphNode& node,
                              core::MappingContext& context) const override;
};

/// The two windows that keep a group's top rows as the tool does, each partitioned by `partition` and
/// ordered by `rank_value` in `direction`: the rank index (RANK(): equal values share a number and the
/// next is skipped) and the row number to cut at the number of ranks (ROW_NUMBER(), equal values in the
/// order of `arrival`), so that at most that many rows of a group are kept.
std::pair<sql::NodeP, sql::NodeP> rank_windows(const std::vector<sql::NodeP>& partition,
                                               const sql::NodeP& rank_value, sql::SortDir direction,
                                               std::vector<sql::NodeP> arrival);

}  // namespace vz::dbt::rules
