#include "dbt/rules/source_rule.hpp"

namespace vz::dbt::rules {

core::NodeOutputP SourceRule::translate(const inf::reader::GraphNode& node,
                                        core::MappingContext& /*context*/) const {
  core::NodeOutput out;
  out.columns.reserve(node.output_ports.size());
  for (const auto& port : node.output_ports) out.columns.push_back(port.field_name);
  out.source_table = node.transformation_name;
  return core::make_output(std::move(out));
}

}  // namespace vz::dbt::rules
