// The workflow as an Airflow DAG: one operator per task, a task group per worklet, dependencies from the
// links; a decision branches on its condition, and links that test a failure run on the failure.
#include <algorithm>
#include <set>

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
// A shell command inside the double-quoted bash_command of a BashOperator, which Airflow renders as a
// template before bash runs it: the command's text prints as written.
std::string bash_command(std::string_view command) { return escaped_form(jinja_text_form(command)); }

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

class AirflowWriter {
 public:
  explicit AirflowWriter(Generation& gen) : gen_(gen) {}

  /// The operator of one task, at `in` (the indentation of its first line); `id_prefix` is what the
  /// task's group puts before its task ids ("" outside a group).
  void emit_operator(Lines& lines, const FlowUnit& unit, const std::string& task, const std::string& var,
                     const std::string& in, bool after_worklet, const std::string& id_prefix) {
    const std::string type = unit.type(task);
    const TaskDef* def = unit.defs.find(task);
    const std::string name = escaped_form(task);
    const std::string task_id = in + "    task_id=\"" + name + "\",";
    std::vector<std::string> extra;
    const bool gated = emit_runtime_gate(lines, unit, task, var, in, id_prefix);
    if (auto rule = trigger_rule(incoming_links(unit, task), gated, after_worklet))
      extra.push_back(in + "    trigger_rule=\"" + *rule + "\",");
    if (gated) extra.push_back(in + "    pre_execute=_gate_" + var + ",");
    const auto close = [&] {
      lines.insert(lines.end(), extra.begin(), extra.end());
      lines.push_back(in + ")");
      lines.push_back("");
    };
    switch (task_kind(type, false)) {
      case TaskKind::Session: {
        const ModelSplit split = split_models(gen_.models_for(unit, task));
        const bool snapshot_only = !split.snapshot.empty() && split.run.empty();
        const auto& selected = snapshot_only ? split.snapshot : split.run;
        std::string selection;
        for (std::size_t i = 0; i < selected.size(); ++i)
          selection += (i ? " " : "") + shell_word(selected[i]);
        if (selected.empty()) selection = shell_word(safe_varname(task));
        lines.push_back(in + var + " = BashOperator(");
        lines.push_back(task_id);
        lines.push_back(
            in + "    bash_command=\"" +
            bash_command(std::string(snapshot_only ? "dbt snapshot --select " : "dbt run --select ") +
                         selection) +
            "\",");
        close();
        return;
      }
      case TaskKind::Command: {
        const std::vector<std::string> commands = task_commands(def);
        if (commands.empty()) {
          lines.push_back(in + "# NOTE: No command found for " + comment_form(task) +
                          " \u2014 task will fail loudly");
          lines.push_back(in + var + " = BashOperator(");
          lines.push_back(task_id);
          lines.push_back(in + "    bash_command=\"" +
                          bash_command("echo 'WARN: command task " + shell_quoted_form(task) +
                                       " not implemented \u2014 edit this task' && exit 1") +
                          "\",");
          close();
          return;
        }
        // The commands run in order; the last one's status decides, unless the task stops at the first
        // failing command.
        std::string joined;
        const std::string joiner = stops_on_command_failure(def) ? " && " : "; ";
        for (std::size_t i = 0; i < commands.size(); ++i) joined += (i ? joiner : "") + commands[i];
        // A command ending in ".sh" would be read as the name of a template file.
        if (joined.ends_with(".sh") || joined.ends_with(".bash")) joined += ' ';
        lines.push_back(in + var + " = BashOperator(");
        lines.push_back(task_id);
        lines.push_back(in + "    bash_command=\"" + bash_command(joined) + "\",");
        close();
        return;
      }
      case TaskKind::Assignment: {
        const std::string fn = "_assign_" + var;
        lines.push_back(in + "def " + fn + "(**context):");
        std::size_t body = 0;
        for (const Assignment& a : task_assignments(def)) {
          auto variable = gen_.variable(a.name);
          auto value = variable ? translate_assignment_value(a.value, gen_) : std::nullopt;
          if (variable && value) {
            lines.push_back(in + "    Variable.set(\"" + *variable + "\", " + *value + ")");
            ++body;
          } else {
            lines.push_back(in + "    # TODO: assignment not translated: " + comment_form(a.name) + " = " +
                            comment_form(a.value));
          }
        }
        if (body == 0) lines.push_back(in + "    pass  # No assignment to carry out");
        lines.push_back(in + var + " = PythonOperator(");
        lines.push_back(task_id);
        lines.push_back(in + "    python_callable=" + fn + ",");
        close();
        return;
      }
      case TaskKind::Decision:
        // A decision tests how the tasks before it ended, so it runs once they are done, whatever their
        // state.
        if (extra.empty()) extra.push_back(in + "    trigger_rule=\"all_done\",");
        emit_decision(lines, unit, task, var, in, extra);
        return;
      case TaskKind::Timer: {
        const auto duration = timer_duration(def);
        lines.push_back(in + var + " = TimeDeltaSensor(");
        lines.push_back(task_id);
        if (duration)
          lines.push_back(in + "    delta=timedelta(seconds=" + std::to_string(*duration) +
                          "),  # Original: " + comment_form(type) + " task, " + std::to_string(*duration) +
                          " seconds");
        else
          lines.push_back(
              in + "    delta=timedelta(seconds=0),  # NOTE: Original had no duration \u2014 verify intent");
        close();
        return;
      }
      case TaskKind::Email: {
        const EmailFields email = email_fields(def, task);
        lines.push_back(in + var + " = EmailOperator(");
        lines.push_back(task_id);
        // Airflow renders these fields as templates: the export's text is printed as it is.
        lines.push_back(in + "    to=" + py::repr(jinja_text_form(email.recipient)) + ",");
        lines.push_back(in + "    subject=" + py::repr(jinja_text_form(email.subject)) + ",");
        lines.push_back(in + "    html_content=" + py::repr(jinja_text_form(email.body)) + ",");
        close();
        return;
      }
      default:
        lines.push_back(in + var + " = BashOperator(");
        lines.push_back(task_id);
        lines.push_back(in + "    bash_command=\"" +
                        bash_command("echo 'WARN: unsupported task type " + shell_quoted_form(type) +
                                     " for " + shell_quoted_form(task) + " \u2014 skipped' && exit 1") +
                        "\",");
        close();
        return;
    }
  }

