// The Mapplet: its inside written inline in the mapping's notebook, its Input transformation reading the
// instance's input ports and the ports of its Output transformations read by the instance's consumers.
// The mapplet's own notebook, beside the mapping's, holds the same lines as one function of the tables of
// its Input transformations.
#include <map>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "core/audit_grading.hpp"

#include "inf/reader/dataflow_graph_builder.hpp"
#include "inf/reader/transformation_kind.hpp"
#include "pyspark/pyspark_generator.hpp"
#include "pyspark/python_forms.hpp"
#include "support/file_names.hpp"
#include "support/text.hpp"

namespace vz::pyspark {

using inf::reader::GraphNode;

void PySparkGenerator::write_mapplet_notebook(
    const inf::model::Mapplet& mapplet, std::vector<std::string> body,
    const std::map<std::size_t, std::pair<std::string, std::string>>& inputs,
    const std::vector<std::pair<std::string, std::string>>& outputs,
    const std::set<std::string>& parameters) {
  const std::string function = "mplt_" + support::identifier_form(support::py::lower(mapplet.name));
  // The lines as they stand inside the function: one level in, each Input transformation reading its
  // parameter.
  const std::size_t indent = static_cast<std::size_t>(writer_.indent_level()) * 4;
  std::string code;
  for (std::size_t i = 0; i < body.size(); ++i) {
    std::string& line = body[i];
    if (const auto input = inputs.find(i); input != inputs.end())
      line = std::string(indent, ' ') + input->second.first + " = " + input->second.second;
    if (line.empty()) {
      code += "\n";
      continue;
    }
    code += "    " + line.substr(std::min(indent, line.find_first_not_of(' '))) + "\n";
  }
  std::vector<std::string> returned;
  for (const auto& [name, var] : outputs) returned.push_back(support::py::repr(name) + ": " + var);
  code += "    return {" + join(returned, ", ") + "}\n";

  std::vector<std::string> arguments{"frame"};
  for (const auto& [line, input] : inputs) arguments.push_back(input.second);
  if (!parameters.empty()) {
    arguments.emplace_back("*");
    arguments.insert(arguments.end(), parameters.begin(), parameters.end());
  }
  std::vector<std::string> imports;
  if (code.find("ZtHash(") != std::string::npos) imports.emplace_back("ZtHash");
  if (code.find("zt.") != std::string::npos) imports.emplace_back("ZtFunctions as zt");
  std::string content = "\"\"\"Mapplet function: " + support::escaped_form(mapplet.name) + "\"\"\"\n";
  if (!imports.empty()) content += "from zelto_lib_pyspark import " + join(imports, ", ") + "\n";
  content += "\n\ndef " + function + "(" + join(arguments, ", ") + "):\n";
  content +=
      "    \"\"\"The tables of the mapplet's Output transformations, by name, from the tables of its Input "
      "transformations.\"\"\"\n";
  extra_files_.push_back(
      {"notebooks/" + support::portable_file_name(function) + ".py", content + code, mapping_.name});
}

void PySparkGenerator::handle_mapplet(const GraphNode& node) {
  const std::size_t first = warnings_.size();
  node_comment(node, "Mapplet " + node.transformation_name);
  const inf::model::Mapplet* mapplet = nullptr;
  for (const auto& candidate : folder_.mapplets)
    if (candidate.name == node.transformation_name) {
      mapplet = &candidate;
      break;
    }
  if (!mapplet) {
    warnings_.push_back(
        fmt::format("Mapplet '{}': definition '{}' not found — rows passing through, implement "
                    "manually",
                    node.instance_name, node.transformation_name));
    handle_unsupported(node);
    return;
  }

  // The inside as a graph of its own, written in a scope of its own; each Input transformation reads the
  // instance's input ports of its ports' names.
  const inf::model::Mapping inside{.name = mapplet->name,
                                   .transformations = mapplet->transformations,
                                   .instances = mapplet->instances,
                                   .connectors = mapplet->connectors};
  const inf::reader::DataflowGraph graph = inf::reader::build_dataflow_graph(inside, folder_);
  std::map<std::string, std::string> inputs;            // Input transformation to the table it reads
  std::map<std::string, std::string> input_parameters;  // and to the parameter of the mapplet's function
  std::set<std::string> taken{"frame"};
  for (const auto& inner : graph.nodes) {
    if (inf::reader::kind_of(inner) != inf::model::TransformationType::INPUT_TRANSFORMATION) continue;
    std::vector<std::pair<std::string, std::string>> columns;
    for (const auto& port : inner.output_ports)
      columns.emplace_back(support::py::lower(port.field_name), port.field_name);
    inputs[inner.instance_name] = input_table(node, columns);
    const std::string base = "in_" + support::identifier_form(support::py::lower(inner.instance_name));
    std::string parameter = base;
    for (int n = 2; taken.contains(parameter); ++n) parameter = fmt::format("{}_{}", base, n);
    taken.insert(parameter);
    input_parameters[inner.instance_name] = std::move(parameter);
  }
  const auto* outer_graph = graph_;
  auto outer_facts = facts_;
  auto outer_vars = std::move(frame_vars_);
  auto outer_bound = std::move(bound_);
  auto outer_sources = std::move(port_sources_);
  auto outer_generators = std::move(generators_);
  frame_vars_.clear();
  bound_.clear();
  port_sources_.clear();
  generators_.clear();
  graph_ = &graph;
  flagging_rows_.reset();
  facts_ = std::make_shared<const inf::reader::PortFacts>(
      graph, inf::reader::MappingScope{.mapping = &inside, .folder = &folder_});

  std::vector<std::pair<std::string, std::string>> outputs;  // output port to the variable holding it
  // The lines written from here on are the mapplet's logic, which its own notebook holds as a function.
  const std::size_t start = writer_.lines().size();
  std::map<std::size_t, std::pair<std::string, std::string>> input_lines;
  std::vector<std::pair<std::string, std::string>> output_tables;
  auto outer_parameters = std::exchange(read_parameters_, {});
  for (const auto& name : graph.topological_order)
    if (const GraphNode* inner = graph.nodes.find(name); inner && inner->is_lookup())
      emit_lookup_setup(*inner);
  for (const auto& name : graph.topological_order) {
    const GraphNode* inner = graph.nodes.find(name);
    if (!inner) continue;
    const auto kind = inf::reader::kind_of(*inner);
    if (kind == inf::model::TransformationType::INPUT_TRANSFORMATION) {
      node_comment(*inner, node_type(*inner));
      bind(*inner, inputs[inner->instance_name]);
      input_lines[writer_.lines().size() - 1 - start] = {frame_var(*inner),
                                                         input_parameters[inner->instance_name]};
    } else if (kind == inf::model::TransformationType::OUTPUT_TRANSFORMATION) {
      node_comment(*inner, node_type(*inner));
      bind(*inner, input_ports_table(*inner));
      output_tables.emplace_back(inner->instance_name, frame_var(*inner));
      for (const auto& port : inner->input_ports)
        outputs.emplace_back(support::py::lower(port.field_name), frame_var(*inner));
    } else {
      emit_node(*inner);
    }
  }

  write_mapplet_notebook(
      *mapplet, {writer_.lines().begin() + static_cast<std::ptrdiff_t>(start), writer_.lines().end()},
      input_lines, output_tables, read_parameters_);
  read_parameters_.insert(outer_parameters.begin(), outer_parameters.end());

  graph_ = outer_graph;
  flagging_rows_.reset();
  facts_ = std::move(outer_facts);
  frame_vars_ = std::move(outer_vars);
  bound_ = std::move(outer_bound);
  port_sources_ = std::move(outer_sources);
  generators_ = std::move(outer_generators);
  for (const auto& [port, var] : outputs) port_sources_[{node.instance_name, port}] = {var, port};
  bound_.insert(node.instance_name);
  writer_.blank();
  record_audit(node, "# mapplet " + mapplet->name + " written inline",
               graded(core::kSemanticEquivalent, first));
}

}  // namespace vz::pyspark
