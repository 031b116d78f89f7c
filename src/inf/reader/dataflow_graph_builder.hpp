// Builds the dataflow graph of every mapping: nodes from instances, edges from connectors, the graph's
// findings, and the order in which later steps visit the instances.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "inf/model/export_records.hpp"
#include "inf/reader/dataflow_graph.hpp"

namespace vz::inf::reader {

/// Gives every mapping of every folder a new dataflow graph (a graph already present is replaced).
/// Mapplets get none.
void build_all_graphs(model::PowermartAST& ast);

/// Gives every mapping of `folder`, one of `repository`'s folders, a new dataflow graph and returns true;
/// with `unless_absent`, builds none and returns false when one of its instances refers through a shortcut
/// to a folder that `repository` does not hold (yet).
bool build_folder_graphs(model::Folder& folder, const model::Repository& repository, bool unless_absent);

/// The dataflow graph of `mapping`, whose instances are resolved against `mapping` and `folder` (and the
/// other folders of `repository` for shortcuts). Unresolved instances, dangling connectors and a cycle
/// become the graph's warnings, in that order.
DataflowGraph build_dataflow_graph(const model::Mapping& mapping, const model::Folder& folder,
                                   const model::Repository* repository = nullptr);

/// The (order, warnings) of Kahn's algorithm with a first-in, first-out queue that starts with the
/// nodes without inputs in map order; a node's successors are visited in the order of the edges that
/// first connected them. Edges with an end that is no node are ignored; parallel edges count once.
/// Nodes left on or behind a cycle come last, in map order, and give the one warning.
std::pair<std::vector<std::string>, std::vector<std::string>> topological_sort(
    const NodeMap& nodes, const std::vector<Edge>& edges);

}  // namespace vz::inf::reader
