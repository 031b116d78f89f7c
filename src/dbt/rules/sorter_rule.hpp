// The Sorter rule: the upstream's rows under the sorter's ports (distinct when it says so), with its
// sort keys handed downstream, and an ORDER BY when it feeds targets only.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "core/rules/translation_rule.hpp"

namespace vz::dbt::rules {

class SorterRule final : public core::TranslationRule {
 public:
  SorterRule() : TranslationRule({"SorterRule", {"Sorter"}, 100}) {}
  core::NodeOutputP translate(const inf::reader::GraphNode& node,
                              core::MappingContext& context) const override;
};

/// The sort keys of the node's definition in field order: each field marked ISSORTKEY "YES" (any case),
/// "DESC" when its SORTDIRECTION is "DESCENDING" (any case), else "ASC".
std::vector<core::SortKey> extract_sort_keys(const inf::reader::GraphNode& node);

/// The transformation types of the node's direct successors that are in the graph.
std::set<std::string> downstream_types(const inf::reader::GraphNode& node,
                                       const core::MappingContext& context);

}  // namespace vz::dbt::rules
