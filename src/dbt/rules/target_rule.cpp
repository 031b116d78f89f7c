#include "dbt/rules/target_rule.hpp"

#include "dbt/rules/node_input.hpp"

namespace vz::dbt::rules {

core::NodeOutputP TargetRule::translate(const inf::reader::GraphNode& node,
                                        core::MappingContext& context) const {
  core::NodeOutput out;
  for (const auto& port : node.input_ports) out.columns.push_back(port.field_name);
  const auto input = resolve_node_input(node, context, "Target");
  if (!input) return core::make_output(std::move(out));
  out.source_table = input->output->source_table;
  if (!input->output->sql_expr) return core::make_output(std::move(out));
  // A target whose ports are exactly its upstream's columns takes the upstream's query as it is.
  if (input->output->columns == out.columns && reads_own_names(*input, out.columns)) {
    out.sql_expr = input->output->sql_expr;
    return core::make_output(std::move(out));
  }
  const InputFrame frame = input_frame(*input);
  std::vector<sql::NodeP> items;
  for (const auto& [port, value] : fed_ports(frame, out.columns)) items.push_back(named_item(value, port));
  out.sql_expr = with_frame(frame, sql::select(std::move(items), frame.from));
  return core::make_output(std::move(out));
}

}  // namespace vz::dbt::rules
