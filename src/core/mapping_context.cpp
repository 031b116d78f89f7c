#include "core/mapping_context.hpp"

namespace vz::core {

MappingContext::MappingContext(const inf::model::Mapping& mapping, const inf::model::Folder* folder,
                               const inf::reader::DataflowGraph& graph,
                               std::optional<std::string> current_target,
                               std::shared_ptr<const inf::reader::PortFacts> facts)
    : mapping(mapping),
      folder(folder),
      graph(graph),
      current_target(std::move(current_target)),
      facts_(facts ? std::move(facts) : std::make_shared<const inf::reader::PortFacts>(graph)) {}

NodeOutputP MappingContext::output_of(std::string_view instance_name) const {
  const auto it = node_outputs.find(std::string(instance_name));
  return it == node_outputs.end() ? nullptr : it->second;
}

}  // namespace vz::core
