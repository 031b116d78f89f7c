// One mapping's dataflow graph: a node per instance, an edge per connector, the order in which later
// steps visit the instances, and what the graph builder found wrong.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "inf/model/export_records.hpp"

namespace vz::inf::reader {

/// One port of an instance: the field of its definition with the port type as text.
struct Port {
  std::string_view instance_name{};
  std::string_view field_name{};
  model::EnumOrText<model::PortType> port_type{};
  std::string_view datatype{};
  std::optional<std::int64_t> precision{};
  std::optional<std::int64_t> scale{};
};

/// The definition an instance refers to: none, or a record of the export tree (shared, not copied; it
/// lives as long as the tree).
using DefinitionRef = std::variant<std::monostate, const model::Source*, const model::Target*,
                                   const model::Transformation*, const model::Mapplet*>;

/// One instance of a mapping with its ports and its resolved definition.
struct GraphNode {
  std::string instance_name{};
  model::EnumOrText<model::InstanceType> instance_type{};
  std::string transformation_name{};
  std::string transformation_type{};
  bool reusable = false;
  std::string description{};
  std::vector<Port> input_ports{};
  std::vector<Port> output_ports{};
  /// The export's instance this node was built from.
  const model::Instance* instance_ref = nullptr;
  DefinitionRef transformation_ref{};

  /// Whether the node's transformation is of kind `type`, whichever spelling the export uses.
  bool is(model::TransformationType type) const;
  /// A lookup, whichever of its type texts the export uses ("Lookup Procedure", "Lookup").
  bool is_lookup() const;
  /// An instance of a source definition (by type text or instance type).
  bool is_source() const { return transformation_type == "Source Definition" || instance_type == "SOURCE"; }
  /// An instance of a target definition (by type text or instance type).
  bool is_target() const { return transformation_type == "Target Definition" || instance_type == "TARGET"; }
};

/// One connector between two instances (either end may name no instance). The names are those of the
/// export's connector, which outlives the graph.
struct Edge {
  std::string_view from_instance{};
  std::string_view from_field{};
  std::string_view to_instance{};
  std::string_view to_field{};
};

/// Nodes by instance name, iterated in the order the names were first stored.
class NodeMap {
 public:
  using const_iterator = std::vector<GraphNode>::const_iterator;

  /// The node stored under `instance_name`, or null.
  const GraphNode* find(std::string_view instance_name) const;
  bool contains(std::string_view instance_name) const { return index_of(instance_name).has_value(); }
  /// The place of `instance_name` in iteration order, if stored.
  std::optional<std::size_t> index_of(std::string_view instance_name) const;
  /// Stores `node` under its instance name; a node already stored there is replaced in its place.
  void insert_or_assign(GraphNode node);
  /// Makes room for `count` nodes.
  void reserve(std::size_t count) {
    nodes_.reserve(count);
    index_.reserve(count);
  }

  const GraphNode& operator[](std::size_t i) const { return nodes_[i]; }
  std::size_t size() const { return nodes_.size(); }
  bool empty() const { return nodes_.empty(); }
  const_iterator begin() const { return nodes_.begin(); }
  const_iterator end() const { return nodes_.end(); }

 private:
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::vector<GraphNode> nodes_;
  std::unordered_map<std::string, std::size_t, NameHash, std::equal_to<>> index_;
};

/// The dataflow graph of one mapping, built by the graph builder.
struct DataflowGraph {
  std::string mapping_name{};
  NodeMap nodes{};
  /// One edge per connector, in connector order, dangling ones included.
  std::vector<Edge> edges{};
  std::vector<std::string> warnings{};
  /// Every node's name once; instances on or behind a cycle come last.
  std::vector<std::string> topological_order{};
  /// Kept for the mapping translator's fallback; nothing fills it.
  std::vector<GraphNode> target_nodes{};
};

}  // namespace vz::inf::reader
