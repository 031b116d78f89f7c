/*
 * Turns the reconciliation records into ordered JSON and prepares the SQL text of a comparison
 * file for running. The report's object nests those of its config, summary and mappings, and its
 * text is dumped from that same object, so a member added to one of the nested records reaches the
 * report file as well.
 */
#include "reconcile/reconcile_records.hpp"

#include "support/json.hpp"
#include "support/regex.hpp"

namespace vz::reconcile {

nlohmann::ordered_json ReconciliationConfig::to_dict() const {
  return {{"row_count_tolerance", row_count_tolerance},
          {"aggregate_tolerance", aggregate_tolerance},
          {"null_count_tolerance", null_count_tolerance},
          {"query_timeout", query_timeout}};
}

nlohmann::ordered_json MappingReconciliation::to_dict() const {
  // Starting "checks" as an explicit array writes [] for a mapping without checks; a default JSON
  // value would be written as null.
  nlohmann::ordered_json out{
      {"mapping", mapping}, {"status", status}, {"checks", nlohmann::ordered_json::array()}};
  for (const CheckEntry& check : checks) out["checks"].push_back(check);
  if (error && !error->empty()) out["error"] = *error;
  return out;
}

nlohmann::ordered_json ReconciliationSummary::to_dict() const {
  return {{"total_mappings", total_mappings},
          {"green", green},
          {"yellow", yellow},
          {"red", red},
          {"errors", errors}};
}

nlohmann::ordered_json ReconciliationReport::to_dict() const {
  nlohmann::ordered_json out{
      {"reconciliation_timestamp", timestamp},  {"source_connection", source_connection},
      {"target_connection", target_connection}, {"config", config.to_dict()},
      {"summary", summary.to_dict()},           {"mappings", nlohmann::ordered_json::array()}};
  for (const MappingReconciliation& m : mappings) out["mappings"].push_back(m.to_dict());
  if (!warnings.empty()) out["warnings"] = warnings;
  return out;
}

std::string ReconciliationReport::to_json() const {
  return support::dumps(to_dict(), {.indent = 2, .ensure_ascii = true});
}

std::string report_timestamp(support::UtcTime t) {
  // An instant at 14:07:09.250000 leaves a remainder of 250000 microseconds and takes the form
  // with the fraction.
  const bool whole_second = t.time_since_epoch() % std::chrono::seconds(1) == std::chrono::microseconds(0);
  return support::format_time(t, whole_second ? "%Y-%m-%dT%H:%M:%SZ" : "%Y-%m-%dT%H:%M:%S.%fZ");
}

std::string resolve_validation_sql(std::string_view sql, std::string_view source_schema,
                                   std::string_view target_schema) {
  // A default argument, as in {{ var("validation_old_schema", "raw") }}, is matched and dropped
  // with the tag.
  static const support::Regex kOldSchema(
      R"(\{\{\s*var\s*\(\s*['"]validation_old_schema['"]\s*(?:,[^)]*)?\)\s*\}\})");
  static const support::Regex kNewSchema(
      R"(\{\{\s*var\s*\(\s*['"]validation_new_schema['"]\s*(?:,[^)]*)?\)\s*\}\})");
  // The lazy match ends at the first closing mark, so SQL standing between two tags on one line is
  // kept.
  static const support::Regex kStatement(R"(\{%.*?%\})");
  static const support::Regex kExpression(R"(\{\{.*?\}\})");
  // Functions, not templates: the schema names go in exactly as given.
  std::string text = kOldSchema.sub(sql, [&](const support::Match&) { return std::string(source_schema); });
  text = kNewSchema.sub(text, [&](const support::Match&) { return std::string(target_schema); });
  text = kStatement.sub(text, "");
  // Must run after both schema replacements: this pattern matches their tags too and would delete
  // them before the names went in.
  return kExpression.sub(text, "");
}

}  // namespace vz::reconcile
