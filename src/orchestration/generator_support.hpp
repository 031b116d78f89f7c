// What the four orchestration generators share: the workflow (and its worklets) analysed once, what each
// task does as the export stores it, workflow variables, link conditions turned into Python tests.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "orchestration/orchestration.hpp"

namespace vz::orchestration::detail {

using Lines = std::vector<std::string>;

/// The lines joined with "\n".
std::string join_lines(const Lines& lines);

/// Text as an Airflow key (DAG, task group and task ids): letters, digits, "_", "-" and "." stay, every
/// other character becomes "_"; "_" for the empty text.
std::string airflow_key(std::string_view text);

/// A task record: the attributes and the kept children (VALUEPAIRs) of a task definition or instance.
struct TaskDef {
  const std::vector<model::Attribute>* attributes = nullptr;
  const std::vector<model::GenericNode>* children = nullptr;
};

/// Task name to the record that describes it: the workflow's own definition, else the definition the
/// instance's TASKNAME names (in the workflow, then reusable at folder level), else the instance.
class TaskDefLookup {
 public:
  const TaskDef* find(std::string_view name) const;
  void add(const std::string& name, TaskDef def) { defs_.emplace(name, def); }
  void set(const std::string& name, TaskDef def) { defs_[name] = def; }
  bool contains(const std::string& name) const { return defs_.contains(name); }

 private:
  std::unordered_map<std::string, TaskDef> defs_{};
};

TaskDefLookup build_task_def_lookup(const model::Workflow& workflow, const model::Folder* folder);

// ---- What a task does ----

/// The kinds of task the generators tell apart, chosen by the lower-cased type.
enum class TaskKind { Start, Session, Command, Assignment, Decision, Timer, Email, Worklet, Unsupported };

/// The kind of a task type; "worklet" only when the worklet was resolved, else unsupported.
TaskKind task_kind(std::string_view type, bool worklet_resolved);

/// The commands of a Command task in execution order: its VALUEPAIRs by EXECORDER; without any, the
/// first attribute naming a command (not the "Fail task if any command fails" setting).
std::vector<std::string> task_commands(const TaskDef* def);
/// True when the task fails at its first failing command ("Fail task if any command fails" = YES).
bool stops_on_command_failure(const TaskDef* def);

/// One assignment of an Assignment task: the variable as exported and its value expression.
struct Assignment {
  std::string name{};
  std::string value{};
};
/// The VALUEPAIRs of an Assignment task; without any, its attributes other than "Assignment Condition".
std::vector<Assignment> task_assignments(const TaskDef* def);

/// Recipient, subject and body of an Email task (subject defaults to the task name).
struct EmailFields {
  std::string recipient{};
  std::string subject{};
  std::string body{};
};
EmailFields email_fields(const TaskDef* def, std::string_view task_name);

/// The condition of a Decision task (its "Decision Name" attribute), empty when absent.
std::string decision_condition(const TaskDef* def);

/// The timer duration in seconds; none when absent or zero.
std::optional<long long> timer_duration(const TaskDef* def);

/// A task's session models split by the "snap_" prefix, each in map order.
struct ModelSplit {
  std::vector<std::string> run{};
  std::vector<std::string> snapshot{};
};
ModelSplit split_models(const std::vector<std::string>& models);

/// A user-defined "$$" workflow variable as the generated code names it.
struct ScriptVariable {
  std::string exported_name{};  ///< as exported, with its "$$"
  std::string script_name{};    ///< "$" removed, upper-cased, identifier form (the environment name)
  std::string default_value{};
  std::string datatype{};
  std::string dbt_name{};  ///< "$" removed, as exported: the dbt variable, whose name is case-sensitive
};
/// The workflow variables a generated file defines: "$$" names not marked USERDEFINED "NO".
std::vector<ScriptVariable> script_variables(const model::Workflow& workflow);

/// `id` itself when it can stand as a Python name, else "t_" + `id` (empty, leading digit, keyword).
std::string python_name(std::string_view id);

/// True for the names the generated modules bind or call themselves (imports, decorators, builtins,
/// `start`/`end`/`dag`): a task identifier never takes one.
bool is_reserved_name(std::string_view name);

// ---- One workflow or worklet, analysed once ----

struct FlowUnit {
  const model::Workflow* workflow = nullptr;
  TaskGraph graph{};
  std::vector<std::string> order{};
  std::vector<BranchPoint> branches{};
  TaskDefLookup defs{};
  /// Prefix of the identifiers of this unit's tasks ("" for the workflow, "<worklet>__" for members).
  std::string prefix{};
  /// Tasks whose incoming links are OR-ed (TREAT_INPUTLINK_AS_AND = "NO").
  std::unordered_set<std::string> or_joined{};
  /// Upper-cased task name to task name, for conditions that spell a name in another case.
  std::unordered_map<std::string, std::string> by_upper_name{};
  /// Task instance name to the session its TASKNAME names.
  std::unordered_map<std::string, std::string> task_names{};
  /// Task name to its identifier, unique across the generation (see make_generation).
  std::unordered_map<std::string, std::string> ids{};
  /// The incoming links of each task: the source (as `task`) and the condition, in graph order.
  std::unordered_map<std::string, std::vector<Successor>> incoming_links{};
  /// Tasks whose failure fails the workflow or worklet even when links follow it
  /// (FAIL_PARENT_IF_INSTANCE_FAILS = "YES").
  std::unordered_set<std::string> fail_parent{};
  /// Tasks whose failure the workflow follows: a link leaving them tests their status, or leads into a
  /// decision whose condition does.
  std::unordered_set<std::string> handled{};
  /// Tasks whose failure ends the unit at once: nothing follows it and every task after them in the
  /// order needs them to have succeeded.
  std::unordered_set<std::string> stopping{};
  /// Tasks that run whenever the order reaches them: no condition, no source that may have failed or
  /// not run.
  std::unordered_set<std::string> unconditional{};
  /// Unconditional tasks that, once the order is past them, have succeeded (they cannot fail, or their
  /// failure ends the unit at once).
  std::unordered_set<std::string> settled{};

