#include "dbt/rules/mapplet_rule.hpp"

#include <algorithm>
#include <exception>
#include <unordered_set>

#include <fmt/format.h>

#include "dbt/mapping_translator.hpp"
#include "dbt/mapplet_macro.hpp"
#include "dbt/rules/upstream_outputs.hpp"
#include "dbt/target_records.hpp"
#include "dbt/template_text.hpp"
#include "sql/api.hpp"
#include "sql/builders.hpp"
#include "sql/cte_hoisting.hpp"
#include "support/text.hpp"

namespace vz::dbt::rules {

namespace {

const inf::model::Mapplet* resolve_mapplet(const inf::reader::GraphNode& node,
                                           const core::MappingContext& context) {
  if (!context.folder) return nullptr;
  for (const auto& mapplet : context.folder->mapplets)
    if (mapplet.name == node.transformation_name) return &mapplet;
  return nullptr;
}

void record_macro(core::MappingContext& context, const std::string& instance, MacroOutput macro) {
  context.warnings.insert(context.warnings.end(), macro.warnings.begin(), macro.warnings.end());
  // The parameters the macro reads are the model's: the project declares them.
  for (auto& name : dbt::detail::variables_in_sql(macro.sql_body))
    context.variables_used.insert(std::move(name));
  dbt_records(context).macro_calls[macro.macro_name] =
      generate_macro_file(macro.macro_name, macro.input_ports, macro.sql_body);
  for (auto& [name, stored] : dbt_records(context).macro_outputs) {
    if (name == instance) {
      stored = std::move(macro);
      return;
    }
  }
  dbt_records(context).macro_outputs.emplace_back(instance, std::move(macro));
}

// An upstream column as the macro writes it in its SQL: quoted where DuckDB needs it.
std::string column_text(const std::string& column) { return sql::render(sql::column(column), "duckdb"); }

// The columns a call passes. A pass-through macro's parameters are the wired ports themselves: every
// column, in order. A translated macro's parameters are the mapplet's own input ports: each takes the
// column wired to the instance port of its name (any letter case), NULL when none is; when no name is
// shared the columns go by position, as many as there are parameters.
std::vector<std::string> call_arguments(const MacroOutput& macro,
                                        const std::vector<InstancePortMapping>& mappings) {
  std::vector<std::string> arguments;
  if (macro.is_passthrough) {
    for (const auto& mapping : mappings) arguments.push_back(column_text(mapping.upstream_column));
    return arguments;
  }
  bool shared = false;
  for (const auto& param : macro.input_ports) {
    const auto it = std::find_if(mappings.begin(), mappings.end(), [&](const InstancePortMapping& mapping) {
      return support::py::lower(mapping.input_port) == support::py::lower(param.name);
    });
    shared = shared || it != mappings.end();
    arguments.push_back(it == mappings.end() ? "NULL" : column_text(it->upstream_column));
  }
  if (shared) return arguments;
  arguments.clear();
  for (std::size_t i = 0; i < mappings.size() && i < macro.input_ports.size(); ++i)
    arguments.push_back(column_text(mappings[i].upstream_column));
  return arguments;
}

}  // namespace

std::vector<InstancePortMapping> get_port_mappings(const inf::reader::GraphNode& node,
                                                   const core::MappingContext& context) {
  std::vector<InstancePortMapping> mappings;
  std::unordered_set<std::string> taken;
  for (const auto& edge : context.graph.edges)
    if (edge.to_instance == node.instance_name && taken.emplace(edge.to_field).second)
      mappings.push_back({std::string(edge.to_field), std::string(edge.from_field)});
  return mappings;
}

std::vector<std::string> get_output_columns(const inf::reader::GraphNode& node,
                                            const core::MappingContext& context) {
  return get_downstream_wired_columns(node, context);
}

std::string render_upstream_sql(const core::NodeOutput& upstream) {
  if (!upstream.sql_expr) return "SELECT 1";
  if (const auto* raw = upstream.sql_expr->try_as<sql::Raw>()) return raw->text;
  try {
    // Flat, as a model is written: nested, each step would be indented one level deeper than the last.
    return sql::render(sql::hoist_ctes(upstream.sql_expr), "duckdb", true);
  } catch (const std::exception&) {
    return sql::text_form(upstream.sql_expr);
  }
}

core::NodeOutputP MappletRule::translate(const inf::reader::GraphNode& node,
                                         core::MappingContext& context) const {
  const auto upstreams = get_upstream_outputs(node.instance_name, context);
  if (upstreams.empty()) {
    context.warnings.push_back(fmt::format("Mapplet '{}': no upstream found", node.instance_name));
    return core::make_output({});
  }
  const core::NodeOutput& upstream = *upstreams.front();
  const auto* mapplet = resolve_mapplet(node, context);
  if (!mapplet) {
    context.warnings.push_back(fmt::format(
        "Mapplet '{}': could not resolve mapplet reference '{}'. Passing through upstream columns.",
        node.instance_name, node.transformation_name));
    return core::make_output({.columns = upstream.columns, .sql_expr = upstream.sql_expr});
  }

  const auto port_mappings = get_port_mappings(node, context);
  std::vector<std::string> output_columns = get_output_columns(node, context);
  if (output_columns.empty()) output_columns = upstream.columns.to_vector();
  std::vector<std::string> external_inputs;
  for (const auto& mapping : port_mappings) external_inputs.push_back(mapping.input_port);

  MacroOutput macro = translate_mapplet_to_sql(*mapplet, context.folder, external_inputs, output_columns);
  std::vector<std::string> quoted;
  for (const auto& argument : call_arguments(macro, port_mappings))
    quoted.push_back(support::jinja_string_literal(argument));
  const std::string macro_call =
      template_code(fmt::format("{{{{ {}({}) }}}}", macro.macro_name, fmt::join(quoted, ", ")));
  record_macro(context, node.instance_name, std::move(macro));

  // The macro's body reads the upstream rows from _mplt_input itself.
  std::string model_sql = fmt::format("WITH {} AS (\n  {}\n)\nSELECT * FROM (\n  {}\n) AS mplt_result",
                                      kMappletInput, render_upstream_sql(upstream), macro_call);
  return core::make_output({.columns = std::move(output_columns), .sql_expr = sql::raw(model_sql)});
}

}  // namespace vz::dbt::rules
