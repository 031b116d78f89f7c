// The walk up a mapping's columns that tells whether a column of a node's rows holds the value of a port
// of a node before it, handed down unchanged.
#pragma once

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/mapping_context.hpp"
#include "dbt/target_records.hpp"

namespace vz::dbt::rules {

/// The walk goes through ports that pass their input on (and a router's copies of its input ports), and
/// through the columns a node hands on from its input where no output port of its own bears the name in
/// any letter case. A port of that name that computes its own value (a lookup's column, an expression)
/// breaks the chain; a node whose ports are not known (a mapplet) is taken to hand its input's columns on.
///
/// It keeps its own stack (a chain of steps is as long as the mapping) and reads each node once for all
/// the questions about one node's input. A node with one upstream, whose columns that none of its output
/// ports names all stand in that upstream's, hands every name it does not own on: such nodes are read into
/// runs, and a question crosses a run in one step, to the first node that owns its name or is the port's
/// origin, so that a question costs the nodes where something happens to its name, not the nodes between.
class HandOnWalk {
 public:
  explicit HandOnWalk(core::MappingContext& context);

  /// True when column `column` of `instance`'s rows (at `place` among them, when known) holds the value
  /// of port `field` of `origin`.
  bool hands_on(std::string_view instance, std::string_view column, std::size_t place,
                std::string_view origin, std::string_view field);

 private:
  static constexpr std::size_t kNowhere = std::numeric_limits<std::size_t>::max();

  // A column of a node's rows to ask about, with where it stood in the rows below (a hint) and the node's
  // position among the graph's nodes when known.
  struct Step {
    std::string_view at, name;
    std::size_t place;
    std::size_t position = kNowhere;
  };
  struct PairHash {
    std::size_t operator()(const std::pair<std::string_view, std::string_view>& key) const {
      const std::hash<std::string_view> hash;
      return hash(key.first) * 31 + hash(key.second);
    }
  };
  // An upstream of a node with its stored output and its position among the graph's nodes.
  struct Upstream {
    std::string_view name;
    core::NodeOutputP output;
    std::optional<std::size_t> position;
  };
  // What the walk reads of a node, found once: its transformation's last output port of each name in
  // lower case, its upstreams in connector order, its stored output, and the run it stands in.
  struct Node {
    bool read = false;
    const inf::reader::GraphNode* node = nullptr;
    const inf::model::Transformation* transformation = nullptr;
    std::unordered_map<std::string, const inf::model::TransformField*> output_ports;
    std::vector<Upstream> upstreams;
    core::NodeOutputP output;
    // The upstream it hands every name it does not own on from (kNowhere when none), once asked.
    std::optional<std::size_t> handing;
    std::size_t run = kNowhere, index = 0;
  };
  // Nodes each of which hands every name it does not own on from the next, from the first read upward;
  // the last one may hand on from none, or from a node of another run (or of this one, on a cycle).
  struct Run {
    std::vector<std::size_t> nodes;
    // The places in `nodes` of the nodes with an output port of each name in lower case, in order.
    std::unordered_map<std::string, std::vector<std::size_t>> owners;
    bool ended = false;
  };

  Node& node_at(std::size_t position);
  std::size_t handing_upstream(std::size_t position);
  bool keeps_unowned_columns(const Node& node, const core::ColumnList& upstream_columns) const;
  void join_run(std::size_t run, std::size_t position);
  std::size_t run_stop(std::size_t position, const std::string& lowered, std::optional<std::size_t> origin);

  core::MappingContext& context_;
  std::vector<Node> nodes_;  // by position among the graph's nodes
  std::vector<Run> runs_;
  std::unordered_set<std::pair<std::string_view, std::string_view>, PairHash> asked_;
  // Whether a node keeps its upstream's columns: the context's dbt records keep it for every walk over
  // the context; a walk over a scratch context (which reads its base's records while it has none of its
  // own) or over another rule set's records keeps its own.
  std::unordered_map<std::size_t, KeptColumns>* kept_;
  std::unordered_map<std::size_t, KeptColumns> own_kept_;
};

}  // namespace vz::dbt::rules
