// Reads the structure of generated Airflow, Dagster and Prefect modules through Python's own parser
// (its ast module), and the structure the workflow's links ask for.
#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "orchestration/orchestration.hpp"

namespace vz::test {

using Edge = std::pair<std::string, std::string>;

/// Airflow: operator variables with their class, task_id and trigger rule; every `a >> b` pair.
struct AirflowStructure {
  struct Operator {
    std::string cls;
    std::string task_id;
    std::string trigger_rule;
  };
  std::map<std::string, Operator> operators;
  std::set<Edge> edges;
};
AirflowStructure airflow_structure(const std::string& source);

/// Dagster: the op functions and, per call of the job, the op and the ops it waits for.
struct DagsterStructure {
  std::vector<std::string> ops;
  std::vector<std::pair<std::string, std::vector<std::string>>> calls;
};
DagsterStructure dagster_structure(const std::string& source);

/// Prefect: per flow function, the task and subflow calls in order and the names it reads but never
/// defines.
struct PrefectFlow {
  std::vector<std::string> calls;
  std::vector<std::string> undefined;
};
struct PrefectStructure {
  std::vector<std::string> tasks;
  std::map<std::string, PrefectFlow> flows;
};
PrefectStructure prefect_structure(const std::string& source);

/// The edges the links of `workflow` (and of its resolved worklets, inside their groups) ask for in an
/// Airflow DAG, with every last task wired to `end`.
std::set<Edge> expected_airflow_edges(const inf::model::Workflow& workflow,
                                      const orchestration::SessionModelMap& models,
                                      const inf::model::Folder* folder);

/// The op-to-op waits the links ask for in a Dagster job (worklet members in place of their worklet).
std::set<Edge> expected_dagster_waits(const inf::model::Workflow& workflow,
                                      const orchestration::SessionModelMap& models,
                                      const inf::model::Folder* folder);

/// (before, after) pairs of calls the links ask for in the Prefect flow and worklet subflows, keyed by
/// flow function name ("" for the main flow).
std::vector<std::pair<std::string, Edge>> expected_prefect_order(const inf::model::Workflow& workflow,
                                                                 const orchestration::SessionModelMap& models,
                                                                 const inf::model::Folder* folder);

}  // namespace vz::test
