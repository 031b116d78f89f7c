#include "dbt/rules/source_rule.hpp"

namespace vz::dbt::rules {

core::NodeOutputP SourceRule::translate(const inf::reader::GraphNode& node,
                                        core::MappingContext& /*context*/) const {
  core::NodeOutput out;
  std::vector<std::string> columns;
  columns.reserve(node.output_ports.size());
  for (const auto& port : node.output_ports) columns.emplace_back(port.field_name);
  out.columns = std::move(columns);
  // The table is the definition's (an instance of a shortcut bears the shortcut's name).
  const auto* source = std::get_if<const inf::model::Source*>(&node.transformation_ref);
  out.source_table = source && *source ? (*source)->name : node.transformation_name;
  return core::make_output(std::move(out));
}

}  // namespace vz::dbt::rules
