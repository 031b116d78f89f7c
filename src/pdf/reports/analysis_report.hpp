// The analysis report: one PDF for all the exports of a run, with a cover page of portfolio statistics
// linked to its two sections, the translation summary and the degradation addendum.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "pdf/reports/analysis_results.hpp"

namespace vz::pdf::reports {

/// Writes the analysis report of `export_results` to `output_path` (parent directories created, an
/// existing file replaced; signed when signing is configured). `export_paths` and `summary_only` are
/// kept for callers and change nothing; `target` labels the translation summary ("dbt" when empty).
/// Throws the kit's errors for the theme, the template, writing and signing; nothing is written then.
void build_analysis_pdf(const std::vector<ExportAnalysis>& export_results,
                        const std::vector<std::filesystem::path>& export_paths,
                        const std::filesystem::path& output_path, bool summary_only = false,
                        bool printable = false, const std::string& target = "dbt");

}  // namespace vz::pdf::reports
