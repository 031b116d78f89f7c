// The audit-trail report: the PDF of a run's translation decisions, mapping by mapping, with the run's
// metadata and a count per confidence level, drawn from audit_trail.json and carrying it embedded.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace vz::pdf::reports {

/// Writes the audit-trail report of `audit_trail` (the object of audit_trail.json) to `output_path`. With
/// a non-empty `filter_mapping` only that mapping's decisions are counted and listed; the embedded
/// "audit_trail.json" always holds the whole trail. Throws ReportInputError for a trail whose values
/// have the wrong kind (nothing is written then) and the kit's errors for rendering, writing and signing.
void build_audit_pdf(const nlohmann::ordered_json& audit_trail, const std::filesystem::path& output_path,
                     const std::optional<std::string>& filter_mapping = std::nullopt, bool printable = false);

/// The worst confidence among the decisions (a decision without one counts as "stub", a word outside the
/// five levels as bad as "stub"); the earlier on equal ranks; "exact_equivalent" for none.
std::string worst_decision_confidence(const nlohmann::ordered_json& decisions);

}  // namespace vz::pdf::reports
