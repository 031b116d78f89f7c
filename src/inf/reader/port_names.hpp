// Finding the ports of a graph's instances by name, at a cost that does not grow with their number.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "inf/reader/dataflow_graph.hpp"

namespace vz::inf::reader {

/// The names of one list of ports: a short list is scanned, a long one is looked up through a hash.
/// The list must outlive it.
class PortNames {
 public:
  explicit PortNames(const std::vector<Port>& ports);

  /// Whether a port bears `name` as written.
  bool contains(std::string_view name) const;
  /// Whether a port bears `name` as written, else in another letter case (the tool reads names so).
  bool contains_any_case(std::string_view name) const;

 private:
  const std::vector<Port>& ports_;
  std::unordered_set<std::string_view> exact_;                    // filled for a long list
  mutable std::optional<std::unordered_set<std::string>> upper_;  // made on the first lookup by case
};

/// The port names of the nodes of one graph, made for a node when it is first asked about. The nodes must
/// outlive it.
class GraphPorts {
 public:
  const PortNames& inputs(const GraphNode& node) { return of(inputs_, node.input_ports, node); }
  const PortNames& outputs(const GraphNode& node) { return of(outputs_, node.output_ports, node); }

 private:
  static const PortNames& of(std::unordered_map<const GraphNode*, PortNames>& made,
                             const std::vector<Port>& ports, const GraphNode& node) {
    return made.try_emplace(&node, ports).first->second;
  }

  std::unordered_map<const GraphNode*, PortNames> inputs_;
  std::unordered_map<const GraphNode*, PortNames> outputs_;
};

}  // namespace vz::inf::reader
