// The workflow as a Dagster job: one op per task (worklet members included, named per worklet), an op
// that starts the workflow, an op that enters each worklet and one that ends it, and an op that ends the
// workflow. Every op passes on the outcomes of the tasks before it and its own; it runs its task only when
// its links hold on them, and yields nothing otherwise, so that Dagster skips what needs it. A failure
// that links follow is passed on as an outcome; one that ends the workflow at once fails the op. The ops
// that end a worklet and the workflow read every outcome: a worklet ends failed when a task that fails
// it failed, and the workflow's end fails the run when such a task of the workflow failed.
#include <algorithm>
#include <unordered_map>

#include "orchestration/generators.hpp"
#include "support/text.hpp"

namespace vz::orchestration::detail {

namespace py = vz::support::py;
using support::comment_form;
using support::escaped_form;
using support::escaped_fstring_form;

namespace {

constexpr std::string_view kWorkflowStart = "workflow_start";
constexpr std::string_view kWorkflowEnd = "workflow_end";

/// One op of the job.
struct OpNode {
  enum class Role { WorkflowStart, Task, WorkletEntry, WorkletEnd, WorkflowEnd };
  Role role = Role::Task;
  /// The unit of `task`; a worklet's entry and end: the worklet's unit.
  const FlowUnit* unit = nullptr;
  /// The task it runs; a worklet's entry and end: the worklet task's name.
  std::string task{};
  /// The op function.
  std::string name{};
  /// The ops whose outcomes it receives.
  std::vector<std::string> after{};
};

std::string op_name(const FlowUnit& unit, std::string_view task) {
  return support::identifier_form(unit.id(task));
}

/// The op that enters a worklet: its Start task's, or "<worklet>__start" when it has none.
std::string entry_name(const FlowUnit& worklet) {
  for (const std::string& task : worklet.order)
    if (worklet.type(task) == "start") return op_name(worklet, task);
  return support::identifier_form(worklet.prefix + "start");
}

/// The job's ops in an order that runs every op after those it receives outcomes from: the workflow's
/// execution order with each resolved worklet's members in its place.
class JobPlan {
 public:
  explicit JobPlan(const Generation& gen) : gen_(gen) {
    const FlowUnit& main = gen.main;
    ops_.push_back({.role = OpNode::Role::WorkflowStart, .unit = &main, .name = std::string(kWorkflowStart)});
    std::vector<std::string> top{std::string(kWorkflowStart)};
    for (const std::string& task : main.order) {
      if (main.type(task) == "start") continue;  // the workflow's start op stands for it
      const FlowUnit* worklet = main.type(task) == "worklet" ? gen.worklet(task) : nullptr;
      if (worklet)
        add_worklet(task, *worklet);
      else
        add({.unit = &main, .task = task, .name = op_name(main, task)}, main);
      top.push_back(ops_.back().name);
    }
    ops_.push_back(
        {.role = OpNode::Role::WorkflowEnd, .unit = &main, .name = std::string(kWorkflowEnd), .after = top});
  }
  const std::vector<OpNode>& ops() const { return ops_; }

 private:
  /// The ops standing for the sources of the links into `task` of `unit`: a Start task's is the op
  /// that starts the unit (`start`); a task without links waits for that op too.
  std::vector<std::string> sources(const FlowUnit& unit, const std::string& task,
                                   const std::string& start) const {
    std::vector<std::string> out;
    const auto add_unique = [&](const std::string& op) {
      if (std::find(out.begin(), out.end(), op) == out.end()) out.push_back(op);
    };
    for (const Successor& link : unit.incoming(task)) {
      if (unit.type(link.task) == "start") {
        add_unique(start);
        continue;
      }
      if (const auto it = exits_.find(key(unit, link.task)); it != exits_.end()) add_unique(it->second);
    }
    if (out.empty()) out.push_back(start);
    return out;
  }

  static std::string key(const FlowUnit& unit, std::string_view task) {
    return unit.prefix + "\x1f" + std::string(task);
  }

