// The Union rule: the rows of every input group (or upstream), each renamed to the union's output
// ports and chained with UNION ALL.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/rules/translation_rule.hpp"
#include "dbt/rules/upstream_outputs.hpp"

namespace vz::dbt::rules {

class UnionRule final : public core::TranslationRule {
 public:
  UnionRule() : TranslationRule({"UnionRule", {"Union"}, 100}) {}
  /// Type "Union", or a Custom Transformation made from the union template.
  bool applies_to(const inf::reader::GraphNode& node) const override;
  core::NodeOutputP translate(const inf::reader::GraphNode& node,
                              core::MappingContext& context) const override;
};

/// One input group of a union: its ports in port order.
struct UnionInputGroup {
  std::string name;
  std::vector<const inf::model::TransformField*> ports;
};

/// The union's output ports and input groups (those with ports) as its definition declares them; no input
/// group when the definition has none (then branches are matched by column name).
std::pair<std::vector<std::string>, std::vector<UnionInputGroup>> union_declared_groups(
    const inf::reader::GraphNode& node);

/// The union of `upstreams`, each branch selecting `output_columns` by name from the upstream's CTE (or
/// from a table of its lower-cased name when it has no SQL); `upstreams` is not empty.
sql::NodeP build_union_all(const std::vector<NamedOutput>& upstreams,
                           const std::vector<std::string>& output_columns);

}  // namespace vz::dbt::rules
