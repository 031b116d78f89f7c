/*
 * Reads settings and groups out of transformation definitions into small plain records. Routers
 * and unions are read from their groups and fields, joiners and stored procedures from named table
 * attributes, and filters from both. A missing definition or attribute gives an empty result, not
 * an error. Union facts keep pointers to the definition's fields, so the definition must outlive
 * them.
 */
#include "inf/reader/flow_facts.hpp"

#include <algorithm>

#include "inf/reader/port_facts.hpp"
#include "support/text.hpp"

namespace vz::inf::reader {

std::vector<RouterGroup> router_groups(const model::Transformation* transformation) {
  std::vector<RouterGroup> groups;
  if (!transformation) return groups;
  for (const auto& group : transformation->groups) {
    // A group without a type counts as an output group; only a type that lacks the word OUTPUT is
    // skipped.
    if (group.type.find("OUTPUT") == std::string::npos && !group.type.empty()) continue;
    const std::string condition = group.expression_raw.value_or("");
    // An order of 0 means none was given, and the group's place among the kept groups stands in.
    // Two groups with orders 5 and 0 get 5 and 2, so the second one sorts first.
    RouterGroup entry{.name = group.name,
                      .condition = condition,
                      .condition_tree = group.expression_ast,
                      .order = group.order != 0 ? group.order : static_cast<std::int64_t>(groups.size() + 1)};
    entry.is_default = group.type.find("DEFAULT") != std::string::npos ||
                       support::py::strip(condition).empty() || support::py::upper(condition) == "TRUE";
    groups.push_back(std::move(entry));
  }
  std::stable_sort(groups.begin(), groups.end(),
                   [](const RouterGroup& a, const RouterGroup& b) { return a.order < b.order; });
  return groups;
}

// `output` must be an element of `fields`, not a copy, because its place is found by address. With
// inputs A, B and a group's outputs A1, B1, the output B1 has place 1: A counts it down to 0 and B
// is returned. When there are too few inputs, the output's own name is returned.
std::string router_copied_port(const model::TransformField& output,
                               const std::vector<model::TransformField>& fields) {
  if (const auto ref = output.raw_attrs.find("REF_FIELD"); ref && !ref->empty()) return std::string(*ref);
  std::size_t place = 0;
  for (const auto& field : fields) {
    if (&field == &output) break;
    if (field.group_name == output.group_name) ++place;
  }
  for (const auto& field : fields)
    if (!is_output_port(field) && place-- == 0) return field.name;
  return output.name;
}

UnionFacts read_union_facts(const model::Transformation* transformation) {
  UnionFacts facts;
  if (!transformation) return facts;
  for (const auto& group : transformation->groups)
    if (group.type == "INPUT") facts.groups.push_back({group.name, {}});
  for (const auto& field : transformation->fields) {
    if (is_output_port(field)) {
      facts.outputs.push_back(field.name);
      continue;
    }
    for (auto& group : facts.groups)
      if (field.group_name && *field.group_name == group.name) group.ports.push_back(&field);
  }
  // A group that no input port names is dropped. If none is left, the caller sees no groups at
  // all.
  std::erase_if(facts.groups, [](const UnionInputGroup& g) { return g.ports.empty(); });
  return facts;
}

JoinerFacts read_joiner_facts(const AttributeScope& scope) {
  return {.join_type = table_attribute(scope, "Join Type"),
          .condition = find_table_attribute(scope, "Join Condition")};
}

FilterFacts read_filter_facts(const AttributeScope& scope) {
  FilterFacts facts;
  facts.condition = find_table_attribute(scope, {"Filter Condition", "FilterCondition"});
  // The port expression is collected even when the attribute was found, so both members can be
  // set; a reader has to try `condition` first.
  if (scope.transformation)
    for (const auto& field : scope.transformation->fields)
      if (is_output_port(field) && field.expression_ast) {
        facts.port_condition = field.expression_ast;
        break;
      }
  return facts;
}

StoredProcedureFacts read_stored_procedure_facts(const AttributeScope& scope) {
  return {.procedure_name = trimmed_table_attribute(scope, "Stored Procedure Name"),
          .procedure_type = trimmed_table_attribute(scope, "Stored Procedure Type"),
          .database_type = trimmed_table_attribute(scope, "Database Type"),
          .connection = trimmed_table_attribute(scope, "Connection Information"),
          .call_text = trimmed_table_attribute(scope, "Call Text")};
}

}  // namespace vz::inf::reader