  void add(OpNode op, const FlowUnit& unit) {
    op.after = sources(unit, op.task, std::string(kWorkflowStart));
    exits_[key(unit, op.task)] = op.name;
    ops_.push_back(std::move(op));
  }

  /// A worklet's members between the op that enters it, which takes what leads into the worklet, and
  /// the op that ends it, which reads every member's outcome and which what follows the worklet waits
  /// for.
  void add_worklet(const std::string& instance, const FlowUnit& worklet) {
    const FlowUnit& main = gen_.main;
    const std::string entry = entry_name(worklet);
    ops_.push_back({.role = OpNode::Role::WorkletEntry,
                    .unit = &worklet,
                    .task = instance,
                    .name = entry,
                    .after = sources(main, instance, std::string(kWorkflowStart))});
    std::vector<std::string> members{entry};
    for (const std::string& member : worklet.order) {
      if (worklet.type(member) == "start") continue;
      OpNode op{.unit = &worklet, .task = member, .name = op_name(worklet, member)};
      op.after = sources(worklet, member, entry);
      exits_[key(worklet, member)] = op.name;
      members.push_back(op.name);
      ops_.push_back(std::move(op));
    }
    ops_.push_back({.role = OpNode::Role::WorkletEnd,
                    .unit = &worklet,
                    .task = instance,
                    .name = op_name(main, instance),
                    .after = members});
    exits_[key(main, instance)] = ops_.back().name;
  }

