// One mapping's dataflow graph, built by the reading pipeline after the export has been read.
#pragma once

#include <string>

#include "inf/model/graph_slot.hpp"

namespace vz::inf::reader {

/// The dataflow graph of one mapping.
struct DataflowGraph {
  std::string mapping_name;
};

}  // namespace vz::inf::reader
