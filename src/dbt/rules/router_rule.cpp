#include "dbt/rules/router_rule.hpp"

#include <algorithm>
#include <set>
#include <string_view>
#include <unordered_map>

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
  const auto* transformation = inf::reader::transformation_of(node);
  if (!transformation) return groups;
  std::unordered_map<std::string_view, const TransformField*> fields;  // the first of each name
  for (const auto& field : transformation->fields) fields.try_emplace(field.name, &field);
  for (const auto& edge : context.graph.edges) {
    if (edge.from_instance != node.instance_name) continue;
    if (edge.to_instance != target && !context.facts().descends_from(target, edge.to_instance)) continue;
    if (const auto field = fields.find(edge.from_field); field != fields.end() && field->second->group_name)
      groups.insert(*field->second->group_name);
  }
  return groups;
}

}  // namespace

std::string RouterRule::target_reading(const inf::reader::GraphNode& node, const std::string& target,
                                       const core::MappingContext& context) const {
  std::string reading;
  for (const auto& group : groups_leading_to(node, target, context))
    reading += fmt::format("{}:{};", group.size(), group);
  return reading;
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
  auto [names, select] = passive_select(ports_frame, own_ports);
  const core::ColumnList columns(std::move(names));  // shared by the output and every group's

  // The rows of the groups that lead to this context's target: a user group's rows are those its condition
  // holds for; the default group's those that no user group takes.
  const std::vector<RouterGroup>& groups =
      context.facts().transformations().router_groups(node.instance_name);
  const std::set<std::string> leading = context.current_target
                                            ? groups_leading_to(node, *context.current_target, context)
                                            : std::set<std::string>{};
  bool failed = false;
  std::vector<sql::NodeP> user_conditions;
  std::vector<sql::NodeP> conditions;  // each group's rows, in group order
  const PortTypes types = declared_port_types(node);
  const PortTypes column_types = column_types_of(frame.port_columns, types);
  for (const auto& group : groups) {
    if (group.is_default) {
      conditions.push_back(nullptr);  // known once every user group's condition is
      continue;
    }
    if (!group.condition_tree) {
      context.warnings.push_back(
          fmt::format("Router '{}': failed to parse group condition '{}': the expression does not parse. "
                      "Passing through "
                      "without WHERE.",
                      node.instance_name, group.condition));
      failed = true;
      conditions.push_back(nullptr);
      continue;
    }
    ExprTranslator translator(PortScope{frame.port_columns, column_types});
    sql::NodeP condition = translator.translate(group.condition_tree);
    context.warnings.insert(context.warnings.end(), translator.warnings().begin(),
                            translator.warnings().end());
    user_conditions.push_back(condition);
    conditions.push_back(sql::coalesce({std::move(condition), sql::boolean(false)}));
  }
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (!groups[i].is_default) continue;
    sql::NodeP none_taken;
    for (const auto& c : user_conditions) {
      sql::NodeP not_taken = sql::not_(sql::coalesce({c, sql::boolean(false)}));
      none_taken = none_taken ? sql::and_(none_taken, not_taken) : not_taken;
    }
    conditions[i] = none_taken ? none_taken : sql::boolean(true);
  }
  const sql::NodeP all_rows = select;
  const auto rows_where = [&](const sql::NodeP& where) {
    return with_frame(frame, where && !failed ? sql::where_and(all_rows, where) : all_rows);
  };

  // Each group's own rows, for the consumers that read one group; the node's output holds the rows of the
  // groups that lead to this context's target. For a target, only the nodes it descends from are
  // translated, so the consumers there read groups that lead to it.
  core::NodeOutput out{.columns = columns};
  sql::NodeP where;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (!conditions[i]) continue;
    const bool leads = leading.contains(groups[i].name);
    if (leads || !context.current_target)
      out.group_outputs.emplace_back(
          groups[i].name, core::make_output({.columns = columns, .sql_expr = rows_where(conditions[i])}));
    if (leads) where = where ? sql::or_(where, conditions[i]) : conditions[i];
  }
  out.sql_expr = rows_where(where);
  return core::make_output(std::move(out));
}

}  // namespace vz::dbt::rules