  const Generation& gen_;
  std::vector<OpNode> ops_;
  std::unordered_map<std::string, std::string> exits_;
};

/// Binds the outcomes `test` reads from `unit` ("<id>_ok", "<id>_condition") as locals of the op; a
/// Start task has succeeded once its unit runs.
void bind_outcomes(Lines& lines, const FlowUnit& unit, const std::string& test) {
  for (const auto& [task, node] : unit.graph) {
    const std::string id = unit.id(task);
    if (mentions_name(test, id + "_ok"))
      lines.push_back("    " + id + "_ok = " +
                      (unit.type(task) == "start" ? std::string("True") : "outcomes.get(\"" + id + "_ok\")"));
    if (mentions_name(test, id + "_condition"))
      lines.push_back("    " + id + "_condition = outcomes.get(\"" + id + "_condition\", False)");
  }
}

/// The check of the incoming links of `task` of `unit`: the op returns without an outcome, so that what
/// needs it is skipped, when they do not hold.
void emit_gate(Lines& lines, const FlowUnit& unit, const std::string& task, const std::string& op,
               Generation& gen) {
  // Every source is tested: an op runs as soon as one of its sources passed something on.
  const Gate gate = gate_for(unit, task, gen, true);
  if (gate.test && *gate.test == "True") return;
  for (const std::string& condition : gate.conditions)
    lines.push_back("    # Condition: " + comment_form(condition));
  if (gate.test) bind_outcomes(lines, unit, *gate.test);
  const std::string test = emit_gate_test(lines, gate, task, op);
  lines.push_back("    if not (" + test + "):");
  lines.push_back("        context.log.info(\"Condition not met for " + escaped_form(task) +
                  " \u2014 skipped\")");
  lines.push_back("        return");
}

/// A decision passes on whether its condition holds, as "<id>_condition".
void emit_decision(Lines& lines, const OpNode& op, Generation& gen) {
  const FlowUnit& unit = *op.unit;
  const std::string id = unit.id(op.task);
  const std::string condition = decision_condition(unit.defs.find(op.task));
  if (!condition.empty()) lines.push_back("    # Decision condition: " + comment_form(condition));
  if (auto test = translate_link_condition(condition, unit, gen)) {
    bind_outcomes(lines, unit, *test);
    lines.push_back("    " + id + "_condition = bool(" + *test + ")");
  } else {
    emit_condition_evaluator(lines, "    ", op.task, id, {condition});
    lines.push_back("    " + id + "_condition = _evaluate_condition_" + id + "()");
  }
  lines.push_back("    context.log.info(f\"Decision " + escaped_fstring_form(op.task) + ": {" + id +
                  "_condition}\")");
  lines.push_back("    yield Output({**outcomes, \"" + id + "_ok\": True, \"" + id + "_condition\": " + id +
                  "_condition})");
}

/// The task's own work in a nested function, then its outcome. A failure that ends the workflow at once
/// fails the op (Dagster then leaves out what needs it); any other is passed on.
void emit_task_work(Lines& lines, const OpNode& op, const Lines& work, bool fails_op) {
  const FlowUnit& unit = *op.unit;
  const std::string flag = unit.id(op.task) + "_ok";
  lines.push_back("    def run():");
  for (const std::string& line : work) lines.push_back(line.empty() ? line : "    " + line);
  if (fails_op || !unit.may_fail(op.task)) {
    lines.push_back("    run()");
    lines.push_back("    yield Output({**outcomes, \"" + flag + "\": True})");
    return;
  }
  lines.insert(lines.end(),
               {"    try:", "        run()", "        ok = True", "    except Exception as exc:",
                "        context.log.error(f\"Task '" + escaped_fstring_form(op.task) + "' failed: {exc}\")",
                "        ok = False", "    yield Output({**outcomes, \"" + flag + "\": ok})"});
}

/// The failed tasks of `unit` whose failure fails it, read from `outcomes` into `failed`.
void emit_failed_tasks(Lines& lines, const FlowUnit& unit) {
  std::string pairs;
  for (const std::string& task : unit.executable())
    if (unit.may_fail(task) && unit.failure_counts(task))
      pairs += "(" + py::repr(task) + ", \"" + unit.id(task) + "_ok\"), ";
  lines.push_back("    counted = [" + (pairs.empty() ? "" : pairs.substr(0, pairs.size() - 2)) + "]");
  lines.push_back("    failed = [task for task, flag in counted if outcomes.get(flag) is False]");
}

void emit_op(Lines& lines, const OpNode& op, Generation& gen) {
  const FlowUnit& main = gen.main;
  const std::string ins = op.after.empty() ? "" : "ins={\"upstream\": In()}";
  // The workflow's end passes nothing on; every other op may leave its output out.
  if (op.role == OpNode::Role::WorkflowEnd)
    lines.push_back("@op(" + ins + ")");
  else
    lines.push_back("@op(" + ins + (ins.empty() ? "" : ", ") + "out=Out(is_required=False))");
  lines.push_back("def " + op.name + "(context" + (op.after.empty() ? "" : ", upstream") + "):");

  switch (op.role) {
    case OpNode::Role::WorkflowStart:
      lines.push_back("    \"\"\"Start of the workflow: " + escaped_form(gen.workflow->name) + "\"\"\"");
      lines.push_back("    yield Output({})");
      break;
    case OpNode::Role::WorkletEntry:
      lines.push_back("    \"\"\"Start of a worklet: " + escaped_form(op.task) + "\"\"\"");
      lines.push_back("    outcomes = _outcomes(upstream)");
      emit_gate(lines, main, op.task, op.name, gen);
      lines.push_back("    yield Output(outcomes)");
      break;
    case OpNode::Role::WorkletEnd: {
      const std::string flag = main.id(op.task) + "_ok";
      lines.push_back("    \"\"\"Worklet: " + escaped_form(op.task) + " (" +
                      std::to_string(op.unit->workflow->sessions.size()) + " sessions)\"\"\"");
      lines.push_back("    outcomes = _outcomes(upstream)");
      emit_failed_tasks(lines, *op.unit);
      lines.push_back("    if failed:");
      lines.push_back("        message = f\"Worklet '" + escaped_fstring_form(op.task) +
                      "' failed: {', '.join(failed)}\"");
      if (main.stops_on_failure(op.task)) {
        lines.push_back("        raise Exception(message)");
      } else {
        lines.push_back("        context.log.error(message)");
        lines.push_back("        yield Output({**outcomes, \"" + flag + "\": False})");
        lines.push_back("        return");
      }
      lines.push_back("    yield Output({**outcomes, \"" + flag + "\": True})");
      break;
    }
    case OpNode::Role::WorkflowEnd:
      lines.push_back("    \"\"\"End of the workflow: fails the run when a task that fails it failed.\"\"\"");
      lines.push_back("    outcomes = _outcomes(upstream)");
      emit_failed_tasks(lines, main);
      lines.push_back("    if failed:");
      lines.push_back("        raise Exception(f\"Workflow '" + escaped_fstring_form(gen.workflow->name) +
                      "' failed: {', '.join(failed)}\")");
      break;
    case OpNode::Role::Task: {
      const FlowUnit& unit = *op.unit;
      // The task's code: its docstring stays on the op, the rest is its work.
      Lines body;
      if (unit.type(op.task) == "decision")
        body.push_back("    \"\"\"Decision task: " + escaped_form(op.task) + "\"\"\"");
      else
        emit_framework_task_body(body, unit, op.task, gen, BodyStyle::Dagster);
      std::size_t docstring_end = 0;
      while (docstring_end < body.size() && !body[docstring_end].ends_with("\"\"\"")) ++docstring_end;
      docstring_end = std::min(docstring_end + 1, body.size());
      lines.insert(lines.end(), body.begin(), body.begin() + static_cast<std::ptrdiff_t>(docstring_end));
      lines.push_back("    outcomes = _outcomes(upstream)");
      emit_gate(lines, unit, op.task, op.name, gen);
      if (unit.type(op.task) == "decision") {
        emit_decision(lines, op, gen);
        break;
      }
      // A failure ends the workflow at once when it ends its unit at once and, in a worklet, the worklet's
      // failure ends the workflow at once too.
      bool fails_op = unit.stops_on_failure(op.task);
      if (&unit != &main) {
        const auto instance = std::find_if(gen.worklets.begin(), gen.worklets.end(),
                                           [&](const auto& entry) { return &entry.second == &unit; });
        fails_op = fails_op && instance != gen.worklets.end() && main.stops_on_failure(instance->first);
      }
      emit_task_work(lines, op, Lines(body.begin() + static_cast<std::ptrdiff_t>(docstring_end), body.end()),
                     fails_op);
      break;
    }
  }
  lines.push_back("");
  lines.push_back("");
}

const Lines kOutcomesHelper{
    "def _outcomes(upstream):",
    "    \"\"\"The outcomes of the tasks before an op, merged from what the ops before it passed on.\"\"\"",
    "    merged = {}",
    "    for outcomes in upstream:",
    "        merged.update(outcomes)",
    "    return merged",
    "",
    "",
};

}  // namespace

std::string generate_dagster_content(Generation& gen) {
  const std::string job_name = py::replace(py::replace(gen.filename, ".py", ""), "_dagster", "");
  const JobPlan plan(gen);
  Lines lines = kOutcomesHelper;
  for (const OpNode& op : plan.ops()) emit_op(lines, op, gen);

  // An op that no other op waits for is called for its effect alone.
  std::unordered_map<std::string, bool> awaited;
  for (const OpNode& op : plan.ops())
    for (const std::string& upstream : op.after) awaited[upstream] = true;
  lines.push_back("@job");
  lines.push_back("def " + orchestration_name(gen.filename, OrchestratorTarget::DAGSTER) + "():");
  lines.push_back("    \"\"\"Converted from Informatica workflow " + escaped_form(gen.workflow->name) +
                  "\"\"\"");
  for (const OpNode& op : plan.ops()) {
    std::string args;
    if (!op.after.empty()) {
      args = "upstream=[";
      for (std::size_t i = 0; i < op.after.size(); ++i) args += (i ? ", " : "") + op.after[i] + "_done";
      args += "]";
    }
    lines.push_back("    " + (awaited.contains(op.name) ? op.name + "_done = " : std::string()) + op.name +
                    "(" + args + ")");
  }
  lines.push_back("");

  Lines head = framework_module_head("Dagster job: " + escaped_form(job_name),
                                     "from dagster import job, op, In, Out, Output", gen);
  head.insert(head.end(), lines.begin(), lines.end());
  return join_lines(head) + "\n";
}

}  // namespace vz::orchestration::detail