  /// Conditions that dependencies and trigger rules cannot carry (workflow variables, several tests)
  /// are checked when the task is about to run: it is skipped when they do not hold. True when a gate
  /// function was written.
  /// True when `task` has conditions only a check at run time carries out, and they translate.
  bool gated_at_run_time(const FlowUnit& unit, const std::string& task) {
    const IncomingLinks links = incoming_links(unit, task);
    // Dependencies and trigger rules carry success and failure tests of the sources; a decision's own
    // branch carries the links that leave it.
    bool needed = links.other > 0 || (links.any_one && links.failure > 0 && links.success > 0);
    if (const TaskNode* node = unit.graph.find(task); needed && node)
      needed = std::any_of(node->predecessors.begin(), node->predecessors.end(),
                           [&](const std::string& p) { return unit.type(p) != "decision"; });
    if (!needed) return false;
    const Gate gate = gate_for(unit, task, gen_);
    return gate.test && gate.test->find("_condition") == std::string::npos;
  }

  bool emit_runtime_gate(Lines& lines, const FlowUnit& unit, const std::string& task, const std::string& var,
                         const std::string& in, const std::string& id_prefix) {
    if (!gated_at_run_time(unit, task)) return false;
    const Gate gate = gate_for(unit, task, gen_);
    uses_skip_ = true;
    lines.push_back(in + "def _gate_" + var + "(context):");
    emit_state_flags(lines, unit, "", in, id_prefix);
    for (const std::string& condition : gate.conditions)
      lines.push_back(in + "    # Condition: " + comment_form(condition));
    lines.push_back(in + "    if not (" + *gate.test + "):");
    lines.push_back(in + "        raise AirflowSkipException(\"Condition not met for " + escaped_form(task) +
                    "\")");
    lines.push_back("");
    return true;
  }

  /// The "<id>_ok" flags of `unit`'s tasks from the states of this run (Start has succeeded), inside a
  /// function that receives `context`.
  void emit_state_flags(Lines& lines, const FlowUnit& unit, const std::string& except, const std::string& in,
                        const std::string& id_prefix) {
    lines.push_back(in + "    dag_run = context[\"dag_run\"]");
    lines.push_back("");
    lines.push_back(in + "    def _succeeded(task_id):");
    lines.push_back(in + "        instance = dag_run.get_task_instance(task_id)");
    lines.push_back(in + "        return instance is not None and instance.state == \"success\"");
    lines.push_back("");
    for (const std::string& other : unit.order) {
      if (other == except) continue;
      lines.push_back(in + "    " + unit.id(other) + "_ok = " +
                      (unit.type(other) == "start"
                           ? std::string("True")
                           : "_succeeded(\"" + escaped_form(id_prefix + other) + "\")"));
    }
  }

  bool uses_skip() const { return uses_skip_; }

