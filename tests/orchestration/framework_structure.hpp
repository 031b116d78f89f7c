// Reads the structure of generated Airflow, Dagster and Prefect modules through Python's own parser
// (its ast module), and the structure the workflow's links ask for.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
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

/// A Dagster job run by a stand-in of the framework (the framework cannot be installed here), with
/// Dagster's rules for optional outputs: ops run in the order the job calls them; an op whose
/// single-source input was not produced is skipped, one whose fan-in input received nothing is
/// skipped, one downstream of a failed op is abandoned, and an op that yields no output counts as
/// skipped and leaves its dependents without it. Shell commands and dbt are not run: each one is
/// recorded, and fails when it contains one of `failing`.
struct DagsterRun {
  std::vector<std::string> commands;          ///< in the order they ran
  std::map<std::string, std::string> states;  ///< op: "succeeded", "skipped", "failed", "abandoned"
  std::string error;                          ///< what stopped the stand-in, if anything
};
DagsterRun run_dagster_job(const std::string& source, const std::vector<std::string>& failing,
                           const std::map<std::string, std::string>& environment = {});

/// True when one of `commands` contains `part`.
bool ran_command(const std::vector<std::string>& commands, std::string_view part);

/// A plain script or a Prefect flow module run as a script, Prefect by a stand-in of the framework: a
/// task called directly raises its error (or hands back its state with return_state=True), a
/// submitted one hands back a future. Shell commands and dbt are recorded as for `run_dagster_job`;
/// `error` tells what ended the run early (an error, a non-zero exit status), if anything.
struct ScriptRun {
  std::vector<std::string> commands;
  std::string error;
};
ScriptRun run_as_script(const std::string& source, const std::vector<std::string>& failing,
                        const std::map<std::string, std::string>& environment = {});

/// True when the machine's python3 has jinja2 (Airflow's template engine); fails the test in CI when
/// it does not.
bool jinja_available();

/// An Airflow DAG module loaded by a stand-in of the framework (it cannot be installed here) that checks
/// what Airflow checks when it loads a DAG: ids made of letters, digits, "_", "-" and "." only, task ids
/// unique in the DAG, task ids inside a task group prefixed by the group's id. Templated fields are
/// rendered with Jinja as Airflow renders them, and each decision's branch function is called with
/// every task of the run in the state `state`.
struct AirflowDag {
  struct Task {
    std::string cls;
    std::map<std::string, std::string> rendered;  ///< templated field to its rendered text
    std::string trigger_rule;
  };
  std::string dag_id;
  std::map<std::string, Task> tasks;                         ///< by full task id
  std::map<std::string, std::vector<std::string>> branches;  ///< decision task id to what it follows
  std::string error;                                         ///< why loading failed, if it did
};
AirflowDag load_airflow_dag(const std::string& source, const std::string& state = "success",
                            const std::map<std::string, std::string>& environment = {});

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
/// Airflow DAG, with every last task wired to `end`, and each worklet group between its entry and its end.
std::set<Edge> expected_airflow_edges(const inf::model::Workflow& workflow,
                                      const orchestration::SessionModelMap& models,
                                      const inf::model::Folder* folder);

/// The op-to-op waits the links ask for in a Dagster job: worklet members in place of their worklet, between
/// its entry and its end, and the ops that start and end the workflow.
std::set<Edge> expected_dagster_waits(const inf::model::Workflow& workflow,
                                      const orchestration::SessionModelMap& models,
                                      const inf::model::Folder* folder);

/// (before, after) pairs of calls the links ask for in the Prefect flow and worklet subflows, keyed by
/// flow function name ("" for the main flow).
std::vector<std::pair<std::string, Edge>> expected_prefect_order(const inf::model::Workflow& workflow,
                                                                 const orchestration::SessionModelMap& models,
                                                                 const inf::model::Folder* folder);

}  // namespace vz::test
