// Runs a generated orchestration file under scenarios of failing programs: a stand-in `dbt` and stand-in
// command programs on PATH log what they are asked to run and fail on demand. The plain script runs as
// a program; the Airflow, Dagster and Prefect modules run under small stand-ins of the frameworks
// (they cannot be installed here) that follow the frameworks' documented run rules.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "workflow_simulation.hpp"

namespace vz::test {

enum class Runner { Script, Prefect, Dagster, Airflow };

/// "script", "prefect", "dagster" or "airflow".
const char* runner_name(Runner runner);

/// The line each command's stand-in program logs (its program and arguments as the shell hands them
/// over); a command whose program cannot stand on PATH (it names a directory) is left out.
std::map<std::string, std::string> stand_in_lines(const std::vector<std::string>& commands);

/// Runs `source` once per scenario. Dagster: the run succeeds when no op failed; an op whose input was
/// not yielded is skipped, a fan-in input only when all of its sources are missing, an op that needs a
/// failed op is abandoned. Prefect: a task called directly raises its failure, with return_state it hands
/// back its state, a submitted one its future; a flow that raises fails, one that returns nothing fails
/// when a task in it failed. Airflow: tasks run once their upstream tasks are done, by their trigger
/// rules (all_success, all_done, all_failed, one_success, one_failed, none_failed_min_one_success), their
/// pre_execute checks first (not for EmptyOperator); a branch skips the tasks right after it that it does
/// not follow; the DAG file is read again for every task, as each task runs in a process of its own; the
/// run fails when a last task failed or did not run for a failure.
std::vector<SimulatedRun> run_scenarios(Runner runner, const std::string& source,
                                        const std::vector<std::string>& commands,
                                        const std::vector<Scenario>& scenarios);

}  // namespace vz::test