  /// A decision follows the links whose condition holds, reading the other tasks' states of the run.
  void emit_decision(Lines& lines, const FlowUnit& unit, const std::string& task, const std::string& var,
                     const std::string& in, const std::vector<std::string>& extra) {
    const std::string fn = "_branch_" + var;
    const std::string id = unit.id(task);
    const std::string condition = decision_condition(unit.defs.find(task));
    lines.push_back(in + "def " + fn + "(**context):");
    auto test = translate_link_condition(condition, unit, gen_);
    std::vector<std::pair<std::string, std::string>> follow;  // task id, test
    bool translated = test.has_value();
    if (const TaskNode* node = unit.graph.find(task))
      for (const Successor& s : node->successors) {
        auto link_test = translate_link_condition(s.condition, unit, gen_);
        if (!link_test) translated = false;
        follow.emplace_back(s.task, link_test.value_or("True"));
      }
    if (!translated) {
      if (!condition.empty()) lines.push_back(in + "    # Decision condition: " + comment_form(condition));
      lines.push_back(in + "    # TODO: condition not translated; implement the branch by hand");
      lines.push_back(in + "    raise NotImplementedError(\"Implement condition for decision task '" +
                      escaped_form(task) + "'\")");
    } else {
      lines.push_back(in + "    \"\"\"Follows the links of decision " + escaped_form(task) +
                      " whose condition holds.\"\"\"");
      emit_state_flags(lines, unit, task, in, "");
      if (!condition.empty()) lines.push_back(in + "    # Decision condition: " + comment_form(condition));
      lines.push_back(in + "    " + id + "_condition = bool(" + *test + ")");
      lines.push_back(in + "    follow = []");
      for (const auto& [successor, link_test] : follow) {
        lines.push_back(in + "    if " + link_test + ":");
        lines.push_back(in + "        follow.append(\"" + escaped_form(successor) + "\")");
      }
      lines.push_back(in + "    return follow");
    }
    lines.push_back(in + var + " = BranchPythonOperator(");
    lines.push_back(in + "    task_id=\"" + escaped_form(task) + "\",");
    lines.push_back(in + "    python_callable=" + fn + ",");
    lines.insert(lines.end(), extra.begin(), extra.end());
    lines.push_back(in + ")");
    lines.push_back("");
  }

  /// The dependency lines of `unit`'s links, at `in`; `var` names each task's operator.
  void emit_dependencies(Lines& lines, const FlowUnit& unit,
                         const std::function<std::string(const std::string&)>& var, const std::string& in) {
    std::set<std::pair<std::string, std::string>> emitted;
    for (const std::string& task : unit.order) {
      const TaskNode* node = unit.graph.find(task);
      if (!node || node->successors.empty()) continue;
      const std::string source = var(task);
      if (source.empty()) continue;
      const auto& successors = node->successors;
      const bool any_condition = std::any_of(successors.begin(), successors.end(),
                                             [](const Successor& s) { return !s.condition.empty(); });
      if (successors.size() >= 2 && !any_condition) {
        std::string targets;
        for (const Successor& s : successors) {
          targets += (targets.empty() ? "" : ", ") + var(s.task);
          emitted.insert({task, s.task});
        }
        lines.push_back(in + source + " >> [" + targets + "]  # parallel");
        continue;
      }
      if (successors.size() >= 2) lines.push_back(in + "# Conditional branch from " + comment_form(task));
      for (const Successor& s : successors) {
        if (successors.size() == 1 && emitted.contains({task, s.task})) continue;
        emitted.insert({task, s.task});
        const std::string edge = in + source + " >> " + var(s.task);
        if (s.condition.empty()) {
          lines.push_back(edge);
        } else if (!is_complex_condition(s.condition) || gated_at_run_time(unit, s.task) ||
                   (unit.type(task) == "decision" && translate_link_condition(s.condition, unit, gen_))) {
          // Status tests and the branches a decision takes are carried out; the rest is for review.
          lines.push_back(edge + "  # " + comment_form(s.condition));
        } else {
          lines.push_back(in + "# TODO: Complex condition: " + comment_form(s.condition));
          lines.push_back(edge);
        }
      }
    }
  }

 private:
  Generation& gen_;
  bool uses_skip_ = false;
};

}  // namespace

