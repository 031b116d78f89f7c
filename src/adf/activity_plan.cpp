#include "adf/activity_plan.hpp"

#include <algorithm>
#include <set>

#include "adf/pipeline_builder.hpp"
#include "support/text.hpp"

namespace vz::adf {

namespace py = support::py;
using inf::model::TaskInstance;
using inf::model::Workflow;
using orchestration::Condition;

namespace {

// Outcomes an activity may end with, as a set.
constexpr unsigned kSucceeded = 1;
constexpr unsigned kFailed = 2;
constexpr unsigned kCompleted = kSucceeded | kFailed;

std::string outcome_name(unsigned outcomes) {
  return outcomes == kSucceeded ? "Succeeded" : outcomes == kFailed ? "Failed" : "Completed";
}

template <typename T>
void add_unique(std::vector<T>& items, const T& item) {
  if (std::find(items.begin(), items.end(), item) == items.end()) items.push_back(item);
}

// Activity tasks and the outcomes each must end with, in first-named order.
using Waits = std::vector<std::pair<std::string, unsigned>>;

// What must hold before a task may start.
struct Requirement {
  Waits after{};
  // Gated activities whose gate must have succeeded: the activity succeeded, or its tests did not hold.
  std::vector<std::string> gates{};
  // Tests over pipeline parameters, all of which must hold.
  std::vector<std::string> tests{};
  // Runs on this side of a decision that stays an If Condition.
  std::optional<std::pair<std::string, bool>> branch{};
  // Conditions without a Data Factory form.
  std::vector<std::string> untranslated{};

  bool empty() const {
    return after.empty() && gates.empty() && tests.empty() && !branch && untranslated.empty();
  }
  bool operator==(const Requirement&) const = default;
};

Waits::iterator find_wait(Waits& waits, const std::string& task) {
  return std::find_if(waits.begin(), waits.end(), [&](const auto& entry) { return entry.first == task; });
}

Requirement untranslated(std::string text) {
  Requirement requirement;
  requirement.untranslated.push_back(std::move(text));
  return requirement;
}

// True when `condition` tests the run status of `task` (letter case ignored).
bool tests_status_of(const Condition& condition, std::string_view task) {
  if (condition.kind == Condition::Kind::TaskTest)
    return orchestration::is_status_attribute(condition.attribute) &&
           py::upper(condition.name) == py::upper(task);
  return std::any_of(condition.operands.begin(), condition.operands.end(),
                     [&](const Condition& operand) { return tests_status_of(operand, task); });
}

// True when `condition` asks for the answer of the decision `task`.
bool tests_answer_of(const Condition& condition, std::string_view task) {
  if (condition.kind == Condition::Kind::TaskTest)
    return py::upper(condition.attribute) == "CONDITION" && py::upper(condition.name) == py::upper(task);
  return std::any_of(condition.operands.begin(), condition.operands.end(),
                     [&](const Condition& operand) { return tests_answer_of(operand, task); });
}

// The decision's condition: always yes when blank or "true".
bool always_yes(std::string_view condition) {
  const std::string text = py::strip(condition);
  return text.empty() || text == "true";
}

constexpr std::string_view kAlwaysYes = "equals('true', 'true')";
constexpr std::string_view kLoopText = "the workflow's links run in a loop";

class Planner {
 public:
  Planner(const Workflow& workflow, const std::function<std::string(const TaskInstance&)>& decision_condition,
          const ParameterFn& parameter, const std::vector<std::string>& assigned_variables)
      : parameter_(parameter), assigned_(assigned_variables) {
    for (const TaskInstance& instance : workflow.tasks) {
      Task& task = tasks_.try_emplace(instance.name).first->second;
      if (task.instance != nullptr) continue;  // the first instance of a name serves
      task.instance = &instance;
      task.kind = py::lower(instance.task_type);
      const auto and_joined = instance.raw_attrs.find("TREAT_INPUTLINK_AS_AND");
      task.or_joined = and_joined && py::upper(*and_joined) == "NO";
      if (task.kind == "decision") {
        task.condition = decision_condition(instance);
        if (!always_yes(task.condition)) task.tree = readable(task.condition);
      }
      by_upper_.emplace(py::upper(instance.name), instance.name);
    }
    for (const auto& link : workflow.links)
      if (const auto found = tasks_.find(link.to_task); found != tasks_.end())
        found->second.incoming.push_back(&link);
    mark_loops();
  }

