/*
 * Turns a workflow's tasks and links into a graph, puts the tasks in execution order and finds
 * where paths fork. build_task_graph creates the nodes; topological_sort and detect_branches then
 * only read them. Nodes lie in a vector in the order they were added, with an index from name to
 * position, so the same workflow gives the same order and the same branch list every time.
 */
#include <deque>
#include <unordered_map>

#include "orchestration/orchestration.hpp"

namespace vz::orchestration {

const TaskNode* TaskGraph::find(std::string_view name) const {
  const auto it = index_.find(std::string(name));
  return it == index_.end() ? nullptr : &nodes_[it->second].second;
}

// The type is used only for a new node; an existing one keeps its own. The reference points into
// the node vector and may dangle after the next addition, so callers use it at once.
TaskNode& TaskGraph::get_or_add(const std::string& name, std::string_view type) {
  if (const auto it = index_.find(name); it != index_.end()) return nodes_[it->second].second;
  index_.emplace(name, nodes_.size());
  return nodes_.emplace_back(name, TaskNode{.type = std::string(type)}).second;
}

void TaskGraph::set(const std::string& name, TaskNode node) {
  if (const auto it = index_.find(name); it != index_.end()) {
    nodes_[it->second].second = std::move(node);
    return;
  }
  index_.emplace(name, nodes_.size());
  nodes_.emplace_back(name, std::move(node));
}

// The view refers to the node's own string, so it is valid only while the graph is left unchanged.
std::string_view TaskGraph::type_of(std::string_view name) const {
  const TaskNode* node = find(name);
  return node ? std::string_view(node->type) : std::string_view("Unknown");
}

nlohmann::ordered_json BranchPoint::to_dict() const {
  nlohmann::ordered_json out;
  out["type"] = conditional ? "conditional" : "parallel";
  out["from"] = from;
  if (conditional) {
    out["branches"] = nlohmann::ordered_json::array();
    // Each branch is written as a two-element array, [task, condition]. Making "branches" an array
    // first matters, because the JSON library would treat such a pair pushed to an object as a key
    // and its value.
    for (const Successor& s : branches) out["branches"].push_back({s.task, s.condition});
  } else {
    out["tasks"] = tasks;
  }
  return out;
}

TaskGraph build_task_graph(const model::Workflow& workflow) {
  TaskGraph graph;
  // Task instances first: a repeated name replaces the node and keeps its place.
  for (const model::TaskInstance& task : workflow.tasks)
    graph.set(task.name, TaskNode{.type = task.task_type});
  // A link may name a task that has no instance; it gets a node of type "Unknown" instead of being
  // dropped. Repeated links are kept, so one task can stand twice among another's successors.
  for (const model::WorkflowLink& link : workflow.links) {
    graph.get_or_add(link.from_task, "Unknown");
    graph.get_or_add(link.to_task, "Unknown");
    graph.get_or_add(link.from_task, "Unknown").successors.push_back({link.to_task, link.condition});
    graph.get_or_add(link.to_task, "Unknown").predecessors.push_back(link.from_task);
  }
  return graph;
}

// Takes tasks whose incoming links are all used up, first come first served. For A to B, A to C, B
// to D and C to D the counts start at 0, 1, 1, 2; A frees B and C, D reaches 0 only after C, and
// the order is A, B, C, D.
std::vector<std::string> topological_sort(const TaskGraph& graph) {
  std::vector<std::size_t> in_degree(graph.size(), 0);
  std::unordered_map<std::string_view, std::size_t> position;
  position.reserve(graph.size());
  std::vector<const std::pair<std::string, TaskNode>*> entries;
  entries.reserve(graph.size());
  for (const auto& entry : graph) {
    position.emplace(entry.first, entries.size());
    entries.push_back(&entry);
  }
  // Counts links and not distinct predecessors, which agrees with the loop below: a doubled link
  // adds two here and is taken off twice there. Successors without a node are passed over in both
  // places.
  for (const auto* entry : entries)
    for (const Successor& s : entry->second.successors)
      if (const auto it = position.find(s.task); it != position.end()) ++in_degree[it->second];

  std::deque<std::size_t> queue;
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (in_degree[i] == 0) queue.push_back(i);
  std::vector<std::string> order;
  order.reserve(entries.size());
  while (!queue.empty()) {
    const std::size_t current = queue.front();
    queue.pop_front();
    order.push_back(entries[current]->first);
    for (const Successor& s : entries[current]->second.successors) {
      const auto it = position.find(s.task);
      if (it == position.end()) continue;
      if (--in_degree[it->second] == 0) queue.push_back(it->second);
    }
  }
  // Tasks on a cycle, and those behind it, never reach a count of 0. With A to B and B to A
  // nothing is queued, so 0 of 2 are sorted and the error is thrown rather than a partial order
  // returned.
  if (order.size() < graph.size())
    throw CycleError("Cycle detected in workflow task graph (" + std::to_string(order.size()) +
                     " sorted vs " + std::to_string(graph.size()) + " total)");
  return order;
}

std::vector<BranchPoint> detect_branches(const TaskGraph& graph) {
  std::vector<BranchPoint> out;
  for (const auto& [name, node] : graph) {
    if (node.successors.size() < 2) continue;
    BranchPoint point{.from = name};
    // One condition makes the whole fork conditional. Its unconditional links then stay in
    // `branches` with an empty condition, while `tasks` is filled only for a parallel fork.
    for (const Successor& s : node.successors)
      if (!s.condition.empty()) {
        point.conditional = true;
        break;
      }
    if (point.conditional)
      point.branches = node.successors;
    else
      for (const Successor& s : node.successors) point.tasks.push_back(s.task);
    out.push_back(std::move(point));
  }
  return out;
}

}  // namespace vz::orchestration