std::string generate_airflow_content(Generation& gen) {
  const std::string dag_id = py::replace(py::replace(gen.filename, ".py", ""), "_dag", "");
  AirflowWriter writer(gen);
  const FlowUnit& main = gen.main;
  const auto var = [&](const std::string& task) {
    return main.type(task) == "start" ? std::string("start") : main.id(task);
  };

  const auto follows_worklet = [&](const std::string& task) {
    const TaskNode* node = main.graph.find(task);
    if (!node) return false;
    return std::any_of(node->predecessors.begin(), node->predecessors.end(), [&](const std::string& p) {
      return main.type(p) == "worklet" && gen.worklet(p) != nullptr;
    });
  };
  Lines body;
  for (const std::string& task : main.order) {
    if (main.type(task) == "start") continue;
    const FlowUnit* worklet = main.type(task) == "worklet" ? gen.worklet(task) : nullptr;
    if (!worklet) {
      writer.emit_operator(body, main, task, var(task), "    ", follows_worklet(task), "");
      continue;
    }
    const bool group_follows_worklet = follows_worklet(task);
    // The group's first members (those after its Start) take what the group waits for.
    const auto first_member = [&](const std::string& member) {
      const TaskNode* node = worklet->graph.find(member);
      return !node || std::all_of(node->predecessors.begin(), node->predecessors.end(),
                                  [&](const std::string& p) { return worklet->type(p) == "start"; });
    };
    body.push_back("    with TaskGroup(\"" + escaped_form(task) + "\") as " + var(task) + ":");
    const std::vector<std::string> members = worklet->executable();
    if (members.empty()) body.push_back("        pass");
    for (const std::string& member : members)
      writer.emit_operator(body, *worklet, member, worklet->id(member), "        ",
                           group_follows_worklet && first_member(member), task + ".");
    // Inside the group the worklet's own links order its members; its Start adds no dependency.
    writer.emit_dependencies(
        body, *worklet,
        [&](const std::string& member) {
          return worklet->type(member) == "start" ? std::string() : worklet->id(member);
        },
        "        ");
    body.push_back("");
  }
  body.push_back("    # Dependencies");
  writer.emit_dependencies(body, main, var, "    ");
  std::vector<std::string> terminal;
  for (const std::string& task : main.order) {
    const TaskNode* node = main.graph.find(task);
    if ((!node || node->successors.empty()) && main.type(task) != "start") terminal.push_back(var(task));
  }
  if (terminal.size() == 1) body.push_back("    " + terminal.front() + " >> end");
  if (terminal.size() > 1) {
    std::string joined;
    for (std::size_t i = 0; i < terminal.size(); ++i) joined += (i ? ", " : "") + terminal[i];
    body.push_back("    [" + joined + "] >> end");
  }
  body.push_back("");

  Lines lines{"\"\"\"",
              "Airflow DAG: " + escaped_form(dag_id),
              "Generated by vastrel_zelto converter",
              "",
              "Workflow: " + escaped_form(gen.workflow->name),
              "Sessions: " + escaped_form(gen.session_summary()),
              "\"\"\"",
              "",
              "from datetime import datetime, timedelta",
              "from airflow import DAG",
              "from airflow.operators.bash import BashOperator",
              "from airflow.operators.email import EmailOperator",
              "from airflow.operators.empty import EmptyOperator",
              "from airflow.operators.python import PythonOperator, BranchPythonOperator",
              "from airflow.sensors.time_delta import TimeDeltaSensor",
              "from airflow.models import Variable"};
  if (writer.uses_skip()) lines.push_back("from airflow.exceptions import AirflowSkipException");
  if (!gen.worklets.empty()) lines.push_back("from airflow.utils.task_group import TaskGroup");
  lines.push_back("");
  for (const ScriptVariable& v : gen.variables) {
    lines.push_back("# Informatica: " + comment_form(v.exported_name));
    lines.push_back(v.script_name + " = Variable.get(\"" + v.script_name + "\", default_var=\"" +
                    escaped_form(v.default_value) + "\")");
    lines.push_back("");
  }
  if (gen.uses_value_helpers) {
    const Lines helpers = value_helper_lines();
    lines.insert(lines.end(), helpers.begin(), helpers.end());
  }
  lines.insert(lines.end(), {"default_args = {",
                             "    \"owner\": \"vastrel_zelto\",",
                             "    \"depends_on_past\": False,",
                             "    \"email_on_failure\": False,",
                             "    \"email_on_retry\": False,",
                             "    \"retries\": 1,",
                             "    \"retry_delay\": timedelta(minutes=5),",
                             "}",
                             "",
                             "with DAG(",
                             "    dag_id=\"" + escaped_form(dag_id) + "\",",
                             "    default_args=default_args,",
                             "    description=\"Converted from Informatica workflow " +
                                 escaped_form(gen.workflow->name) + "\",",
                             "    schedule_interval=None,",
                             "    start_date=datetime(2024, 1, 1),",
                             "    catchup=False,",
                             "    tags=[\"vastrel_zelto\", \"converted\"],",
                             ") as dag:",
                             "",
                             "    start = EmptyOperator(task_id=\"start\")",
                             "    end = EmptyOperator(task_id=\"end\")",
                             ""});
  lines.insert(lines.end(), body.begin(), body.end());
  return join_lines(lines) + "\n";
}

}  // namespace vz::orchestration::detail
