// The workflow as a Prefect flow: one task per task, a subflow per worklet, the flow calling them in
// execution order with parallel groups submitted together and gated tasks under their link conditions.
#include <algorithm>
#include <set>

#include "orchestration/generators.hpp"
#include "support/text.hpp"

namespace vz::orchestration::detail {

namespace py = vz::support::py;
using support::comment_form;
using support::escaped_form;

namespace {

void emit_task_function(Lines& lines, const FlowUnit& unit, const std::string& task, Generation& gen) {
  lines.push_back("@task(name=\"" + escaped_form(task) + "\")");
  lines.push_back("def " + unit.id(task) + "():");
  emit_framework_task_body(lines, unit, task, gen, BodyStyle::Prefect);
  lines.push_back("");
  lines.push_back("");
}

bool has_task_function(const FlowUnit& unit, const std::string& task, const Generation& gen, bool main) {
  const TaskKind kind = task_kind(unit.type(task), main && gen.worklet(task));
  return kind != TaskKind::Start && kind != TaskKind::Decision && kind != TaskKind::Worklet;
}

/// True when a failure in the unit is noted rather than ending it at once.
bool notes_failures(const FlowUnit& unit) {
  const std::vector<std::string> tasks = unit.executable();
  return std::any_of(tasks.begin(), tasks.end(), [&](const std::string& task) {
    return unit.may_fail(task) && !unit.stops_on_failure(task) && unit.failure_counts(task);
  });
}

/// Notes the failure of `task` when it fails the unit (`indent` before the statement).
void note_failure(Lines& lines, const FlowUnit& unit, const std::string& task, const std::string& indent) {
  if (!unit.may_fail(task) || unit.stops_on_failure(task) || !unit.failure_counts(task)) return;
  lines.push_back(indent + "if " + unit.id(task) + "_ok is False:");
  lines.push_back(indent + "    failed.append(" + py::repr(task) + ")");
}

/// The call of a task or subflow: one whose failure ends the unit at once raises it into the flow; any
/// other hands back its state, whose completion is the task's flag.
std::string call(const FlowUnit& unit, const std::string& task) {
  const std::string id = unit.id(task);
  return unit.stops_on_failure(task) ? id + "()" : id + "(return_state=True).is_completed()";
}

/// The tasks submitted together at `first`: the members of its parallel group that have a task function
/// and whose sources all ran before it, so that their gates can be read at once.
std::vector<std::string> parallel_group(const FlowUnit& unit, const std::string& first, const Generation& gen,
                                        bool main, const std::set<std::string>& announced) {
  const std::vector<std::string> exec = unit.executable();
  const auto position = [&](const std::string& task) {
    return std::find(exec.begin(), exec.end(), task) - exec.begin();
  };
  const auto ready = [&](const std::string& task) {
    if (!has_task_function(unit, task, gen, main) || announced.contains(task) ||
        position(task) == static_cast<std::ptrdiff_t>(exec.size()) || position(task) < position(first))
      return false;
    const auto& links = unit.incoming(task);
    return std::all_of(links.begin(), links.end(), [&](const Successor& l) {
      return unit.type(l.task) == "start" || position(l.task) < position(first);
    });
  };
  for (const BranchPoint& b : unit.branches) {
    if (b.conditional || std::find(b.tasks.begin(), b.tasks.end(), first) == b.tasks.end()) continue;
    std::vector<std::string> members;
    for (const std::string& task : b.tasks)
      if (ready(task) && std::find(members.begin(), members.end(), task) == members.end())
        members.push_back(task);
    if (members.size() > 1 && members.front() == first) return members;
    return {};
  }
  return {};
}

/// The statements of a flow or subflow body over `unit`.
void emit_flow_body(Lines& lines, const FlowUnit& unit, Generation& gen, bool main) {
  const std::vector<std::string> exec = unit.executable();
  emit_flag_setup(lines, unit);
  if (notes_failures(unit)) lines.push_back("    failed = []  # the tasks whose failure fails the run");
  std::set<std::string> announced;
  for (const std::string& task : exec) {
    if (announced.contains(task)) continue;
    const std::string id = unit.id(task);
    const std::string type = unit.type(task);
    const Gate gate = gate_for(unit, task, gen);
    if (type == "decision") {
      // The decision is evaluated here, over the flags of the tasks before it, once its links reach it.
      const std::string condition = decision_condition(unit.defs.find(task));
      lines.push_back("    # Decision: " + comment_form(task) +
                      (condition.empty() ? "" : " \u2014 " + comment_form(condition)));
      if (!gate.gated()) {
        lines.push_back("    " + id + "_ok = True");
        emit_decision_outcome(lines, unit, task, gen);
        continue;
      }
      const std::string test = emit_gate_test(lines, gate, task, id);
      lines.push_back("    if " + test + ":");
      lines.push_back("        " + id + "_ok = True");
      Lines outcome;
      emit_decision_outcome(outcome, unit, task, gen);
      for (const std::string& line : outcome) lines.push_back("    " + line);
      continue;
    }
    if (const auto group = parallel_group(unit, task, gen, main, announced); !group.empty()) {
      lines.push_back("    # Parallel execution");
      for (const std::string& member : group) {
        announced.insert(member);
        const std::string m = unit.id(member);
        const Gate member_gate = gate_for(unit, member, gen);
        if (!member_gate.gated()) {
          lines.push_back("    " + m + "_future = " + m + ".submit()");
          continue;
        }
        const std::string test = emit_gate_test(lines, member_gate, member, m);
        lines.push_back("    if " + test + ":");
        lines.push_back("        " + m + "_future = " + m + ".submit()");
        lines.push_back("    else:");
        lines.push_back("        print(\"SKIPPED: " + escaped_form(member) + "\")");
        lines.push_back("        " + m + "_future = None");
      }
      for (const std::string& member : group) {
        const std::string m = unit.id(member);
        lines.push_back(
            "    " + m + "_ok = " +
            (unit.stops_on_failure(member) ? m + "_future.result()" : "_outcome(" + m + "_future)"));
        note_failure(lines, unit, member, "    ");
      }
      continue;
    }
    if (!gate.gated()) {
      lines.push_back("    " + id + "_ok = " + call(unit, task));
    } else {
      const std::string test = emit_gate_test(lines, gate, task, id);
      lines.push_back("    if " + test + ":");
      lines.push_back("        " + id + "_ok = " + call(unit, task));
      lines.push_back("    else:");
      lines.push_back("        print(\"SKIPPED: " + escaped_form(task) + "\")");
      lines.push_back("        " + id + "_ok = None");
    }
    note_failure(lines, unit, task, "    ");
  }
}

/// The end of a flow body: the unit's failure raised, so that the flow run fails, else a value, so that
/// a failure links followed does not fail it.
void emit_flow_end(Lines& lines, const FlowUnit& unit, std::string_view what, std::string_view name) {
  if (notes_failures(unit)) {
    lines.push_back("    if failed:");
    lines.push_back("        raise Exception(f\"" + std::string(what) + " '" +
                    support::escaped_fstring_form(name) + "' failed: {', '.join(failed)}\")");
  }
  lines.push_back("    return True");
}

const Lines kOutcomeHelper{
    "def _outcome(future):",
    "    \"\"\"True when a submitted task succeeded, False when it failed, None when it was not "
    "submitted.\"\"\"",
    "    if future is None:",
    "        return None",
    "    return future.result(raise_on_failure=False) is True",
    "",
    "",
};

}  // namespace

std::string generate_prefect_content(Generation& gen) {
  const std::string flow_name = py::replace(py::replace(gen.filename, ".py", ""), "_prefect", "");
  const std::string flow_def = orchestration_name(gen.filename, OrchestratorTarget::PREFECT);

  Lines body;
  for (const std::string& task : gen.main.executable())
    if (has_task_function(gen.main, task, gen, true)) emit_task_function(body, gen.main, task, gen);
  for (const auto& [instance, unit] : gen.worklets) {
    for (const std::string& member : unit.executable())
      if (has_task_function(unit, member, gen, false)) emit_task_function(body, unit, member, gen);
    body.push_back("@flow(name=\"" + escaped_form(instance) + "\")");
    body.push_back("def " + gen.main.id(instance) + "():");
    body.push_back("    \"\"\"Worklet: " + escaped_form(instance) + " (" +
                   std::to_string(unit.workflow->sessions.size()) + " sessions)\"\"\"");
    emit_flow_body(body, unit, gen, false);
    emit_flow_end(body, unit, "Worklet", instance);
    body.push_back("");
    body.push_back("");
  }
  body.push_back("@flow(name=\"" + escaped_form(flow_name) + "\")");
  body.push_back("def " + flow_def + "():");
  body.push_back("    \"\"\"Converted from Informatica workflow " + escaped_form(gen.workflow->name) +
                 "\"\"\"");
  if (gen.main.executable().empty()) {
    body.push_back("    pass");
  } else {
    emit_flow_body(body, gen.main, gen, true);
    emit_flow_end(body, gen.main, "Workflow", gen.workflow->name);
  }
  body.insert(body.end(), {"", "", "if __name__ == \"__main__\":", "    " + flow_def + "()", ""});

  Lines lines = framework_module_head("Prefect flow: " + escaped_form(flow_name),
                                      "from prefect import flow, task", gen);
  const bool submits = std::any_of(body.begin(), body.end(), [](const std::string& line) {
    return line.find("_future = ") != std::string::npos && line.find(".submit()") != std::string::npos;
  });
  if (submits) lines.insert(lines.end(), kOutcomeHelper.begin(), kOutcomeHelper.end());
  lines.insert(lines.end(), body.begin(), body.end());
  return join_lines(lines);
}

}  // namespace vz::orchestration::detail