  /// The identifier of a task of this unit: its task identifier made a valid Python name that no other
  /// task of the generation has.
  std::string id(std::string_view task) const;
  /// The lower-cased type of a task ("unknown" when not in the graph).
  std::string type(std::string_view task) const;
  /// The tasks of the order that are not Start tasks.
  std::vector<std::string> executable() const;
  /// The incoming links of `task` (source in `task`, condition), in graph order.
  const std::vector<Successor>& incoming(std::string_view task) const;
  /// True when a link follows the failure of `task` (see `handled`).
  bool handles_failure(std::string_view task) const { return handled.contains(std::string(task)); }
  /// True when a failure of `task` fails its workflow or worklet: FAIL_PARENT_IF_INSTANCE_FAILS, or no
  /// link follows the failure (it stops its path).
  bool failure_counts(std::string_view task) const {
    return fail_parent.contains(std::string(task)) || !handles_failure(task);
  }
  /// True for a task whose run may fail (a decision, an assignment or a timer cannot).
  bool may_fail(std::string_view task) const;
  /// True when a failure of `task` ends the unit at once (see `stopping`).
  bool stops_on_failure(std::string_view task) const { return stopping.contains(std::string(task)); }
  /// True when any one incoming link starts `task` (TREAT_INPUTLINK_AS_AND = "NO", several links).
  bool any_one_link(std::string_view task) const {
    return or_joined.contains(std::string(task)) && incoming(task).size() > 1;
  }
};

/// Analyses one workflow or worklet; its tasks' identifiers are `prefix` + their task identifiers, made
/// unique against `taken` (which receives them) by a numeric suffix on the later one, in graph order.
FlowUnit make_flow_unit(const model::Workflow& workflow, const model::Folder* folder, std::string prefix,
                        std::unordered_set<std::string>& taken);

/// Everything a generator reads, built once per call of the entry.
struct Generation {
  const model::Workflow* workflow = nullptr;
  const SessionModelMap* models = nullptr;
  FlowUnit main{};
  /// Resolved worklet instances, in task order, with their members analysed.
  std::vector<std::pair<std::string, FlowUnit>> worklets{};
  std::vector<ScriptVariable> variables{};
  std::string filename{};
  /// Set when a translated condition or assignment uses the value helpers.
  bool uses_value_helpers = false;

