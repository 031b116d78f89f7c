// The slowly-changing-dimension detector: signals, classification and column roles of a mapping
// target, and the dbt snapshot that stands in for a type-2 target's model.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "inf/reader/dataflow_graph.hpp"
#include "support/regex.hpp"

namespace vz::core {

/// The kinds of slowly changing dimension.
enum class SCDType { NONE, TYPE_1, TYPE_2, TYPE_3 };

/// The text models and reports carry: "none", "type_1", "type_2", "type_3".
std::string_view scd_type_value(SCDType type);

/// One piece of evidence found by one detector.
struct SCDSignal {
  std::string signal_type;  // "lookup_to_target", "effective_dates", "sysdate_assignment", ...
  std::string description;
  double confidence;

  bool operator==(const SCDSignal&) const = default;
};

/// A unique key: one column name or a list of column names.
using ScdKey = std::variant<std::string, std::vector<std::string>>;

/// A column that keeps the previous value of another column of the same table.
struct PreviousValuePair {
  std::string current;   // as spelled inside the previous column's name
  std::string previous;  // the whole name of the column keeping the old value

  bool operator==(const PreviousValuePair&) const = default;
};

/// The verdict for one target.
struct SCDAnalysis {
  SCDType scd_type = SCDType::NONE;
  std::vector<SCDSignal> signals{};
  std::string detection_confidence = "none";  // "high", "medium", "low" or "none"
  std::optional<ScdKey> unique_key{};
  std::optional<std::string> timestamp_column{};
  std::optional<std::vector<std::string>> check_columns{};
  std::optional<std::string> effective_start{};
  std::optional<std::string> effective_end{};
  std::optional<std::string> current_flag{};
  std::optional<std::vector<PreviousValuePair>> previous_value_columns{};
  /// The start-date column is filled at load time (SYSDATE, SYSTIMESTAMP or a parameter), so it
  /// changes on every run and cannot tell a changed row from an unchanged one.
  bool effective_start_at_load_time = false;

  bool is_scd() const { return scd_type != SCDType::NONE; }
  /// A type 2 found with "high" or "medium" confidence.
  bool is_snapshot_candidate() const {
    return scd_type == SCDType::TYPE_2 &&
           (detection_confidence == "high" || detection_confidence == "medium");
  }

  bool operator==(const SCDAnalysis&) const = default;
};

/// The settings of one dbt snapshot.
struct SnapshotConfig {
  std::string snapshot_name;
  std::string target_schema;
  ScdKey unique_key;
  std::string strategy;  // "timestamp" or "check"
  std::optional<std::string> updated_at{};
  std::optional<std::vector<std::string>> check_cols{};

  bool operator==(const SnapshotConfig&) const = default;
};

/// A snapshot strategy with its column settings: `updated_at` only for "timestamp", `check_cols`
/// only for "check".
struct SnapshotStrategy {
  std::string strategy;
  std::optional<std::string> updated_at{};
  std::optional<std::vector<std::string>> check_cols{};

