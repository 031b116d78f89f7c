// The plain script's main() and worklet wrappers: the tasks in execution order, gated by their links.
// A failure that links follow goes on along them; one that nothing follows stops its path. Either fails
// the workflow or worklet when the task fails its parent or nothing follows it: the run goes on with
// what does not need the failed task and ends with the failure.
#include <algorithm>
#include <set>

#include "orchestration/generators.hpp"
#include "support/text.hpp"

namespace vz::orchestration::detail {

namespace py = vz::support::py;
using support::comment_form;
using support::escaped_form;
using support::escaped_fstring_form;

namespace {

void emit_parallel_note(Lines& lines) {
  const std::string rule = rule_line(50, "    ");
  lines.insert(lines.end(), {rule, "    # Parallel branch (could run concurrently)",
                             "    # In Informatica, these tasks ran in parallel.",
                             "    # This script runs them sequentially for safety.",
                             "    # To parallelize, use concurrent.futures or Airflow.", rule, ""});
}

/// What a failed task does to the unit (eight blanks of indent): ends it at once with `fail_return`,
/// or is noted in `failed` when it fails the unit, or neither when links follow it.
void emit_failure(Lines& lines, const FlowUnit& unit, const std::string& task, std::string_view fail_return) {
  lines.push_back("        print(\"FAILED: " + escaped_form(task) + "\")");
  if (unit.stops_on_failure(task))
    lines.push_back("        return " + std::string(fail_return));
  else if (unit.may_fail(task) && unit.failure_counts(task))
    lines.push_back("        failed.append(" + py::repr(task) + ")");
}

/// True when a failure in the unit is noted rather than ending it at once.
bool notes_failures(const FlowUnit& unit) {
  const std::vector<std::string> tasks = unit.executable();
  return std::any_of(tasks.begin(), tasks.end(), [&](const std::string& task) {
    return unit.may_fail(task) && !unit.stops_on_failure(task) && unit.failure_counts(task);
  });
}

/// The steps of one unit.
void emit_steps(Lines& lines, const FlowUnit& unit, Generation& gen, std::string_view fail_return) {
  emit_flag_setup(lines, unit);
  if (notes_failures(unit)) lines.push_back("    failed = []  # the tasks whose failure fails the run");
  if (!unit.order.empty()) lines.push_back("");
  std::set<std::string> parallel;
  for (const BranchPoint& b : unit.branches)
    if (!b.conditional) parallel.insert(b.tasks.begin(), b.tasks.end());
  std::set<std::string> announced;
  int step = 0;
  for (const std::string& task : unit.order) {
    const std::string type = unit.type(task);
    if (type == "start") continue;
    ++step;
    const std::string id = unit.id(task);
    const std::string flag = id + "_ok";
    const std::string call = "run_" + id + "()";
    if (parallel.contains(task) && !announced.contains(task)) {
      for (const BranchPoint& b : unit.branches)
        if (!b.conditional && std::find(b.tasks.begin(), b.tasks.end(), task) != b.tasks.end())
          announced.insert(b.tasks.begin(), b.tasks.end());
      emit_parallel_note(lines);
    }
    const std::string step_head = "    # Step " + std::to_string(step) + ": ";
    const Gate gate = gate_for(unit, task, gen);
    if (type == "decision") {
      lines.push_back(step_head + "Decision: " + comment_form(task));
      const std::string condition = decision_condition(unit.defs.find(task));
      if (!gate.gated()) {
        lines.push_back("    " + flag + " = " + call);
        if (!condition.empty()) lines.push_back("    # Decision condition: " + comment_form(condition));
        emit_decision_outcome(lines, unit, task, gen);
      } else {
        // A decision decides only when its links reach it.
        for (const std::string& c : gate.conditions) lines.push_back("    # Condition: " + comment_form(c));
        const std::string test = emit_gate_test(lines, gate, task, id);
        lines.push_back("    if " + test + ":");
        lines.push_back("        " + flag + " = " + call);
        if (!condition.empty()) lines.push_back("        # Decision condition: " + comment_form(condition));
        Lines outcome;
        emit_decision_outcome(outcome, unit, task, gen);
        for (const std::string& line : outcome) lines.push_back("    " + line);
        lines.push_back("    else:");
        lines.push_back("        print(\"SKIPPED: " + escaped_form(task) + " (condition not met)\")");
      }
      lines.push_back("");
      continue;
    }
    if (!gate.gated()) {
      lines.push_back(step_head + comment_form(task));
      lines.push_back("    " + flag + " = " + call);
      lines.push_back("    if not " + flag + ":");
      emit_failure(lines, unit, task, fail_return);
      lines.push_back("");
      continue;
    }
    lines.push_back(step_head + comment_form(task) + " (conditional)");
    for (const std::string& condition : gate.conditions)
      lines.push_back("    # Condition: " + comment_form(condition));
    const std::string test = emit_gate_test(lines, gate, task, id);
    lines.push_back("    if " + test + ":");
    lines.push_back("        " + flag + " = " + call);
    lines.push_back("    else:");
    lines.push_back("        print(\"SKIPPED: " + escaped_form(task) + " (condition not met)\")");
    lines.push_back("        " + flag + " = None");
    lines.push_back("    if " + flag + " is False:");
    emit_failure(lines, unit, task, fail_return);
    lines.push_back("");
  }
}

}  // namespace

std::string generate_main(Generation& gen) {
  const std::string name = gen.workflow->name;
  Lines lines{"def main():", "    \"\"\"Execute workflow: " + escaped_form(name) + "\"\"\"",
              "    print(f\"=== Workflow: " + escaped_fstring_form(name) + " ===\")",
              "    print(f\"Started: {datetime.now()}\")", ""};
  emit_steps(lines, gen.main, gen, "1");
  if (notes_failures(gen.main)) {
    lines.push_back("    if failed:");
    lines.push_back("        print(f\"=== Workflow failed: {', '.join(failed)} ({datetime.now()}) ===\")");
    lines.push_back("        return 1");
  }
  lines.push_back("    print(f\"=== Workflow complete: {datetime.now()} ===\")");
  lines.push_back("    return 0");
  return join_lines(lines);
}

std::string generate_worklet_wrapper(std::string_view instance, const FlowUnit& unit, Generation& gen) {
  const std::string name = escaped_form(instance);
  Lines lines{"def run_" + gen.main.id(instance) + "():",
              "    \"\"\"Worklet: " + name + " (" + std::to_string(unit.workflow->sessions.size()) +
                  " sessions)\"\"\"",
              "    print(\"\u2500\u2500 Entering worklet: " + name + " \u2500\u2500\")"};
  emit_steps(lines, unit, gen, "False");
  if (notes_failures(unit)) {
    lines.push_back("    if failed:");
    lines.push_back("        print(f\"\u2500\u2500 Worklet failed: " + escaped_fstring_form(instance) +
                    " ({', '.join(failed)}) \u2500\u2500\")");
    lines.push_back("        return False");
  }
  lines.push_back("    print(\"\u2500\u2500 Worklet complete: " + name + " \u2500\u2500\")");
  lines.push_back("    return True");
  return join_lines(lines);
}

}  // namespace vz::orchestration::detail
