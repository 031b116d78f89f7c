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

/// The statements of a flow or subflow body over `unit`.
void emit_flow_body(Lines& lines, const FlowUnit& unit, Generation& gen) {
  const std::vector<std::string> exec = unit.executable();
  emit_flag_setup(lines, unit);
  std::vector<std::vector<std::string>> groups;
  std::set<std::string> parallel;
  for (const BranchPoint& b : unit.branches)
    if (!b.conditional) {
      groups.push_back(b.tasks);
      parallel.insert(b.tasks.begin(), b.tasks.end());
    }
  std::set<std::string> announced;
  for (const std::string& task : exec) {
    const std::string id = unit.id(task);
    const std::string type = unit.type(task);
    if (type == "decision") {
      // The decision is evaluated here, over the flags of the tasks before it.
      const std::string condition = decision_condition(unit.defs.find(task));
      lines.push_back("    # Decision: " + comment_form(task) +
                      (condition.empty() ? "" : " \u2014 " + comment_form(condition)));
      lines.push_back("    " + id + "_ok = True");
      emit_decision_outcome(lines, unit, task, gen);
      continue;
    }
    if (parallel.contains(task) && !announced.contains(task)) {
      const auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) {
        return std::find(g.begin(), g.end(), task) != g.end();
      });
      lines.push_back("    # Parallel execution");
      for (const std::string& member : *group) {
        announced.insert(member);
        lines.push_back("    " + unit.id(member) + "_future = " + unit.id(member) + ".submit()");
      }
      for (const std::string& member : *group)
        lines.push_back("    " + unit.id(member) + "_ok = " + unit.id(member) + "_future.result()");
      continue;
    }
    if (announced.contains(task)) continue;
    const Gate gate = gate_for(unit, task, gen);
    if (!gate.gated()) {
      // A task whose failure a link follows hands its state back instead of ending the flow.
      lines.push_back("    " + id + "_ok = " + id +
                      (unit.reports(task) ? "(return_state=True).is_completed()" : "()"));
      continue;
    }
    const std::string test = emit_gate_test(lines, gate, task, id);
    // A task whose failure a link follows hands its state back; any other failure ends the flow.
    lines.push_back("    if " + test + ":");
    lines.push_back("        " + id + "_ok = " + id +
                    (unit.reports(task) ? "(return_state=True).is_completed()" : "()"));
    lines.push_back("    else:");
    lines.push_back("        print(\"SKIPPED: " + escaped_form(task) + "\")");
    lines.push_back("        " + id + "_ok = None");
  }
}

bool has_task_function(const FlowUnit& unit, const std::string& task, const Generation& gen, bool main) {
  const TaskKind kind = task_kind(unit.type(task), main && gen.worklet(task));
  return kind != TaskKind::Start && kind != TaskKind::Decision && kind != TaskKind::Worklet;
}

}  // namespace

std::string generate_prefect_content(Generation& gen) {
  const std::string flow_name = py::replace(py::replace(gen.filename, ".py", ""), "_prefect", "");
  const std::string flow_def = support::identifier_form(flow_name);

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
    emit_flow_body(body, unit, gen);
    body.push_back("    return True");
    body.push_back("");
    body.push_back("");
  }
  body.push_back("@flow(name=\"" + escaped_form(flow_name) + "\")");
  body.push_back("def " + flow_def + "():");
  body.push_back("    \"\"\"Converted from Informatica workflow " + escaped_form(gen.workflow->name) +
                 "\"\"\"");
  if (gen.main.executable().empty())
    body.push_back("    pass");
  else
    emit_flow_body(body, gen.main, gen);
  body.insert(body.end(), {"", "", "if __name__ == \"__main__\":", "    " + flow_def + "()", ""});

  Lines lines = framework_module_head("Prefect flow: " + escaped_form(flow_name),
                                      "from prefect import flow, task", gen);
  lines.insert(lines.end(), body.begin(), body.end());
  return join_lines(lines);
}

}  // namespace vz::orchestration::detail
