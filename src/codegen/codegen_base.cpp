/*
 * Holds what the code generators share: naming and classifying graph nodes, recognising output
 * ports, and keeping the records that build up during a run. handle_source fills the table names
 * that source_table_of later looks up, so a source has to be handled before the nodes that ask for
 * it. record_audit adds one entry per call, labelled through node_type.
 */
#include "codegen/codegen_base.hpp"

#include <variant>

#include "support/text.hpp"

namespace vz::codegen {

using inf::reader::GraphNode;

// The graph is held through a bare pointer taken from the mapping, so the mapping must outlive
// this object.
CodegenBase::CodegenBase(const inf::model::Mapping& mapping, const inf::model::Folder& folder)
    : mapping_(mapping), folder_(folder), graph_(mapping.dataflow_graph.get()) {}

std::string CodegenBase::format_name(std::string_view name) { return support::py::lower(name); }

// The two definition tests come first, so their labels win over the node's own
// transformation_type.
std::string CodegenBase::node_type(const GraphNode& node) {
  if (is_source(node)) return "Source Definition";
  if (is_target(node)) return "Target Definition";
  return node.transformation_type;
}

std::string CodegenBase::definition_name(const GraphNode& node) {
  return std::visit(
      [&](const auto& ref) -> std::string {
        using T = std::decay_t<decltype(ref)>;
        // An unset reference has nothing to dereference and needs its own branch; a null pointer
        // falls back to the same name.
        if constexpr (std::is_same_v<T, std::monostate>)
          return node.transformation_name;
        else
          return ref ? ref->name : node.transformation_name;
      },
      node.transformation_ref);
}

bool CodegenBase::is_output_port(const inf::model::TransformField& field) {
  const std::string_view text = field.port_type.text();
  // Recognised types that mention LOOKUP are left out; get_lookup_output_cols collects those. Raw
  // text is tested for OUTPUT alone, in any case.
  if (field.port_type.is_member())
    return text.find("OUTPUT") != std::string_view::npos && text.find("LOOKUP") == std::string_view::npos;
  return support::py::upper(text).find("OUTPUT") != std::string::npos;
}

bool CodegenBase::is_source(const GraphNode& node) {
  return node.is_source() || node.instance_type == "Source Definition";
}

bool CodegenBase::is_target(const GraphNode& node) {
  return node.is_target() || node.instance_type == "Target Definition";
}

// Keeps one entry per instance: handling the same instance again replaces its table name in place
// and leaves the order unchanged.
void CodegenBase::handle_source(const GraphNode& node) {
  std::string table = format_name(definition_name(node));
  for (auto& [instance, name] : source_tables_)
    if (instance == node.instance_name) {
      name = std::move(table);
      return;
    }
  source_tables_.emplace_back(node.instance_name, std::move(table));
}

// Takes the warnings as they stand at this call and does not clear them.
void CodegenBase::record_audit(const GraphNode& node, std::string code, std::string confidence) {
  audit_entries_.push_back(AuditEntry{.node_name = node.instance_name,
                                      .node_type = node_type(node),
                                      .mapping_name = mapping_.name,
                                      .generated_code = std::move(code),
                                      .confidence = std::move(confidence),
                                      .warnings = warnings_});
}

// Null when the instance has not been handled. Do not hold the pointer across a later
// handle_source call, which may overwrite the name it points to.
const std::string* CodegenBase::source_table_of(std::string_view instance) const {
  for (const auto& [name, table] : source_tables_)
    if (name == instance) return &table;
  return nullptr;
}

const core::SCDAnalysis* CodegenBase::scd_analysis_of(std::string_view target) const {
  for (const auto& [name, analysis] : scd_analyses_)
    if (name == target) return &analysis;
  return nullptr;
}

}  // namespace vz::codegen
