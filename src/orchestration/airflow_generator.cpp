// The workflow as an Airflow DAG: one operator per task (chosen from a table by the task's kind), a task
// group per worklet, dependencies from the links; a decision branches on its condition, links that test
// a failure run on the failure, and other conditions are checked when their task is about to run.
#include <algorithm>
#include <set>
#include <unordered_map>

#include "orchestration/generators.hpp"
#include "support/text.hpp"

namespace vz::orchestration::detail {

namespace py = vz::support::py;
using support::comment_form;
using support::escaped_form;
using support::jinja_text_form;
using support::shell_quoted_form;
using support::shell_word;

namespace {

/// Text as an Airflow key (DAG, task group and task ids): letters, digits, "_", "-" and "." stay, every
/// other character becomes "_".
std::string airflow_key(std::string_view text) {
  std::string out;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const char32_t c = py::next_code_point(text, pos);
    if (py::isalnum(c) || c == U'_' || c == U'-' || c == U'.')
      out.append(text, start, pos - start);
    else
      out += '_';
  }
  return out.empty() ? "_" : out;
}

/// Export text inside a templated argument of an operator (its double-quoted Python literal).
std::string templated(std::string_view text) { return escaped_form(jinja_text_form(text)); }

// ---- What the incoming links of a task ask of Airflow ----

/// What the incoming links of a task test: how many test their source's failure, how many need only
/// their source's success (no condition, or a success test of the source), how many test anything else.
struct IncomingLinks {
  std::size_t failure = 0;
  std::size_t success = 0;
  std::size_t other = 0;
  bool any_one = false;  ///< any one link starts the task (TREAT_INPUTLINK_AS_AND = NO)
};

IncomingLinks incoming_links(const FlowUnit& unit, const std::string& task) {
  IncomingLinks out;
  const TaskNode* node = unit.graph.find(task);
  if (!node) return out;
  out.any_one = node->predecessors.size() > 1 && unit.or_joined.contains(task);
  for (const std::string& predecessor : node->predecessors) {
    const TaskNode* from = unit.graph.find(predecessor);
    if (!from) continue;
    for (const Successor& s : from->successors) {
      if (s.task != task) continue;
      if (tests_source_status(s.condition, predecessor, false))
        ++out.failure;
      else if (s.condition.empty() || tests_source_status(s.condition, predecessor, true))
        ++out.success;
      else
        ++out.other;
    }
  }
  return out;
}

/// The trigger rule of a task: "all_failed" when every incoming link tests its source's failure; when
/// any one link starts the task, "one_failed", "one_success", or, for mixed links checked at run time,
/// "all_done" (the check then decides once every source has ended); "none_failed_min_one_success" after
/// a worklet's group (members on a branch not taken are skipped, which must not skip what follows the
/// worklet); else none.
std::optional<std::string> trigger_rule(const IncomingLinks& links, bool gated, bool after_worklet) {
  const std::size_t total = links.failure + links.success + links.other;
  if (total > 0 && links.failure == total) return links.any_one ? "one_failed" : "all_failed";
  if (links.any_one) return gated && links.success != total ? "all_done" : "one_success";
  if (after_worklet) return "none_failed_min_one_success";
  return std::nullopt;
}

// ---- Names of one unit's tasks in the DAG ----

/// A unit's tasks as the DAG names them: operator variables are the tasks' identifiers; task ids are
/// their names as Airflow keys, unique within the unit's group (the DAG itself keeps "start" and "end"
/// for its two markers).
struct Scope {
  const FlowUnit* unit = nullptr;
  std::string group{};   ///< "<group id>." before the task ids inside a task group, "" at the top
  std::string indent{};  ///< of the unit's operators
  std::unordered_map<std::string, std::string> task_ids{};

