/*
 * Answers questions about the dataflow graph for the rules: which stored outputs feed a node,
 * which of its ports are wired onward, and where a port's value is made. The lookups of outputs
 * read the context and keep the connector order of the facts. The origin search instead walks the
 * connectors upstream, one instance per step, until a port computes its value or nothing feeds it.
 */
#include "dbt/rules/upstream_outputs.hpp"

#include "inf/reader/port_facts.hpp"
#include "support/text.hpp"

namespace vz::dbt::rules {

std::vector<core::NodeOutputP> get_upstream_outputs(std::string_view instance_name,
                                                    const core::MappingContext& context) {
  std::vector<core::NodeOutputP> out;
  for (const auto& upstream : context.facts().upstreams(instance_name))
    if (auto output = context.output_of(upstream)) out.push_back(std::move(output));
  return out;
}

std::vector<NamedOutput> get_named_upstream_outputs(std::string_view instance_name,
                                                    const core::MappingContext& context) {
  std::vector<NamedOutput> out;
  for (const auto& upstream : context.facts().upstreams(instance_name))
    if (auto output = context.output_of(upstream)) out.emplace_back(upstream, std::move(output));
  return out;
}

std::vector<std::string> get_downstream_wired_columns(const inf::reader::GraphNode& node,
                                                      const core::MappingContext& context) {
  const auto& wired = context.facts().wired_outputs(node.instance_name);
  return {wired.begin(), wired.end()};
}

std::string cte_name(std::string_view instance_name) { return support::py::lower(instance_name); }

std::vector<std::string> output_port_names(const inf::reader::GraphNode& node) {
  std::vector<std::string> names;
  if (const auto* transformation = inf::reader::transformation_of(node))
    for (const auto& field : transformation->fields)
      if (inf::reader::is_output_port(field)) names.push_back(field.name);
  return names;
}

std::optional<PortOrigin> port_origin(const inf::reader::PortFacts& facts, std::string_view instance,
                                      std::string_view port) {
  const inf::reader::DataflowGraph& graph = facts.graph();
  std::string_view at_instance = instance;
  std::string at_port(port);
  std::optional<PortOrigin> origin;
  // A cycle cannot hold the walk longer than there are nodes.
  for (std::size_t step = 0; step <= graph.nodes.size(); ++step) {
    const auto* feed = facts.feed(at_instance, at_port);
    // On the first step this returns none, as the port is not connected; later it returns the last
    // port reached, which has no feed of its own.
    if (!feed) return origin;
    const inf::reader::GraphNode* from = graph.nodes.find(feed->from_instance);
    const auto* field = from ? inf::reader::field_of(*from, feed->from_field) : nullptr;
    origin =
        PortOrigin{.instance = feed->from_instance, .port = std::string(feed->from_field), .field = field};
    if (!field) return origin;
    at_instance = feed->from_instance;
    // A port that refers to another port of its instance takes its value from there: for an output
    // AMT1 with REF_FIELD AMT, the next step looks up what feeds AMT.
    if (const auto ref = field->raw_attrs.find("REF_FIELD"); ref && !ref->empty()) {
      at_port = *ref;
      continue;
    }
    // For a port AMT, the expression "amt" counts as handing the input on, while "AMT + 1" makes a
    // new value and ends the walk.
    const std::string expression = support::py::strip(field->expression_raw.value_or(""));
    if (!expression.empty() && support::py::upper(expression) != support::py::upper(field->name))
      return origin;
    at_port = field->name;
  }
  // Reached only when the step limit runs out, with the port the walk last stood on.
  return origin;
}

}  // namespace vz::dbt::rules
