/*
 * Turns a mapping into its dataflow graph in a fixed sequence: nodes from the instances, edges
 * from the connectors checked against those nodes, then the visiting order. The entry points share
 * build_graph and differ in where the folder index and the repository come from and where the
 * graph goes. Problems do not stop a build; each step adds them to the graph's warnings as it
 * meets them. The graph holds pointers and text views into the mapping and the export tree, so
 * both must stay alive and in place while it is used.
 */
#include "inf/reader/dataflow_graph_builder.hpp"

#include <memory>
#include <unordered_set>

#include "inf/reader/instance_resolver.hpp"
#include "inf/reader/port_names.hpp"

namespace vz::inf::reader {

namespace {

// A port an instance declares twice: only the first one is read.
void note_duplicate_ports(const std::string& mapping, const GraphNode& node,
                          std::vector<std::string>& warnings) {
  for (const auto* ports : {&node.input_ports, &node.output_ports}) {
    // The set is new for each list, so a name that is both an input and an output port is no
    // duplicate. A name declared three times in one list gives two warnings.
    std::unordered_set<std::string> seen;
    for (const auto& port : *ports)
      if (!seen.emplace(port.field_name).second)
        warnings.push_back("Duplicate port: " + mapping + ": instance '" + node.instance_name +
                           "' declares '" + std::string(port.field_name) +
                           "' more than once \u2014 only the first is read");
  }
}

}  // namespace

namespace {

DataflowGraph build_graph(const model::Mapping& mapping, const FolderIndex& folder,
                          const model::Repository* repository) {
  DataflowGraph graph{.mapping_name = mapping.name};
  graph.nodes.reserve(mapping.instances.size());

  const InstanceResolver resolver(mapping, folder, repository);
  for (const model::Instance& instance : mapping.instances) {
    DefinitionRef resolved = resolver.resolve(instance);
    GraphNode node{.instance_name = instance.name,
                   .instance_type = instance.instance_type,
                   .transformation_name = instance.transformation_name,
                   .transformation_type = instance.transformation_type,
                   .reusable = instance.reusable,
                   .description = instance.description,
                   .instance_ref = &instance,
                   .transformation_ref = resolved};
    // An unresolved instance still becomes a node, only without ports, so its connectors find it
    // and it keeps a place in the visiting order.
    if (std::holds_alternative<std::monostate>(resolved)) {
      graph.warnings.push_back("Unresolved instance: " + mapping.name + "." + instance.name + " (type=" +
                               instance.transformation_type + ", ref=" + instance.transformation_name + ")");
    } else {
      std::tie(node.input_ports, node.output_ports) = build_ports(resolved, instance);
      // A mapplet's ports are those of all its inner transformations, where one name may stand on
      // several of them; a single definition declares each port once.
      if (!std::holds_alternative<const model::Mapplet*>(resolved))
        note_duplicate_ports(mapping.name, node, graph.warnings);
    }
    // This moves the node away, so its port warnings have to be written before. A second instance
    // of the same name takes over the place of the first, and the connectors below then see only
    // the later one's ports.
    graph.nodes.insert_or_assign(std::move(node));
  }

  graph.edges.reserve(mapping.connectors.size());
  GraphPorts ports;
  for (const model::Connector& connector : mapping.connectors) {
    // The edge is stored whatever the checks below find, which keeps the edges one to one with the
    // connectors.
    graph.edges.push_back(Edge{.from_instance = connector.from_instance,
                               .from_field = connector.from_field,
                               .to_instance = connector.to_instance,
                               .to_field = connector.to_field});
    // Each end is checked for a missing instance or, failing that, a missing port, so one
    // connector gives at most two warnings. The port checks skip a node whose port list is empty;
    // otherwise an unresolved instance would be reported again for each of its connectors.
    if (!graph.nodes.contains(connector.from_instance))
      graph.warnings.push_back("Dangling connector: " + mapping.name + ": from_instance '" +
                               connector.from_instance + "' not found in instances");
    if (!graph.nodes.contains(connector.to_instance))
      graph.warnings.push_back("Dangling connector: " + mapping.name + ": to_instance '" +
                               connector.to_instance + "' not found in instances");
    // A connector between instances that lack the port it names feeds nothing: the column stays NULL.
    if (const auto* from = graph.nodes.find(connector.from_instance);
        from && !from->output_ports.empty() && !ports.outputs(*from).contains_any_case(connector.from_field))
      graph.warnings.push_back("Dangling connector: " + mapping.name + ": instance '" +
                               connector.from_instance + "' has no output port '" + connector.from_field +
                               "' \u2014 '" + connector.to_instance + "." + connector.to_field +
                               "' gets no value");
    if (const auto* to = graph.nodes.find(connector.to_instance);
        to && !to->input_ports.empty() && !ports.inputs(*to).contains_any_case(connector.to_field))
      graph.warnings.push_back("Dangling connector: " + mapping.name + ": instance '" +
                               connector.to_instance + "' has no input port '" + connector.to_field +
                               "' \u2014 the value of '" + connector.from_instance + "." +
                               connector.from_field + "' is dropped");
  }

  // The sort needs the complete nodes and edges, and running it last puts the cycle warning after
  // the others.
  auto [order, cycle_warnings] = topological_sort(graph.nodes, graph.edges);
  graph.topological_order = std::move(order);
  for (std::string& w : cycle_warnings) graph.warnings.push_back(std::move(w));
  return graph;
}

}  // namespace

// The temporary index lives until build_graph has returned. The edges view the connector texts of
// `mapping`, so the caller must keep that mapping alive as long as the returned graph.
DataflowGraph build_dataflow_graph(const model::Mapping& mapping, const model::Folder& folder,
                                   const model::Repository* repository) {
  return build_graph(mapping, FolderIndex(folder), repository);
}

bool build_folder_graphs(model::Folder& folder, const model::Repository& repository, bool unless_absent) {
  // The folder's definitions are indexed once for all its mappings.
  const FolderIndex index(folder);
  // All instances are checked before the first graph is stored, so a false result leaves every
  // mapping as it was. Merging this check into the loop below could leave the folder half built.
  if (unless_absent && !folder.shortcuts.empty())
    for (const model::Mapping& mapping : folder.mappings)
      for (const model::Instance& instance : mapping.instances)
        if (refers_to_absent_folder(index, repository, instance)) return false;
  // The loop assigns nothing but each mapping's graph, so the definitions behind the index stay
  // unchanged while it is in use.
  for (model::Mapping& mapping : folder.mappings)
    mapping.dataflow_graph = std::make_shared<DataflowGraph>(build_graph(mapping, index, &repository));
  return true;
}

// With `unless_absent` false the folder call can only return true, so its result is not read; a
// shortcut into an absent folder does not hold back the other graphs.
void build_all_graphs(model::PowermartAST& ast) {
  for (model::Repository& repository : ast.repositories)
    for (model::Folder& folder : repository.folders) build_folder_graphs(folder, repository, false);
}

}  // namespace vz::inf::reader
