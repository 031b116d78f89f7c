/*
 * Collects a mapping's sources, targets and SCD verdicts from its graph, then answers questions
 * about what lies up or down the connectors of a node. The upstream queries read the recorded
 * source tables and the downstream search falls back on the recorded target names, so
 * collect_metadata has to run first. Both downstream queries share an index of outgoing edges.
 */
#include <deque>
#include <unordered_set>

#include "codegen/codegen_base.hpp"

namespace vz::codegen {

using inf::reader::GraphNode;

void CodegenBase::collect_metadata() {
  if (!graph_) return;
  // The update strategy analysis must be set before this call; without it every target is judged
  // as having no updates.
  const bool updates = update_strategy_analysis_ && update_strategy_analysis_->has_update();
  const core::GraphEvidence evidence = core::gather_graph_evidence(*graph_);  // read once for every target
  for (const auto& name : graph_->topological_order) {
    const GraphNode* node = graph_->nodes.find(name);
    if (!node) continue;
    if (is_source(*node)) {
      handle_source(*node);
    } else if (is_target(*node)) {
      std::string formatted = format_name(definition_name(*node));
      target_names_.push_back(formatted);
      core::SCDAnalysis scd = core::detect_scd_pattern(*node, *graph_, updates, evidence);
      if (!scd.is_scd()) continue;
      // Two target instances may share a formatted name: target_names_ then lists it twice, while
      // the later verdict replaces the earlier. A later instance without a verdict leaves the
      // earlier one in place.
      bool replaced = false;
      for (auto& [key, analysis] : scd_analyses_)
        if (key == formatted) {
          analysis = scd;
          replaced = true;
        }
      if (!replaced) scd_analyses_.emplace_back(std::move(formatted), std::move(scd));
    }
  }
}

std::string CodegenBase::find_upstream_source(const GraphNode& node) const {
  if (graph_)
    for (const auto& edge : graph_->edges) {
      if (edge.to_instance != node.instance_name) continue;
      const std::string* table = source_table_of(edge.from_instance);
      if (table && !table->empty()) return *table;
    }
  return format_name("unknown_source");
}

std::string CodegenBase::find_joiner_right_source(const GraphNode& node) const {
  std::vector<std::string_view> upstreams;
  if (graph_)
    for (const auto& edge : graph_->edges) {
      if (edge.to_instance != node.instance_name) continue;
      // An upstream recurs when several connectors come from it: origins A, A, B leave A, B, and B
      // is chosen.
      if (std::find(upstreams.begin(), upstreams.end(), edge.from_instance) == upstreams.end())
        upstreams.push_back(edge.from_instance);
    }
  if (upstreams.empty()) return format_name("unknown_right");
  const std::string_view chosen = upstreams.size() >= 2 ? upstreams[1] : upstreams[0];
  if (const std::string* table = source_table_of(chosen)) return *table;
  return format_name(chosen);
}

// Positions are stored in ascending order, so walks keep the connector order. The index isn't
// rebuilt, so the edges must not change after first use.
const std::vector<std::size_t>& CodegenBase::outgoing(std::string_view instance) const {
  if (!outgoing_) {
    outgoing_.emplace();
    if (graph_)
      for (std::size_t i = 0; i < graph_->edges.size(); ++i)
        (*outgoing_)[std::string(graph_->edges[i].from_instance)].push_back(i);
  }
  static const std::vector<std::size_t> kNone;
  const auto it = outgoing_->find(std::string(instance));
  // Without a graph this is always the empty list, so the callers' loops never reach graph_.
  return it == outgoing_->end() ? kNone : it->second;
}

std::vector<std::string> CodegenBase::find_downstream_targets(const GraphNode& node) const {
  std::vector<std::string> out;
  std::unordered_set<std::string_view> seen;
  for (std::size_t i : outgoing(node.instance_name)) {
    const auto& edge = graph_->edges[i];
    const GraphNode* to = graph_->nodes.find(edge.to_instance);
    // Duplicates are judged by instance, so two instances of one definition give its name twice.
    if (!to || seen.contains(edge.to_instance) || !is_target(*to)) continue;
    seen.insert(edge.to_instance);
    out.push_back(format_name(definition_name(*to)));
  }
  return out;
}

std::string CodegenBase::find_first_downstream_target(const GraphNode& node) const {
  std::unordered_set<std::string_view> visited;
  std::deque<std::string_view> queue{node.instance_name};
  while (!queue.empty()) {
    const std::string_view current = queue.front();
    queue.pop_front();
    // A node reached over two paths can be queued twice; this expands it once and also ends
    // cycles.
    if (!visited.insert(current).second) continue;
    for (std::size_t i : outgoing(current)) {
      const auto& edge = graph_->edges[i];
      const GraphNode* to = graph_->nodes.find(edge.to_instance);
      if (!to) continue;
      // Tested when the edge is seen, so a direct target wins over one behind another node.
      if (is_target(*to)) return format_name(definition_name(*to));
      if (!visited.contains(edge.to_instance)) queue.push_back(edge.to_instance);
    }
  }
  return target_names_.empty() ? format_name("output") : target_names_.front();
}

}  // namespace vz::codegen
