// The complexity records: tiers, effort hours and the JSON form of a workflow result.
#include "reports/complexity.hpp"

#include <algorithm>

#include "support/numbers.hpp"

namespace vz::reports {
namespace {

// A tier that the table does not list gives 0.0 instead of an error, so a misspelt or empty tier
// silently costs no hours.
template <std::size_t N>
double hours_of(const std::array<TierHours, N>& table, std::string_view tier) {
  const auto it =
      std::find_if(table.begin(), table.end(), [tier](const TierHours& row) { return row.tier == tier; });
  return it == table.end() ? 0.0 : it->hours;
}

// Rounding is for the JSON form alone: the records keep unrounded values, and tiers and hours are
// worked out from those.
double round1(double x) { return support::py_round(x, 1); }

}  // namespace

// The score is compared unrounded, so 15.04 is "moderate" although the JSON form shows it as 15.0.
std::string assign_tier(double score) {
  if (score <= TIER_SIMPLE_MAX) return "simple";
  if (score <= TIER_MODERATE_MAX) return "moderate";
  return "complex";
}

// The stub verdict outranks the score: a manual mapping with a raw score of 4.0 is still "manual",
// not "simple".
std::string MappingComplexity::tier() const { return automated ? assign_tier(raw_score) : "manual"; }

double MappingComplexity::hours() const { return hours_of(MAPPING_EFFORT_HOURS, tier()); }

// One entry stands for one session, so a mapping that two sessions run adds its hours twice.
double WorkflowComplexity::mapping_hours() const {
  double total = 0.0;
  for (const auto& [key, mc] : mapping_complexities)
    if (mc.automated) total += mc.hours();
  return total;
}

double WorkflowComplexity::orchestration_hours() const {
  return hours_of(ORCHESTRATION_EFFORT_HOURS, orchestration_tier);
}

// A workflow with one session, a "moderate" mapping and "simple" orchestration takes 1.5 + 10.0 +
// 2.0 = 13.5 hours.
double WorkflowComplexity::total_hours() const {
  const double base = total_sessions > 0 ? WORKFLOW_BASE_HOURS : 0.0;
  return base + mapping_hours() + orchestration_hours();
}

nlohmann::ordered_json WorkflowComplexity::to_dict() const {
  nlohmann::ordered_json scores = nlohmann::ordered_json::object();
  // Assigning by key means that a repeated name keeps its first position but takes the last value.
  for (const auto& [key, value] : mapping_scores) scores[key] = round1(value);
  nlohmann::ordered_json features = nlohmann::ordered_json::object();
  for (const auto& [key, value] : breakdown) features[key] = round1(value);
  // Without an automated mapping the hours are the empty sum, the integer 0.
  const bool any_automated = std::any_of(mapping_complexities.begin(), mapping_complexities.end(),
                                         [](const auto& entry) { return entry.second.automated; });
  // Both branches of the mapping_hours choice are wrapped as JSON values; a bare 0 beside a double
  // would become 0.0 and lose its integer form.
  return {{"mapping_score", round1(mapping_score)},
          {"mapping_tier", mapping_tier},
          {"orchestration_score", round1(orchestration_score)},
          {"orchestration_tier", orchestration_tier},
          {"mapping_scores", std::move(scores)},
          {"breakdown", std::move(features)},
          {"total_sessions", total_sessions},
          {"automated_sessions", automated_sessions},
          {"manual_sessions", manual_sessions},
          {"mapping_hours",
           any_automated ? nlohmann::ordered_json(round1(mapping_hours())) : nlohmann::ordered_json(0)},
          {"orchestration_hours", round1(orchestration_hours())},
          {"total_hours", round1(total_hours())}};
}

}  // namespace vz::reports
