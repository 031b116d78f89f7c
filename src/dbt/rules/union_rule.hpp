// The Union rule: the rows of every input group (or upstream), each renamed to the union's output
// ports and chained with UNION ALL.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/rules/translation_rule.hpp"
#include "dbt/rules/upstream_outputs.hpp"
#include "inf/reader/flow_facts.hpp"

namespace vz::dbt::rules {

class UnionRule final : public core::TranslationRule {
 public:
  UnionRule() : TranslationRule({"UnionRule", {inf::model::TransformationType::UNION}, 100}) {}
  core::NodeOutputP translate(const inf::reader::GraphNode& node,
                              core::MappingContext& context) const override;
};

using inf::reader::UnionInputGroup;

/// The union of `upstreams`, each branch selecting `output_columns` by name from the upstream's CTE (or
/// from a table of its lower-cased name when it has no SQL); `upstreams` is not empty.
sql::NodeP build_union_all(const std::vector<NamedOutput>& upstreams,
                           const std::vector<std::string>& output_columns);

}  // namespace vz::dbt::rules
