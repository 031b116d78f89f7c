// Update Strategy handling: DML actions, the analysis of an Update Strategy expression, the
// materialisation it implies, unique-key inference and the reject / filtered model SQL.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "inf/model/parse_tree.hpp"
#include "inf/reader/dataflow_graph.hpp"

namespace vz::dbt {

/// The row action an Update Strategy expression assigns.
enum class DmlAction { INSERT, UPDATE, DELETE, REJECT };

/// The text of an action ("DD_INSERT", "DD_UPDATE", "DD_DELETE", "DD_REJECT").
std::string_view action_value(DmlAction action);

/// The action whose text is exactly `dd_name` (case-sensitive), or nothing.
std::optional<DmlAction> action_from_dd_name(std::string_view dd_name);

/// One rejecting branch of an Update Strategy expression.
struct RejectReason {
  std::optional<std::string> condition{};      // Informatica text of the branch condition
  std::optional<std::string> sql_condition{};  // its SQL text (duckdb), or the Informatica text as fallback
  std::optional<std::string> reason{};         // the reason code, or the message of an ERROR call

  /// {"condition", "sql_condition", "reason"}, in that order; an absent reason is left out.
  nlohmann::ordered_json to_dict() const;
};

/// The result of analysing one Update Strategy expression.
struct UpdateStrategyAnalysis {
  std::set<DmlAction> actions;
  std::string original_expression;
  /// Action text -> Informatica condition under which the expression takes it, in first-seen order.
  nlohmann::ordered_map<std::string, std::string> action_conditions;
  /// SQL (duckdb) condition that selects the rejected rows.
  std::optional<std::string> reject_condition;
  std::vector<RejectReason> reject_reasons;
  bool uses_variables = false;
  std::vector<std::string> warnings;

  bool has_reject() const { return actions.contains(DmlAction::REJECT); }
  bool has_update() const { return actions.contains(DmlAction::UPDATE); }
  bool has_delete() const { return actions.contains(DmlAction::DELETE); }
  /// Exactly {INSERT}.
  bool is_insert_only() const { return actions.size() == 1 && actions.contains(DmlAction::INSERT); }
};

/// A unique key: one column name, a list of column names, or absent.
using UniqueKey = std::optional<std::variant<std::string, std::vector<std::string>>>;

/// The materialisation of one generated dbt model.
struct MaterializationConfig {
  std::string materialized{};  // "table" or "incremental"
  std::optional<std::string> incremental_strategy{};
  UniqueKey unique_key{};
  /// The columns a merge updates in a matched row; empty: every column.
  std::vector<std::string> merge_update_columns{};
  std::string on_schema_change = "append_new_columns";  // left out of the block when empty
  nlohmann::ordered_map<std::string, std::string> extra{};

  /// The dbt config block, one line: "{{ config(materialized='...', ...) }}"; every value is written as a
  /// quoted Jinja literal (quotes and backslashes escaped).
  std::string to_jinja() const;
};

/// The materialisation implied by an analysis: "table" without one, "incremental" with "append"
/// for inserts (and rejects) only, "incremental" with "merge" and `unique_key` for updates or
/// deletes. A merge without any key appends a warning to `warnings` when it is given.
MaterializationConfig build_materialization(const UpdateStrategyAnalysis* analysis,
                                            const UniqueKey& unique_key = std::nullopt,
                                            std::vector<std::string>* warnings = nullptr);

/// The unique key of a target: its primary-key columns, else the left-hand columns of the
/// condition of the first Lookup on the target table that has any; one name as text, several as a
/// list, none when neither gives a column.
UniqueKey infer_unique_key(const inf::reader::GraphNode& target_node,
                           const inf::reader::DataflowGraph& graph);

/// Analyses an Update Strategy expression: actions, their conditions, reject conditions and
/// reasons. Never fails: unreadable expressions give {INSERT} (with a warning where useful).
UpdateStrategyAnalysis analyze_update_strategy(const std::string& expression);

/// Writes a parse-tree node (or token) back as normalised Informatica expression text that
/// parses back to the same tree.
std::string tree_to_informatica_str(const inf::parser::Node& node);
std::string tree_to_informatica_str(const inf::parser::Token& token);
std::string tree_to_informatica_str(const inf::parser::Child& child);

/// The reason code of a reject condition: "NULL_<COL>", "INVALID_<COL>", the sanitised
/// condition text, or "UNKNOWN_REASON".
std::string generate_reject_reason(std::string_view condition);

/// The reject model's SQL: the rows of `base_sql` that meet the reject condition, with a
/// reject_reason column. `base_sql` unchanged when the analysis has no reject condition or reasons.
std::string build_reject_sql(std::string_view base_sql, const UpdateStrategyAnalysis& analysis);

/// The main model's SQL without the rejected rows (a row whose condition is NULL is not rejected, so it
/// stays); `base_sql` unchanged without a reject condition.
std::string build_filtered_sql(std::string_view base_sql, const UpdateStrategyAnalysis& analysis);

namespace detail {

/// True when the expression at `child` binds more loosely than AND (an OR), so that it needs
/// parentheses to stand as one operand of AND.
bool is_looser_than_and(const inf::parser::Child& child);

/// The text of `child` fit to stand on one side of a comparison: parenthesised when its operator
/// binds more loosely than concatenation.
std::string informatica_comparison_operand(const inf::parser::Child& child);

/// Upper-cases `text`, keeps letters and digits, turns " ", "-", "." and "_" into "_", drops the
/// rest, trims and collapses underscores; "UNKNOWN_REASON" when nothing is left.
std::string sanitize_reason(std::string_view text);

/// Prefixes every line of `text` with `spaces` blanks; lines are split as Python's splitlines does.
std::string indent(std::string_view text, int spaces = 2);

}  // namespace detail

}  // namespace vz::dbt
