// The workflow as an Airflow DAG: one operator per task (chosen from a table by the task's kind), a task
// group per worklet between an operator that enters it and one that ends it, dependencies from the links.
// A task whose links all need their sources to have succeeded keeps Airflow's default trigger rule; any
// other runs once its sources are done and checks its links on their states first. A decision branches on
// its condition. The DAG's end, and each worklet's, fail when a task that fails them failed.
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

/// Export text inside a templated argument of an operator (its double-quoted Python literal).
std::string templated(std::string_view text) { return escaped_form(jinja_text_form(text)); }

// ---- Names of one unit's tasks in the DAG ----

/// A unit's tasks as the DAG names them: operator variables are the tasks' identifiers; task ids are
/// their names as Airflow keys, unique within the unit's group. Each unit keeps "start" and "end" for
/// the operators that start and end it (the DAG's markers, a worklet's entry and end); its Start tasks
/// are its start.
struct Scope {
  const FlowUnit* unit = nullptr;
  std::string group{};   ///< "<group id>." before the task ids inside a task group, "" at the top
  std::string indent{};  ///< of the unit's operators
  std::string start_var{};
  std::string end_var{};
  std::unordered_map<std::string, std::string> task_ids{};

  std::string task_id(const std::string& task) const {
    if (unit->type(task) == "start") return "start";
    return task_ids.at(task);
  }
  std::string full_id(const std::string& task) const { return group + task_id(task); }
  std::string var(const std::string& task) const {
    return unit->type(task) == "start" ? start_var : unit->id(task);
  }
};

