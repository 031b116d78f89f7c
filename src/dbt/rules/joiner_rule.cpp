/*
 * Joins two sets of input rows into one select, with the detail side in FROM and the master side
 * in JOIN. The input ports are split into sides, each side is resolved to its own upstream rows,
 * and both are wrapped as derived tables that expose the joiner's port names. The join condition
 * and the output columns can then use port names, whatever the upstream columns are called. Too
 * few inputs or an unresolved side ends in a warning and an empty output.
 */
#include "dbt/rules/joiner_rule.hpp"

#include <array>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "dbt/expr_translator.hpp"
#include "dbt/rules/attribute_condition.hpp"
#include "dbt/rules/node_input.hpp"
#include "dbt/rules/upstream_outputs.hpp"
#include "inf/reader/port_facts.hpp"

namespace vz::dbt::rules {

namespace {

constexpr std::string_view kDetail = "detail";
constexpr std::string_view kMaster = "master";

using Ports = std::vector<inf::reader::Port>;

// True when the export marks the master side's ports (port type with MASTER).
bool marked_sides(const inf::reader::GraphNode& node) {
  // One marked port is enough: split_sides then goes by marks for the whole node, and its unmarked
  // ports count as detail.
  for (const auto& port : node.input_ports) {
    const auto* field = inf::reader::field_of(node, port.field_name);
    if (field && inf::reader::is_master_port(*field)) return true;
  }
  return false;
}

// The input ports of each side. The export marks the master side's ports; without marks the instance on
// the first connector into the joiner is the detail.
std::pair<Ports, Ports> split_sides(const inf::reader::GraphNode& node, const core::MappingContext& context) {
  const bool marked = marked_sides(node);
  // Needs at least one upstream, which translate checks before it calls this.
  const std::string_view first = context.facts().upstreams(node.instance_name).front();
  Ports detail, master;
  for (const auto& port : node.input_ports) {
    bool is_master = false;
    if (marked) {
      const auto* field = inf::reader::field_of(node, port.field_name);
      is_master = field && inf::reader::is_master_port(*field);
    } else {
      // Without marks, if the upstreams are A then B, a port fed by A is detail and one fed by B
      // is master. A port that nothing feeds is detail too.
      const auto* feed = context.facts().feed(node.instance_name, port.field_name);
      is_master = feed && feed->from_instance != first;
    }
    (is_master ? master : detail).push_back(port);
  }
  return {std::move(detail), std::move(master)};
}

// The instance on the first connector into one of `ports`, for messages.
std::string feeding_instance(const inf::reader::GraphNode& node, const Ports& ports,
                             const core::MappingContext& context) {
  for (const auto& port : ports)
    if (const auto* feed = context.facts().feed(node.instance_name, port.field_name))
      return std::string(feed->from_instance);
  return "";
}

// One side as a derived table whose columns are the joiner's own ports of that side, each read from the
// column that feeds it (NULL when nothing does).
sql::NodeP side_table(const InputFrame& frame, const Ports& ports, std::string_view alias) {
  std::vector<sql::NodeP> items;
  for (const auto& port : ports) {
    // A port ID fed by column CUST_ID becomes CUST_ID AS ID, while one fed by a column ID is read
    // bare. An unfed port still gets a column, so that references to it from the outer select
    // resolve.
    const auto it = frame.port_columns.find(std::string(port.field_name));
    if (it == frame.port_columns.end()) {
      items.push_back(sql::alias(sql::null(), port.field_name));
    } else {
      sql::NodeP value = sql::column(it->second);
      items.push_back(it->second == port.field_name ? value : sql::alias(value, port.field_name));
    }
  }
  return sql::derived(sql::select(std::move(items), frame.from), alias);
}

sql::NodeP join_condition(const inf::reader::GraphNode& node, core::MappingContext& context) {
  const auto* facts = context.facts().transformations().joiner(node.instance_name);
  const auto& attribute = facts->condition;
  if (!attribute) {
    context.warnings.push_back(fmt::format("Joiner '{}': no join condition found", node.instance_name));
    return nullptr;
  }
  // No map from ports to upstream columns is passed here; port names in the condition can be
  // resolved because side_table exposes each side's columns under them.
  return translated_condition(*attribute, "Joiner", node.instance_name, context.warnings);
}

}  // namespace

// The detail side is the left table, so a master outer join, which keeps all detail rows, is a
// LEFT join, and a detail outer join is a RIGHT one. The match is exact, letter case included, and
// text not in the table gives an inner join.
sql::JoinType map_join_type(std::string_view informatica_type) {
  static constexpr std::array<std::pair<std::string_view, sql::JoinType>, 8> kJoinTypes = {{
      {"Normal Join", sql::JoinType::Inner},
      {"Normal", sql::JoinType::Inner},
      {"Master Outer Join", sql::JoinType::LeftOuter},
      {"Master Outer", sql::JoinType::LeftOuter},
      {"Detail Outer Join", sql::JoinType::RightOuter},
      {"Detail Outer", sql::JoinType::RightOuter},
      {"Full Outer Join", sql::JoinType::FullOuter},
      {"Full Outer", sql::JoinType::FullOuter},
  }};
  for (const auto& [text, type] : kJoinTypes)
    if (text == informatica_type) return type;
  return sql::JoinType::Inner;
}

core::NodeOutputP JoinerRule::translate(const inf::reader::GraphNode& node,
                                        core::MappingContext& context) const {
  // Two sides: two instances, or two groups of one router (the export marks the master side's ports).
  const auto& upstreams = context.facts().upstreams(node.instance_name);
  const std::size_t upstream_count = upstreams.size();
  // Reads the first upstream, so it may be called only when there is one; the count test before it
  // in the condition below sees to that.
  const auto routes = [&] {
    const auto output = context.output_of(upstreams.front());
    return output && !output->group_outputs.empty() && marked_sides(node);
  };
  if (upstream_count < 2 && !(upstream_count == 1 && routes())) {
    context.warnings.push_back(
        fmt::format("Joiner '{}' has {} upstream(s), expected 2", node.instance_name, upstream_count));
    return core::make_output({});
  }
  const auto [detail_ports, master_ports] = split_sides(node, context);
  const auto detail = resolve_ports_input(node, detail_ports, context, "Joiner");
  const auto master = resolve_ports_input(node, master_ports, context, "Joiner");
  if (!detail || !master) {
    context.warnings.push_back(fmt::format(
        "Joiner '{}': upstream outputs not found. Detail='{}' ({}), Master='{}' ({})", node.instance_name,
        detail ? detail->upstream : feeding_instance(node, detail_ports, context), detail ? "True" : "False",
        master ? master->upstream : feeding_instance(node, master_ports, context),
        master ? "True" : "False"));
    return core::make_output({});
  }

  const auto& join_type = context.facts().transformations().joiner(node.instance_name)->join_type;
  sql::NodeP condition = join_condition(node, context);

  const InputFrame detail_frame = input_frame(*detail);
  const InputFrame master_frame = input_frame(*master);
  // A pipeline joined with itself is one CTE.
  std::vector<sql::NodeP> ctes = detail_frame.ctes;
  // Equal row names mean the detail's CTEs already cover the master, and adding them again would
  // define the same names twice.
  if (master->rows_name != detail->rows_name)
    ctes.insert(ctes.end(), master_frame.ctes.begin(), master_frame.ctes.end());

  std::unordered_set<std::string> detail_names, master_names;
  for (const auto& port : detail_ports) detail_names.emplace(port.field_name);
  for (const auto& port : master_ports) master_names.emplace(port.field_name);
  // Columns wired downstream are preferred; the full list of output ports is used only when there
  // are none.
  std::vector<std::string> columns = get_downstream_wired_columns(node, context);
  if (columns.empty()) columns = output_port_names(node);
  std::vector<sql::NodeP> items;
  for (const auto& column : columns) {
    // Detail is tested first, so a name found on both sides reads the detail's value. A name on
    // neither side becomes NULL, which keeps the select items in step with the column list.
    if (detail_names.contains(column))
      items.push_back(sql::qualified_column(kDetail, column));
    else if (master_names.contains(column))
      items.push_back(sql::qualified_column(kMaster, column));
    else
      items.push_back(sql::alias(sql::null(), column));
  }
  // With no join type set, "Normal Join" is assumed, which maps to an inner join. A missing
  // condition reaches the join as null, after join_condition has warned about it.
  sql::NodeP select =
      sql::select(std::move(items), side_table(detail_frame, detail_ports, kDetail),
                  {sql::join(map_join_type(join_type.value_or("Normal Join")),
                             side_table(master_frame, master_ports, kMaster), std::move(condition))});
  if (!ctes.empty()) select = sql::with(std::move(ctes), std::move(select));
  return core::make_output({.columns = std::move(columns), .sql_expr = std::move(select)});
}

}  // namespace vz::dbt::rules
