/*
 * Keeps graph nodes in insertion order with lookup by instance name, and exports a whole dataflow
 * graph as ordered JSON. The node map pairs a vector with an index from name to position, and the
 * two must change together. The export walks nodes, edges and targets, referring to definitions
 * and target nodes by name instead of repeating them.
 */
#include "inf/reader/dataflow_graph.hpp"

#include "inf/reader/transformation_kind.hpp"
#include "support/json.hpp"

namespace vz::inf::reader {

bool GraphNode::is(model::TransformationType type) const { return kind_of(*this) == type; }

bool GraphNode::is_lookup() const { return is_lookup_type(transformation_type); }

// The pointer refers into the vector, so inserting a new node can invalidate it; null means the
// name is unknown.
const GraphNode* NodeMap::find(std::string_view instance_name) const {
  const auto i = index_of(instance_name);
  return i ? &nodes_[*i] : nullptr;
}

std::optional<std::size_t> NodeMap::index_of(std::string_view instance_name) const {
  const auto it = index_.find(instance_name);
  if (it == index_.end()) return std::nullopt;
  return it->second;
}

void NodeMap::insert_or_assign(GraphNode node) {
  // A known name keeps its position and only its content changes, so the index entry stays right
  // and iteration order does not shift.
  if (const auto i = index_of(node.instance_name)) {
    nodes_[*i] = std::move(node);
    return;
  }
  // The size before the push is the new node's position: with three nodes stored, the fourth gets
  // 3. This line must also precede the next, which moves the node and its name away.
  index_.emplace(node.instance_name, nodes_.size());
  nodes_.push_back(std::move(node));
}

namespace {

using Dict = nlohmann::ordered_json;

// A default-built JSON value is null, so an unknown number is exported as null and stays distinct
// from 0.
Dict optional_number(const std::optional<std::int64_t>& n) { return n ? Dict(*n) : Dict(); }

Dict port_dict(const Port& port) {
  Dict d = Dict::object();
  d["instance_name"] = port.instance_name;
  d["field_name"] = port.field_name;
  d["port_type"] = port.port_type.text();
  d["datatype"] = port.datatype;
  d["precision"] = optional_number(port.precision);
  d["scale"] = optional_number(port.scale);
  return d;
}

Dict ports_dict(const std::vector<Port>& ports) {
  // Starting from an explicit array makes an empty port list come out as [] and not null.
  Dict list = Dict::array();
  for (const Port& port : ports) list.push_back(port_dict(port));
  return list;
}

// The resolved definition's name, or null when the instance resolved to none.
Dict definition_name(const DefinitionRef& ref) {
  return std::visit(
      [](const auto& def) -> Dict {
        // The branch is chosen at compile time because monostate has no name to read. Every other
        // alternative must point to a definition, since it is dereferenced unchecked.
        if constexpr (std::is_same_v<std::decay_t<decltype(def)>, std::monostate>) {
          return Dict();
        } else {
          return def->name;
        }
      },
      ref);
}

Dict node_dict(const GraphNode& node) {
  // Keys appear in the output in the order assigned here, so reordering these lines changes the
  // exported text.
  Dict d = Dict::object();
  d["instance_name"] = node.instance_name;
  d["instance_type"] = node.instance_type.text();
  d["transformation_name"] = node.transformation_name;
  d["transformation_type"] = node.transformation_type;
  d["reusable"] = node.reusable;
  d["description"] = node.description;
  d["input_ports"] = ports_dict(node.input_ports);
  d["output_ports"] = ports_dict(node.output_ports);
  d["transformation_ref"] = definition_name(node.transformation_ref);
  return d;
}

}  // namespace

nlohmann::ordered_json graph_to_dict(const DataflowGraph& graph) {
  Dict out = Dict::object();
  out["mapping_name"] = graph.mapping_name;
  support::ObjectBuilder nodes(graph.nodes.size());
  for (const GraphNode& node : graph.nodes) nodes.set(node.instance_name, node_dict(node));
  out["nodes"] = nodes.take();
  Dict edges = Dict::array();
  // Each inner pair starts with a string, which is what makes the library build an object here and
  // not an array of arrays.
  for (const Edge& e : graph.edges)
    edges.push_back(Dict{{"from_instance", e.from_instance},
                         {"from_field", e.from_field},
                         {"to_instance", e.to_instance},
                         {"to_field", e.to_field}});
  out["edges"] = std::move(edges);
  out["topological_order"] = graph.topological_order;
  out["warnings"] = graph.warnings;
  // Holds names only; the full data of a target is found under the same name in nodes.
  Dict targets = Dict::array();
  for (const GraphNode& node : graph.target_nodes) targets.push_back(node.instance_name);
  out["target_nodes"] = std::move(targets);
  return out;
}

}  // namespace vz::inf::reader
