// Scoring one workflow's orchestration and rolling up the complexities of the mappings it runs.
#include <algorithm>
#include <set>

#include "orchestration/orchestration.hpp"
#include "reports/complexity.hpp"
#include "support/text.hpp"

namespace vz::reports {
namespace {

// The match on `task_type` is exact and case-sensitive, and a type that no task has gives 0.
long count_type(const inf::model::Workflow& workflow, std::string_view type) {
  return static_cast<long>(std::count_if(workflow.tasks.begin(), workflow.tasks.end(),
                                         [type](const auto& task) { return task.task_type == type; }));
}

// A linear search keeps the entries in the order their keys first came, which a map would lose.
// Adding 0.0 to a new value turns a negative zero into plain 0.0.
void add_to(Breakdown& totals, const std::string& key, double value) {
  const auto it =
      std::find_if(totals.begin(), totals.end(), [&key](const auto& entry) { return entry.first == key; });
  if (it == totals.end())
    totals.emplace_back(key, 0.0 + value);
  else
    it->second += value;
}

// The variables the workflow's author declared: the export also lists every task's built-in variables
// ($Start.Status, ...), marked USERDEFINED="NO", which say nothing about the workflow.
long user_defined_variables(const inf::model::Workflow& workflow) {
  // Upper-casing makes "no" and "No" count as built-in too; any other text, even an empty one,
  // counts as declared by the author.
  return static_cast<long>(
      std::count_if(workflow.workflow_variables.begin(), workflow.workflow_variables.end(),
                    [](const auto& v) { return support::py::upper(v.user_defined) != "NO"; }));
}

}  // namespace

// Multiplies eight counts by their weights and returns the sum with each product. A count and its
// weight are paired by position alone, so reordering either list without the other scores features
// under the wrong keys.
std::pair<double, Breakdown> score_orchestration(const inf::model::Workflow& workflow) {
  std::set<std::string_view> types;
  for (const auto& task : workflow.tasks) types.insert(task.task_type);
  const long branches =
      static_cast<long>(orchestration::detect_branches(orchestration::build_task_graph(workflow)).size());
  const long conditional =
      static_cast<long>(std::count_if(workflow.links.begin(), workflow.links.end(), [](const auto& link) {
        return !support::py::is_blank(link.condition);
      }));
  // The first two distinct task types are free: five types count as 3, while one type would give
  // -1 and is held at 0. A type counted by name below also takes part in this variety count. The
  // array takes its size from the weights, so a weight added without a count here would silently
  // score 0.
  const std::array<long, ORCHESTRATION_WEIGHTS.size()> counts{
      static_cast<long>(workflow.sessions.size()),
      std::max(0L, static_cast<long>(types.size()) - 2),
      count_type(workflow, "Worklet"),
      count_type(workflow, "Decision"),
      count_type(workflow, "Command"),
      branches,
      conditional,
      user_defined_variables(workflow),
  };
  Breakdown breakdown;
  breakdown.reserve(counts.size());
  double score = 0.0;
  for (std::size_t i = 0; i < counts.size(); ++i) {
    const double value = static_cast<double>(counts[i]) * ORCHESTRATION_WEIGHTS[i].weight;
    // Zero products are entered as well, so the breakdown has one entry per weight, in the table's
    // order.
    breakdown.emplace_back(std::string(ORCHESTRATION_WEIGHTS[i].key), value);
    score += value;
  }
  return {score, std::move(breakdown)};
}

// Sums each feature over the automated mappings; the others add nothing, just as they add no score
// in `score_workflow`.
Breakdown aggregate_mapping_breakdowns(const MappingComplexities& mapping_complexities) {
  Breakdown totals;
  for (const auto& [key, mc] : mapping_complexities) {
    if (!mc.automated) continue;
    for (const auto& [feature, value] : mc.breakdown) add_to(totals, feature, value);
  }
  return totals;
}

// The mapping score is the highest raw score among automated mappings, while the breakdown sums
// their features. Scores of 4 and 7 give 7, not 11, so the breakdown need not add up to the score.
WorkflowComplexity score_workflow(const inf::model::Workflow& workflow,
                                  MappingComplexities mapping_complexities) {
  auto [orch_score, orch_breakdown] = score_orchestration(workflow);
  WorkflowComplexity result;
  double mapping_score = 0.0;
  for (const auto& [key, mc] : mapping_complexities) {
    if (mc.automated) {
      result.mapping_scores.emplace_back(key, mc.raw_score);
      // The first automated score is taken as it stands, since comparing it with the initial 0.0
      // would hide a negative one. The size is already 1 here because the entry was appended just
      // before.
      mapping_score =
          result.mapping_scores.size() == 1 ? mc.raw_score : std::max(mapping_score, mc.raw_score);
      ++result.automated_sessions;
    } else {
      ++result.manual_sessions;
    }
  }
  result.breakdown = std::move(orch_breakdown);
  // Mapping features follow the orchestration ones; a key found in both is added into the one
  // entry.
  for (const auto& [feature, value] : aggregate_mapping_breakdowns(mapping_complexities))
    add_to(result.breakdown, feature, value);
  result.mapping_score = mapping_score;
  result.mapping_tier = assign_tier(mapping_score);
  result.orchestration_score = orch_score;
  result.orchestration_tier = assign_tier(orch_score);
  // The size must be read, and the breakdowns summed, before the move below empties the argument.
  result.total_sessions = static_cast<long>(mapping_complexities.size());
  result.mapping_complexities = std::move(mapping_complexities);
  return result;
}

// Unlike in `score_workflow`, a mapping that is not automated still gives its raw score, tier and
// breakdown to the result; only `mapping_scores` leaves it out.
WorkflowComplexity score_orphan_mapping(const std::string& mapping_name, const MappingComplexity& mc) {
  WorkflowComplexity result;
  result.mapping_score = mc.raw_score;
  result.mapping_tier = mc.tier();
  result.orchestration_score = 0.0;
  result.orchestration_tier = "none";
  if (mc.automated) result.mapping_scores.emplace_back(mapping_name, mc.raw_score);
  result.breakdown = mc.breakdown;
  // The total stays 0 although one of the two counters below is 1, so here they do not add up to
  // it.
  result.total_sessions = 0;
  result.automated_sessions = mc.automated ? 1 : 0;
  result.manual_sessions = mc.automated ? 0 : 1;
  result.mapping_complexities.emplace_back(mapping_name, mc);
  return result;
}

}  // namespace vz::reports
