#include "dbt/rules/target_rule.hpp"

#include <string_view>
#include <unordered_set>

#include <fmt/format.h>

#include "dbt/rules/node_input.hpp"
#include "sql/builders.hpp"

namespace vz::dbt::rules {

namespace {

// The order of a sorted upstream (a Sorter that writes to the target orders its own select) over the
// frame that reads it: a select over a CTE does not keep the CTE's order, so it is stated again.
std::vector<sql::NodeP> upstream_order(const core::NodeOutput& upstream, const InputFrame& frame) {
  const auto* select = sql::main_select(upstream.sql_expr);
  if (!select || select->order_by.empty() || !upstream.sort_keys) return {};
  std::vector<sql::NodeP> items;
  items.reserve(upstream.sort_keys->size());
  for (const auto& [column, direction] : *upstream.sort_keys)
    items.push_back(sql::ordered(sql::qualified_column(frame.from_name, column),
                                 direction == "DESC" ? sql::SortDir::Desc : sql::SortDir::Asc));
  return items;
}

}  // namespace

core::NodeOutputP TargetRule::translate(const inf::reader::GraphNode& node,
                                        core::MappingContext& context) const {
  core::NodeOutput out;
  // A target whose definition is not in the export still names its columns on its connectors.
  std::vector<inf::reader::Port> ports = node.input_ports;
  if (ports.empty()) {
    std::unordered_set<std::string_view> named;
    for (const auto& edge : context.graph.edges)
      if (edge.to_instance == node.instance_name && !edge.to_field.empty() &&
          named.insert(edge.to_field).second)
        ports.push_back({.instance_name = node.instance_name, .field_name = edge.to_field});
  }
  std::vector<std::string> columns;
  columns.reserve(ports.size());
  for (const auto& port : ports) columns.emplace_back(port.field_name);
  out.columns = columns;
  if (columns.empty()) {
    context.warnings.push_back(
        fmt::format("Target '{}': no columns, neither defined nor connected — no model", node.instance_name));
    return core::make_output(std::move(out));
  }
  const auto input = resolve_ports_input(node, ports, context, "Target");
  if (!input) return core::make_output(std::move(out));
  out.source_table = input->output->source_table;
  if (!input->output->sql_expr) return core::make_output(std::move(out));
  // A target whose ports are exactly its upstream's columns takes the upstream's query as it is.
  if (input->output->columns == columns && reads_own_names(*input, columns)) {
    out.sql_expr = input->output->sql_expr;
    return core::make_output(std::move(out));
  }
  const InputFrame frame = input_frame(*input);
  std::vector<sql::NodeP> items;
  for (const auto& [port, value] : fed_ports(frame, columns)) items.push_back(named_item(value, port));
  sql::NodeP select = sql::select(std::move(items), frame.from);
  if (auto order = upstream_order(*input->output, frame); !order.empty())
    select = sql::order_by_append(select, std::move(order));
  out.sql_expr = with_frame(frame, std::move(select));
  return core::make_output(std::move(out));
}

}  // namespace vz::dbt::rules
