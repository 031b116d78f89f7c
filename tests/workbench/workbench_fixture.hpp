// Output directories for the workbench tests: model files, audit records, the run reports and the
// reconciliation report as a conversion and a reconciliation leave them.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "core/audit_grading.hpp"
#include "reconcile/reconcile_records.hpp"

namespace vz::workbench::test {

/// One audit record of `mapping` for the node `node` graded `confidence`, with `warnings`, a port
/// expression and a SQL fragment.
core::AuditRecord audit_record(std::string mapping, std::string node, std::string confidence,
                               std::vector<std::string> warnings = {});

/// Writes the run reports of `records` (audit trail, equivalence report, risk scores, degradation PDF)
/// into `output_dir`/reports with the writers a conversion uses.
void write_run_reports(const std::filesystem::path& output_dir, std::span<const core::AuditRecord> records);

/// Writes `output_dir`/reports/reconciliation_report.json holding `mappings`.
void write_reconciliation(const std::filesystem::path& output_dir,
                          std::vector<reconcile::MappingReconciliation> mappings);

/// A model file as the converter writes it: its first line names `mapping`.
std::string model_sql(std::string_view mapping, std::string_view body);

/// The example export converted to a dbt project in `output_dir` (with the run reports the conversion
/// writes), then reconciled against two SQLite files beside it: m_load_customer_orders green,
/// m_customer_sales_summary red, no other model reconciled.
void convert_example(const std::filesystem::path& output_dir);

}  // namespace vz::workbench::test
