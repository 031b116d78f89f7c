// The Router rule: the rows of the groups whose ports lead to the target being translated, with every
// group's output ports named after the input ports they copy.
#pragma once

#include <string>
#include <vector>

#include "core/rules/translation_rule.hpp"
#include "inf/model/parse_tree.hpp"
#include "inf/reader/flow_facts.hpp"

namespace vz::dbt::rules {

class RouterRule final : public core::TranslationRule {
 public:
  RouterRule() : TranslationRule({"RouterRule", {inf::model::TransformationType::ROUTER}, 90}) {}
  /// A router's rows are those of the groups that lead to the target.
  bool reads_target() const override { return true; }
  /// The groups that lead to the target.
  std::string target_reading(const inf::reader::GraphNode& node, const std::string& target,
                             const core::MappingContext& context) const override;
  core::NodeOutputP translate(const inf::reader::GraphNode& node,
                              core::MappingContext& context) const override;
};

/// A router's output groups and the ports its output ports copy, as the facts read them.
using inf::reader::router_copied_port;
using inf::reader::RouterGroup;

/// The router's output groups sorted by order (see inf::reader::router_groups).
inline std::vector<RouterGroup> get_router_groups(const inf::model::Transformation* transformation) {
  return inf::reader::router_groups(transformation);
}

}  // namespace vz::dbt::rules
