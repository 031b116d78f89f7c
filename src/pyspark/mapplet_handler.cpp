// The Mapplet: its inside written inline in the mapping's notebook, its Input transformation reading the
// instance's input ports and the ports of its Output transformations read by the instance's consumers.
// The notebook of the mapplet's Expression ports is written beside the mapping's as a further file.
#include <map>

#include <fmt/format.h>

#include "core/audit_grading.hpp"

#include "codegen/indented_writer.hpp"
#include "inf/reader/dataflow_graph_builder.hpp"
#include "inf/reader/transformation_kind.hpp"
#include "pyspark/pyspark_generator.hpp"
#include "pyspark/python_forms.hpp"
#include "support/file_names.hpp"
#include "support/text.hpp"

namespace vz::pyspark {

using inf::reader::GraphNode;

void PySparkGenerator::write_mapplet_notebook(const inf::model::Mapplet& mapplet) {
  const std::string function = "mplt_" + support::identifier_form(support::py::lower(mapplet.name));
  codegen::IndentedWriter notebook;
  bool body = false;
  notebook.block("def " + function + "(fc):", [&] {
    for (const auto& transformation : mapplet.transformations) {
      if (inf::reader::kind_of(transformation) != inf::model::TransformationType::EXPRESSION) continue;
      for (const auto& field : transformation.fields)
        if (is_output_port(field) && field.expression_ast) {
          notebook.line(column_access("fc", support::py::lower(field.name)) + " = " +
                        port_expression(field.expression_ast));
          body = true;
        }
    }
    if (!body) notebook.line("pass");
    notebook.line("return fc");
  });
  const std::string code = notebook.render();
  const bool functions = code.find("zt.") != std::string::npos;
  extra_files_.push_back({"notebooks/" + support::portable_file_name(function) + ".py",
                          "\"\"\"Mapplet function: " + support::escaped_form(mapplet.name) + "\"\"\"\n" +
                              (functions ? "from zelto_lib_pyspark import ZtFunctions as zt\n" : "") +
                              "\n\n" + code,
                          mapping_.name});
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
  write_mapplet_notebook(*mapplet);

  // The inside as a graph of its own, written in a scope of its own; each Input transformation reads the
  // instance's input ports of its ports' names.
  const inf::model::Mapping inside{.name = mapplet->name,
                                   .transformations = mapplet->transformations,
                                   .instances = mapplet->instances,
                                   .connectors = mapplet->connectors};
  const inf::reader::DataflowGraph graph = inf::reader::build_dataflow_graph(inside, folder_);
  std::map<std::string, std::string> inputs;  // Input transformation to the table it reads
  for (const auto& inner : graph.nodes) {
    if (inf::reader::kind_of(inner) != inf::model::TransformationType::INPUT_TRANSFORMATION) continue;
    std::vector<std::pair<std::string, std::string>> columns;
    for (const auto& port : inner.output_ports)
      columns.emplace_back(support::py::lower(port.field_name), port.field_name);
    inputs[inner.instance_name] = input_table(node, columns);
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
  facts_ = std::make_shared<const inf::reader::PortFacts>(
      graph, inf::reader::MappingScope{.mapping = &inside, .folder = &folder_});

  std::vector<std::pair<std::string, std::string>> outputs;  // output port to the variable holding it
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
    } else if (kind == inf::model::TransformationType::OUTPUT_TRANSFORMATION) {
      node_comment(*inner, node_type(*inner));
      bind(*inner, input_ports_table(*inner));
      for (const auto& port : inner->input_ports)
        outputs.emplace_back(support::py::lower(port.field_name), frame_var(*inner));
    } else {
      emit_node(*inner);
    }
  }

  graph_ = outer_graph;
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