  const std::string& task_id(const std::string& task) const { return task_ids.at(task); }
  std::string full_id(const std::string& task) const { return group + task_id(task); }
  /// The operator variable of a task: `start` for the workflow's Start, none for a worklet's Start.
  std::string var(const std::string& task) const {
    if (unit->type(task) == "start") return group.empty() ? "start" : "";
    return unit->id(task);
  }
};

Scope make_scope(const FlowUnit& unit, std::string group, std::string indent) {
  Scope scope{.unit = &unit, .group = std::move(group), .indent = std::move(indent)};
  std::set<std::string> taken;
  if (scope.group.empty()) taken = {"start", "end"};
  for (const auto& [task, node] : unit.graph) {
    const std::string base = airflow_key(task);
    std::string id = base;
    for (int n = 2; taken.contains(id); ++n) id = base + "_" + std::to_string(n);
    taken.insert(id);
    scope.task_ids.emplace(task, std::move(id));
  }
  return scope;
}

// ---- Operators ----

/// One operator to write: its task, variable, place and the arguments its links add.
struct Site {
  const Scope& scope;
  const std::string& task;
  std::string var{};
  Lines arguments{};  ///< trigger rule, pre_execute

  const FlowUnit& unit() const { return *scope.unit; }
  const std::string& in() const { return scope.indent; }
};

class AirflowWriter;
using OperatorEmitter = void (*)(AirflowWriter&, Lines&, Site&);

class AirflowWriter {
 public:
  explicit AirflowWriter(Generation& gen) : gen(gen), main(make_scope(gen.main, "", "    ")) {
    for (const auto& [instance, unit] : gen.worklets)
      worklets.emplace(instance, make_scope(unit, main.task_id(instance) + ".", "        "));
  }

  Lines operators();
  Lines dependencies();
  Lines module_head(bool uses_skip);

  /// Writes the operator of one task.
  void emit_operator(Lines& lines, const Scope& scope, const std::string& task, bool after_worklet);

  /// The "<id>_ok" flags `test` reads (Start has succeeded; the others from this run's task states),
  /// inside a function that receives `context`.
  void emit_state_flags(Lines& lines, const Scope& scope, const std::string& test);

  /// Conditions that dependencies and trigger rules cannot carry (workflow variables, several tests)
  /// are checked when the task is about to run. True when `task` needs such a check and it translates.
  bool gated_at_run_time(const FlowUnit& unit, const std::string& task);

  /// The pre_execute function that skips the task when its conditions do not hold; true when written.
  bool emit_runtime_gate(Lines& lines, const Site& site);

  /// The task ids a decision follows to reach `task` of `scope`: its own, or a worklet group's first
  /// members.
  std::vector<std::string> branch_targets(const Scope& scope, const std::string& task) const;

  void emit_dependencies(Lines& lines, const Scope& scope);

