// Migration complexity of mappings and workflows: the weight tables, tiers and effort hours, the two
// result records and the scoring functions that fill them.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/audit_grading.hpp"
#include "core/scd_detector.hpp"
#include "inf/model/export_records.hpp"

namespace vz::reports {

/// A feature key and its weight.
struct Weight {
  std::string_view key;
  double weight;
};

/// MAPPING_WEIGHTS: the nine mapping features, in the order of every mapping breakdown.
inline constexpr std::array<Weight, 9> MAPPING_WEIGHTS{{
    {"node_count", 0.5},
    {"type_diversity", 2.0},
    {"expression_density", 0.3},
    {"scd_detected", 10.0},
    {"mapplet_references", 5.0},
    {"tirlowe", 6.0},
    {"approximation_count", 4.0},
    {"connector_count", 0.1},
    {"variable_count", 1.0},
}};

/// ORCHESTRATION_WEIGHTS: the eight workflow features, in the order of every orchestration breakdown.
inline constexpr std::array<Weight, 8> ORCHESTRATION_WEIGHTS{{
    {"session_count", 2.0},
    {"task_type_diversity", 3.0},
    {"worklet_references", 10.0},
    {"decision_tasks", 6.0},
    {"command_tasks", 5.0},
    {"branch_count", 3.0},
    {"conditional_links", 2.0},
    {"workflow_variables", 1.0},
}};

/// Scores up to this bound (inclusive) are "simple".
inline constexpr int TIER_SIMPLE_MAX = 15;
/// Scores up to this bound (inclusive) are "moderate"; above it "complex".
inline constexpr int TIER_MODERATE_MAX = 50;

/// Hours for a tier.
struct TierHours {
  std::string_view tier;
  double hours;
};
/// MAPPING_EFFORT_HOURS: hours per mapping tier.
inline constexpr std::array<TierHours, 4> MAPPING_EFFORT_HOURS{
    {{"simple", 3.0}, {"moderate", 10.0}, {"complex", 24.0}, {"manual", 0.0}}};
/// ORCHESTRATION_EFFORT_HOURS: hours per orchestration tier.
inline constexpr std::array<TierHours, 4> ORCHESTRATION_EFFORT_HOURS{
    {{"simple", 2.0}, {"moderate", 6.0}, {"complex", 14.0}, {"none", 0.0}}};
/// The fixed hours of a workflow that runs at least one session.
inline constexpr double WORKFLOW_BASE_HOURS = 1.5;

/// Feature key to weighted value, in insertion order.
using Breakdown = std::vector<std::pair<std::string, double>>;

/// The tier of a score: "simple" up to 15, "moderate" up to 50, "complex" above (bounds inclusive).
std::string assign_tier(double score);

/// The complexity of one mapping.
struct MappingComplexity {
  /// The unrounded sum of the breakdown values.
  double raw_score = 0.0;
  /// The weighted value of each feature, in MAPPING_WEIGHTS order.
  Breakdown breakdown{};
  /// False when an audit record of the mapping is a stub: the mapping needs manual implementation.
  bool automated = true;

  /// "manual" when not automated, else the tier of the raw score.
  std::string tier() const;
  /// The effort hours of the tier (0.0 for a tier without hours).
  double hours() const;
};

/// Session name (or, for a mapping that no workflow runs, mapping name) to the mapping's complexity,
/// in the caller's order.
using MappingComplexities = std::vector<std::pair<std::string, MappingComplexity>>;

/// The complexity of one workflow, or of one mapping that no workflow runs.
struct WorkflowComplexity {
  double mapping_score = 0.0;
  std::string mapping_tier{};
  double orchestration_score = 0.0;
  std::string orchestration_tier{};
  /// Raw score of each automated mapping, keyed like `mapping_complexities`.
  std::vector<std::pair<std::string, double>> mapping_scores{};
  /// Orchestration features followed by the summed features of the automated mappings.
  Breakdown breakdown{};
  /// Sessions counted for the base hours.
  long total_sessions = 0;
  long automated_sessions = 0;
  long manual_sessions = 0;
  MappingComplexities mapping_complexities{};

  /// The hours of the automated mappings, added in order.
  double mapping_hours() const;
  /// The hours of the orchestration tier (0.0 for a tier without hours).
  double orchestration_hours() const;
  /// The base hours when any session is counted, plus the mapping and orchestration hours.
  double total_hours() const;
  /// The JSON form: scores, tiers, scores per mapping, breakdown, session counts and hours, every
  /// real rounded to one decimal place (halves to even).
  nlohmann::ordered_json to_dict() const;
};

/// Scores one translated mapping from its export record, the audit records of its translation and,
/// when detection ran, the type of slowly changing dimension found.
MappingComplexity score_mapping(const inf::model::Mapping& mapping,
                                std::span<const core::AuditRecord> audit_records,
                                std::optional<core::SCDType> scd_type = std::nullopt);

/// The orchestration score of a workflow and its eight-key breakdown.
std::pair<double, Breakdown> score_orchestration(const inf::model::Workflow& workflow);

/// The features of the automated mappings summed key by key, in first-seen key order.
Breakdown aggregate_mapping_breakdowns(const MappingComplexities& mapping_complexities);

/// Scores a workflow from its record and the complexities of the mappings its sessions run.
WorkflowComplexity score_workflow(const inf::model::Workflow& workflow,
                                  MappingComplexities mapping_complexities);

/// The complexity of a mapping that no workflow runs: its own score, orchestration tier "none".
WorkflowComplexity score_orphan_mapping(const std::string& mapping_name, const MappingComplexity& mc);

namespace detail {
bool has_stub(std::span<const core::AuditRecord> audit_records);
long count_approximations(std::span<const core::AuditRecord> audit_records);
long count_expressions(const inf::model::Mapping& mapping);
long count_sql_overrides(const inf::model::Mapping& mapping);
long count_mapplet_refs(const inf::model::Mapping& mapping);
long distinct_types(const inf::model::Mapping& mapping);
}  // namespace detail

}  // namespace vz::reports
