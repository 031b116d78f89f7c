// The mapping's slot for its dataflow graph: the graph type belongs to the reading pipeline, so the
// model knows it only by name and renders it through one free function.
#pragma once

#include <nlohmann/json.hpp>

namespace vz::inf::reader {

struct DataflowGraph;

/// The graph's dictionary form (defined with the graph type).
nlohmann::ordered_json graph_to_dict(const DataflowGraph& graph);

}  // namespace vz::inf::reader