  std::map<std::string, ActivityPlan, std::less<>> run() {
    std::map<std::string, ActivityPlan, std::less<>> plans;
    for (auto& [name, task] : tasks_)
      if (makes_activity(task.kind)) plans.emplace(name, place(name));
    return plans;
  }

 private:
  struct Task {
    const TaskInstance* instance = nullptr;
    std::string kind{};
    bool or_joined = false;
    std::vector<const inf::model::WorkflowLink*> incoming{};
    std::string condition{};          // decisions: as exported
    std::optional<Condition> tree{};  // decisions: parsed, unless always yes or unreadable
    bool in_loop = false;             // on a loop of links
    int requirement_state = 0;        // 0 not yet, 1 in progress, 2 done
    Requirement requirement{};
    std::optional<ActivityPlan> plan{};
  };

  static bool makes_activity(std::string_view kind) {
    return kind == "session" || kind == "worklet" || kind == "decision";
  }

  Task* find(std::string_view name) {
    const auto found = tasks_.find(name);
    return found == tasks_.end() ? nullptr : &found->second;
  }

  // A task a condition names, letter case ignored.
  const std::string* named(std::string_view name) const {
    const auto found = by_upper_.find(py::upper(name));
    return found == by_upper_.end() ? nullptr : &found->second;
  }

  // Whether the task has an activity of its own that others can wait for.
  bool has_activity(const std::string& name) {
    const Task* task = find(name);
    if (task == nullptr || !makes_activity(task->kind)) return false;
    return task->kind != "decision" || !place(name).resolved;
  }

  // A decision over variables alone (or none): an If Condition can stand for it. So it does for a
  // condition outside the language, with a placeholder for its expression.
  static bool decides_on_variables(const Task& task) {
    return always_yes(task.condition) || !task.tree || tests_variables_only(*task.tree);
  }

  // The decision's condition (or its negation) as a parameter test; none when it tests more.
  std::optional<std::string> answer_test(const Task& decision, bool answer) {
    if (always_yes(decision.condition))
      return answer ? std::string(kAlwaysYes) : "not(" + std::string(kAlwaysYes) + ")";
    if (!decision.tree) return std::nullopt;
    return variable_expression(*decision.tree, !answer, parameter_);
  }

  void and_with(Requirement& into, const Requirement& other) {
    for (const auto& [task, outcomes] : other.after) {
      const auto found = find_wait(into.after, task);
      if (found == into.after.end()) {
        into.after.emplace_back(task, outcomes);
      } else if ((found->second & outcomes) == 0) {
        add_unique(into.untranslated, "waits for " + task + " both to succeed and to fail");
      } else {
        found->second &= outcomes;
      }
    }
    for (const auto& gate : other.gates) add_unique(into.gates, gate);
    for (const auto& test : other.tests) add_unique(into.tests, test);
    for (const auto& text : other.untranslated) add_unique(into.untranslated, text);
    if (other.branch && into.branch && *other.branch != *into.branch) {
      // Two branches at once: neither can hold the task, so both answers become tests.
      lower_branch(into, *into.branch);
      lower_branch(into, *other.branch);
      into.branch.reset();
    } else if (other.branch) {
      into.branch = other.branch;
    }
  }

  // Waits for the decision `branch` names and tests its answer, instead of running inside its branch.
  void lower_branch(Requirement& into, const std::pair<std::string, bool>& branch) {
    Requirement lowered;
    lowered.after.emplace_back(branch.first, kSucceeded);
    if (auto test = answer_test(*find(branch.first), branch.second))
      lowered.tests.push_back(std::move(*test));
    else
      lowered.untranslated.push_back(find(branch.first)->condition);
    and_with(into, lowered);
  }

  // What must hold before `name` may start: every incoming link's requirement (any one of them when
  // the task takes its links as OR).
  const Requirement& requirement(const std::string& name) {
    Task& task = *find(name);
    if (task.requirement_state == 2) return task.requirement;
    if (task.requirement_state == 1) {
      static const Requirement kLoop = untranslated(std::string(kLoopText));
      return kLoop;
    }
    task.requirement_state = 1;
    if (task.in_loop) {
      task.requirement = untranslated(std::string(kLoopText));
      task.requirement_state = 2;
      return task.requirement;
    }
    std::vector<Requirement> alternatives;
    for (const auto* link : task.incoming) alternatives.push_back(link_requirement(*link, task));
    Requirement result;
    if (task.or_joined && alternatives.size() > 1) {
      result = any_one_of(task, alternatives);
    } else {
      for (const auto& alternative : alternatives) and_with(result, alternative);
    }
    task.requirement = std::move(result);
    task.requirement_state = 2;
    return task.requirement;
  }

