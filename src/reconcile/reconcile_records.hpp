// The records of reconciliation (configuration, one mapping's result, the run's report and its JSON
// text) and the resolution of a comparison file's schema templates.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/datetime.hpp"

namespace vz::reconcile {

/// Tolerances (fractions of the source value, 0.001 is 0.1 %) and the query time-out in seconds.
struct ReconciliationConfig {
  /// For the checks of a query whose name contains "row_count".
  double row_count_tolerance = 0.0;
  /// For the checks of every query that is neither a row count nor a null count.
  double aggregate_tolerance = 0.001;
  /// For the checks of a query whose name contains "null".
  double null_count_tolerance = 0.0;
  /// Bounds connecting and running each comparison query.
  std::int64_t query_timeout = 120;

  /// The four values by name, in this order.
  nlohmann::ordered_json to_dict() const;
};

/// One check of a mapping: "check", "source", "target", "status", then "difference_pct" (a "tolerance"
/// check) or "error" (an "error" check).
using CheckEntry = nlohmann::ordered_json;

/// The result of one comparison file.
struct MappingReconciliation {
  std::string mapping;
  /// "green", "yellow", "red" or "error".
  std::string status;
  std::vector<CheckEntry> checks{};
  /// Why the whole file could not be reconciled.
  std::optional<std::string> error{};

  /// "mapping", "status", "checks", and "error" only when the error is present and not empty.
  nlohmann::ordered_json to_dict() const;
};

/// The number of mappings by status.
struct ReconciliationSummary {
  std::int64_t total_mappings = 0;
  std::int64_t green = 0;
  std::int64_t yellow = 0;
  std::int64_t red = 0;
  std::int64_t errors = 0;

  nlohmann::ordered_json to_dict() const;
};

/// The result of one reconciliation run.
struct ReconciliationReport {
  /// UTC, as "YYYY-MM-DDTHH:MM:SS[.ffffff]Z".
  std::string timestamp;
  /// The connection URLs with their passwords masked.
  std::string source_connection;
  std::string target_connection;
  ReconciliationConfig config{};
  ReconciliationSummary summary{};
  std::vector<MappingReconciliation> mappings{};
  /// What the reviewer must know about how the databases were reached (a superuser's session).
  std::vector<std::string> warnings{};

  /// The report as the members of reconciliation_report.json, in order; "warnings" only when there are.
  nlohmann::ordered_json to_dict() const;
  /// `to_dict()` as JSON text: two spaces of indentation, ASCII only, no final line break.
  std::string to_json() const;
};

/// The report's form of an instant: "2024-03-05T14:07:09.250000Z", the fraction only when not zero.
std::string report_timestamp(support::UtcTime t);

/// `sql` with every template reading the variable validation_old_schema replaced by `source_schema`,
/// every one reading validation_new_schema by `target_schema`, and every other template tag on one line
/// removed.
std::string resolve_validation_sql(std::string_view sql, std::string_view source_schema,
                                   std::string_view target_schema);

}  // namespace vz::reconcile
