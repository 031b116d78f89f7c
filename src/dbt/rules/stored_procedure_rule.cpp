#include "dbt/rules/stored_procedure_rule.hpp"

#include <optional>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "dbt/rules/node_input.hpp"
#include "dbt/rules/upstream_outputs.hpp"
#include "dbt/target_records.hpp"
#include "inf/reader/port_facts.hpp"
#include "inf/reader/transformation_facts.hpp"
#include "support/text.hpp"

namespace vz::dbt::rules {

namespace {

// One map per port ("name", "datatype", and `end_key`): the far end of the port's connector (the last one
// when several leave or enter it), or "unknown".
std::vector<nlohmann::ordered_json> port_info(const std::vector<inf::reader::Port>& ports,
                                              const std::unordered_map<std::string, std::string>& ends,
                                              const char* end_key) {
  std::vector<nlohmann::ordered_json> out;
  out.reserve(ports.size());
  for (const auto& port : ports) {
    const auto it = ends.find(std::string(port.field_name));
    out.push_back({{"name", std::string(port.field_name)},
                   {"datatype", std::string(port.datatype)},
                   {end_key, it == ends.end() ? std::string("unknown") : it->second}});
  }
  return out;
}

StoredProcStub build_stub(const inf::reader::GraphNode& node, const core::MappingContext& context,
                          const std::string& procedure) {
  const auto& settings = *context.facts().transformations().stored_procedure(node.instance_name);
  std::unordered_map<std::string, std::string> sources;
  std::unordered_map<std::string, std::string> targets;
  for (const auto& edge : context.graph.edges) {
    if (edge.to_instance == node.instance_name)
      sources[std::string(edge.to_field)] = fmt::format("{}.{}", edge.from_instance, edge.from_field);
    if (edge.from_instance == node.instance_name)
      targets[std::string(edge.from_field)] = fmt::format("{}.{}", edge.to_instance, edge.to_field);
  }
  return StoredProcStub{.procedure_name = procedure,
                        .transformation_name = node.transformation_name,
                        .called_from_mappings = {context.mapping.name},
                        .input_ports = port_info(node.input_ports, sources, "source"),
                        .output_ports = port_info(node.output_ports, targets, "target"),
                        .database_type = settings.database_type,
                        .connection_name = settings.connection,
                        .procedure_type = settings.procedure_type,
                        .call_text = settings.call_text};
}

// A comment text that cannot end the comment it stands in.
}  // namespace

core::NodeOutputP StoredProcedureRule::translate(const inf::reader::GraphNode& node,
                                                 core::MappingContext& context) const {
  const std::string procedure = context.facts()
                                    .transformations()
                                    .stored_procedure(node.instance_name)
                                    ->procedure_name.value_or(node.transformation_name);
  if (context.facts().upstreams(node.instance_name).empty()) {
    // An unconnected procedure runs outside the row flow (before or after the load, or called from an
    // expression): it is recorded for implementing by hand and adds no rows.
    StoredProcStub stub = build_stub(node, context, procedure);
    context.warnings.push_back(fmt::format(
        "Stored Procedure '{}': unconnected {} call of {}{} — not part of the row flow; stub generated in "
        "stubs/ directory",
        node.instance_name, stub.procedure_type.value_or("Normal"), procedure,
        stub.call_text ? fmt::format(" ({})", *stub.call_text) : std::string()));
    dbt_records(context).sp_stubs.push_back(std::move(stub));
    return core::make_output({});
  }
  const auto input = resolve_node_input(node, context, "Stored Procedure");
  if (!input) {
    context.warnings.push_back(fmt::format("Stored Procedure '{}': no upstream found", node.instance_name));
    return core::make_output({});
  }
  dbt_records(context).sp_stubs.push_back(build_stub(node, context, procedure));
  context.warnings.push_back(fmt::format(
      "Stored Procedure '{}': calls {}. Stub generated in stubs/ directory.", node.instance_name, procedure));

  // The procedure's output ports (the first of names equal apart from case) shadow the upstream columns
  // of their name in any case; each is a NULL placeholder until the procedure is implemented.
  std::vector<std::string> ports;
  std::unordered_set<std::string> port_keys;
  for (const auto& port : node.output_ports)
    if (port_keys.insert(support::py::lower(port.field_name)).second) ports.emplace_back(port.field_name);
  if (ports.empty())
    return core::make_output({.columns = input->output->columns, .sql_expr = input->output->sql_expr});

  const InputFrame frame = input_frame(*input);
  core::NodeOutput out;
  std::vector<sql::NodeP> items;
  std::unordered_set<std::string> seen;
  for (const auto& column : frame.columns) {
    if (port_keys.contains(support::py::lower(column)) || !seen.insert(column).second) continue;
    out.columns.push_back(column);
    items.push_back(sql::column(column));
  }
  for (const auto& port : ports) {
    out.columns.push_back(port);
    items.push_back(sql::alias(placeholder_null(fmt::format("TODO: {}.{}", procedure, port)), port));
  }
  out.sql_expr = with_frame(frame, sql::select(std::move(items), frame.from));
  return core::make_output(std::move(out));
}

}  // namespace vz::dbt::rules
