/*
 * Carries the inputs of one mapping and records node outputs by instance name. A scratch context
 * is a layer over another: what it stores stays in it, while lookups that miss go on to its base,
 * layer by layer.
 */
#include "core/mapping_context.hpp"

namespace vz::core {

// Port facts passed in are shared; a null pointer has them built here from the graph and scope.
MappingContext::MappingContext(const inf::model::Mapping& mapping, const inf::model::Folder* folder,
                               const inf::reader::DataflowGraph& graph,
                               std::optional<std::string> current_target,
                               std::shared_ptr<const inf::reader::PortFacts> facts,
                               const inf::model::Session* session)
    : mapping(mapping),
      folder(folder),
      graph(graph),
      current_target(std::move(current_target)),
      session(session),
      facts_(facts ? std::move(facts)
                   : std::make_shared<const inf::reader::PortFacts>(
                         graph, inf::reader::MappingScope{
                                    .mapping = &mapping, .folder = folder, .session = session})) {}

std::unique_ptr<MappingContext> MappingContext::scratch(const MappingContext& base) {
  auto context = std::make_unique<MappingContext>(base.mapping, base.folder, base.graph, base.current_target,
                                                  base.facts_, base.session);
  // A plain pointer, so the base must outlive the scratch context.
  context->base_ = &base;
  context->step_writer = base.step_writer;
  return context;
}

NodeOutputP MappingContext::output_of(std::string_view instance_name) const {
  // A null output stored here still counts as found and hides the base's.
  if (const auto it = node_outputs.find(std::string(instance_name)); it != node_outputs.end())
    return it->second;
  return base_ ? base_->output_of(instance_name) : nullptr;
}

void MappingContext::store_output(const std::string& instance_name, NodeOutputP output) {
  // Queries are matched by address, not content; this one is noted before the move below empties
  // `output`.
  if (output && output->sql_expr) stored_queries_.insert(output->sql_expr.get());
  node_outputs[instance_name] = std::move(output);
}

bool MappingContext::is_stored_query(const sql::Node* query) const {
  return stored_queries_.contains(query) || (base_ && base_->is_stored_query(query));
}

}  // namespace vz::core
