#include "inf/reader/dataflow_graph.hpp"

namespace vz::inf::reader {

nlohmann::ordered_json graph_to_dict(const DataflowGraph& graph) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["mapping_name"] = graph.mapping_name;
  return out;
}

}  // namespace vz::inf::reader
