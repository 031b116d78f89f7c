// The Router rule: the rows of the groups whose ports lead to the target being translated, with every
// group's output ports named after the input ports they copy.
#pragma once

#include <string>
#include <vector>

#include "core/rules/translation_rule.hpp"
#include "inf/model/parse_tree.hpp"

namespace vz::dbt::rules {

class RouterRule final : public core::TranslationRule {
 public:
  RouterRule() : TranslationRule({"RouterRule", {"Router"}, 90}) {}
  /// A router's rows are those of the groups that lead to the target.
  bool reads_target() const override { return true; }
  /// The groups that lead to the target.
  std::string target_reading(const inf::reader::GraphNode& node, const std::string& target,
                             const core::MappingContext& context) const override;
  core::NodeOutputP translate(const inf::reader::GraphNode& node,
                              core::MappingContext& context) const override;
};

/// One output group of a router: name, condition (absent for the default group) and order.
struct RouterGroup {
  std::string name;
  std::string condition;
  inf::parser::ExprTree condition_tree;
  std::int64_t order = 0;
  bool is_default = false;
};

/// The router's output groups sorted by order (stable); a group without a condition, with the condition
/// TRUE or of type "OUTPUT/DEFAULT" is the default group.
std::vector<RouterGroup> get_router_groups(const inf::model::Transformation* transformation);

/// The input port an output port of a Router copies: its REF_FIELD, else the input port at its place in
/// its group.
std::string router_copied_port(const inf::model::TransformField& output,
                               const std::vector<inf::model::TransformField>& fields);

}  // namespace vz::dbt::rules
