// What an export states about one mapping's dataflow beyond its edges: which upstream port feeds each
// input port, the upstream and downstream neighbours of every instance, ancestry, the per-port marks
// (master side, router group, group-by/rank ports) that the rules read, and the settings of every
// instance (transformation_facts.hpp), all read once for the mapping.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "inf/reader/dataflow_graph.hpp"
#include "inf/reader/table_attributes.hpp"

namespace vz::inf::reader {

/// The upstream end of the connector that feeds one input port (views of the graph's texts).
struct PortFeed {
  std::string_view from_instance{};
  std::string_view from_field{};
};

class TransformationFacts;

/// Indexes over one graph, built once and read by every rule. Its names are views of the graph's texts:
/// the graph (and the export tree behind `scope`) must outlive it.
class PortFacts {
 public:
  /// The facts of `graph`, its instances' settings read against `scope` (the session's values first).
  explicit PortFacts(const DataflowGraph& graph, const MappingScope& scope = {});
  ~PortFacts();
  PortFacts(const PortFacts&) = delete;
  PortFacts& operator=(const PortFacts&) = delete;

  /// The distinct instances with a connector into `instance`, in the order of their first connector.
  const std::vector<std::string_view>& upstreams(std::string_view instance) const;
  /// The distinct ports of `instance` with a connector leaving them, in the order of their first connector.
  const std::vector<std::string_view>& wired_outputs(std::string_view instance) const;
  /// The distinct input ports of `instance` that a connector feeds, in the order of their first connector.
  const std::vector<std::string_view>& fed_inputs(std::string_view instance) const;
  /// The connector that feeds input port `port` of `instance` (the first one), or null.
  const PortFeed* feed(std::string_view instance, std::string_view port) const;
  /// True when `ancestor` reaches `instance` through connectors (on a cycle an instance is its own ancestor).
  bool descends_from(std::string_view instance, std::string_view ancestor) const;
  /// The instance's position among the graph's nodes, or none; descends_from over positions.
  std::optional<std::size_t> position(std::string_view instance) const;
  bool descends_from(std::size_t instance, std::size_t ancestor) const;
  /// A set of positions as a bit row (bit p of word p / 64), the size the graph's rows have.
  std::vector<std::uint64_t> position_row() const { return std::vector<std::uint64_t>(row_words_); }
  /// How many of the positions set in `positions` (a position row) the node at `instance` descends from.
  std::size_t ancestors_among(std::size_t instance, const std::vector<std::uint64_t>& positions) const;

  const DataflowGraph& graph() const { return *graph_; }
  /// The settings of every instance, by kind.
  const TransformationFacts& transformations() const { return *transformations_; }

 private:
  using Names = std::pair<std::string_view, std::string_view>;
  struct NamesHash {
    std::size_t operator()(const Names& names) const;
  };

  const DataflowGraph* graph_;
  std::unordered_map<std::string_view, std::vector<std::string_view>> upstreams_;
  std::unordered_map<std::string_view, std::vector<std::string_view>> wired_outputs_;
  std::unordered_map<std::string_view, std::vector<std::string_view>> fed_inputs_;
  // By instance and input port.
  std::unordered_map<Names, PortFeed, NamesHash> feeds_;
  // Per node index (the graph's node order): the indexes of its ancestors as a bit row of `row_words_`
  // 64-bit words, the rows one after another.
  std::size_t row_words_ = 0;
  std::vector<std::uint64_t> ancestors_;
  std::unique_ptr<const TransformationFacts> transformations_;
};

/// The definition of a transformation instance, or null (sources, targets, mapplets, unresolved).
const model::Transformation* transformation_of(const GraphNode& node);
/// The field named `port` of the node's transformation, or null.
const model::TransformField* field_of(const GraphNode& node, std::string_view port);
/// The port's mark EXPRESSIONTYPE ("GROUPBY", "RANKPORT", "RANKINDEX", ...), empty when unmarked.
std::string_view expression_type(const model::TransformField& field);
/// True for a port of a Joiner's master side (its port type carries "MASTER").
bool is_master_port(const model::TransformField& field);
/// True for an output port (its port type carries "OUTPUT").
bool is_output_port(const model::TransformField& field);
/// True for a variable port (its port type carries "VARIABLE").
bool is_variable_port(const model::TransformField& field);

/// The variable ports among a transformation's fields by name, so that the ports a port reads are found
/// without a pass over every field after it.
class VariablePorts {
 public:
  /// With `lower_case`, names are matched as lower-cased (the reader gives lower-cased names).
  VariablePorts(const std::vector<model::TransformField>& fields, bool lower_case);

  /// The places, in field order, of the variable ports at or after `from` that bear one of `names`.
  std::vector<std::size_t> read_from(const std::unordered_set<std::string>& names, std::size_t from) const;

 private:
  std::unordered_map<std::string, std::vector<std::size_t>> places_;
};

}  // namespace vz::inf::reader
