/*
 * Translates a Union into UNION ALL branches over CTEs that hold the upstreams' SQL. When the
 * facts give both input groups and output ports, each group becomes a branch whose columns are
 * matched by position; otherwise each upstream with a stored output is a branch matched by column
 * name. Both paths collect CTEs through one helper, which keeps their names unique, and join the
 * branches in one finishing step. Too few branches lead to a warning in the context and do not
 * stop the translation.
 */
#include "dbt/rules/union_rule.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "dbt/rules/node_input.hpp"
#include "inf/reader/port_facts.hpp"

namespace vz::dbt::rules {

namespace {

using inf::model::TransformField;

}  // namespace

namespace {

void add_cte(std::vector<sql::NodeP>& ctes, std::vector<std::string>& names, const std::string& name,
             const core::NodeOutput& output) {
  // An upstream without SQL gets no CTE, so its branch reads a table of that name directly. Groups
  // that read the same rows share a name, and defining it twice would make the WITH clause
  // invalid.
  if (!output.sql_expr || std::find(names.begin(), names.end(), name) != names.end()) return;
  names.push_back(name);
  ctes.push_back(sql::cte(name, output.sql_expr));
}

sql::NodeP finish(std::vector<sql::NodeP> branches, std::vector<sql::NodeP> ctes) {
  sql::NodeP query = sql::union_all(std::move(branches));
  return ctes.empty() ? query : sql::with_ctes(query, std::move(ctes));
}

std::string passthrough_warning(const inf::reader::GraphNode& node, std::size_t count) {
  return fmt::format("Union '{}': expected 2+ upstreams, got {}. Treating as passthrough.",
                     node.instance_name, count);
}

// One branch per connected input group: the k-th port of a group feeds the k-th output port, from the
// upstream column its connector names.
core::NodeOutputP translate_groups(const inf::reader::GraphNode& node, core::MappingContext& context,
                                   const std::vector<std::string>& outputs,
                                   const std::vector<UnionInputGroup>& groups) {
  const auto& facts = context.facts();
  std::vector<sql::NodeP> branches, ctes;
  std::vector<std::string> cte_names;
  for (const auto& group : groups) {
    // The group's upstream: the instance its first connected port reads.
    std::string upstream;
    for (const auto* port : group.ports)
      if (const auto* feed = facts.feed(node.instance_name, port->name)) {
        upstream = feed->from_instance;
        break;
      }
    const core::NodeOutputP stored = upstream.empty() ? nullptr : context.output_of(upstream);
    // A group with no connected port, or whose upstream has no stored output, adds no branch, so
    // the count tested after the loop can be lower than the number of groups.
    if (!stored) continue;
    // A router feeds each input group from one of its own groups: the branch reads only that group's rows.
    std::vector<std::string> port_names;
    for (const auto* port : group.ports) port_names.push_back(port->name);
    const UpstreamRows rows = rows_read(node, upstream, stored, port_names, context);
    std::vector<sql::NodeP> items;
    // UNION ALL needs the same number of columns in each branch. With outputs A, B, C and a group
    // of two ports, k = 2 has no feed and yields NULL for C; ports beyond the outputs are ignored.
    for (std::size_t k = 0; k < outputs.size(); ++k) {
      sql::NodeP value = sql::null();
      const auto* feed =
          k < group.ports.size() ? facts.feed(node.instance_name, group.ports[k]->name) : nullptr;
      // The branch selects from a single relation, so only a column of the group's own upstream
      // can be named in it.
      if (feed && feed->from_instance == upstream) {
        value = sql::column(feed->from_field);
      } else if (feed) {
        context.warnings.push_back(fmt::format(
            "Union '{}': port '{}' of group '{}' is fed from '{}', not from the group's upstream '{}' "
            "— emitted as NULL",
            node.instance_name, group.ports[k]->name, group.name, feed->from_instance, upstream));
      }
      items.push_back(named_item(value, outputs[k]));
    }
    add_cte(ctes, cte_names, rows.name, *rows.output);
    branches.push_back(sql::select(std::move(items), sql::table(rows.name)));
  }
  if (branches.size() < 2) context.warnings.push_back(passthrough_warning(node, branches.size()));
  if (branches.empty()) return core::make_output({});
  return core::make_output({.columns = outputs, .sql_expr = finish(std::move(branches), std::move(ctes))});
}

}  // namespace

sql::NodeP build_union_all(const std::vector<NamedOutput>& upstreams,
                           const std::vector<std::string>& output_columns) {
  std::vector<sql::NodeP> branches, ctes;
  std::vector<std::string> cte_names;
  for (const auto& [name, output] : upstreams) {
    add_cte(ctes, cte_names, cte_name(name), *output);
    std::vector<sql::NodeP> items;
    for (const auto& column : output_columns) items.push_back(sql::column(column));
    branches.push_back(sql::select(std::move(items), sql::table(cte_name(name))));
  }
  return finish(std::move(branches), std::move(ctes));
}

core::NodeOutputP UnionRule::translate(const inf::reader::GraphNode& node,
                                       core::MappingContext& context) const {
  const auto& [outputs, groups] = *context.facts().transformations().union_groups(node.instance_name);
  if (!groups.empty() && !outputs.empty()) return translate_groups(node, context, outputs, groups);

  // Without declared input groups every upstream is one branch, its columns matched by name.
  const auto upstreams = get_named_upstream_outputs(node.instance_name, context);
  // Only upstreams with a stored output count here. A lone one is handed on as the same object,
  // under its own column names.
  if (upstreams.size() < 2) {
    context.warnings.push_back(passthrough_warning(node, upstreams.size()));
    return upstreams.empty() ? core::make_output({}) : upstreams.front().second;
  }
  std::vector<std::string> columns = get_downstream_wired_columns(node, context);
  if (columns.empty()) columns = upstreams.front().second->columns.to_vector();
  // Built before the return, which moves the column list out.
  sql::NodeP query = build_union_all(upstreams, columns);
  return core::make_output({.columns = std::move(columns), .sql_expr = std::move(query)});
}

}  // namespace vz::dbt::rules