Scope make_scope(const FlowUnit& unit, std::string group, std::string indent) {
  Scope scope{.unit = &unit, .group = std::move(group), .indent = std::move(indent)};
  if (scope.group.empty()) {
    scope.start_var = "start";
    scope.end_var = "end";
  } else {
    scope.start_var = unit.prefix + "start";
    for (const std::string& task : unit.order)
      if (unit.type(task) == "start") {
        scope.start_var = unit.id(task);
        break;
      }
    scope.end_var = unit.prefix + "end";
  }
  std::set<std::string> taken{"start", "end"};
  for (const auto& [task, node] : unit.graph) {
    if (unit.type(task) == "start") continue;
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
  Lines module_head();

  /// Writes the operator of one task.
  void emit_operator(Lines& lines, const Scope& scope, const std::string& task);

  /// Adds to `site` the trigger rule and the check its links ask for: none when they all need their
  /// sources to have succeeded (Airflow's default, with what a decision's branch carries), else the
  /// task runs once its sources are done and a check on their states decides (written before it).
  /// `scope` holds `task`; `worklet` is the worklet's scope when the task is one of its members.
  void gate_site(Lines& lines, Site& site, const Scope& scope, const std::string& task, const Scope* worklet);

  /// The "<id>_ok" and "<id>_condition" locals of `scope`'s tasks that `test` reads, from the states of
  /// this run's tasks, inside a function (at `indent`) that receives `context`.
  /// `own` is a decision whose answer the function works out itself.
  void emit_state_flags(Lines& lines, const Scope& scope, const std::string& test, const std::string& indent,
                        const std::string& own = "");

  /// The operator that enters a worklet's group and the one that ends it.
  void emit_worklet_entry(Lines& lines, const std::string& instance, const Scope& inner);
  void emit_worklet_end(Lines& lines, const std::string& instance, const Scope& inner);

  /// The task ids a decision follows to reach `task` of `scope`: its own, or a worklet group's entry.
  std::string branch_target(const Scope& scope, const std::string& task) const;

  void emit_dependencies(Lines& lines, const Scope& scope);

  /// The (task name, task id) pairs of `scope` whose failure fails its unit.
  std::string counted_tasks(const Scope& scope) const;

  Generation& gen;
  Scope main;
  std::unordered_map<std::string, Scope> worklets{};
  bool uses_skip = false;
  bool uses_decisions = false;
  bool uses_marker = false;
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

/// Runs the session's ordinary models, then its snapshots; the first failing dbt run fails the task.
void session_operator(AirflowWriter& w, Lines& lines, Site& site) {
  const ModelSplit split = split_models(w.gen.models_for(site.unit(), site.task));
  const bool vars = !w.gen.variables.empty();
  // The variables reach dbt as JSON; the template's tojson writes no single quote.
  const std::string vars_arg = vars ? " --vars '{{ params.dbt_vars | tojson }}'" : "";
  const auto run = [&](std::string_view verb, const std::vector<std::string>& selected) {
    std::string command = "dbt " + std::string(verb) + " --select ";
    for (std::size_t i = 0; i < selected.size(); ++i) command += (i ? " " : "") + shell_word(selected[i]);
    if (selected.empty()) command += shell_word(safe_varname(site.task));
    return templated(command) + vars_arg;
  };
  std::string command;
  if (!split.run.empty() || split.snapshot.empty()) command = run("run", split.run);
  if (!split.snapshot.empty()) command += (command.empty() ? "" : " && ") + run("snapshot", split.snapshot);
  operator_head(lines, site, "BashOperator");
  lines.push_back(site.in() + "    bash_command=\"" + command + "\",");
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

/// A decision records whether its condition holds and follows the links that hold, reading the states of
/// this run's tasks; the ids it returns are full task ids (a group's prefix included). A task that any
/// one of its links starts is always followed: its own check decides.
void decision_operator(AirflowWriter& w, Lines& lines, Site& site) {
  const FlowUnit& unit = site.unit();
  const std::string& in = site.in();
  const std::string fn = "_branch_" + site.var;
  const std::string id = unit.id(site.task);
  const std::string condition = decision_condition(unit.defs.find(site.task));
  lines.push_back(in + "def " + fn + "(**context):");
  const auto test = translate_link_condition(condition, unit, w.gen);
  std::vector<std::pair<std::string, std::string>> follow;  // successor, test
  bool translated = test.has_value();
  std::string read = test.value_or("");
  if (const TaskNode* node = unit.graph.find(site.task))
    for (const Successor& s : node->successors) {
      auto link_test = unit.any_one_link(s.task) ? std::optional<std::string>("True")
                                                 : translate_link_condition(s.condition, unit, w.gen);
      if (!link_test) translated = false;
      follow.emplace_back(s.task, link_test.value_or("True"));
      read += " " + link_test.value_or("");
    }
  if (!translated) {
    if (!condition.empty()) lines.push_back(in + "    # Decision condition: " + comment_form(condition));
    lines.push_back(in + "    # TODO: condition not translated; implement the branch by hand");
    lines.push_back(in + "    raise NotImplementedError(\"Implement condition for decision task '" +
                    escaped_form(site.task) + "'\")");
  } else {
    lines.push_back(in + "    \"\"\"Follows the links of decision " + escaped_form(site.task) +
                    " whose condition holds.\"\"\"");
    // The decision's own answer is what this function works out.
    w.emit_state_flags(lines, site.scope, read, in, site.task);
    if (!condition.empty()) lines.push_back(in + "    # Decision condition: " + comment_form(condition));
    lines.push_back(in + "    " + id + "_condition = bool(" + *test + ")");
    lines.push_back(in + "    context[\"ti\"].xcom_push(key=\"condition\", value=" + id + "_condition)");
    lines.push_back(in + "    follow = []");
    for (const auto& [successor, link_test] : follow) {
      const std::string target =
          "        follow.append(\"" + escaped_form(w.branch_target(site.scope, successor)) + "\")";
      if (link_test == "True") {
        lines.push_back(in + target.substr(4));
        continue;
      }
      lines.push_back(in + "    if " + link_test + ":");
      lines.push_back(in + target);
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

// ---- What the links of a task ask of Airflow ----

/// True when `condition` on the link from `source` holds exactly when the source succeeded, as far as
/// Airflow's default trigger rule sees it: no condition (into anything but a decision that reads how
/// its source ended), the source's own success test, or a decision's answer, which its branch carries.
bool needs_only_success(const FlowUnit& unit, const Successor& link, const std::string& task,
                        Generation& gen) {
  const std::string& source = link.task;
  if (py::strip(link.condition).empty())
    return unit.type(source) == "start" || !unit.handles_failure(source) || unit.type(task) != "decision";
  if (tests_source_status(link.condition, source, true)) return true;
  if (unit.type(source) != "decision") return false;
  const auto test = translate_link_condition(link.condition, unit, gen);
  const std::string answer = unit.id(source) + "_condition";
  return test && (*test == answer || *test == "not " + answer);
}

void AirflowWriter::gate_site(Lines& lines, Site& site, const Scope& scope, const std::string& task,
                              const Scope* worklet) {
  const FlowUnit& unit = *scope.unit;
  const auto& links = unit.incoming(task);
  const bool plain = !unit.any_one_link(task) &&
                     std::all_of(links.begin(), links.end(),
                                 [&](const Successor& l) { return needs_only_success(unit, l, task, gen); });
  if (plain) return;
  const std::string& in = site.in();
  site.arguments.push_back(in + "    trigger_rule=\"all_done\",");
  const Gate gate = gate_for(unit, task, gen, true);
  const std::string fn = "_gate_" + site.var;
  uses_skip = true;
  lines.push_back(in + "def " + fn + "(context):");
  std::string test;
  if (gate.test) {
    test = *gate.test;
    emit_state_flags(lines, scope, test, in);
  }
  for (const std::string& condition : gate.conditions)
    lines.push_back(in + "    # Condition: " + comment_form(condition));
  if (!gate.test) {
    emit_condition_evaluator(lines, in + "    ", task, site.var, gate.conditions);
    test = "_evaluate_condition_" + site.var + "()";
  }
  // Inside a worklet, nothing runs unless the worklet was entered.
  if (worklet) {
    const std::string entered = "_outcome(context, \"" + escaped_form(worklet->group) + "start\")";
    test = test == "True" ? entered : entered + " and (" + test + ")";
  }
  lines.push_back(in + "    if not (" + test + "):");
  lines.push_back(in + "        raise AirflowSkipException(\"Condition not met for " + escaped_form(task) +
                  "\")");
  lines.push_back("");
  site.arguments.push_back(in + "    pre_execute=" + fn + ",");
}

void AirflowWriter::emit_operator(Lines& lines, const Scope& scope, const std::string& task) {
  Site site{.scope = scope, .task = task, .var = scope.var(task)};
  gate_site(lines, site, scope, task, scope.group.empty() ? nullptr : &scope);
  const TaskKind kind = task_kind(scope.unit->type(task), false);
  OperatorEmitter emit = unsupported_operator;
  for (const auto& [k, emitter] : kOperators)
    if (k == kind) emit = emitter;
  emit(*this, lines, site);
}

// ---- Checks at run time ----

void AirflowWriter::emit_state_flags(Lines& lines, const Scope& scope, const std::string& test,
                                     const std::string& in, const std::string& own) {
  const FlowUnit& unit = *scope.unit;
  for (const std::string& task : unit.order) {
    const std::string id = unit.id(task);
    if (mentions_name(test, id + "_ok")) {
      std::string value = "True";
      if (const auto group = &unit == &gen.main ? worklets.find(task) : worklets.end();
          group != worklets.end())
        value = "_outcome(context, \"" + escaped_form(group->second.group) + "end\")";
      else if (unit.type(task) != "start")
        value = "_outcome(context, \"" + escaped_form(scope.full_id(task)) + "\")";
      lines.push_back(in + "    " + id + "_ok = " + value);
    }
    if (task != own && mentions_name(test, id + "_condition")) {
      uses_decisions = true;
      lines.push_back(in + "    " + id + "_condition = _decided(context, \"" +
                      escaped_form(scope.full_id(task)) + "\")");
    }
  }
}

std::string AirflowWriter::branch_target(const Scope& scope, const std::string& task) const {
  const auto group = scope.unit == &gen.main ? worklets.find(task) : worklets.end();
  if (group == worklets.end()) return scope.full_id(task);
  return group->second.group + "start";
}

std::string AirflowWriter::counted_tasks(const Scope& scope) const {
  const FlowUnit& unit = *scope.unit;
  std::string pairs;
  for (const std::string& task : unit.executable()) {
    if (!unit.may_fail(task) || !unit.failure_counts(task)) continue;
    const auto group = &unit == &gen.main ? worklets.find(task) : worklets.end();
    const std::string id = group != worklets.end() ? group->second.group + "end" : scope.full_id(task);
    pairs +=
        (pairs.empty() ? "" : ", ") + std::string("(") + py::repr(task) + ", \"" + escaped_form(id) + "\")";
  }
  return "[" + pairs + "]";
}

void AirflowWriter::emit_worklet_entry(Lines& lines, const std::string& instance, const Scope& inner) {
  // The group's entry takes the worklet task's links in the workflow.
  Site site{.scope = inner, .task = instance, .var = inner.start_var};
  gate_site(lines, site, main, instance, nullptr);
  uses_marker = true;
  lines.push_back(inner.indent + inner.start_var + " = PythonOperator(");
  lines.push_back(inner.indent + "    task_id=\"start\",");
  lines.push_back(inner.indent + "    python_callable=_marker,");
  lines.insert(lines.end(), site.arguments.begin(), site.arguments.end());
  lines.push_back(inner.indent + ")");
  lines.push_back("");
}

void AirflowWriter::emit_worklet_end(Lines& lines, const std::string& instance, const Scope& inner) {
  const std::string& in = inner.indent;
  const std::string fn = "_end_" + main.var(instance);
  uses_skip = true;
  lines.push_back(in + "def " + fn + "(**context):");
  lines.push_back(in + "    \"\"\"The worklet " + escaped_form(instance) +
                  " ends failed when a task that fails it failed; skipped when it was not entered.\"\"\"");
  lines.push_back(in + "    if not _outcome(context, \"" + escaped_form(inner.group) + "start\"):");
  lines.push_back(in + "        raise AirflowSkipException(\"Worklet " + escaped_form(instance) +
                  " did not run\")");
  lines.push_back(in + "    _fail_if_failed(context, \"Worklet '" + escaped_form(instance) + "'\", " +
                  counted_tasks(inner) + ")");
  lines.push_back(in + inner.end_var + " = PythonOperator(");
  lines.push_back(in + "    task_id=\"end\",");
  lines.push_back(in + "    python_callable=" + fn + ",");
  lines.push_back(in + "    trigger_rule=\"all_done\",");
  lines.push_back(in + ")");
  lines.push_back("");
}

// ---- The module ----

/// The dependency lines of `scope`'s links; inside a worklet, its entry before the members that no link
/// reaches and its end after every member that leads nowhere.
void AirflowWriter::emit_dependencies(Lines& lines, const Scope& scope) {
  const FlowUnit& unit = *scope.unit;
  const std::string& in = scope.indent;
  std::set<std::pair<std::string, std::string>> emitted;
  for (const std::string& task : unit.order) {
    const TaskNode* node = unit.graph.find(task);
    if (!node || node->successors.empty()) continue;
    const std::string source = scope.var(task);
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
      } else if (translate_link_condition(s.condition, unit, gen)) {
        // The branch, the trigger rule or the task's check carries the condition.
        lines.push_back(edge + "  # " + comment_form(s.condition));
      } else {
        lines.push_back(in + "# TODO: Complex condition: " + comment_form(s.condition));
        lines.push_back(edge);
      }
    }
  }
  if (scope.group.empty()) return;
  std::vector<std::string> leaves;
  for (const std::string& task : unit.executable()) {
    const TaskNode* node = unit.graph.find(task);
    if (unit.incoming(task).empty()) lines.push_back(in + scope.start_var + " >> " + scope.var(task));
    if (!node || node->successors.empty()) leaves.push_back(scope.var(task));
  }
  leaves.push_back(scope.start_var);
  std::string joined;
  for (std::size_t i = 0; i < leaves.size(); ++i) joined += (i ? ", " : "") + leaves[i];
  lines.push_back(in + "[" + joined + "] >> " + scope.end_var);
}

Lines AirflowWriter::operators() {
  Lines lines;
  for (const std::string& task : gen.main.order) {
    if (gen.main.type(task) == "start") continue;
    const auto group = gen.main.type(task) == "worklet" ? worklets.find(task) : worklets.end();
    if (group == worklets.end()) {
      emit_operator(lines, main, task);
      continue;
    }
    // A worklet is a task group between its entry, which takes the worklet task's links, and its end,
    // which what follows the worklet waits for; inside, the worklet's own links order its members.
    const Scope& inner = group->second;
    lines.push_back("    with TaskGroup(\"" + escaped_form(main.task_id(task)) + "\") as " + main.var(task) +
                    ":");
    emit_worklet_entry(lines, task, inner);
    for (const std::string& member : inner.unit->executable()) emit_operator(lines, inner, member);
    emit_worklet_end(lines, task, inner);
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

const Lines kOutcomeHelper{
    "def _outcome(context, task_id):",
    "    \"\"\"True when the task of this run succeeded, False when it failed, None when it did not "
    "run.\"\"\"",
    "    instance = context[\"dag_run\"].get_task_instance(task_id)",
    "    state = instance.state if instance is not None else None",
    "    return True if state == \"success\" else False if state == \"failed\" else None",
    "",
    "",
    "def _fail_if_failed(context, what, counted):",
    "    \"\"\"Fails the task when one of the counted tasks (name, task id) of this run failed.\"\"\"",
    "    failed = [name for name, task_id in counted if _outcome(context, task_id) is False]",
    "    if failed:",
    "        raise Exception(f\"{what} failed: {', '.join(failed)}\")",
    "",
    "",
};

const Lines kDecidedHelper{
    "def _decided(context, task_id):",
    "    \"\"\"What the decision of this run decided (False when it did not decide).\"\"\"",
    "    return bool(context[\"ti\"].xcom_pull(task_ids=task_id, key=\"condition\"))",
    "",
    "",
};

const Lines kMarkerHelper{
    "def _marker(**context):",
    "    \"\"\"Marks where a worklet starts: nothing to do.\"\"\"",
    "",
    "",
};

Lines AirflowWriter::module_head() {
  // Airflow ids hold letters, digits, "_", "-" and "." only.
  const std::string dag_id = orchestration_name(gen.filename, OrchestratorTarget::AIRFLOW);
  Lines lines{"\"\"\"",
              "Airflow DAG: " + escaped_form(dag_id),
              "Generated by vastrel_zelto converter",
              "",
              "Workflow: " + escaped_form(gen.workflow->name),
              "Sessions: " + escaped_form(gen.session_summary()),
              "\"\"\"",
              ""};
  lines.insert(lines.end(), kImports.begin(), kImports.end());
  if (uses_skip) lines.push_back("from airflow.exceptions import AirflowSkipException");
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
  lines.insert(lines.end(), kOutcomeHelper.begin(), kOutcomeHelper.end());
  if (uses_decisions) lines.insert(lines.end(), kDecidedHelper.begin(), kDecidedHelper.end());
  if (uses_marker) lines.insert(lines.end(), kMarkerHelper.begin(), kMarkerHelper.end());
  lines.push_back("def _workflow_end(**context):");
  lines.push_back("    \"\"\"The run ends failed when a task that fails the workflow failed.\"\"\"");
  lines.push_back("    _fail_if_failed(context, \"Workflow '" + escaped_form(gen.workflow->name) + "'\", " +
                  counted_tasks(main) + ")");
  lines.push_back("");
  lines.push_back("");
  lines.insert(lines.end(), kDefaultArgs.begin(), kDefaultArgs.end());
  lines.insert(
      lines.end(),
      {"with DAG(", "    dag_id=\"" + escaped_form(dag_id) + "\",", "    default_args=default_args,",
       "    description=\"Converted from Informatica workflow " + escaped_form(gen.workflow->name) + "\",",
       "    schedule_interval=None,", "    start_date=datetime(2024, 1, 1),", "    catchup=False,",
       "    tags=[\"vastrel_zelto\", \"converted\"],", ") as dag:", "",
       "    start = EmptyOperator(task_id=\"start\")",
       "    end = PythonOperator(task_id=\"end\", python_callable=_workflow_end, trigger_rule=\"all_done\")",
       ""});
  return lines;
}

}  // namespace

std::string generate_airflow_content(Generation& gen) {
  AirflowWriter writer(gen);
  // The body first: it tells which imports and helpers the module needs.
  const Lines operators = writer.operators();
  const Lines dependencies = writer.dependencies();
  Lines lines = writer.module_head();
  lines.insert(lines.end(), operators.begin(), operators.end());
  lines.insert(lines.end(), dependencies.begin(), dependencies.end());
  return join_lines(lines) + "\n";
}

}  // namespace vz::orchestration::detail