  Generation& gen;
  Scope main;
  std::unordered_map<std::string, Scope> worklets{};
  bool uses_skip = false;
};

void operator_head(Lines& lines, const Site& site, std::string_view cls) {
  lines.push_back(site.in() + site.var + " = " + std::string(cls) + "(");
  lines.push_back(site.in() + "    task_id=\"" + escaped_form(site.scope.task_id(site.task)) + "\",");
}

void operator_tail(Lines& lines, const Site& site) {
  lines.insert(lines.end(), site.arguments.begin(), site.arguments.end());
  lines.push_back(site.in() + ")");
  lines.push_back("");
}

/// A shell command that fails the task, with a message.
void failing_bash(Lines& lines, const Site& site, const std::string& message) {
  operator_head(lines, site, "BashOperator");
  lines.push_back(site.in() + "    bash_command=\"echo '" + templated(shell_quoted_form(message)) +
                  "' && exit 1\",");
  operator_tail(lines, site);
}

void session_operator(AirflowWriter& w, Lines& lines, Site& site) {
  const ModelSplit split = split_models(w.gen.models_for(site.unit(), site.task));
  const bool snapshot_only = !split.snapshot.empty() && split.run.empty();
  const std::vector<std::string>& selected = snapshot_only ? split.snapshot : split.run;
  std::string command = snapshot_only ? "dbt snapshot --select " : "dbt run --select ";
  for (std::size_t i = 0; i < selected.size(); ++i) command += (i ? " " : "") + shell_word(selected[i]);
  if (selected.empty()) command += shell_word(safe_varname(site.task));
  const bool vars = !w.gen.variables.empty();
  operator_head(lines, site, "BashOperator");
  // The variables reach dbt as JSON; the template's tojson writes no single quote.
  lines.push_back(site.in() + "    bash_command=\"" + templated(command) +
                  (vars ? " --vars '{{ params.dbt_vars | tojson }}'" : "") + "\",");
  if (vars) lines.push_back(site.in() + "    params={\"dbt_vars\": _dbt_vars()},");
  operator_tail(lines, site);
}

void command_operator(AirflowWriter&, Lines& lines, Site& site) {
  const TaskDef* def = site.unit().defs.find(site.task);
  const std::vector<std::string> commands = task_commands(def);
  if (commands.empty()) {
    lines.push_back(site.in() + "# NOTE: No command found for " + comment_form(site.task) +
                    " \u2014 task will fail loudly");
    failing_bash(lines, site, "WARN: command task " + site.task + " not implemented \u2014 edit this task");
    return;
  }
  // The commands run in order; the last one's status decides, unless the task stops at the first
  // failing command.
  std::string joined;
  const std::string joiner = stops_on_command_failure(def) ? " && " : "; ";
  for (std::size_t i = 0; i < commands.size(); ++i) joined += (i ? joiner : "") + commands[i];
  // A command ending in ".sh" would be read as the name of a template file.
  if (joined.ends_with(".sh") || joined.ends_with(".bash")) joined += ' ';
  operator_head(lines, site, "BashOperator");
  lines.push_back(site.in() + "    bash_command=\"" + templated(joined) + "\",");
  operator_tail(lines, site);
}

void assignment_operator(AirflowWriter& w, Lines& lines, Site& site) {
  const std::string fn = "_assign_" + site.var;
  lines.push_back(site.in() + "def " + fn + "(**context):");
  std::size_t done = 0;
  for (const Assignment& a : task_assignments(site.unit().defs.find(site.task))) {
    auto variable = w.gen.variable(a.name);
    auto value = variable ? translate_assignment_value(a.value, w.gen) : std::nullopt;
    if (variable && value) {
      lines.push_back(site.in() + "    Variable.set(\"" + *variable + "\", " + *value + ")");
      ++done;
    } else {
      lines.push_back(site.in() + "    # TODO: assignment not translated: " + comment_form(a.name) + " = " +
                      comment_form(a.value));
    }
  }
  if (done == 0) lines.push_back(site.in() + "    pass  # No assignment to carry out");
  operator_head(lines, site, "PythonOperator");
  lines.push_back(site.in() + "    python_callable=" + fn + ",");
  operator_tail(lines, site);
}

/// A decision follows the links whose condition holds, reading the states of this run's tasks; the ids
/// it returns are full task ids (a group's prefix included).
void decision_operator(AirflowWriter& w, Lines& lines, Site& site) {
  const FlowUnit& unit = site.unit();
  const std::string& in = site.in();
  const std::string fn = "_branch_" + site.var;
  const std::string id = unit.id(site.task);
  const std::string condition = decision_condition(unit.defs.find(site.task));
  // It runs once the tasks before it are done, whatever their state.
  if (site.arguments.empty()) site.arguments.push_back(in + "    trigger_rule=\"all_done\",");
  lines.push_back(in + "def " + fn + "(**context):");
  const auto test = translate_link_condition(condition, unit, w.gen);
  std::vector<std::pair<std::string, std::string>> follow;  // successor, test
  bool translated = test.has_value();
  std::string read = test.value_or("");
  if (const TaskNode* node = unit.graph.find(site.task))
    for (const Successor& s : node->successors) {
      auto link_test = translate_link_condition(s.condition, unit, w.gen);
      if (!link_test) translated = false;
      follow.emplace_back(s.task, link_test.value_or("True"));
      read += " " + link_test.value_or("");
    }
  // Another decision's outcome is not among the states this function reads.
  for (const auto& [other, node] : unit.graph)
    if (other != site.task && mentions_name(read, unit.id(other) + "_condition")) translated = false;
  if (!translated) {
    if (!condition.empty()) lines.push_back(in + "    # Decision condition: " + comment_form(condition));
    lines.push_back(in + "    # TODO: condition not translated; implement the branch by hand");
    lines.push_back(in + "    raise NotImplementedError(\"Implement condition for decision task '" +
                    escaped_form(site.task) + "'\")");
  } else {
    lines.push_back(in + "    \"\"\"Follows the links of decision " + escaped_form(site.task) +
                    " whose condition holds.\"\"\"");
    w.emit_state_flags(lines, site.scope, read);
    if (!condition.empty()) lines.push_back(in + "    # Decision condition: " + comment_form(condition));
    lines.push_back(in + "    " + id + "_condition = bool(" + *test + ")");
    lines.push_back(in + "    follow = []");
    for (const auto& [successor, link_test] : follow) {
      lines.push_back(in + "    if " + link_test + ":");
      for (const std::string& target : w.branch_targets(site.scope, successor))
        lines.push_back(in + "        follow.append(\"" + escaped_form(target) + "\")");
    }
    lines.push_back(in + "    return follow");
  }
  operator_head(lines, site, "BranchPythonOperator");
  lines.push_back(in + "    python_callable=" + fn + ",");
  operator_tail(lines, site);
}

void timer_operator(AirflowWriter&, Lines& lines, Site& site) {
  const auto duration = timer_duration(site.unit().defs.find(site.task));
  operator_head(lines, site, "TimeDeltaSensor");
  if (duration)
    lines.push_back(site.in() + "    delta=timedelta(seconds=" + std::to_string(*duration) +
                    "),  # Original: " + comment_form(site.unit().type(site.task)) + " task, " +
                    std::to_string(*duration) + " seconds");
  else
    lines.push_back(site.in() +
                    "    delta=timedelta(seconds=0),  # NOTE: Original had no duration \u2014 verify intent");
  operator_tail(lines, site);
}

void email_operator(AirflowWriter&, Lines& lines, Site& site) {
  const EmailFields email = email_fields(site.unit().defs.find(site.task), site.task);
  operator_head(lines, site, "EmailOperator");
  // The three fields are templated: export text in them stays text.
  lines.push_back(site.in() + "    to=" + py::repr(jinja_text_form(email.recipient)) + ",");
  lines.push_back(site.in() + "    subject=" + py::repr(jinja_text_form(email.subject)) + ",");
  lines.push_back(site.in() + "    html_content=" + py::repr(jinja_text_form(email.body)) + ",");
  operator_tail(lines, site);
}

void unsupported_operator(AirflowWriter&, Lines& lines, Site& site) {
  failing_bash(
      lines, site,
      "WARN: unsupported task type " + site.unit().type(site.task) + " for " + site.task + " \u2014 skipped");
}

/// The operator of each kind of task (a resolved worklet is a task group, written by the module pass).
const std::pair<TaskKind, OperatorEmitter> kOperators[] = {
    {TaskKind::Session, session_operator},       {TaskKind::Command, command_operator},
    {TaskKind::Assignment, assignment_operator}, {TaskKind::Decision, decision_operator},
    {TaskKind::Timer, timer_operator},           {TaskKind::Email, email_operator},
};

void AirflowWriter::emit_operator(Lines& lines, const Scope& scope, const std::string& task,
                                  bool after_worklet) {
  Site site{.scope = scope, .task = task, .var = scope.var(task)};
  const bool gated = emit_runtime_gate(lines, site);
  if (auto rule = trigger_rule(incoming_links(*scope.unit, task), gated, after_worklet))
    site.arguments.push_back(scope.indent + "    trigger_rule=\"" + *rule + "\",");
  if (gated) site.arguments.push_back(scope.indent + "    pre_execute=_gate_" + site.var + ",");
  const TaskKind kind = task_kind(scope.unit->type(task), false);
  OperatorEmitter emit = unsupported_operator;
  for (const auto& [k, emitter] : kOperators)
    if (k == kind) emit = emitter;
  emit(*this, lines, site);
}

// ---- Checks at run time ----

void AirflowWriter::emit_state_flags(Lines& lines, const Scope& scope, const std::string& test) {
  const FlowUnit& unit = *scope.unit;
  const std::string& in = scope.indent;
  Lines flags;
  bool task_states = false;
  bool group_states = false;
  for (const std::string& task : unit.order) {
    const std::string flag = unit.id(task) + "_ok";
    if (!mentions_name(test, flag)) continue;
    std::string value = "True";
    if (const auto group = &unit == &gen.main ? worklets.find(task) : worklets.end();
        group != worklets.end()) {
      value = "_group_outcome(\"" + escaped_form(group->second.group) + "\")";
      group_states = true;
    } else if (unit.type(task) != "start") {
      value = "_outcome(\"" + escaped_form(scope.full_id(task)) + "\")";
      task_states = true;
    }
    flags.push_back(in + "    " + flag + " = " + value);
  }
  if (task_states || group_states) lines.push_back(in + "    dag_run = context[\"dag_run\"]");
  if (task_states) {
    lines.push_back("");
    // True: succeeded, False: failed, None: not run.
    lines.push_back(in + "    def _outcome(task_id):");
    lines.push_back(in + "        instance = dag_run.get_task_instance(task_id)");
    lines.push_back(in + "        state = instance.state if instance is not None else None");
    lines.push_back(
        in + "        return True if state == \"success\" else False if state == \"failed\" else None");
  }
  if (group_states) {
    // A worklet failed when one of its members failed, succeeded when members ran and none failed.
    lines.push_back("");
    lines.push_back(in + "    def _group_outcome(prefix):");
    lines.push_back(in +
                    "        states = [ti.state for ti in dag_run.get_task_instances() "
                    "if ti.task_id.startswith(prefix)]");
    lines.push_back(
        in + "        return False if \"failed\" in states else True if \"success\" in states else None");
  }
  if (task_states || group_states) lines.push_back("");
  lines.insert(lines.end(), flags.begin(), flags.end());
}

bool AirflowWriter::gated_at_run_time(const FlowUnit& unit, const std::string& task) {
  const IncomingLinks links = incoming_links(unit, task);
  // Dependencies and trigger rules carry success and failure tests of the sources; a decision's own
  // branch carries the links that leave it.
  bool needed = links.other > 0 || (links.any_one && links.failure > 0 && links.success > 0);
  if (const TaskNode* node = unit.graph.find(task); needed && node)
    needed = std::any_of(node->predecessors.begin(), node->predecessors.end(),
                         [&](const std::string& p) { return unit.type(p) != "decision"; });
  if (!needed) return false;
  const Gate gate = gate_for(unit, task, gen);
  return gate.test && gate.test->find("_condition") == std::string::npos;
}

bool AirflowWriter::emit_runtime_gate(Lines& lines, const Site& site) {
  if (!gated_at_run_time(site.unit(), site.task)) return false;
  const Gate gate = gate_for(site.unit(), site.task, gen);
  const std::string& in = site.in();
  uses_skip = true;
  lines.push_back(in + "def _gate_" + site.var + "(context):");
  emit_state_flags(lines, site.scope, *gate.test);
  for (const std::string& condition : gate.conditions)
    lines.push_back(in + "    # Condition: " + comment_form(condition));
  lines.push_back(in + "    if not (" + *gate.test + "):");
  lines.push_back(in + "        raise AirflowSkipException(\"Condition not met for " +
                  escaped_form(site.task) + "\")");
  lines.push_back("");
  return true;
}

std::vector<std::string> AirflowWriter::branch_targets(const Scope& scope, const std::string& task) const {
  const auto group = scope.unit == &gen.main ? worklets.find(task) : worklets.end();
  if (group == worklets.end()) return {scope.full_id(task)};
  // A group is followed through its first members, the tasks the decision is upstream of.
  const Scope& inner = group->second;
  std::vector<std::string> out;
  for (const std::string& member : inner.unit->executable()) {
    const TaskNode* node = inner.unit->graph.find(member);
    if (!node || std::all_of(node->predecessors.begin(), node->predecessors.end(),
                             [&](const std::string& p) { return inner.unit->type(p) == "start"; }))
      out.push_back(inner.full_id(member));
  }
  return out;
}

// ---- The module ----

/// The dependency lines of `scope`'s links; a task without an operator variable adds none.
void AirflowWriter::emit_dependencies(Lines& lines, const Scope& scope) {
  const FlowUnit& unit = *scope.unit;
  const std::string& in = scope.indent;
  std::set<std::pair<std::string, std::string>> emitted;
  for (const std::string& task : unit.order) {
    const TaskNode* node = unit.graph.find(task);
    if (!node || node->successors.empty()) continue;
    const std::string source = scope.var(task);
    if (source.empty()) continue;
    const auto& successors = node->successors;
    const bool any_condition = std::any_of(successors.begin(), successors.end(),
                                           [](const Successor& s) { return !s.condition.empty(); });
    if (successors.size() >= 2 && !any_condition) {
      std::string targets;
      for (const Successor& s : successors) {
        targets += (targets.empty() ? "" : ", ") + scope.var(s.task);
        emitted.insert({task, s.task});
      }
      lines.push_back(in + source + " >> [" + targets + "]  # parallel");
      continue;
    }
    if (successors.size() >= 2) lines.push_back(in + "# Conditional branch from " + comment_form(task));
    for (const Successor& s : successors) {
      if (successors.size() == 1 && emitted.contains({task, s.task})) continue;
      emitted.insert({task, s.task});
      const std::string edge = in + source + " >> " + scope.var(s.task);
      if (s.condition.empty()) {
        lines.push_back(edge);
      } else if (!is_complex_condition(s.condition) || gated_at_run_time(unit, s.task) ||
                 (unit.type(task) == "decision" && translate_link_condition(s.condition, unit, gen))) {
        // Status tests and the branches a decision takes are carried out; the rest is for review.
        lines.push_back(edge + "  # " + comment_form(s.condition));
      } else {
        lines.push_back(in + "# TODO: Complex condition: " + comment_form(s.condition));
        lines.push_back(edge);
      }
    }
  }
}

/// True when a link into `task` of the workflow comes from a resolved worklet.
bool follows_worklet(const Generation& gen, const std::string& task) {
  const TaskNode* node = gen.main.graph.find(task);
  return node && std::any_of(node->predecessors.begin(), node->predecessors.end(), [&](const std::string& p) {
           return gen.main.type(p) == "worklet" && gen.worklet(p) != nullptr;
         });
}

Lines AirflowWriter::operators() {
  Lines lines;
  for (const std::string& task : gen.main.order) {
    if (gen.main.type(task) == "start") continue;
    const auto group = gen.main.type(task) == "worklet" ? worklets.find(task) : worklets.end();
    if (group == worklets.end()) {
      emit_operator(lines, main, task, follows_worklet(gen, task));
      continue;
    }
    // A worklet is a task group; its first members (those after its Start) take what the group waits
    // for, and inside it the worklet's own links order its members.
    const Scope& inner = group->second;
    const FlowUnit& unit = *inner.unit;
    lines.push_back("    with TaskGroup(\"" + escaped_form(main.task_id(task)) + "\") as " + main.var(task) +
                    ":");
    const std::vector<std::string> members = unit.executable();
    if (members.empty()) lines.push_back("        pass");
    const std::vector<std::string> first = branch_targets(main, task);
    const bool after_worklet = follows_worklet(gen, task);
    for (const std::string& member : members)
      emit_operator(
          lines, inner, member,
          after_worklet && std::find(first.begin(), first.end(), inner.full_id(member)) != first.end());
    emit_dependencies(lines, inner);
    lines.push_back("");
  }
  return lines;
}

Lines AirflowWriter::dependencies() {
  Lines lines{"    # Dependencies"};
  emit_dependencies(lines, main);
  std::vector<std::string> terminal;
  for (const std::string& task : gen.main.order) {
    const TaskNode* node = gen.main.graph.find(task);
    if ((!node || node->successors.empty()) && gen.main.type(task) != "start")
      terminal.push_back(main.var(task));
  }
  if (terminal.size() == 1) lines.push_back("    " + terminal.front() + " >> end");
  if (terminal.size() > 1) {
    std::string joined;
    for (std::size_t i = 0; i < terminal.size(); ++i) joined += (i ? ", " : "") + terminal[i];
    lines.push_back("    [" + joined + "] >> end");
  }
  lines.push_back("");
  return lines;
}

const Lines kImports{
    "from datetime import datetime, timedelta",
    "from airflow import DAG",
    "from airflow.operators.bash import BashOperator",
    "from airflow.operators.email import EmailOperator",
    "from airflow.operators.empty import EmptyOperator",
    "from airflow.operators.python import PythonOperator, BranchPythonOperator",
    "from airflow.sensors.time_delta import TimeDeltaSensor",
    "from airflow.models import Variable",
};

const Lines kDefaultArgs{
    "default_args = {",
    "    \"owner\": \"vastrel_zelto\",",
    "    \"depends_on_past\": False,",
    "    \"email_on_failure\": False,",
    "    \"email_on_retry\": False,",
    "    \"retries\": 1,",
    "    \"retry_delay\": timedelta(minutes=5),",
    "}",
    "",
};

Lines AirflowWriter::module_head(bool uses_skip_exception) {
  // Airflow ids hold letters, digits, "_", "-" and "." only.
  const std::string dag_id = airflow_key(py::replace(py::replace(gen.filename, ".py", ""), "_dag", ""));
  Lines lines{"\"\"\"",
              "Airflow DAG: " + escaped_form(dag_id),
              "Generated by vastrel_zelto converter",
              "",
              "Workflow: " + escaped_form(gen.workflow->name),
              "Sessions: " + escaped_form(gen.session_summary()),
              "\"\"\"",
              ""};
  lines.insert(lines.end(), kImports.begin(), kImports.end());
  if (uses_skip_exception) lines.push_back("from airflow.exceptions import AirflowSkipException");
  if (!gen.worklets.empty()) lines.push_back("from airflow.utils.task_group import TaskGroup");
  lines.push_back("");
  for (const ScriptVariable& v : gen.variables) {
    lines.push_back("# Informatica: " + comment_form(v.exported_name));
    lines.push_back(v.script_name + " = Variable.get(\"" + v.script_name + "\", default_var=\"" +
                    escaped_form(v.default_value) + "\")");
    lines.push_back("");
  }
  const Lines vars = dbt_vars_function(gen, "_dbt_vars");
  lines.insert(lines.end(), vars.begin(), vars.end());
  if (gen.uses_value_helpers) {
    const Lines helpers = value_helper_lines();
    lines.insert(lines.end(), helpers.begin(), helpers.end());
  }
  lines.insert(lines.end(), kDefaultArgs.begin(), kDefaultArgs.end());
  lines.insert(
      lines.end(),
      {"with DAG(", "    dag_id=\"" + escaped_form(dag_id) + "\",", "    default_args=default_args,",
       "    description=\"Converted from Informatica workflow " + escaped_form(gen.workflow->name) + "\",",
       "    schedule_interval=None,", "    start_date=datetime(2024, 1, 1),", "    catchup=False,",
       "    tags=[\"vastrel_zelto\", \"converted\"],", ") as dag:", "",
       "    start = EmptyOperator(task_id=\"start\")", "    end = EmptyOperator(task_id=\"end\")", ""});
  return lines;
}

}  // namespace

std::string generate_airflow_content(Generation& gen) {
  AirflowWriter writer(gen);
  // The body first: it tells which imports and helpers the module needs.
  const Lines operators = writer.operators();
  const Lines dependencies = writer.dependencies();
  Lines lines = writer.module_head(writer.uses_skip);
  lines.insert(lines.end(), operators.begin(), operators.end());
  lines.insert(lines.end(), dependencies.begin(), dependencies.end());
  return join_lines(lines) + "\n";
}

}  // namespace vz::orchestration::detail