  // What an OR-joined task waits for: nothing when one link is free; else, when every link waits for
  // the same activities (at top level) and differs only in its tests, those activities and any one
  // link's tests.
  Requirement any_one_of(const Task& task, const std::vector<Requirement>& alternatives) {
    std::vector<Requirement> lowered;
    for (const Requirement& alternative : alternatives) {
      if (alternative.empty()) return {};
      lowered.push_back(lower(alternative));
    }
    if (auto gate = gate_that_decides(lowered)) {
      Requirement result;
      result.gates.push_back(std::move(*gate));
      return result;
    }
    const bool same_waits = std::all_of(lowered.begin(), lowered.end(), [&](const Requirement& r) {
      return r.after == lowered.front().after && r.gates == lowered.front().gates && r.untranslated.empty();
    });
    Requirement result;
    if (same_waits) {
      result.after = lowered.front().after;
      result.gates = lowered.front().gates;
      std::vector<std::string> any;
      for (const Requirement& r : lowered) {
        if (r.tests.empty()) return result;
        any.push_back(all_of(r.tests));
      }
      result.tests.push_back(any_of(any));
      return result;
    }
    // Data Factory waits for all: the task waits for every activity any link names to end, and the
    // condition that chooses among them stays to be written.
    for (const Requirement& r : lowered) {
      for (const auto& wait : r.after)
        if (find_wait(result.after, wait.first) == result.after.end())
          result.after.emplace_back(wait.first, kCompleted);
      for (const auto& gate : r.gates)
        if (find_wait(result.after, gate) == result.after.end()) result.after.emplace_back(gate, kCompleted);
    }
    std::string text = task.instance->name + " starts when any one of its links holds:";
    for (std::size_t i = 0; i < task.incoming.size(); ++i) {
      text += (i ? ", from " : " from ") + task.incoming[i]->from_task;
      const std::string condition = py::strip(task.incoming[i]->condition);
      if (!condition.empty()) text += " (" + condition + ")";
    }
    result.untranslated.push_back(std::move(text));
    return result;
  }

  Requirement link_requirement(const inf::model::WorkflowLink& link, const Task& to) {
    const std::string text = py::strip(link.condition);
    std::optional<Condition> tree;
    if (!text.empty()) {
      tree = readable(text);
      if (!tree) {
        Requirement result = source_requirement(link.from_task, false, false);
        and_with(result, untranslated(text));
        return result;
      }
    }
    // A decision that looks at its predecessor's status runs whatever that status is.
    const bool status_tested =
        (tree && tests_status_of(*tree, link.from_task)) ||
        (to.kind == "decision" && to.tree && tests_status_of(*to.tree, link.from_task));
    const bool answer_tested = tree && tests_answer_of(*tree, link.from_task);
    Requirement result = source_requirement(link.from_task, status_tested, answer_tested);
    if (tree) and_with(result, condition_requirement(*tree, false, text));
    return result;
  }

  // What a link from `from` needs of its source before the link's own condition.
  Requirement source_requirement(const std::string& from, bool status_tested, bool answer_tested) {
    const Task* task = find(from);
    if (task == nullptr) return {};
    if (!has_activity(from)) return requirement(from);
    if (answer_tested && task->kind == "decision") return {};  // its branch says it ran
    Requirement result;
    result.after.emplace_back(from, status_tested ? kCompleted : kSucceeded);
    return result;
  }

  // What `condition` (or its negation) asks for; `text` is the whole condition, for what stays untranslated.
  Requirement condition_requirement(const Condition& condition, bool negate, const std::string& text) {
    if (tests_variables_only(condition)) {
      Requirement result;
      result.tests.push_back(*variable_expression(condition, negate, parameter_));
      return result;
    }
    const bool conjunction = (condition.kind == Condition::Kind::And && !negate) ||
                             (condition.kind == Condition::Kind::Or && negate);
    if (conjunction) {
      Requirement result;
      for (const Condition& operand : condition.operands)
        and_with(result, condition_requirement(operand, negate, text));
      return result;
    }
    if (condition.kind == Condition::Kind::Not)
      return condition_requirement(condition.operands.front(), !negate, text);
    if (condition.kind == Condition::Kind::TaskTest) return task_test_requirement(condition, negate, text);
    return untranslated(text);  // a choice between task outcomes
  }

