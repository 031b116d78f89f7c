/*
 * Turns a sorter node into a query over its upstream and settles where the sort keys take effect.
 * The upstream's query is passed on, selected again under the sorter's port names or made
 * distinct; the node's successors then decide whether an ORDER BY is appended. Whenever an input
 * resolves, the keys go out with the result and a warning tells how the order was treated.
 */
#include "dbt/rules/sorter_rule.hpp"

#include <algorithm>
#include <memory>

#include <fmt/format.h>

#include "dbt/rules/node_input.hpp"
#include "dbt/rules/upstream_outputs.hpp"
#include "inf/reader/port_facts.hpp"
#include "inf/reader/transformation_facts.hpp"
#include "support/text.hpp"

namespace vz::dbt::rules {

namespace {

std::string keys_text(const std::vector<core::SortKey>& keys) {
  if (keys.empty()) return "no sort keys defined";
  std::vector<std::string> parts;
  parts.reserve(keys.size());
  // Keys (ID, ASC) and (NAME, DESC) give "ID ASC, NAME DESC".
  for (const auto& [column, direction] : keys) parts.push_back(column + " " + direction);
  return fmt::format("{}", fmt::join(parts, ", "));
}

// SELECT DISTINCT over each of `ports` read from the frame.
sql::NodeP distinct_select(const InputFrame& frame, const std::vector<std::string>& ports) {
  std::vector<sql::NodeP> items;
  items.reserve(ports.size());
  for (const auto& [port, value] : fed_ports(frame, ports)) items.push_back(named_item(value, port));
  // The select is copied into a node of its own so that its distinct flag can be set before the
  // frame goes around it.
  auto select = std::make_shared<sql::Select>(*sql::as_select(sql::select(std::move(items), frame.from)));
  select->distinct = true;
  return with_frame(frame, select);
}

}  // namespace

namespace {

// The node's direct successors that are in the graph, each once.
std::vector<const inf::reader::GraphNode*> successors(const inf::reader::GraphNode& node,
                                                      const core::MappingContext& context) {
  std::vector<const inf::reader::GraphNode*> nodes;
  for (const auto& edge : context.graph.edges) {
    if (edge.from_instance != node.instance_name) continue;
    // Edges link single fields, so two instances can share several; only the first of them adds
    // the successor.
    if (const auto* successor = context.graph.nodes.find(edge.to_instance);
        successor && std::find(nodes.begin(), nodes.end(), successor) == nodes.end())
      nodes.push_back(successor);
  }
  return nodes;
}

}  // namespace

core::NodeOutputP SorterRule::translate(const inf::reader::GraphNode& node,
                                        core::MappingContext& context) const {
  const auto input = resolve_node_input(node, context, "Sorter");
  if (!input) return core::make_output({});
  const inf::reader::SorterFacts& facts = *context.facts().transformations().sorter(node.instance_name);
  std::vector<core::SortKey> keys = facts.keys;
  const bool distinct = facts.distinct;
  const std::vector<std::string> ports = output_port_names(node);

  // Starts as a passthrough, which stands when the upstream has no SQL, or when nothing is
  // distinct and the ports already read columns of their own names.
  core::NodeOutput out{.columns = input->output->columns, .sql_expr = input->output->sql_expr};
  if (!input->output->sql_expr) {
    if (distinct) {
      context.warnings.push_back(fmt::format("Sorter '{}': upstream '{}' has no SQL — distinct not applied",
                                             node.instance_name, input->upstream));
    }
  } else if (distinct) {
    // Only the sorter's ports are selected, since further upstream columns would keep rows apart:
    // (1, a) and (1, b) become one row when just the first column is a port.
    out.columns = ports;
    out.sql_expr = distinct_select(input_frame(*input), ports);
  } else if (!reads_own_names(*input, ports)) {
    // The sorter's ports read upstream columns of other names: the keys and consumers name its ports.
    const InputFrame frame = input_frame(*input);
    auto [columns, select] = passive_select(frame, ports);
    out.columns = std::move(columns);
    out.sql_expr = with_frame(frame, std::move(select));
  }

  const auto next = successors(node, context);
  const std::string keys_str = keys_text(keys);
  // One generator among the successors is enough for this branch, so a sorter feeding both a
  // generator and a target gets no ORDER BY.
  if (std::any_of(next.begin(), next.end(),
                  [](const auto* n) { return inf::reader::is_sequence(inf::reader::kind_of(*n)); })) {
    context.warnings.push_back(
        fmt::format("Sorter '{}': feeds Sequence Generator — sort keys propagated for ROW_NUMBER(): {}",
                    node.instance_name, keys_str));
  } else if (!next.empty() &&
             std::all_of(next.begin(), next.end(), [](const auto* n) { return n->is_target(); })) {
    // The target rule states the order again over its own frame only if it finds an ORDER BY on
    // the main select and sort_keys in the output.
    if (out.sql_expr && !keys.empty() && sql::main_select(out.sql_expr)) {
      std::vector<sql::NodeP> items;
      items.reserve(keys.size());
      for (const auto& [column, direction] : keys)
        items.push_back(
            sql::ordered(sql::column(column), direction == "DESC" ? sql::SortDir::Desc : sql::SortDir::Asc));
      out.sql_expr = sql::order_by_append(out.sql_expr, std::move(items));
    }
    context.warnings.push_back(
        fmt::format("Sorter '{}': feeds target write directly — ORDER BY added to final SELECT: {}",
                    node.instance_name, keys_str));
  } else {
    context.warnings.push_back(fmt::format(
        "Sorter '{}': ORDER BY not guaranteed in dbt CTEs — translated as passthrough. Sort keys: {}. Verify "
        "whether downstream logic depends on sorted input (e.g. ranking, deduplication, sequence "
        "generation).",
        node.instance_name, keys_str));
  }
  // Moved out last, because the ORDER BY branch still reads the keys.
  out.sort_keys = std::move(keys);
  return core::make_output(std::move(out));
}

}  // namespace vz::dbt::rules
