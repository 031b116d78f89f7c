#include "dbt/rules/aggregator_rule.hpp"

#include <algorithm>
#include <functional>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "dbt/expr_funcs.hpp"
#include "dbt/expr_translator.hpp"
#include "dbt/rules/node_input.hpp"
#include "dbt/rules/upstream_outputs.hpp"
#include "inf/reader/port_facts.hpp"
#include "sql/ast.hpp"
#include "sql/builders.hpp"
#include "support/text.hpp"

namespace vz::dbt::rules {

namespace {

constexpr std::string_view kInputRow = "agg_input_row";
constexpr std::string_view kLastRow = "agg_last_row";

using PortRole = inf::reader::AggregatePortRole;

struct PortValue {
  sql::NodeP value;
  PortRole role;
};

constexpr std::string_view kGroupLast = "agg_group_last";
constexpr std::string_view kFinalGroup = "agg_final_group";
constexpr std::string_view kNestedPrefix = "agg_nested_";

// True for a call that aggregates rows: the typed aggregates and the tool's other aggregate functions.
bool is_aggregate_call(const sql::NodeP& node) {
  if (detail::is_aggregate(node)) return true;
  const auto* call = node->try_as<sql::Func>();
  return call && std::find(AGGREGATE_FUNCS.begin(), AGGREGATE_FUNCS.end(), support::py::upper(call->name)) !=
                     AGGREGATE_FUNCS.end();
}

// True when a node below `node` (not `node` itself) satisfies `test`.
bool any_below(const sql::NodeP& node, const std::function<bool(const sql::NodeP&)>& test) {
  bool found = false;
  sql::for_each_child(*node, [&](const sql::NodeP& child) {
    if (!found && child) found = test(child) || any_below(child, test);
  });
  return found;
}

bool has_aggregate_below(const sql::NodeP& node) { return any_below(node, is_aggregate_call); }

// True when the value calls an aggregate inside another one (the tool's nested aggregation).
bool nests_aggregates(const sql::NodeP& value) {
  const auto nested = [](const sql::NodeP& node) {
    return is_aggregate_call(node) && has_aggregate_below(node);
  };
  return nested(value) || any_below(value, nested);
}

bool is_lifted_column(const sql::NodeP& node) {
  const auto* column = node->try_as<sql::Column>();
  return column && column->name.starts_with(kNestedPrefix);
}

// `value` with each inner aggregate replaced by a column of the grouped rows; the inner aggregates go to
// `inner` under those columns' names.
sql::NodeP lift_inner_aggregates(const sql::NodeP& value, std::vector<NamedValue>& inner) {
  return sql::transform(value, [&](const sql::NodeP& node) -> sql::NodeP {
    // The outer call holds only lifted columns by the time it is reached; it stays.
    if (!is_aggregate_call(node) || has_aggregate_below(node) || any_below(node, is_lifted_column))
      return node;
    std::string name = fmt::format("{}{}", kNestedPrefix, inner.size() + 1);
    inner.emplace_back(name, node);
    return sql::column(name);
  });
}

// The rows of `from` numbered in the order they arrive (`order`, the upstream's sort order, when given),
// with each group's last row marked when `mark_last`.
sql::NodeP numbered_rows(sql::NodeP from, const std::string& name, const std::vector<sql::NodeP>& group_by,
                         bool mark_last, std::vector<sql::NodeP> order) {
  sql::NodeP numbered = sql::select(
      {sql::star(), sql::alias(sql::window(sql::func("ROW_NUMBER"), std::move(order)), kInputRow)},
      std::move(from));
  if (!mark_last) return sql::derived(std::move(numbered), name + "_numbered");
  sql::NodeP with_last = sql::select(
      {sql::star(), sql::alias(sql::window(sql::max(sql::column(kInputRow)), {}, group_by), kLastRow)},
      sql::derived(std::move(numbered), name + "_numbered"));
  return sql::derived(std::move(with_last), name + "_rows");
}

// The value of `value` at the row where `row` equals `last` (one per group once grouped).
sql::NodeP value_at_last(sql::NodeP value, std::string_view row, std::string_view last) {
  return sql::max(sql::case_when({{sql::eq(sql::column(row), sql::column(last)), std::move(value)}}));
}

}  // namespace

core::NodeOutputP AggregatorRule::translate(const inf::reader::GraphNode& node,
                                            core::MappingContext& context) const {
  const auto input = require_node_input(node, context, "Aggregator");
  if (!input) return core::make_output({});
  const InputFrame frame = input_frame(*input);
  const auto* transformation = inf::reader::transformation_of(node);

  // Exports mark every port with its expression type, group-by ports with GROUPBY; a definition without
  // marks groups by every output port that aggregates nothing. A port neither grouped nor aggregated
  // takes its value from the group's last row.
  ExprTranslator translator(frame.port_columns, declared_port_types(node));
  std::unordered_map<std::string, PortValue> ports;
  std::vector<sql::NodeP> group_by;
  if (transformation) {
    for (const auto& [field, role] :
         context.facts().transformations().aggregator(node.instance_name)->outputs) {
      sql::NodeP value;
      if (field->expression_ast) {
        value = translator.translate(field->expression_ast);
      } else {
        const auto it = frame.port_columns.find(field->name);
        value = it == frame.port_columns.end() ? sql::null() : sql::column(it->second);
      }
      if (role == PortRole::Group) group_by.push_back(value);
      ports.insert_or_assign(field->name, PortValue{value, role});
    }
  }
  context.warnings.insert(context.warnings.end(), translator.warnings().begin(), translator.warnings().end());

  std::vector<std::string> columns = get_downstream_wired_columns(node, context);
  if (columns.empty()) columns = output_port_names(node);
  if (columns.empty()) columns = input->output->columns.to_vector();

  // Nested aggregates aggregate per group first, then over all groups into one row; the other ports take
  // the last group's values.
  const bool nested = std::any_of(ports.begin(), ports.end(), [](const auto& entry) {
    return entry.second.role == PortRole::Aggregate && nests_aggregates(entry.second.value);
  });
  bool last_row = false;
  std::vector<sql::NodeP> items;
  std::vector<NamedValue> outer;  // nested ports with their outer aggregation
  std::vector<NamedValue> inner;  // the inner aggregates they read
  for (const auto& column : columns) {
    const auto it = ports.find(column);
    if (it == ports.end()) {
      items.push_back(sql::column(column));
      continue;
    }
    sql::NodeP value = it->second.value;
    if (nested && it->second.role == PortRole::Aggregate && nests_aggregates(value)) {
      outer.emplace_back(column, lift_inner_aggregates(value, inner));
      continue;
    }
    if (it->second.role == PortRole::LastRow) {
      last_row = true;
      value = value_at_last(std::move(value), kInputRow, kLastRow);
    }
    items.push_back(sql::alias(std::move(value), column));
  }

  sql::NodeP from = frame.from;
  const std::string& name = input->rows_name;
  if (last_row || nested)
    from = numbered_rows(std::move(from), name, group_by, last_row, row_order(*input->output));
  if (nested) {
    for (const auto& [column, value] : inner) items.push_back(sql::alias(value, column));
    items.push_back(sql::alias(sql::max(sql::column(kInputRow)), kGroupLast));
  }
  sql::NodeP select = sql::select(std::move(items), std::move(from));
  if (!group_by.empty()) select = sql::with_group_by(select, group_by);
  if (nested) {
    sql::NodeP groups = sql::select(
        {sql::star(), sql::alias(sql::window(sql::max(sql::column(kGroupLast)), {}), kFinalGroup)},
        sql::derived(std::move(select), name + "_groups"));
    std::vector<sql::NodeP> final_items;
    for (const auto& column : columns) {
      const auto found =
          std::find_if(outer.begin(), outer.end(), [&](const auto& e) { return e.first == column; });
      final_items.push_back(
          found != outer.end()
              ? sql::alias(found->second, column)
              : sql::alias(value_at_last(sql::column(column), kGroupLast, kFinalGroup), column));
    }
    select = sql::select(std::move(final_items), sql::derived(std::move(groups), name + "_all_groups"));
  }
  return core::make_output({.columns = std::move(columns), .sql_expr = with_frame(frame, std::move(select))});
}

}  // namespace vz::dbt::rules