  Requirement task_test_requirement(const Condition& test, bool negate, const std::string& text) {
    const std::string* name = named(test.name);
    if (name == nullptr) return untranslated(text);
    const bool equal = (test.op == "=") != negate;
    const std::string& value = test.value.text;
    if (orchestration::is_status_attribute(test.attribute)) {
      if (value != "SUCCEEDED" && value != "FAILED") return untranslated(text);
      const bool succeeded = (value == "SUCCEEDED") == equal;
      if (has_activity(*name)) {
        Requirement result;
        result.after.emplace_back(*name, succeeded ? kSucceeded : kFailed);
        return result;
      }
      // A task without an activity counts as succeeded once what it waits for has happened.
      return succeeded ? requirement(*name) : untranslated(text);
    }
    Task& decision = *find(*name);
    if (py::upper(test.attribute) != "CONDITION" || decision.kind != "decision" ||
        (value != "TRUE" && value != "FALSE"))
      return untranslated(text);
    const bool answer = (value == "TRUE") == equal;
    if (!place(*name).resolved) {
      Requirement result;
      result.branch = std::make_pair(*name, answer);
      return result;
    }
    // A resolved decision: what it waits for, and its own condition answered so.
    Requirement result = requirement(*name);
    if (always_yes(decision.condition))
      result.tests.push_back(*answer_test(decision, answer));
    else if (decision.tree)
      and_with(result, condition_requirement(*decision.tree, !answer, decision.condition));
    else
      add_unique(result.untranslated, decision.condition);
    return result;
  }

  // Two links, any one of which starts a task, where one needs a gated activity to have succeeded and the
  // other holds exactly when that activity's test does not, after what the activity itself waits for
  // (a step and the link that skips it): the task starts when the activity's gate has succeeded.
  std::optional<std::string> gate_that_decides(const std::vector<Requirement>& lowered) {
    if (lowered.size() != 2) return std::nullopt;
    const auto complement = [](const std::string& a, const std::string& b) {
      return a == "not(" + b + ")" || b == "not(" + a + ")";
    };
    for (std::size_t i = 0; i < 2; ++i) {
      const Requirement& step = lowered[i];
      const Requirement& skip = lowered[1 - i];
      if (step.after.size() != 1 || step.after.front().second != kSucceeded || !step.gates.empty() ||
          step.branch || !step.untranslated.empty())
        continue;
      const std::string& gated = step.after.front().first;
      const ActivityPlan& plan = place(gated);
      if (plan.branch || !plan.untranslated.empty() || plan.tests.size() != 1 || step.tests != plan.tests)
        continue;
      const Requirement before = lower(requirement(gated));
      if (skip.tests.size() == 1 && complement(skip.tests.front(), plan.tests.front()) &&
          skip.after == before.after && skip.gates == before.gates && !skip.branch &&
          skip.untranslated.empty())
        return gated;
    }
    return std::nullopt;
  }

  // `requirement` at the pipeline's top level: waits for branch members become waits for their
  // decision with a test of its answer, waits for a gated activity take over its tests.
  Requirement lower(const Requirement& requirement) {
    Requirement result;
    result.gates = requirement.gates;
    result.tests = requirement.tests;
    result.untranslated = requirement.untranslated;
    if (requirement.branch) lower_branch(result, *requirement.branch);
    for (const auto& [task, outcomes] : requirement.after) {
      const ActivityPlan& plan = place(task);
      Requirement wait;
      if (plan.branch) {
        lower_branch(wait, *plan.branch);
        wait.after.front().second = outcomes;
      } else {
        wait.after.emplace_back(task, outcomes);
        wait.tests = plan.tests;
        wait.untranslated = plan.untranslated;
      }
      and_with(result, wait);
    }
    return result;
  }

  // The activity name another activity waits for.
  std::string waited_name(const std::string& task) {
    const ActivityPlan& plan = place(task);
    return !plan.branch && plan.gated() ? gate_name(task) : activity_name(task);
  }