  const FlowUnit* worklet(std::string_view name) const;
  /// The models a session task runs: by its own name, else by the session its TASKNAME names.
  const std::vector<std::string>& models_for(const FlowUnit& unit, std::string_view task) const;
  /// "s1 -> a, b, s2 -> (unresolved)", "none" without session tasks.
  std::string session_summary() const;
  /// The script variable of a "$$" name, or none when the file does not define it.
  std::optional<std::string> variable(std::string_view exported_name) const;
};

/// Analyses the workflow and its resolved worklets once. Identifiers are given to the workflow's tasks
/// first, then to each worklet's members (prefixed by the worklet task's identifier and "__"); none is
/// a reserved name or the name of the file's own job or flow function.
Generation make_generation(const model::Workflow& workflow, const SessionModelMap& models,
                           const model::Folder* folder, std::string filename);

/// `def <name>():` returning the workflow's variables under their dbt names (as the export spells
/// them), for dbt's `--vars`, followed by two empty lines; nothing without variables.
Lines dbt_vars_function(const Generation& gen, std::string_view name);

// ---- Conditions and assignments ----

/// A link condition as a Python test over the flags of `unit` ("<id>_ok"), decision outcomes
/// ("<id>_condition") and the workflow's variables; none when a part of it cannot be translated.
/// The empty condition is "True".
std::optional<std::string> translate_link_condition(std::string_view condition, const FlowUnit& unit,
                                                    Generation& gen);

/// True when `condition` is the plain status test "$<source>.Status = SUCCEEDED" (or FAILED) of the
/// link's own source task.
bool tests_source_status(std::string_view condition, std::string_view source, bool succeeded);

/// The tasks of `unit` whose status `condition` tests ("$<task>.Status ..."), in order of mention.
std::vector<std::string> status_tested_tasks(std::string_view condition, const FlowUnit& unit);

/// An assignment value as a Python text expression (variables hold text), or none.
std::optional<std::string> translate_assignment_value(std::string_view value, Generation& gen);

/// Definitions of `_wf_bool` and `_wf_num`, followed by two empty lines.
Lines value_helper_lines();

/// How a task of a flow is gated by its incoming links.
struct Gate {
  /// The non-empty conditions of the incoming links, as exported.
  std::vector<std::string> conditions{};
  /// The Python test that the task may run; none when some condition cannot be translated.
  std::optional<std::string> test{};
  /// True when the task runs whenever the order reaches it: there is nothing to test.
  bool always = false;

  bool gated() const { return !always; }
};

/// The gate of `task`: its incoming links hold (all of them, or any one for a task that takes any one).
/// A link holds when its source ran and its condition holds; the source must have succeeded unless a
/// link follows its failure, and a link without a condition needs that success too, except into a
/// decision, which reads how its sources ended. The Python test reads the flags of `unit` ("<id>_ok":
/// True succeeded, False failed, None not run). Without `full`, a source test is left out where the
/// order of the run already ensures it (a settled source); with it every test is written.
Gate gate_for(const FlowUnit& unit, std::string_view task, Generation& gen, bool full = false);

/// The Python test of a gate (four blanks of indent): its combined test, or the call of an evaluator
/// stub written first when a condition cannot be translated.
std::string emit_gate_test(Lines& lines, const Gate& gate, std::string_view task, std::string_view id);

/// Sets "<id>_condition" to the decision's outcome (its Decision Name condition over the flags before it),
/// through an evaluator stub when the condition cannot be translated.
void emit_decision_outcome(Lines& lines, const FlowUnit& unit, const std::string& task, Generation& gen);

/// Sets every flag of `unit` before its first step (Start has succeeded, no other task has run yet, no
/// decision has said yes), so that any condition may test any task. A flag is True when its task
/// succeeded, False when it failed and None while it has not run.
void emit_flag_setup(Lines& lines, const FlowUnit& unit);

/// The nested "_evaluate_condition_<id>" stub for conditions that cannot be translated; `indent` is the
/// indentation of its def line.
void emit_condition_evaluator(Lines& lines, std::string_view indent, std::string_view task,
                              std::string_view id, const std::vector<std::string>& conditions);

/// How a generated task body reports: the plain script prints and returns True/False, a Prefect task
/// prints and raises, a Dagster op logs through its context and raises.
enum class BodyStyle { Script, Prefect, Dagster };

/// The e-mail sending body (four blanks of indent), from "import os, smtplib" to the except clause.
void emit_email_body(Lines& lines, std::string_view task, const EmailFields& email, BodyStyle style);

/// The statements (four blanks of indent) that carry out an Assignment task on the script variables;
/// an assignment that cannot be translated becomes a TODO comment and a warning.
void emit_assignments(Lines& lines, std::string_view task, const std::vector<Assignment>& assignments,
                      Generation& gen, BodyStyle style);

/// True when `name` stands in the Python text `text` as a whole name.
bool mentions_name(std::string_view text, std::string_view name);

/// A line of U+2500 box-drawing characters after "# " (or `indent` + "# ").
std::string rule_line(std::size_t width, std::string_view indent = "");

}  // namespace vz::orchestration::detail
