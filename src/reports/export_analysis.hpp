// The analysis results of an export: its mappings translated and scored, its workflows scored, and what
// degraded, with warnings, expressions and table attributes anonymised before they reach a report.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/audit_grading.hpp"
#include "dbt/dbt_model.hpp"
#include "inf/model/export_records.hpp"
#include "pdf/reports/analysis_results.hpp"

namespace vz::reports {

/// Translates every mapping of `ast` to dbt models, scores mappings and workflows, and gathers the
/// results the analysis report reads under the export name `name`. A mapping whose translation fails
/// is a hard degradation (counted as "stub", tier "manual"); a translated node graded "approximation"
/// or "stub" is a soft one.
pdf::reports::ExportAnalysis analyze_export(const inf::model::PowermartAST& ast, std::string name);

/// The audit records of one translated mapping, in visiting order, from the models that carry them: the
/// trail the models share once, then each model's records of the nodes translated again for its target (a
/// reject model's copies left out).
std::vector<core::AuditRecord> audit_records_of(const std::vector<dbt::DbtModel>& models);
/// The same records where the models hold them.
std::vector<const core::AuditRecord*> audit_record_refs(const std::vector<dbt::DbtModel>& models);

/// `text` with every string literal ('...') replaced by '<string>' and every number by <number>.
std::string anonymize_expression(std::string_view text);

/// The table attributes of an audit detail as a report may show them: attributes that name a
/// connection, schema, owner, database, table, file or location are left out; the others are
/// anonymised like expressions, in SQL the table after FROM, JOIN, INTO, UPDATE or TABLE becomes <table>,
/// and table or schema qualifiers in front of names are left out.
pdf::reports::TextPairs anonymize_table_attributes(const nlohmann::ordered_json& attributes);

}  // namespace vz::reports
