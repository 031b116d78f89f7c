#include "dbt/rules/router_rule.hpp"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "dbt/expr_translator.hpp"
#include "dbt/rules/node_input.hpp"
#include "inf/reader/port_facts.hpp"
#include "support/text.hpp"

namespace vz::dbt::rules {

namespace {

using inf::model::TransformField;

// The groups whose ports have a connector to the target or to a node the target descends from.
std::set<std::string> groups_leading_to(const inf::reader::GraphNode& node, const std::string& target,
                                        const core::MappingContext& context) {
  std::set<std::string> groups;
  for (const auto& edge : context.graph.edges) {
    if (edge.from_instance != node.instance_name) continue;
    if (edge.to_instance != target && !context.facts().descends_from(target, edge.to_instance)) continue;
    if (const auto* field = inf::reader::field_of(node, edge.from_field); field && field->group_name)
      groups.insert(*field->group_name);
  }
  return groups;
}

}  // namespace

std::string router_copied_port(const TransformField& output, const std::vector<TransformField>& fields) {
  if (const std::string* ref = output.raw_attrs.find("REF_FIELD"); ref && !ref->empty()) return *ref;
  std::size_t place = 0;
  for (const auto& field : fields) {
    if (&field == &output) break;
    if (field.group_name == output.group_name) ++place;
  }
  for (const auto& field : fields)
    if (!inf::reader::is_output_port(field) && place-- == 0) return field.name;
  return output.name;
}

std::vector<RouterGroup> get_router_groups(const inf::model::Transformation* transformation) {
  std::vector<RouterGroup> groups;
  if (!transformation) return groups;
  for (const auto& group : transformation->groups) {
    if (group.type.find("OUTPUT") == std::string::npos && !group.type.empty()) continue;
    const std::string condition = group.expression_raw.value_or("");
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

core::NodeOutputP RouterRule::translate(const inf::reader::GraphNode& node,
                                        core::MappingContext& context) const {
  const auto input = require_node_input(node, context, "Router");
  if (!input) return core::make_output({});
  const auto* transformation = inf::reader::transformation_of(node);
  const InputFrame frame = input_frame(*input);

  // Every group's output ports, each the copy of an input port.
  std::vector<std::string> own_ports;
  InputFrame ports_frame = frame;
  if (transformation) {
    for (const auto& field : transformation->fields) {
      if (!inf::reader::is_output_port(field)) continue;
      own_ports.push_back(field.name);
      const auto it = frame.port_columns.find(router_copied_port(field, transformation->fields));
      if (it != frame.port_columns.end()) ports_frame.port_columns[field.name] = it->second;
    }
  }
  auto [columns, select] = passive_select(ports_frame, own_ports);

  // The rows of the groups that lead to this context's target: a user group's rows are those its condition
  // holds for; the default group's those that no user group takes.
  const std::vector<RouterGroup> groups = get_router_groups(transformation);
  const std::set<std::string> leading = context.current_target
                                            ? groups_leading_to(node, *context.current_target, context)
                                            : std::set<std::string>{};
  sql::NodeP where;
  bool failed = false;
  std::vector<sql::NodeP> user_conditions;
  std::vector<const RouterGroup*> chosen;
  for (const auto& group : groups) {
    sql::NodeP condition;
    if (!group.is_default) {
      if (!group.condition_tree) {
        context.warnings.push_back(
            fmt::format("Router '{}': failed to parse group condition '{}': the expression does not parse. "
                        "Passing through "
                        "without WHERE.",
                        node.instance_name, group.condition));
        failed = true;
        continue;
      }
      ExprTranslator translator(frame.port_columns);
      condition = translator.translate(group.condition_tree);
      context.warnings.insert(context.warnings.end(), translator.warnings().begin(),
                              translator.warnings().end());
      user_conditions.push_back(condition);
    }
    if (leading.contains(group.name)) chosen.push_back(&group);
  }
  std::vector<sql::NodeP> parts;
  for (const RouterGroup* group : chosen) {
    if (group->is_default) {
      sql::NodeP none_taken;
      for (const auto& c : user_conditions) {
        sql::NodeP not_taken = sql::not_(sql::coalesce({c, sql::boolean(false)}));
        none_taken = none_taken ? sql::and_(none_taken, not_taken) : not_taken;
      }
      parts.push_back(none_taken ? none_taken : sql::boolean(true));
    } else {
      const auto index = static_cast<std::size_t>(
          std::count_if(groups.begin(), groups.begin() + (group - groups.data()),
                        [](const RouterGroup& g) { return !g.is_default && g.condition_tree; }));
      parts.push_back(sql::coalesce({user_conditions[index], sql::boolean(false)}));
    }
  }
  for (const auto& part : parts) where = where ? sql::or_(where, part) : part;
  if (where && !failed) select = sql::where_and(select, where);
  return core::make_output({.columns = std::move(columns), .sql_expr = with_frame(frame, std::move(select))});
}

}  // namespace vz::dbt::rules
