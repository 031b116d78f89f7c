#include "dbt/rules/sequence_generator_rule.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "dbt/rules/upstream_outputs.hpp"
#include "inf/reader/port_facts.hpp"
#include "inf/reader/transformation_facts.hpp"
#include "sql/api.hpp"
#include "support/text.hpp"

namespace vz::dbt::rules {

namespace {

// How the generator numbers rows: the first value a run hands out, the step, and whether the numbers go
// on from the last run instead of starting again at the first value.
struct Numbering {
  std::int64_t first = 1;
  std::int64_t increment = 1;
  bool continues_across_runs = true;
};

// The generator's numbering; a setting that is no whole number is warned about.
Numbering read_numbering(const inf::reader::GraphNode& node, core::MappingContext& context) {
  const inf::reader::SequenceFacts& facts = *context.facts().transformations().sequence(node.instance_name);
  const auto warn = [&](std::string_view name, const std::optional<inf::reader::NumberSetting>& setting,
                        std::int64_t fallback) {
    if (setting && !setting->value)
      context.warnings.push_back(
          fmt::format("Sequence Generator '{}': '{}' value '{}' is not a whole number — {} assumed",
                      node.instance_name, name, setting->text, fallback));
  };
  const std::int64_t start = facts.start && facts.start->value ? *facts.start->value : 1;
  warn("Start Value", facts.start, 1);
  warn("Current Value", facts.current, start);
  warn("Increment By", facts.increment, 1);
  return {.first = facts.first(), .increment = facts.step(), .continues_across_runs = !facts.reset};
}

bool is_next_value(std::string_view port) { return support::py::upper(port) == "NEXTVAL"; }
bool is_current_value(std::string_view port) { return support::py::upper(port) == "CURRVAL"; }

// The values of the sequence ports: NEXTVAL numbers the rows; CURRVAL is NEXTVAL plus the increment,
// and a constant (the first value plus the increment) when NEXTVAL is read nowhere.
std::vector<std::pair<std::string, sql::NodeP>> sequence_ports(const std::vector<std::string>& ports,
                                                               const std::vector<std::string>& wired,
                                                               const Numbering& numbering,
                                                               const std::vector<sql::NodeP>& order_by) {
  const bool next_read = wired.empty() || std::any_of(wired.begin(), wired.end(), is_next_value);
  std::vector<std::pair<std::string, sql::NodeP>> values;
  for (const auto& port : ports) {
    if (is_next_value(port)) {
      values.emplace_back(port, sequence_value(numbering.first, numbering.increment, order_by));
    } else if (is_current_value(port)) {
      values.emplace_back(port, next_read
                                    ? sql::add(sequence_value(numbering.first, numbering.increment, order_by),
                                               sql::integer(numbering.increment))
                                    : sql::integer(numbering.first + numbering.increment));
    }
  }
  return values;
}

void warn_numbering(const inf::reader::GraphNode& node, const Numbering& numbering,
                    core::MappingContext& context) {
  if (numbering.continues_across_runs) {
    context.warnings.push_back(fmt::format(
        "Sequence Generator '{}': the sequence continues across runs in the ETL tool (Reset is not YES) — "
        "the "
        "model numbers from {} on every run; on incremental loads start after the target's highest key",
        node.instance_name, numbering.first));
  }
  // The ETL tool hands one sequence out across all the instances it feeds; each consumer here numbers its
  // own rows from the first value.
  std::vector<std::string> consumers;
  for (const auto& edge : context.graph.edges)
    if (edge.from_instance == node.instance_name && is_next_value(edge.from_field) &&
        std::find(consumers.begin(), consumers.end(), edge.to_instance) == consumers.end())
      consumers.emplace_back(edge.to_instance);
  if (consumers.size() > 1) {
    context.warnings.push_back(fmt::format(
        "Sequence Generator '{}': NEXTVAL feeds {} — each numbers its rows from {}, where the ETL tool hands "
        "out one sequence across them; verify the keys cannot collide",
        node.instance_name, fmt::join(consumers, ", "), numbering.first));
  }
}

}  // namespace

sql::NodeP sequence_value(std::int64_t first, std::int64_t increment, std::vector<sql::NodeP> order_by) {
  sql::NodeP row_number = sql::window(sql::func("ROW_NUMBER"), std::move(order_by));
  if (increment == 1) {
    if (first == 1) return row_number;
    return first > 1 ? sql::add(row_number, sql::integer(first - 1))
                     : sql::sub(row_number, sql::integer(1 - first));
  }
  return sql::add(sql::mul(sql::sub(row_number, sql::integer(1)), sql::integer(increment)),
                  sql::integer(first));
}

core::NodeOutputP SequenceGeneratorRule::translate(const inf::reader::GraphNode& node,
                                                   core::MappingContext& context) const {
  const std::vector<std::string> ports = output_port_names(node);
  const std::vector<std::string> wired = get_downstream_wired_columns(node, context);
  const Numbering numbering = read_numbering(node, context);
  const auto upstreams = get_named_upstream_outputs(node.instance_name, context);

  if (upstreams.empty()) {
    // A generator without input: its values are computed in the select of each node that reads them.
    core::NodeOutput out{.columns = ports};
    out.computed_columns = sequence_ports(ports, wired, numbering, {});
    const std::string text = out.computed_columns.empty()
                                 ? std::string("ROW_NUMBER()")
                                 : sql::render(out.computed_columns.front().second, "duckdb");
    context.warnings.push_back(fmt::format(
        "Sequence Generator '{}': standalone source (no upstream) — translated to SQL window function {}, "
        "computed in the select of each node that reads it",
        node.instance_name, text));
    warn_numbering(node, numbering, context);
    return core::make_output(std::move(out));
  }

  // Rows reach the generator: its values are added to the first upstream's rows, numbered in the
  // upstream's sort order when it has one.
  const core::NodeOutput& upstream = *upstreams.front().second;
  std::vector<sql::NodeP> order_by;
  std::vector<std::string> order_parts;
  if (upstream.sort_keys)
    for (const auto& [column, direction] : *upstream.sort_keys) {
      order_by.push_back(
          sql::ordered(sql::column(column), direction == "DESC" ? sql::SortDir::Desc : sql::SortDir::Asc));
      order_parts.push_back(column + " " + direction);
    }
  const auto values = sequence_ports(ports, wired, numbering, order_by);
  std::vector<std::string> columns = upstream.columns;
  for (const auto& [port, value] : values)
    if (std::find(columns.begin(), columns.end(), port) == columns.end()) columns.push_back(port);
  if (!wired.empty()) columns = wired;

  const std::string alias = cte_name(context.facts().upstreams(node.instance_name).front());
  std::vector<sql::NodeP> items;
  items.reserve(columns.size());
  for (const auto& column : columns) {
    const auto it =
        std::find_if(values.begin(), values.end(), [&](const auto& v) { return v.first == column; });
    items.push_back(it == values.end() ? sql::column(column) : sql::alias(it->second, column));
  }
  sql::NodeP select = sql::select(std::move(items), sql::table(alias));
  if (upstream.sql_expr) select = sql::with_ctes(select, {sql::cte(alias, upstream.sql_expr)});
  context.warnings.push_back(
      fmt::format("Sequence Generator '{}': translated to ROW_NUMBER() OVER (ORDER BY {}). Verify ordering "
                  "matches original "
                  "sequence behavior.",
                  node.instance_name,
                  order_parts.empty() ? std::string("1") : fmt::format("{}", fmt::join(order_parts, ", "))));
  warn_numbering(node, numbering, context);
  return core::make_output({.columns = std::move(columns), .sql_expr = std::move(select)});
}

}  // namespace vz::dbt::rules
