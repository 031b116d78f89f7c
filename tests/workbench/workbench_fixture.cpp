/*
 * Fills an output directory with the files the workbench tests read, mixing one real conversion
 * with hand-made reports. Audit records are the common input: they are grouped by mapping, each
 * group is graded, and the result goes into three JSON reports under `reports`. The reconciliation
 * report is built separately, from mappings whose outcome the caller has already chosen. The
 * example setup runs the conversion first and writes the fixed reports afterwards, so tests can
 * rely on known grades.
 */
#include "workbench_fixture.hpp"

#include <algorithm>
#include <map>

#include "convert/conversion.hpp"
#include "support/fs.hpp"
#include "support/json.hpp"
#include "test_support/test_paths.hpp"

namespace vz::workbench::test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// Creates missing parent directories, so callers can name a file under `reports` without making
// that directory first. ordered_json keeps keys in the order they are listed.
void write_json(const fs::path& path, const Json& value) {
  support::write_text_file(path, support::dumps(value, {.indent = 2}), /*create_parents=*/true);
}

// The mappings of `records` in first-seen order, each with its records.
std::vector<std::pair<std::string, std::vector<const core::AuditRecord*>>> by_mapping(
    std::span<const core::AuditRecord> records) {
  // A vector searched linearly keeps first-seen order, where a std::map would sort by name.
  // Records of mappings A, B, A give A with the first and third record, then B with the second.
  // The groups hold pointers into `records`, which must outlive them.
  std::vector<std::pair<std::string, std::vector<const core::AuditRecord*>>> groups;
  for (const auto& record : records) {
    auto group = std::find_if(groups.begin(), groups.end(),
                              [&](const auto& g) { return g.first == record.mapping_name; });
    // insert may reallocate and invalidate `group`, so its returned iterator is taken for the
    // push_back below.
    if (group == groups.end()) group = groups.insert(groups.end(), {record.mapping_name, {}});
    group->second.push_back(&record);
  }
  return groups;
}

std::string worst(const std::vector<const core::AuditRecord*>& records) {
  // The lowest grade is the starting point, so an empty group yields "exact_equivalent". Only a
  // strictly higher rank replaces it, which keeps the first of equally ranked confidences.
  std::string level = "exact_equivalent";
  for (const auto* record : records)
    if (core::confidence_rank(record->confidence) > core::confidence_rank(level)) level = record->confidence;
  return level;
}

}  // namespace

core::AuditRecord audit_record(std::string mapping, std::string node, std::string confidence,
                               std::vector<std::string> warnings) {
  core::AuditRecord record;
  record.node_name = node;
  record.node_type = "Expression";
  record.mapping_name = std::move(mapping);
  record.rule_name = "ExpressionRule";
  record.confidence = std::move(confidence);
  record.informatica_detail = {{"instance", node}, {"expressions", {{"OUT_TOTAL", "IIF(A > 0, A, 0)"}}}};
  record.dbt_detail = {{"sql_fragment", "SELECT CASE WHEN A > 0 THEN A ELSE 0 END AS OUT_TOTAL"}};
  record.warnings = std::move(warnings);
  // Reads the field because the `confidence` parameter has been moved from by now.
  record.reviewer_action = record.confidence == "exact_equivalent" ? "none_required" : "review";
  record.rule_source = "builtin";
  return record;
}

