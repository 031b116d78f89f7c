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

}  // namespace vz::dbt::rules