  bool operator==(const SnapshotStrategy&) const = default;
};

// Column-name patterns (case-insensitive, compiled once). The four type-2 tables are searched
// anywhere in a name; the type-3 table is matched at the start, group 2 naming the current column.
const std::vector<support::Regex>& scd2_date_patterns();
const std::vector<support::Regex>& scd2_start_date_patterns();
const std::vector<support::Regex>& scd2_end_date_patterns();
const std::vector<support::Regex>& scd2_flag_patterns();
const std::vector<support::Regex>& scd3_patterns();

/// The name of the target node's table, or nothing when the node is unresolved.
std::optional<std::string> target_table_name(const inf::reader::GraphNode& target_node);
/// The first non-blank "Lookup table name" of a Lookup node, trimmed; nothing when there is none.
std::optional<std::string> lookup_table_name(const inf::reader::GraphNode& node);
/// The column names of the node's definition, in field order (empty when unresolved).
std::vector<std::string> target_field_names(const inf::reader::GraphNode& target_node);

// The five signal detectors, run in this order by detect_scd_pattern.
std::optional<SCDSignal> detect_lookup_to_target(const inf::reader::GraphNode& target_node,
                                                 const inf::reader::DataflowGraph& graph);
std::optional<SCDSignal> detect_effective_dates(const inf::reader::GraphNode& target_node);
std::optional<SCDSignal> detect_sysdate_assignments(const inf::reader::DataflowGraph& graph,
                                                    const inf::reader::GraphNode& target_node);
/// `update_strategy_updates`: the mapping's Update Strategy can update rows (false without one).
std::optional<SCDSignal> detect_update_strategy_update(bool update_strategy_updates);
std::optional<SCDSignal> detect_previous_value_columns(const inf::reader::GraphNode& target_node);

/// The type and confidence word of a list of signals; only the signal types present count.
std::pair<SCDType, std::string> classify_scd(const std::vector<SCDSignal>& signals);

/// Runs the detectors over one target of `graph`, classifies them and, for a type 2 or type 3,
/// reads the roles of the target's columns. A type 2's key is the target's columns compared by the
/// lookup on the target table (its primary key without such a lookup); a start date filled at load
/// time is flagged and the remaining business columns become the check columns. Nothing given is
/// changed.
SCDAnalysis detect_scd_pattern(const inf::reader::GraphNode& target_node,
                               const inf::reader::DataflowGraph& graph, bool update_strategy_updates);

/// What the detectors find in a graph whatever the target, gathered once for all its targets.
struct GraphEvidence {
  /// The upper-cased table names of the graph's lookups.
  std::unordered_set<std::string> lookup_tables{};
  /// The signal of detect_sysdate_assignments.
  std::optional<SCDSignal> sysdate_assignment{};
};

/// The graph's evidence for detect_scd_pattern.
GraphEvidence gather_graph_evidence(const inf::reader::DataflowGraph& graph);

/// detect_scd_pattern with the graph's evidence gathered before.
SCDAnalysis detect_scd_pattern(const inf::reader::GraphNode& target_node,
                               const inf::reader::DataflowGraph& graph, bool update_strategy_updates,
                               const GraphEvidence& evidence);

/// The snapshot strategy for an analysis: a timestamp on its timestamp column or (unless filled at
/// load time) its start date, else a check of its check columns, else a check of all columns.
SnapshotStrategy choose_snapshot_strategy(const SCDAnalysis& scd_analysis);

/// The text of a dbt snapshot block around `select_sql`.
std::string generate_snapshot_file(const SnapshotConfig& snapshot_config, std::string_view select_sql);

namespace detail {

/// The upper-cased table names of the graph's lookups.
std::unordered_set<std::string> lookup_tables(const inf::reader::DataflowGraph& graph);
/// detect_lookup_to_target over the graph's lookup tables.
std::optional<SCDSignal> lookup_to_target(const inf::reader::GraphNode& target_node,
                                          const std::unordered_set<std::string>& lookup_tables);
/// detect_sysdate_assignments, which reads the graph only.
std::optional<SCDSignal> sysdate_assignment(const inf::reader::DataflowGraph& graph);

/// True when any of `patterns` is found anywhere in `name`.
bool search_any(const std::vector<support::Regex>& patterns, std::string_view name);

/// The node's resolved definition when it is a `Record`, else null.
template <typename Record>
const Record* definition_as(const inf::reader::GraphNode& node) {
  const auto* ref = std::get_if<const Record*>(&node.transformation_ref);
  return ref == nullptr ? nullptr : *ref;
}

/// Fills the validity dates, current flag and primary key of a type-2 analysis from the target.
void extract_type2_metadata(const inf::reader::GraphNode& target_node, SCDAnalysis& analysis);
/// Sets the previous-value pairs of a type-3 analysis (an empty list when there are none).
void extract_type3_metadata(const inf::reader::GraphNode& target_node, SCDAnalysis& analysis);
/// The previous-value pairs among `names`, in name order.
std::vector<PreviousValuePair> previous_value_pairs(const std::vector<std::string>& names);

}  // namespace detail

}  // namespace vz::core
