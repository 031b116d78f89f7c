#include "dbt/rules/sequence_generator_rule.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "core/scd_detector.hpp"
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
  /// The highest value stored in the target column NEXTVAL fills (the lowest for a negative step), when
  /// the numbers go on from it; null otherwise.
  sql::NodeP stored_highest{};
};

bool is_next_value(std::string_view port) { return support::py::upper(port) == "NEXTVAL"; }
bool is_current_value(std::string_view port) { return support::py::upper(port) == "CURRVAL"; }

// The column of `target` that NEXTVAL of `node` fills as it is; none when it fills none.
std::optional<std::string> filled_column(const inf::reader::GraphNode& node,
                                         const inf::reader::GraphNode& target,
                                         const inf::reader::PortFacts& facts) {
  for (const auto& port : target.input_ports) {
    const auto origin = port_origin(facts, target.instance_name, port.field_name);
    if (origin && origin->instance == node.instance_name && is_next_value(origin->port))
      return std::string(port.field_name);
  }
  return std::nullopt;
}

// The table that every target `node` reaches loads and the one column of it that NEXTVAL fills as it is:
// the models of that table read what it stores. None when the targets load several tables (or a file), or
// NEXTVAL fills no column or several.
std::optional<std::pair<std::string, std::string>> stored_key(const inf::reader::GraphNode& node,
                                                              const core::MappingContext& context) {
  std::optional<std::string> table, column;
  for (const auto& target : context.graph.nodes) {
    if (!target.is_target() || !context.facts().descends_from(target.instance_name, node.instance_name))
      continue;
    const auto name = core::target_table_name(target);
    const auto* const* definition = std::get_if<const inf::model::Target*>(&target.transformation_ref);
    if (!name ||
        (definition && *definition && support::py::lower((*definition)->database_type) == "flat file"))
      return std::nullopt;
    if (table && support::py::upper(*table) != support::py::upper(*name)) return std::nullopt;
    table = name;
    if (auto filled = filled_column(node, target, context.facts())) {
      if (column && support::py::upper(*column) != support::py::upper(*filled)) return std::nullopt;
      column = std::move(filled);
    }
  }
  if (!table || !column) return std::nullopt;
  return std::pair{std::move(*table), std::move(*column)};
}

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
  Numbering numbering{
      .first = facts.first(), .increment = facts.step(), .continues_across_runs = !facts.reset};
  // Numbers that go on across runs go on from what the target's column holds.
  if (numbering.continues_across_runs)
    if (const auto key = stored_key(node, context)) {
      const auto& [table, column] = *key;
      sql::NodeP stored =
          numbering.increment < 0 ? sql::min(sql::column(column)) : sql::max(sql::column(column));
      numbering.stored_highest =
          sql::derived(sql::select({std::move(stored)}, sql::table(table, kStoredKeys)), "");
    }
  return numbering;
}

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
      values.emplace_back(
          port, sequence_value(numbering.first, numbering.increment, order_by, numbering.stored_highest));
    } else if (is_current_value(port)) {
      values.emplace_back(port, next_read ? sql::add(sequence_value(numbering.first, numbering.increment,
                                                                    order_by, numbering.stored_highest),
                                                     sql::integer(numbering.increment))
                                          : sql::integer(numbering.first + numbering.increment));
    }
  }
  return values;
}

void warn_numbering(const inf::reader::GraphNode& node, const Numbering& numbering,
                    core::MappingContext& context) {
  if (numbering.continues_across_runs && !numbering.stored_highest) {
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

sql::NodeP sequence_value(std::int64_t first, std::int64_t increment, std::vector<sql::NodeP> order_by,
                          sql::NodeP stored) {
  sql::NodeP row_number = sql::window(sql::func("ROW_NUMBER"), std::move(order_by));
  if (stored) {
    // The value after the stored one, the first value while nothing is stored.
    sql::NodeP from = sql::coalesce({std::move(stored), sql::integer(first - increment)});
    return sql::add(std::move(from), increment == 1
                                         ? std::move(row_number)
                                         : sql::mul(std::move(row_number), sql::integer(increment)));
  }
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
  std::vector<std::string> columns = upstream.columns.to_vector();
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
