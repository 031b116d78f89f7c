// What a workflow does when it runs, read from its links and fail-parent options alone: the oracle that
// the generated orchestration files are run against.
//
// The rule: a task runs when its incoming links hold (all of them; any one for a task that takes any
// one, TREAT_INPUTLINK_AS_AND = NO). A link holds when its source ran and its condition holds; its
// source must have succeeded unless a link leaving the source tests the source's status (or leads into
// a decision whose condition does): then the failure is followed. A link without a condition needs its
// source to have succeeded, except into a decision. A failed task's failure fails its worklet or
// workflow when the task fails its parent (FAIL_PARENT_IF_INSTANCE_FAILS = YES) or nothing follows the
// failure; everything else goes on. A worklet's outcome is its own: failed when such a task in it
// failed. The workflow succeeds when no such task of it failed.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "inf/model/export_records.hpp"
#include "orchestration/orchestration.hpp"

namespace vz::test {

/// What one run did: the programs it started, as the stand-in programs log them ("dbt run --select a b",
/// "dbt snapshot --select snap_a", a command's program and arguments), sorted; whether it succeeded.
struct SimulatedRun {
  std::vector<std::string> started{};
  bool succeeded = true;
  /// Set when the run reaches a condition that cannot be evaluated (the generated code stops there).
  std::string error{};
};

/// One scenario: the started lines that fail, and the workflow variables set (by their names without
/// "$$", upper-cased, as the generated files read them from the environment).
struct Scenario {
  std::vector<std::string> failing{};
  std::map<std::string, std::string> variables{};
};

class WorkflowSimulation {
 public:
  /// `commands` maps a command's text to the line its stand-in program logs.
  WorkflowSimulation(const inf::model::Workflow& workflow, const inf::model::Folder* folder,
                     const orchestration::SessionModelMap& models,
                     std::map<std::string, std::string> commands);

  SimulatedRun run(const Scenario& scenario) const;

  /// Every command text of the workflow and its worklets, each once.
  std::vector<std::string> command_texts() const;

  /// The scenarios worth running: everything succeeding, then each task that starts programs failing
  /// alone (a session's snapshot, or its runs when it has no snapshot; all of a command task's
  /// commands), each with the variables at their defaults and with each variable that a condition
  /// reads set to 1 in turn.
  std::vector<Scenario> scenarios() const;

 private:
  struct Task;
  struct Unit;
  struct State;
  enum class Outcome { NotRun, Succeeded, Failed };

  Unit make_unit(const inf::model::Workflow& workflow, const inf::model::Folder* folder) const;
  Outcome run_unit(const Unit& unit, State& state) const;
  Outcome run_task(const Unit& unit, const Task& task, State& state) const;
  bool link_holds(const Unit& unit, const std::string& from, const std::string& condition, const Task& to,
                  const State& state, const std::map<std::string, Outcome>& outcomes) const;
  bool condition_holds(const Unit& unit, const std::string& condition, const State& state,
                       const std::map<std::string, Outcome>& outcomes) const;
  std::vector<std::string> lines_of(const Task& task) const;

  const inf::model::Workflow* workflow_;
  const orchestration::SessionModelMap* models_;
  std::map<std::string, std::string> commands_;
  std::vector<std::pair<std::string, std::string>> variables_;  ///< name, default
  std::shared_ptr<const Unit> main_;
  std::map<std::string, std::shared_ptr<const Unit>> worklets_;
};

}  // namespace vz::test