  const ActivityPlan& place(const std::string& name) {
    Task& task = *find(name);
    if (task.plan) return *task.plan;
    ActivityPlan plan;
    if (task.kind == "decision") {
      // Decided before its requirement is read (a loop of links may come back to it); only filled in
      // after, so what others hold of it stays valid.
      task.plan = ActivityPlan{.resolved = task.in_loop || !decides_on_variables(task)};
      const Requirement lowered = lower(requirement(name));
      if (task.plan->resolved || !lowered.tests.empty() || !lowered.untranslated.empty()) {
        task.plan->resolved = true;
        return *task.plan;
      }
      task.plan->expression = always_yes(task.condition) ? "@" + std::string(kAlwaysYes)
                              : task.tree                ? "@" + *answer_test(task, true)
                                                         : todo_expression(name + ": " + task.condition);
      for (const auto& [waited, outcomes] : lowered.after)
        task.plan->depends_on.emplace_back(waited_name(waited), outcome_name(outcomes));
      for (const auto& gate : lowered.gates)
        task.plan->depends_on.emplace_back(waited_name(gate), "Succeeded");
      return *task.plan;
    }

    task.plan = ActivityPlan{};  // at top level, while a loop of links comes back to it
    const Requirement& own = requirement(name);
    if (auto branch = shared_branch(own)) {
      plan.branch = std::move(branch);
      for (const auto& [waited, outcomes] : own.after)
        plan.depends_on.emplace_back(activity_name(waited), outcome_name(outcomes));
    } else {
      const Requirement lowered = lower(own);
      for (const auto& [waited, outcomes] : lowered.after)
        plan.depends_on.emplace_back(waited_name(waited), outcome_name(outcomes));
      for (const auto& gate : lowered.gates) plan.depends_on.emplace_back(waited_name(gate), "Succeeded");
      plan.tests = lowered.tests;
      plan.untranslated = lowered.untranslated;
    }
    task.plan = std::move(plan);
    return *task.plan;
  }

  // The decision branch that can hold a task: the one its links choose, or the one every activity it
  // waits for runs in, when it waits for nothing outside that branch and tests nothing more.
  std::optional<std::pair<std::string, bool>> shared_branch(const Requirement& requirement) {
    if (!requirement.tests.empty() || !requirement.untranslated.empty() || !requirement.gates.empty())
      return std::nullopt;
    std::optional<std::pair<std::string, bool>> branch = requirement.branch;
    for (const auto& [task, outcomes] : requirement.after) {
      const auto& inside = place(task).branch;
      if (!inside || (branch && *branch != *inside)) return std::nullopt;
      branch = inside;
    }
    return branch;
  }

  // Marks the tasks on a loop of links (a strongly connected part of more than one task, or a task
  // linked to itself): what starts them has no order to follow.
  void mark_loops() {
    struct State {
      int index = -1;
      int low = 0;
      bool on_stack = false;
    };
    std::map<const Task*, State> states;
    std::vector<Task*> stack;
    int next = 0;
    const std::function<void(Task&)> visit = [&](Task& task) {
      State& state = states[&task];
      state.index = state.low = next++;
      state.on_stack = true;
      stack.push_back(&task);
      for (const auto* link : task.incoming) {
        Task* from = find(link->from_task);
        if (from == nullptr) continue;
        if (from == &task) task.in_loop = true;
        if (states[from].index < 0) {
          visit(*from);
          states[&task].low = std::min(states[&task].low, states[from].low);
        } else if (states[from].on_stack) {
          states[&task].low = std::min(states[&task].low, states[from].index);
        }
      }
      if (states[&task].low != states[&task].index) return;
      std::vector<Task*> part;
      do {
        part.push_back(stack.back());
        stack.pop_back();
        states[part.back()].on_stack = false;
      } while (part.back() != &task);
      if (part.size() > 1)
        for (Task* member : part) member->in_loop = true;
    };
    for (auto& entry : tasks_)
      if (states[&entry.second].index < 0) visit(entry.second);
  }

  // The tree of a condition, or none when it is outside the language or reads a variable a task sets
  // while the workflow runs.
  std::optional<Condition> readable(std::string_view text) const {
    auto tree = orchestration::parse_condition(text);
    if (tree && reads_assigned(*tree)) return std::nullopt;
    return tree;
  }

  bool reads_assigned(const Condition& condition) const {
    if (condition.kind == Condition::Kind::VariableTest)
      return std::find(assigned_.begin(), assigned_.end(), py::upper(condition.name)) != assigned_.end();
    return std::any_of(condition.operands.begin(), condition.operands.end(),
                       [&](const Condition& operand) { return reads_assigned(operand); });
  }

  const ParameterFn& parameter_;
  const std::vector<std::string>& assigned_;
  std::map<std::string, Task, std::less<>> tasks_;
  std::map<std::string, std::string, std::less<>> by_upper_;
};

}  // namespace

std::string gate_name(std::string_view task_name) { return "gate_" + py::lower(task_name); }

std::map<std::string, ActivityPlan, std::less<>> plan_activities(
    const Workflow& workflow, const std::function<std::string(const TaskInstance&)>& decision_condition,
    const ParameterFn& parameter, const std::vector<std::string>& assigned_variables) {
  return Planner(workflow, decision_condition, parameter, assigned_variables).run();
}

}  // namespace vz::adf
