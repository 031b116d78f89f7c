/*
 * Holds independent helpers for the orchestration code: conversion between targets and their text
 * values, a rating of how closely a workflow can be reproduced, and the reading of a timer's
 * seconds from its attributes. They share no state and can be called in any order.
 */
#include <set>

#include "orchestration/orchestration.hpp"
#include "support/text.hpp"

namespace vz::orchestration {

namespace py = vz::support::py;

std::string_view target_value(OrchestratorTarget target) {
  switch (target) {
    case OrchestratorTarget::PYTHON:
      return "python";
    case OrchestratorTarget::AIRFLOW:
      return "airflow";
    case OrchestratorTarget::DAGSTER:
      return "dagster";
    case OrchestratorTarget::PREFECT:
      return "prefect";
  }
  return "python";
}

// Compares exactly, case included, with what target_value returns. A new target has to be added
// both to this list and to that switch, or its text will not be recognised.
std::optional<OrchestratorTarget> target_from_value(std::string_view value) {
  for (OrchestratorTarget target : {OrchestratorTarget::PYTHON, OrchestratorTarget::AIRFLOW,
                                    OrchestratorTarget::DAGSTER, OrchestratorTarget::PREFECT})
    if (target_value(target) == value) return target;
  return std::nullopt;
}

std::string assess_workflow_confidence(const model::Workflow& workflow) {
  std::set<std::string> types;
  for (const model::TaskInstance& task : workflow.tasks) types.insert(py::lower(task.task_type));
  // The least faithful type decides: a workflow with a decision and an email is an approximation.
  // One without tasks ends as "semantic_equivalent".
  if (types.contains("assignment") || types.contains("command") || types.contains("email"))
    return "approximation";
  if (types.contains("decision")) return "behavioral_equivalent";
  return "semantic_equivalent";
}

std::optional<long long> extract_timer_duration(const std::vector<model::Attribute>& attributes) {
  for (const model::Attribute& attribute : attributes) {
    if (attribute.name != "Timer Value" && attribute.name != "Duration" && attribute.name != "Seconds")
      continue;
    const std::string& v = attribute.value;
    // An unusable value such as "-5" or "1.5" is passed over, so a later attribute can still
    // supply the duration.
    if (v.empty() || v.find_first_not_of("0123456789") != std::string::npos) continue;
    // Leading zeros are ignored; a value too long for a whole number of seconds is not a duration.
    const std::size_t first = v.find_first_not_of('0');
    if (first == std::string::npos) return 0;
    // At most 15 digits remain, which fit a long long, so stoll cannot throw. "0090" has its first
    // other digit at index 2 and gives 90.
    if (v.size() - first > 15) continue;
    return std::stoll(v.substr(first));
  }
  return std::nullopt;
}

}  // namespace vz::orchestration
