// The workflow as a Dagster job: one op per task (worklet members included, named per worklet, with an
// op for each worklet's start and end). Every op passes on the outcomes of the tasks before it and its
// own; it runs only when its links' conditions hold on them, and yields nothing otherwise, so that
// Dagster skips what depends on it. A task whose failure a link follows reports the failure as its
// outcome instead of failing the run.
#include <algorithm>
#include <unordered_map>

#include "orchestration/generators.hpp"
#include "support/text.hpp"

namespace vz::orchestration::detail {

using support::comment_form;
using support::escaped_form;
using support::escaped_fstring_form;

namespace {

/// One op of the job.
struct OpNode {
  enum class Role { Task, WorkletStart, WorkletEnd };
  Role role = Role::Task;
  const FlowUnit* unit = nullptr;       ///< the unit of `task` (a worklet end: the worklet's unit)
  std::string task{};                   ///< the task it runs (a worklet end: the worklet task's name)
  std::string name{};                   ///< the op function
  std::vector<std::string> after{};     ///< the ops whose outcomes it receives
  bool any_one = false;                 ///< any one of `after` suffices (one fan-in input)
  const FlowUnit* gate_unit = nullptr;  ///< the unit and task whose incoming links gate it, if any
  std::string gate_task{};
};

std::string op_name(const FlowUnit& unit, std::string_view task) {
  return support::identifier_form(unit.id(task));
}

/// The job's ops in an order that runs every op after those it receives outcomes from: the workflow's
/// execution order with each resolved worklet's members in its place.
class JobPlan {
 public:
  explicit JobPlan(const Generation& gen) : gen_(gen) {
    const FlowUnit& main = gen.main;
    for (const std::string& task : main.order) {
      if (main.type(task) == "start") continue;  // the run itself starts the tasks after Start
      const FlowUnit* worklet = main.type(task) == "worklet" ? gen.worklet(task) : nullptr;
      if (worklet)
        add_worklet(task, *worklet);
      else
        add({.unit = &main, .task = task, .name = op_name(main, task), .gate_unit = &main, .gate_task = task},
            main);
    }
  }
  const std::vector<OpNode>& ops() const { return ops_; }

 private:
  static std::string key(const FlowUnit& unit, std::string_view task) {
    return unit.prefix + "\x1f" + std::string(task);
  }

  /// The ops standing for the predecessors of `task` in `unit` (none for the workflow's Start).
  std::vector<std::string> upstream_in(const FlowUnit& unit, const std::string& task) const {
    std::vector<std::string> out;
    const TaskNode* node = unit.graph.find(task);
    if (!node) return out;
    for (const std::string& predecessor : node->predecessors) {
      const auto it = exits_.find(key(unit, predecessor));
      if (it == exits_.end()) continue;
      for (const std::string& op : it->second)
        if (std::find(out.begin(), out.end(), op) == out.end()) out.push_back(op);
    }
    return out;
  }

  /// Adds `op` waiting for the predecessors of its task in `unit`.
  void add(OpNode op, const FlowUnit& unit) {
    op.after = upstream_in(unit, op.task);
    op.any_one = op.after.size() > 1 && unit.or_joined.contains(op.task);
    exits_[key(unit, op.task)] = {op.name};
    ops_.push_back(std::move(op));
  }

  /// A worklet's members between an op for its start, which takes what leads into the worklet, and an
  /// op for its end, which what follows the worklet waits for.
  void add_worklet(const std::string& instance, const FlowUnit& worklet) {
    const FlowUnit& main = gen_.main;
    const std::vector<std::string> entry = upstream_in(main, instance);
    const bool entry_any_one = entry.size() > 1 && main.or_joined.contains(instance);
    std::vector<std::string> last;
    for (const std::string& member : worklet.order) {
      const TaskNode* node = worklet.graph.find(member);
      OpNode op{.role = worklet.type(member) == "start" ? OpNode::Role::WorkletStart : OpNode::Role::Task,
                .unit = &worklet,
                .task = member,
                .name = op_name(worklet, member),
                .gate_unit = &worklet,
                .gate_task = member};
      if (!node || node->predecessors.empty()) {
        // The worklet's first tasks take what leads into the worklet, under the worklet's own links.
        op.after = entry;
        op.any_one = entry_any_one;
        op.gate_unit = &main;
        op.gate_task = instance;
        exits_[key(worklet, member)] = {op.name};
        ops_.push_back(std::move(op));
      } else {
        add(std::move(op), worklet);
      }
      if (!node || node->successors.empty()) last.push_back(op_name(worklet, member));
    }
    OpNode end{.role = OpNode::Role::WorkletEnd,
               .unit = &worklet,
               .task = instance,
               .name = op_name(main, instance),
               .after = last.empty() ? entry : last,
               .any_one = last.size() > 1 || (last.empty() && entry_any_one)};
    if (last.empty()) {
      end.gate_unit = &main;
      end.gate_task = instance;
    }
    exits_[key(main, instance)] = {end.name};
    ops_.push_back(std::move(end));
  }

