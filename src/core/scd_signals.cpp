// The five SCD signal detectors: each looks for one kind of evidence and gives one signal or none.
#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/scd_detector.hpp"
#include "support/text.hpp"

namespace vz::core {

namespace {

using inf::reader::DataflowGraph;
using inf::reader::GraphNode;

// Counts different spellings, so a repeated field name is not taken for a second piece of
// evidence. The comparison is case-sensitive.
std::size_t distinct(const std::vector<std::string>& names) {
  return std::set<std::string>(names.begin(), names.end()).size();
}

}  // namespace

namespace detail {

// Collects the tables that the graph's lookups read, upper-cased so that membership tests ignore
// case. Depending only on the graph, the set can be built once and passed to lookup_to_target for
// several targets.
std::unordered_set<std::string> lookup_tables(const DataflowGraph& graph) {
  std::unordered_set<std::string> tables;
  for (const GraphNode& node : graph.nodes) {
    if (!node.is_lookup()) continue;
    const auto lookup_table = lookup_table_name(node);
    // Blank names are dropped here and an empty target name is refused in lookup_to_target, so two
    // missing names cannot count as a match.
    if (lookup_table && !lookup_table->empty()) tables.insert(support::py::upper(*lookup_table));
  }
  return tables;
}

// Expects a set already upper-cased, as lookup_tables returns it; a mixed-case entry would not be
// found. A lookup on "dim_customer" and a target "Dim_Customer" both become "DIM_CUSTOMER" and
// match, while the description keeps the target's own spelling.
std::optional<SCDSignal> lookup_to_target(const GraphNode& target_node,
                                          const std::unordered_set<std::string>& lookup_tables) {
  const auto table = target_table_name(target_node);
  if (!table || table->empty() || !lookup_tables.contains(support::py::upper(*table))) return std::nullopt;
  return SCDSignal{"lookup_to_target", "Lookup to target table '" + *table + "'", 0.8};
}

}  // namespace detail

// Rebuilds the set of lookup tables on each call, walking all nodes of the graph.
std::optional<SCDSignal> detect_lookup_to_target(const GraphNode& target_node, const DataflowGraph& graph) {
  return detail::lookup_to_target(target_node, detail::lookup_tables(graph));
}

// Needs two pieces of evidence, since one date column is common in ordinary tables. "EFF_START_DT"
// with "EFF_END_DT" counts 2 + 0 and "START_DATE" with "IS_CURRENT" counts 1 + 1, so both give a
// signal; "START_DATE" alone counts 1 and gives none.
std::optional<SCDSignal> detect_effective_dates(const GraphNode& target_node) {
  const auto names = target_field_names(target_node);
  if (names.empty()) return std::nullopt;
  std::vector<std::string> date_columns;
  std::vector<std::string> flag_columns;
  for (const auto& name : names) {
    // The two tests are independent: a name that fits both tables is counted in both lists.
    if (detail::search_any(scd2_date_patterns(), name)) date_columns.push_back(name);
    if (detail::search_any(scd2_flag_patterns(), name)) flag_columns.push_back(name);
  }
  if (distinct(date_columns) + distinct(flag_columns) < 2) return std::nullopt;
  std::vector<std::string> parts;
  // At least one part is present here, because the lists hold two or more entries between them.
  if (!date_columns.empty()) parts.push_back("date columns: " + support::py::repr_list(date_columns));
  if (!flag_columns.empty()) parts.push_back("flag columns: " + support::py::repr_list(flag_columns));
  return SCDSignal{"effective_dates", fmt::format("SCD2 columns detected \u2014 {}", fmt::join(parts, "; ")),
                   0.9};
}

namespace detail {

// Stops at the first hit in node order, then field order, so one signal stands for however many
// assignments there are. The test is a substring search on the upper-cased expression, so "NVL(d,
// SysDate)" is found too. A field without an expression is searched as empty text and cannot
// match.
std::optional<SCDSignal> sysdate_assignment(const DataflowGraph& graph) {
  for (const GraphNode& node : graph.nodes) {
    if (!node.is(inf::model::TransformationType::EXPRESSION)) continue;
    const auto* expression_definition = detail::definition_as<inf::model::Transformation>(node);
    if (expression_definition == nullptr) continue;
    for (const auto& field : expression_definition->fields) {
      const std::string expression = support::py::upper(field.expression_raw.value_or(""));
      if (expression.find("SYSDATE") != std::string::npos ||
          expression.find("SYSTIMESTAMP") != std::string::npos)
        return SCDSignal{
            "sysdate_assignment",
            "SYSDATE assigned to '" + field.name + "' in Expression '" + node.instance_name + "'", 0.7};
    }
  }
  return std::nullopt;
}

}  // namespace detail

// The answer depends on the graph alone, so targets of one graph share it.
std::optional<SCDSignal> detect_sysdate_assignments(const DataflowGraph& graph,
                                                    const GraphNode& /*target_node*/) {
  return detail::sysdate_assignment(graph);
}

std::optional<SCDSignal> detect_update_strategy_update(bool update_strategy_updates) {
  if (!update_strategy_updates) return std::nullopt;
  return SCDSignal{"corvint_update", "Update Strategy includes DD_UPDATE", 0.6};
}

// All pairs go into a single signal, written previous name first: "PREV_CITY" beside "CITY"
// becomes "PREV_CITY↔CITY".
std::optional<SCDSignal> detect_previous_value_columns(const GraphNode& target_node) {
  const auto names = target_field_names(target_node);
  if (names.empty()) return std::nullopt;
  const auto pairs = detail::previous_value_pairs(names);
  if (pairs.empty()) return std::nullopt;
  std::vector<std::string> texts;
  texts.reserve(pairs.size());
  for (const auto& pair : pairs) texts.push_back(pair.previous + "\u2194" + pair.current);
  return SCDSignal{"previous_value_columns",
                   fmt::format("Previous value column pairs: {}", fmt::join(texts, ", ")), 0.9};
}

}  // namespace vz::core
