/*
 * Orders the nodes so that each comes after those feeding it, by counting the open inputs of every
 * node and releasing it when the count reaches zero. It works on positions in the node map and
 * turns them into names at the end.
 */
#include <cstdint>
#include <unordered_set>

#include "inf/reader/dataflow_graph_builder.hpp"
#include "support/text.hpp"

namespace vz::inf::reader {

std::pair<std::vector<std::string>, std::vector<std::string>> topological_sort(
    const NodeMap& nodes, const std::vector<Edge>& edges) {
  const std::size_t n = nodes.size();
  std::vector<std::uint32_t> in_degree(n, 0);
  std::vector<std::vector<std::uint32_t>> successors(n);
  std::unordered_set<std::uint64_t> linked;  // (from << 32 | to) of the pairs counted
  for (const Edge& edge : edges) {
    const auto from = nodes.index_of(edge.from_instance);
    const auto to = nodes.index_of(edge.to_instance);
    if (!from || !to) continue;
    // Parallel connectors must count once per pair. The key for 2 -> 5 is 2 * 4294967296 + 5 =
    // 8589934597, unique while positions fit 32 bits.
    if (!linked.insert(std::uint64_t{*from} << 32 | *to).second) continue;
    successors[*from].push_back(static_cast<std::uint32_t>(*to));
    ++in_degree[*to];
  }

  // The queue is the taken prefix of `queue`; what follows `head` waits in first-in, first-out order.
  std::vector<std::uint32_t> queue;
  queue.reserve(n);
  for (std::uint32_t i = 0; i < n; ++i)
    if (in_degree[i] == 0) queue.push_back(i);
  // The size is read anew each round because the loop body appends. A node that feeds itself never
  // reaches zero and ends up among the leftovers.
  for (std::size_t head = 0; head < queue.size(); ++head)
    for (const std::uint32_t next : successors[queue[head]])
      if (--in_degree[next] == 0) queue.push_back(next);

  std::vector<std::string> order, warnings;
  order.reserve(n);
  for (const std::uint32_t i : queue) order.push_back(nodes[i].instance_name);
  if (order.size() < n) {
    std::vector<bool> taken(n, false);
    for (const std::uint32_t i : queue) taken[i] = true;
    std::vector<std::string> leftover;
    for (std::uint32_t i = 0; i < n; ++i)
      if (!taken[i]) leftover.push_back(nodes[i].instance_name);
    warnings.push_back("Cycle detected in dataflow graph: " + support::py::repr_list(leftover));
    order.insert(order.end(), leftover.begin(), leftover.end());
  }
  return {std::move(order), std::move(warnings)};
}

}  // namespace vz::inf::reader