  const Generation& gen_;
  std::vector<OpNode> ops_;
  std::unordered_map<std::string, std::vector<std::string>> exits_;
};

/// Binds the outcomes `test` reads from `unit` ("<id>_ok", "<id>_condition") as locals of the op; the
/// workflow's Start has always succeeded.
void bind_outcomes(Lines& lines, const FlowUnit& unit, const std::string& test, const Generation& gen) {
  for (const auto& [task, node] : unit.graph) {
    const std::string id = unit.id(task);
    if (mentions_name(test, id + "_ok"))
      lines.push_back("    " + id + "_ok = " +
                      (&unit == &gen.main && unit.type(task) == "start" ? std::string("True")
                                                                        : "outcomes.get(\"" + id + "_ok\")"));
    if (mentions_name(test, id + "_condition"))
      lines.push_back("    " + id + "_condition = outcomes.get(\"" + id + "_condition\", False)");
  }
}

/// The check of the op's incoming links: it returns without an outcome, so that what depends on it is
/// skipped, when they do not hold.
void emit_gate(Lines& lines, const OpNode& op, Generation& gen) {
  if (!op.gate_unit) return;
  const Gate gate = gate_for(*op.gate_unit, op.gate_task, gen);
  if (!gate.gated()) return;
  for (const std::string& condition : gate.conditions)
    lines.push_back("    # Condition: " + comment_form(condition));
  if (gate.test) bind_outcomes(lines, *op.gate_unit, *gate.test, gen);
  const std::string test = emit_gate_test(lines, gate, op.gate_task, op.name);
  lines.push_back("    if not (" + test + "):");
  lines.push_back("        context.log.info(\"Condition not met for " + escaped_form(op.task) +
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
    bind_outcomes(lines, unit, *test, gen);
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

/// The task's own work in a nested function, then its outcome.
void emit_task_work(Lines& lines, const OpNode& op, const Lines& work) {
  const FlowUnit& unit = *op.unit;
  const std::string flag = unit.id(op.task) + "_ok";
  lines.push_back("    def run():");
  for (const std::string& line : work) lines.push_back(line.empty() ? line : "    " + line);
  if (!unit.reports(op.task)) {
    lines.push_back("    run()");
    lines.push_back("    yield Output({**outcomes, \"" + flag + "\": True})");
    return;
  }
  // A link follows this task's failure: the failure is its outcome, not the end of the run.
  lines.insert(lines.end(),
               {"    try:", "        run()", "        ok = True", "    except Exception as exc:",
                "        context.log.error(f\"Task '" + escaped_fstring_form(op.task) + "' failed: {exc}\")",
                "        ok = False", "    yield Output({**outcomes, \"" + flag + "\": ok})"});
}

void emit_op(Lines& lines, const OpNode& op, Generation& gen) {
  std::string ins;
  std::string params = "context";
  std::string received;
  if (op.any_one) {
    ins = "\"upstream\": In()";
    params += ", upstream";
    received = "upstream";
  } else {
    for (const std::string& upstream : op.after) {
      ins += (ins.empty() ? "\"" : ", \"") + upstream + "_done\": In()";
      params += ", " + upstream + "_done";
      received += (received.empty() ? "" : ", ") + upstream + "_done";
    }
  }
  lines.push_back("@op(" + (ins.empty() ? std::string() : "ins={" + ins + "}, ") +
                  "out=Out(is_required=False))");
  lines.push_back("def " + op.name + "(" + params + "):");

  // The task's code: its docstring stays on the op, the rest is its work.
  Lines body;
  switch (op.role) {
    case OpNode::Role::WorkletStart:
      body.push_back("    \"\"\"Start of a worklet: " + escaped_form(op.task) + "\"\"\"");
      break;
    case OpNode::Role::WorkletEnd:
      body.push_back("    \"\"\"Worklet: " + escaped_form(op.task) + " (" +
                     std::to_string(op.unit->workflow->sessions.size()) + " sessions)\"\"\"");
      break;
    case OpNode::Role::Task:
      if (op.unit->type(op.task) == "decision")
        body.push_back("    \"\"\"Decision task: " + escaped_form(op.task) + "\"\"\"");
      else
        emit_framework_task_body(body, *op.unit, op.task, gen, BodyStyle::Dagster);
      break;
  }
  std::size_t docstring_end = 0;
  while (docstring_end < body.size() && !body[docstring_end].ends_with("\"\"\"")) ++docstring_end;
  docstring_end = std::min(docstring_end + 1, body.size());
  lines.insert(lines.end(), body.begin(), body.begin() + static_cast<std::ptrdiff_t>(docstring_end));
  lines.push_back("    outcomes = _outcomes(" + received + ")");
  emit_gate(lines, op, gen);

  const std::string own = op.role == OpNode::Role::WorkletEnd ? gen.main.id(op.task) : op.unit->id(op.task);
  if (op.role != OpNode::Role::Task) {
    lines.push_back("    yield Output({**outcomes, \"" + own + "_ok\": True})");
  } else if (op.unit->type(op.task) == "decision") {
    emit_decision(lines, op, gen);
  } else {
    emit_task_work(lines, op, Lines(body.begin() + static_cast<std::ptrdiff_t>(docstring_end), body.end()));
  }
  lines.push_back("");
  lines.push_back("");
}

const Lines kOutcomesHelper{
    "def _outcomes(*upstream):",
    "    \"\"\"The outcomes of the tasks before an op, merged from what the ops before it passed on.\"\"\"",
    "    merged = {}",
    "    for item in upstream:",
    "        for outcomes in item if isinstance(item, list) else [item]:",
    "            merged.update(outcomes)",
    "    return merged",
    "",
    "",
};

}  // namespace

std::string generate_dagster_content(Generation& gen) {
  namespace py = vz::support::py;
  const std::string job_name = py::replace(py::replace(gen.filename, ".py", ""), "_dagster", "");
  const JobPlan plan(gen);
  Lines lines = kOutcomesHelper;
  for (const OpNode& op : plan.ops()) emit_op(lines, op, gen);

  // Ops that no other op waits for are called for their effect alone.
  std::unordered_map<std::string, bool> awaited;
  for (const OpNode& op : plan.ops())
    for (const std::string& upstream : op.after) awaited[upstream] = true;
  lines.push_back("@job");
  lines.push_back("def " + support::identifier_form(job_name) + "():");
  lines.push_back("    \"\"\"Converted from Informatica workflow " + escaped_form(gen.workflow->name) +
                  "\"\"\"");
  if (plan.ops().empty()) lines.push_back("    pass");
  bool uses_inputs = false;
  for (const OpNode& op : plan.ops()) {
    std::string args;
    if (op.any_one) {
      args = "upstream=[";
      for (std::size_t i = 0; i < op.after.size(); ++i) args += (i ? ", " : "") + op.after[i] + "_done";
      args += "]";
    } else {
      for (const std::string& upstream : op.after)
        args += (args.empty() ? "" : ", ") + upstream + "_done=" + upstream + "_done";
    }
    uses_inputs = uses_inputs || !op.after.empty();
    lines.push_back("    " + (awaited.contains(op.name) ? op.name + "_done = " : std::string()) + op.name +
                    "(" + args + ")");
  }
  lines.push_back("");

  Lines head = framework_module_head("Dagster job: " + escaped_form(job_name),
                                     uses_inputs ? "from dagster import job, op, In, Out, Output"
                                                 : "from dagster import job, op, Out, Output",
                                     gen);
  head.insert(head.end(), lines.begin(), lines.end());
  return join_lines(head) + "\n";
}

}  // namespace vz::orchestration::detail
