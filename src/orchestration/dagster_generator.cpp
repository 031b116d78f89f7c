// The workflow as a Dagster job: one op per task (worklet members included, named per worklet), wired
// with Nothing dependencies so that the job runs them in the order of the workflow's links.
#include <algorithm>
#include <unordered_map>

#include "orchestration/generators.hpp"
#include "support/text.hpp"

namespace vz::orchestration::detail {

namespace py = vz::support::py;
using support::comment_form;
using support::escaped_form;

namespace {

/// One op of the job: the task it runs, its unit, its name and the ops it waits for.
struct OpNode {
  const FlowUnit* unit;
  std::string task;
  std::string name;
  std::vector<std::string> after;
  std::vector<std::string> conditions;
};

class JobPlan {
 public:
  explicit JobPlan(const Generation& gen) : gen_(gen) {
    for (const std::string& task : gen.main.order) {
      const FlowUnit* worklet = gen.worklet(task);
      const std::vector<std::string> upstream = upstream_in(gen.main, task);
      if (gen.main.type(task) == "start") continue;
      if (worklet && gen.main.type(task) == "worklet") {
        add_worklet(task, *worklet, upstream);
        continue;
      }
      add(gen.main, task, upstream);
    }
  }
  const std::vector<OpNode>& ops() const { return ops_; }

 private:
  static std::string op_name(const FlowUnit& unit, std::string_view task) {
    return support::identifier_form(unit.id(task));
  }

  /// The ops that a task of `unit` waits for: the last ops of each predecessor (none for Start).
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

  static std::string key(const FlowUnit& unit, std::string_view task) {
    return unit.prefix + "\x1f" + std::string(task);
  }

  void add(const FlowUnit& unit, const std::string& task, std::vector<std::string> after) {
    OpNode op{&unit, task, op_name(unit, task), std::move(after), {}};
    if (const TaskNode* node = unit.graph.find(task))
      for (const std::string& predecessor : node->predecessors)
        if (const TaskNode* from = unit.graph.find(predecessor))
          for (const Successor& s : from->successors)
            // A dependency already waits for its source's success; other conditions are for review.
            if (s.task == task && !s.condition.empty() &&
                !tests_source_status(s.condition, predecessor, true))
              op.conditions.push_back(s.condition);
    exits_[key(unit, task)] = {op.name};
    ops_.push_back(std::move(op));
  }

  /// A worklet's members: those after its Start wait for what the worklet waits for; what follows the
  /// worklet waits for its last members.
  void add_worklet(const std::string& instance, const FlowUnit& unit,
                   const std::vector<std::string>& upstream) {
    std::vector<std::string> last;
    for (const std::string& member : unit.order) {
      if (unit.type(member) == "start") {
        exits_[key(unit, member)] = upstream;
        continue;
      }
      std::vector<std::string> after = upstream_in(unit, member);
      const TaskNode* node = unit.graph.find(member);
      if (!node || node->predecessors.empty()) after = upstream;
      add(unit, member, std::move(after));
      if (!node || node->successors.empty()) last.push_back(op_name(unit, member));
    }
    exits_[key(gen_.main, instance)] = last.empty() ? upstream : last;
  }

  const Generation& gen_;
  std::vector<OpNode> ops_;
  std::unordered_map<std::string, std::vector<std::string>> exits_;
};

/// The test of conditions an op checks itself when it starts: those over workflow variables only (an
/// op cannot see how other ops ended); none when there are none or they need more.
std::optional<std::string> own_check(const OpNode& op, Generation& gen) {
  if (op.conditions.empty()) return std::nullopt;
  const Gate gate = gate_for(*op.unit, op.task, gen);
  if (!gate.test || gate.test->find("_ok") != std::string::npos ||
      gate.test->find("_condition") != std::string::npos)
    return std::nullopt;
  return gate.test;
}

void emit_op(Lines& lines, const OpNode& op, Generation& gen) {
  const std::string type = op.unit->type(op.task);
  const auto check = own_check(op, gen);
  lines.push_back(op.after.empty() ? "@op" : "@op(ins={\"after\": In(Nothing)})");
  const TaskKind kind = task_kind(type, false);
  lines.push_back("def " + op.name + (kind == TaskKind::Session && !check ? "():" : "(context):"));
  const std::size_t body = lines.size();
  if (kind == TaskKind::Decision) {
    const std::string name = escaped_form(op.task);
    lines.push_back("    \"\"\"Decision task: " + name + "\"\"\"");
    lines.push_back(
        "    # Dagster does not support native branching \u2014 all downstream ops will execute.");
    lines.push_back("    context.log.warning(\"Decision task '" + name +
                    "' cannot branch in Dagster \u2014 all paths active\")");
  } else {
    emit_framework_task_body(lines, *op.unit, op.task, gen, BodyStyle::Dagster);
  }
  if (check) {
    // The check goes right after the docstring: its last line is the first that ends with three quotes.
    std::size_t at = body;
    while (at < lines.size() && !lines[at].ends_with("\"\"\"")) ++at;
    const Lines gate{
        "    if not (" + *check + "):",
        "        context.log.info(\"Condition not met for " + escaped_form(op.task) + " \u2014 skipped\")",
        "        return"};
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(std::min(at + 1, lines.size())), gate.begin(),
                 gate.end());
  }
  lines.push_back("");
  lines.push_back("");
}

}  // namespace

std::string generate_dagster_content(Generation& gen) {
  const std::string job_name = py::replace(py::replace(gen.filename, ".py", ""), "_dagster", "");
  Lines lines;
  const JobPlan plan(gen);
  const FlowUnit* current_worklet = nullptr;
  for (const OpNode& op : plan.ops()) {
    if (op.unit != &gen.main && op.unit != current_worklet) {
      for (const auto& [instance, unit] : gen.worklets)
        if (&unit == op.unit)
          lines.push_back("# Worklet: " + comment_form(instance) + " (" +
                          std::to_string(unit.workflow->sessions.size()) + " sessions)");
      current_worklet = op.unit;
    }
    emit_op(lines, op, gen);
  }

  lines.push_back("@job");
  lines.push_back("def " + support::identifier_form(job_name) + "():");
  lines.push_back("    \"\"\"Converted from Informatica workflow " + escaped_form(gen.workflow->name) +
                  "\"\"\"");
  if (plan.ops().empty()) lines.push_back("    pass");
  for (const OpNode& op : plan.ops()) {
    // An op skips itself on conditions over workflow variables; other conditions stay here for review.
    if (!own_check(op, gen))
      for (const std::string& condition : op.conditions)
        lines.push_back("    # TODO: link condition not enforced by the job: " + comment_form(condition));
    std::string call = "    " + op.name + "_done = " + op.name + "(";
    if (!op.after.empty()) {
      call += "after=[";
      for (std::size_t i = 0; i < op.after.size(); ++i) call += (i ? ", " : "") + op.after[i] + "_done";
      call += "]";
    }
    lines.push_back(call + ")");
  }
  lines.push_back("");

  Lines head = framework_module_head("Dagster job: " + escaped_form(job_name),
                                     "from dagster import job, op, In, Nothing", gen);
  head.insert(head.end(), lines.begin(), lines.end());
  return join_lines(head) + "\n";
}

}  // namespace vz::orchestration::detail
