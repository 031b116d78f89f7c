// What a mapplet's internal graph tells alone: its entry and exit ports, the order in which its
// instances are translated, and which fragment becomes the macro body.
#include <deque>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "dbt/mapplet_macro.hpp"

namespace vz::dbt::detail {

namespace {

// Derives from a mapplet's connector graph alone the ports at its edges, a translation order and
// the fragment that closes the chain. Both port inferences start from the full set of instance
// names and erase those that a connector enters or leaves; the names left over are the sources or
// the sinks. The sort lists names from sources towards sinks, and the sink search reads such an
// order backwards when no Output transformation settles the choice. The graph's nodes are instance
// names while ports are read from transformations, so the two meet only where both carry the same
// name.
bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

std::unordered_set<std::string> instance_names(const MappletInternals& internals) {
  std::unordered_set<std::string> names;
  for (const auto* instance : internals.instances) names.insert(instance->name);
  return names;
}

}  // namespace

std::vector<std::string> infer_input_port_names(const MappletInternals& internals) {
  std::unordered_set<std::string> sources = instance_names(internals);
  for (const auto* connector : internals.connectors) sources.erase(connector->to_instance);
  std::vector<std::string> names;
  for (const auto* tx : internals.transformations) {
    if (!sources.contains(tx->name)) continue;
    for (const auto& field : tx->fields) {
      const std::string type = pt_val(field);
      // A type text holding both words, such as INPUT/OUTPUT, is refused: only a port that purely
      // emits counts as a parameter.
      if (contains(type, "OUTPUT") && !contains(type, "INPUT")) names.push_back(field.name);
    }
  }
  return names;
}

std::vector<std::string> infer_output_port_names(const MappletInternals& internals) {
  std::unordered_set<std::string> sinks = instance_names(internals);
  for (const auto* connector : internals.connectors) sinks.erase(connector->from_instance);
  // When each instance has an outgoing connector, as in a closed loop, the last exported instance
  // stands in as the sink.
  if (sinks.empty() && !internals.instances.empty()) sinks.insert(internals.instances.back()->name);
  std::vector<std::string> names;
  std::unordered_set<std::string> seen;
  for (const auto* tx : internals.transformations) {
    if (!sinks.contains(tx->name)) continue;
    for (const auto& field : tx->fields)
      if (seen.insert(field.name).second) names.push_back(field.name);
  }
  return names;
}

std::vector<std::string> internal_topo_sort(const MappletInternals& internals) {
  std::unordered_map<std::string, std::vector<std::string>> successors;
  std::unordered_map<std::string, int> in_degree;
  for (const auto* instance : internals.instances) {
    successors.try_emplace(instance->name);
    in_degree.try_emplace(instance->name, 0);
  }
  std::set<std::pair<std::string, std::string>> seen;
  for (const auto* connector : internals.connectors) {
    // An edge with an end outside the instance list is dropped. Counting one from an unknown
    // source would hold its target's in-degree above zero for good, because that source never
    // enters the queue.
    if (!in_degree.contains(connector->from_instance) || !in_degree.contains(connector->to_instance))
      continue;
    // An edge stands for a pair of instances, not for a port: three connectors from A to B raise
    // B's in-degree by one.
    if (!seen.emplace(connector->from_instance, connector->to_instance).second) continue;
    successors[connector->from_instance].push_back(connector->to_instance);
    ++in_degree[connector->to_instance];
  }
  std::deque<std::string> queue;
  for (const auto* instance : internals.instances)
    if (in_degree[instance->name] == 0) queue.push_back(instance->name);
  std::vector<std::string> order;
  while (!queue.empty()) {
    std::string name = std::move(queue.front());
    queue.pop_front();
    for (const auto& successor : successors[name])
      if (--in_degree[successor] == 0) queue.push_back(successor);
    // The name is moved away last, because the successor lookup above still needs it.
    order.push_back(std::move(name));
  }
  return order;
}

std::optional<std::string> find_sink_sql(const MappletInternals& internals, const FragmentMap& instance_sql,
                                         const std::vector<std::string>& topo_order) {
  // Gives null for a name without a fragment. The uses below also test for empty text, so an empty
  // fragment counts as none.
  const auto fragment = [&](std::string_view name) -> const std::string* {
    const auto it = instance_sql.find(std::string(name));
    return it == instance_sql.end() ? nullptr : &it->second;
  };
  const inf::model::Transformation* output = nullptr;
  for (const auto* tx : internals.transformations) {
    if (is_output_transformation(*tx)) {
      output = tx;
      break;
    }
  }
  if (output && !output->name.empty()) {
    // The Output transformation's own projection names the mapplet's output ports.
    if (const auto* own = fragment(output->name); own && !own->empty()) return *own;
    // Several instances may feed the Output transformation; connector order decides, and a feeder
    // without text is passed over.
    for (const auto* connector : internals.connectors) {
      if (connector->to_instance != output->name) continue;
      if (const auto* text = fragment(connector->from_instance); text && !text->empty()) return *text;
    }
  }
  // Reached without a named Output transformation, or when neither it nor its direct feeders have
  // text.
  for (auto it = topo_order.rbegin(); it != topo_order.rend(); ++it)
    if (const auto* text = fragment(*it); text && !text->empty()) return *text;
  return std::nullopt;
}

}  // namespace vz::dbt::detail