// The reports as the run-report writers lay them out (run identifier, timestamp, per-mapping entries).
void write_run_reports(const fs::path& output_dir, std::span<const core::AuditRecord> records) {
  const fs::path reports = output_dir / "reports";
  // Starts as an array because a default Json is null: without records the report then holds an
  // empty list.
  Json decisions = Json::array();
  for (const auto& record : records) decisions.push_back(record.to_dict());
  // The same fixed run_id and timestamp go into all three reports, so they belong to one run and
  // stay identical between test runs.
  write_json(reports / "audit_trail.json", {{"run_id", "20240102T030405_0000abcd"},
                                            {"timestamp", "2024-01-02T03:04:05+00:00"},
                                            {"compiler_version", std::string(core::COMPILER_VERSION)},
                                            {"input_file", "export.xml"},
                                            {"total_mappings", by_mapping(records).size()},
                                            {"total_decisions", records.size()},
                                            {"decisions", decisions}});
  Json equivalence = Json::array();
  Json risk = Json::array();
  std::map<std::string, int> counts{{"green", 0}, {"yellow", 0}, {"red", 0}};
  for (const auto& [mapping, group] : by_mapping(records)) {
    std::size_t warnings = 0;
    bool stub = false, approximation = false;
    for (const auto* record : group) {
      warnings += record->warnings.size();
      stub = stub || record->confidence == "stub";
      approximation = approximation || record->confidence == "approximation";
    }
    equivalence.push_back({{"mapping_name", mapping},
                           {"steps", Json::array()},
                           {"overall_confidence", worst(group)},
                           {"warnings_count", warnings}});
    // The first match decides: stub, then approximation, then warnings. An approximation with one
    // warning is yellow for the approximation, and the warning count does not reach the reason.
    // Any other confidence without warnings is green. The literals are wrapped in std::string so
    // that all branches have the same pair type as the computed one.
    const auto [score, reason] =
        stub ? std::pair{"red", std::string("Contains untranslated logic (stub)")}
        : approximation
            ? std::pair{"yellow", std::string("Contains approximations \u2014 review recommended")}
        : warnings ? std::pair{"yellow", std::to_string(warnings) + " warning(s) during translation"}
                   : std::pair{"green", std::string("Fully translated with high confidence")};
    ++counts[score];
    risk.push_back({{"mapping_name", mapping},
                    {"score", score},
                    {"reason", reason},
                    {"node_count", group.size()},
                    {"worst_confidence", worst(group)},
                    {"warning_count", warnings}});
  }
  write_json(reports / "equivalence_report.json", {{"run_id", "20240102T030405_0000abcd"},
                                                   {"timestamp", "2024-01-02T03:04:05+00:00"},
                                                   {"mappings", equivalence}});
  // Each mapping adds one score and one entry, so `total` equals the sum of the three colours.
  write_json(reports / "risk_scores.json", {{"run_id", "20240102T030405_0000abcd"},
                                            {"timestamp", "2024-01-02T03:04:05+00:00"},
                                            {"summary",
                                             {{"green", counts["green"]},
                                              {"yellow", counts["yellow"]},
                                              {"red", counts["red"]},
                                              {"total", risk.size()}}},
                                            {"mappings", risk}});
}

void write_reconciliation(const fs::path& output_dir,
                          std::vector<reconcile::MappingReconciliation> mappings) {
  reconcile::ReconciliationReport report;
  report.timestamp = "2024-01-02T03:04:05Z";
  report.source_connection = "sqlite:///source.db";
  report.target_connection = "sqlite:///target.db";
  // The counts are taken before `mappings` is moved into the report. A status outside these four
  // raises only the total.
  for (const auto& mapping : mappings) {
    ++report.summary.total_mappings;
    if (mapping.status == "green") ++report.summary.green;
    if (mapping.status == "yellow") ++report.summary.yellow;
    if (mapping.status == "red") ++report.summary.red;
    if (mapping.status == "error") ++report.summary.errors;
  }
  report.mappings = std::move(mappings);
  support::write_text_file(output_dir / "reports" / "reconciliation_report.json", report.to_json(), true);
}

// The mapping name stays on the first line and `body` starts on the second. A newline is always
// appended, so a body that already ends in one leaves an empty last line.
std::string model_sql(std::string_view mapping, std::string_view body) {
  return "-- Generated by vastrel_zelto from mapping: " + std::string(mapping) + "\n" + std::string(body) +
         "\n";
}

void convert_example(const fs::path& output_dir) {
  convert::run_conversion({.export_path = vz::test::source_dir() / "examples" / "sales_export.xml",
                           .output_dir = output_dir,
                           .threads = 1});
  // One mapping for each colour: m_customer_sales_summary is yellow, m_load_channel_sales red and
  // m_load_customer_orders green, giving a summary of 1, 1, 1 and a total of 3.
  const std::vector<core::AuditRecord> records = {
      audit_record("m_customer_sales_summary", "SQ_ORDERS", "exact_equivalent"),
      audit_record("m_customer_sales_summary", "AGG_CUSTOMER_TOTALS", "approximation", {"approximated"}),
      audit_record("m_load_channel_sales", "SP_LOYALTY_TIER", "stub", {"stored procedure"}),
      audit_record("m_load_customer_orders", "EXP_ORDERS", "exact_equivalent"),
  };
  write_run_reports(output_dir, records);
  // m_load_channel_sales is left out, so it has a risk score but no reconciliation result.
  // m_customer_sales_summary is red here (10 source rows against 9) though its risk score is
  // yellow, which keeps the two gradings distinguishable.
  write_reconciliation(
      output_dir,
      {{.mapping = "m_load_customer_orders",
        .status = "green",
        .checks = {{{"check", "row_count"}, {"source", 10}, {"target", 10}, {"status", "match"}}}},
       {.mapping = "m_customer_sales_summary",
        .status = "red",
        .checks = {{{"check", "row_count"}, {"source", 10}, {"target", 9}, {"status", "mismatch"}}}}});
}

}  // namespace vz::workbench::test
