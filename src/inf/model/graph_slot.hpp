// The mapping's slot for its dataflow graph: the graph type belongs to the reading pipeline, so the
// model knows it only by name and renders it through one free function.
#pragma once

#include <memory>

#include <nlohmann/json.hpp>

namespace vz::inf::reader {

struct DataflowGraph;

/// The graph's dictionary form (defined with the graph type).
nlohmann::ordered_json graph_to_dict(const DataflowGraph& graph);

/// Holds a mapping's graph. A graph points into the tree it was built from (its instances and
/// definitions), so the slot moves with its mapping, but a copied mapping starts without a graph:
/// sharing the original's graph would leave the copy pointing into another tree.
class GraphSlot : public std::shared_ptr<DataflowGraph> {
 public:
  GraphSlot() = default;
  GraphSlot(std::shared_ptr<DataflowGraph> graph) : std::shared_ptr<DataflowGraph>(std::move(graph)) {}
  GraphSlot(const GraphSlot&) noexcept : std::shared_ptr<DataflowGraph>() {}
  GraphSlot& operator=(const GraphSlot& other) noexcept {
    if (this != &other) reset();
    return *this;
  }
  GraphSlot(GraphSlot&&) noexcept = default;
  GraphSlot& operator=(GraphSlot&&) noexcept = default;
};

}  // namespace vz::inf::reader
