#include "inf/reader/dataflow_graph_builder.hpp"

#include <memory>

#include "inf/reader/instance_resolver.hpp"

namespace vz::inf::reader {

DataflowGraph build_dataflow_graph(const model::Mapping& mapping, const model::Folder& folder,
                                   const model::Repository* repository) {
  DataflowGraph graph{.mapping_name = mapping.name};

  for (const model::Instance& instance : mapping.instances) {
    DefinitionRef resolved = resolve_instance(instance, mapping, folder, repository);
    GraphNode node{.instance_name = instance.name,
                   .instance_type = instance.instance_type,
                   .transformation_name = instance.transformation_name,
                   .transformation_type = instance.transformation_type,
                   .reusable = instance.reusable,
                   .description = instance.description,
                   .instance_ref = &instance,
                   .transformation_ref = resolved};
    if (std::holds_alternative<std::monostate>(resolved)) {
      graph.warnings.push_back("Unresolved instance: " + mapping.name + "." + instance.name + " (type=" +
                               instance.transformation_type + ", ref=" + instance.transformation_name + ")");
    } else {
      std::tie(node.input_ports, node.output_ports) = build_ports(resolved, instance);
    }
    graph.nodes.insert_or_assign(std::move(node));
  }

  graph.edges.reserve(mapping.connectors.size());
  for (const model::Connector& connector : mapping.connectors) {
    graph.edges.push_back(Edge{.from_instance = connector.from_instance,
                               .from_field = connector.from_field,
                               .to_instance = connector.to_instance,
                               .to_field = connector.to_field});
    if (!graph.nodes.contains(connector.from_instance))
      graph.warnings.push_back("Dangling connector: " + mapping.name + ": from_instance '" +
                               connector.from_instance + "' not found in instances");
    if (!graph.nodes.contains(connector.to_instance))
      graph.warnings.push_back("Dangling connector: " + mapping.name + ": to_instance '" +
                               connector.to_instance + "' not found in instances");
  }

  auto [order, cycle_warnings] = topological_sort(graph.nodes, graph.edges);
  graph.topological_order = std::move(order);
  for (std::string& w : cycle_warnings) graph.warnings.push_back(std::move(w));
  return graph;
}

void build_all_graphs(model::PowermartAST& ast) {
  for (model::Repository& repository : ast.repositories)
    for (model::Folder& folder : repository.folders)
      for (model::Mapping& mapping : folder.mappings)
        mapping.dataflow_graph =
            std::make_shared<DataflowGraph>(build_dataflow_graph(mapping, folder, &repository));
}

}  // namespace vz::inf::reader
