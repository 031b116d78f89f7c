/*
 * Predicts what a workflow run starts and whether it succeeds, without running a program. The
 * constructor flattens the workflow and its worklets into units: tasks with their links, in
 * topological order. run() seeds a new State with variable values and failing lines; run_unit then
 * walks the order, asks link_holds which incoming links hold, and lets run_task record the started
 * lines. Outcomes belong to one unit, while the State is shared by the main unit and its worklets,
 * so assignments and started lines carry across. A condition that cannot be evaluated is thrown as
 * Untranslatable and ends the run.
 */
#include "workflow_simulation.hpp"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>
#include <stdexcept>

#include "orchestration/condition_syntax.hpp"
#include "orchestration/generator_support.hpp"
#include "support/regex.hpp"
#include "support/text.hpp"

namespace vz::test {

namespace py = vz::support::py;
namespace orch = vz::orchestration;
using inf::model::Folder;
using inf::model::Workflow;

// One task merged from three sources: its graph node and definition, its instance in the workflow,
// and the links at both its ends. make_unit fills it in that order, and it is constant afterwards.
struct WorkflowSimulation::Task {
  std::string name{};
  std::string type{};  // lower-cased
  std::string task_name{};
  std::vector<std::pair<std::string, std::string>> incoming{};  // source, condition
  std::vector<std::pair<std::string, std::string>> outgoing{};  // target, condition
  bool fail_parent = false;
  bool any_one = false;
  // True when a link out of this task tests its status, or leads into a decision whose condition
  // does. A failure that is not handled blocks all outgoing links and fails the unit.
  bool handled = false;
  std::string decision_condition{};
  std::vector<std::string> commands{};
  bool stops_on_command_failure = false;
  std::vector<orch::detail::Assignment> assignments{};
};

// Tasks are keyed by their exact names, while by_upper leads from the upper-cased name to the
// exact one, because conditions may write a task name in another case.
struct WorkflowSimulation::Unit {
  std::map<std::string, Task> tasks;
  std::vector<std::string> order;
  std::map<std::string, std::string> by_upper;
  const Task* find(const std::string& name) const {
    const auto it = by_upper.find(py::upper(name));
    return it == by_upper.end() ? nullptr : &tasks.at(it->second);
  }
};

// The changing part of one run. Decisions are keyed by task address rather than by name, so
// decisions with the same name in two units stay apart; this relies on the units staying in place
// behind their shared pointers.
struct WorkflowSimulation::State {
  std::map<std::string, std::string> variables;  // script name -> value
  std::map<const Task*, bool> decided;           // what each decision that ran decided
  std::set<std::string> failing;
  std::vector<std::string> started;
};

namespace {

/// The tasks whose status `text` names ("$task.Status", "$task.PrevTaskStatus", ...), upper-cased.
std::set<std::string> status_names(std::string_view text) {
  // The lookbehind rejects the second dollar sign of "$$name.x", so a workflow variable is not
  // taken for a task.
  static const support::Regex kTaskAttribute(R"((?<!\$)\$(\w+)\.(\w+))");
  std::set<std::string> out;
  for (const auto& match : kTaskAttribute.finditer(text))
    if (orch::is_status_attribute(match[2])) out.insert(py::upper(match[1]));
  return out;
}

// Accepts the four words in any case, or a text that is a non-zero number as a whole: "2" is true,
// while "0.0", "2x" and the empty text are false.
bool truth(std::string_view value) {
  const std::string text = py::upper(py::strip(value));
  if (text == "TRUE" || text == "T" || text == "YES" || text == "Y") return true;
  char* end = nullptr;
  const double number = std::strtod(text.c_str(), &end);
  return !text.empty() && end == text.c_str() + text.size() && number != 0;
}

// Text that is not a number from start to end counts as 0, so "12abc" gives 0 rather than 12.
double number(std::string_view value) {
  const std::string text = py::strip(value);
  char* end = nullptr;
  const double out = std::strtod(text.c_str(), &end);
  return !text.empty() && end == text.c_str() + text.size() ? out : 0.0;
}

// An operator outside this set gives no result, which condition_holds turns into Untranslatable.
// With strings the order is lexicographic, so "10" is less than "9"; numbers must be converted
// before the call.
template <typename T>
std::optional<bool> compare(const T& left, std::string_view op, const T& right) {
  if (op == "=" || op == "==") return left == right;
  if (op == "<>" || op == "!=") return left != right;
  if (op == "<") return left < right;
  if (op == "<=") return left <= right;
  if (op == ">") return left > right;
  if (op == ">=") return left >= right;
  return std::nullopt;
}

// Brings a variable name into the form used as key in State::variables, whether or not it starts
// with dollar signs. A name made of dollar signs alone gives an empty text.
std::string script_name(std::string_view exported) {
  const std::size_t first = exported.find_first_not_of('$');
  return first == std::string_view::npos ? "" : support::identifier_form(py::upper(exported.substr(first)));
}

// Carries the condition text up to run(), which reports it in SimulatedRun::error.
struct Untranslatable : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace

// Only the address of the models is kept, and lines_of reads them on later calls, so the map must
// outlive the simulation. The folder may be null; an empty worklet list then takes its place.
WorkflowSimulation::WorkflowSimulation(const Workflow& workflow, const Folder* folder,
                                       const orch::SessionModelMap& models,
                                       std::map<std::string, std::string> commands)
    : workflow_(&workflow), models_(&models), commands_(std::move(commands)) {
  for (const auto& variable : orch::detail::script_variables(workflow))
    variables_.emplace_back(variable.script_name, variable.default_value);
  main_ = std::make_shared<const Unit>(make_unit(workflow, folder));
  static const std::vector<Workflow> kNone;
  for (const auto& [instance, worklet] : orch::resolve_worklets(workflow, folder ? folder->worklets : kNone))
    worklets_.emplace(instance, std::make_shared<const Unit>(make_unit(*worklet, folder)));
}

// Works in passes that depend on each other: the graph creates the tasks, then instances and links
// add to them, and only then can handled and any_one be settled. An instance or link naming a task
// that the graph lacks throws std::out_of_range from at().
WorkflowSimulation::Unit WorkflowSimulation::make_unit(const Workflow& workflow, const Folder* folder) const {
  Unit unit;
  const orch::TaskGraph graph = orch::build_task_graph(workflow);
  unit.order = orch::topological_sort(graph);
  const auto defs = orch::detail::build_task_def_lookup(workflow, folder);
  for (const auto& [name, node] : graph) {
    Task task{.name = name, .type = py::lower(node.type)};
    const auto* def = defs.find(name);
    task.decision_condition = orch::detail::decision_condition(def);
    task.commands = orch::detail::task_commands(def);
    task.stops_on_command_failure = orch::detail::stops_on_command_failure(def);
    task.assignments = orch::detail::task_assignments(def);
    unit.by_upper.emplace(py::upper(name), name);
    unit.tasks.emplace(name, std::move(task));
  }
  for (const auto& instance : workflow.tasks) {
    Task& task = unit.tasks.at(instance.name);
    task.task_name = instance.task_name;
    if (const auto flag = instance.raw_attrs.find("FAIL_PARENT_IF_INSTANCE_FAILS"))
      task.fail_parent = py::upper(*flag) == "YES";
    if (const auto flag = instance.raw_attrs.find("TREAT_INPUTLINK_AS_AND"))
      task.any_one = py::upper(*flag) == "NO";
  }
  for (const auto& link : workflow.links) {
    unit.tasks.at(link.to_task).incoming.emplace_back(link.from_task, link.condition);
    unit.tasks.at(link.from_task).outgoing.emplace_back(link.to_task, link.condition);
  }
  // A failure is followed when a link leaving the task names its status, or leads into a decision
  // whose condition does.
  for (auto& [name, task] : unit.tasks) {
    const std::string upper = py::upper(name);
    for (const auto& [target, condition] : task.outgoing) {
      const Task& to = unit.tasks.at(target);
      // With a link from s_load on "$s_load.Status = FAILED", s_load becomes handled. A condition
      // that names only other tasks leaves it unhandled.
      if (status_names(condition).contains(upper) ||
          (to.type == "decision" && status_names(to.decision_condition).contains(upper)))
        task.handled = true;
    }
    // Needs the full count of incoming links, so it comes after the link pass. For a single link,
    // "any" and "all" mean the same.
    task.any_one = task.any_one && task.incoming.size() > 1;
  }
  return unit;
}

// Gives the lines in the order they start, runs before snapshots: models a and b with snapshot
// snap_a give "dbt run --select a b", then "dbt snapshot --select snap_a". Other task types, and
// sessions without models, give no lines, which run_task counts as success.
std::vector<std::string> WorkflowSimulation::lines_of(const Task& task) const {
  std::vector<std::string> out;
  if (task.type == "session") {
    const std::vector<std::string>* models = &models_->models(task.name);
    // Models may be listed under the instance name or under the name of the task it instantiates;
    // the instance name wins.
    if (models->empty() && !task.task_name.empty()) models = &models_->models(task.task_name);
    const auto split = orch::detail::split_models(*models);
    const auto join = [](const std::vector<std::string>& names) {
      std::string text;
      for (const auto& n : names) text += (text.empty() ? "" : " ") + n;
      return text;
    };
    if (!split.run.empty()) out.push_back("dbt run --select " + join(split.run));
    if (!split.snapshot.empty()) out.push_back("dbt snapshot --select " + join(split.snapshot));
  } else if (task.type == "command") {
    for (const auto& command : task.commands) {
      const auto it = commands_.find(command);
      // A logic_error is not caught by run(), so an incomplete command map reaches the test
      // instead of looking like a failed workflow.
      if (it == commands_.end()) throw std::logic_error("no stand-in line for the command " + command);
      out.push_back(it->second);
    }
  }
  return out;
}

// Does not go through lines_of, so it also works while the command map still lacks lines for these
// texts.
std::vector<std::string> WorkflowSimulation::command_texts() const {
  std::set<std::string> seen;
  std::vector<std::string> out;
  const auto add = [&](const Unit& unit) {
    for (const auto& [name, task] : unit.tasks)
      if (task.type == "command")
        for (const auto& command : task.commands)
          if (seen.insert(command).second) out.push_back(command);
  };
  add(*main_);
  for (const auto& [instance, unit] : worklets_) add(*unit);
  return out;
}

// A start task skips the outcome checks, and only the link's condition counts. For other sources
// an unhandled failure closes the link before its condition is read. After a handled failure, an
// empty condition holds into a decision but not into a session.
bool WorkflowSimulation::link_holds(const Unit& unit, const std::string& from, const std::string& condition,
                                    const Task& to, const State& state,
                                    const std::map<std::string, Outcome>& outcomes) const {
  const Task& source = unit.tasks.at(from);
  const auto outcome_of = [&](const std::string& name) {
    const auto it = outcomes.find(name);
    return it == outcomes.end() ? Outcome::NotRun : it->second;
  };
  if (source.type != "start") {
    const Outcome ran = outcome_of(from);
    if (ran == Outcome::NotRun) return false;
    if (ran == Outcome::Failed && !source.handled) return false;
    if (py::strip(condition).empty()) return ran == Outcome::Succeeded || to.type == "decision";
  }
  return condition_holds(unit, condition, state, outcomes);
}

// An empty condition is true, so a decision without one decides true. Or and And stop at the first
// operand that settles them, so an operand after it that cannot be evaluated does not end the run.
bool WorkflowSimulation::condition_holds(const Unit& unit, const std::string& condition, const State& state,
                                         const std::map<std::string, Outcome>& outcomes) const {
  const auto outcome_of = [&](const std::string& name) {
    const auto it = outcomes.find(name);
    return it == outcomes.end() ? Outcome::NotRun : it->second;
  };
  if (py::strip(condition).empty()) return true;
  const auto tree = orch::parse_condition(condition);
  if (!tree) throw Untranslatable(condition);
  const std::function<bool(const orch::Condition&)> eval = [&](const orch::Condition& c) -> bool {
    switch (c.kind) {
      case orch::Condition::Kind::Or:
        return std::any_of(c.operands.begin(), c.operands.end(), eval);
      case orch::Condition::Kind::And:
        return std::all_of(c.operands.begin(), c.operands.end(), eval);
      case orch::Condition::Kind::Not:
        return !eval(c.operands.front());
      case orch::Condition::Kind::TaskTest: {
        // The name is looked up in the current unit alone; a task of another unit makes the
        // condition untranslatable.
        const Task* task = unit.find(c.name);
        if (!task) throw Untranslatable(condition);
        bool value = false;
        if (orch::is_status_attribute(c.attribute)) {
          // A task that did not run is neither SUCCEEDED nor FAILED. Both equality tests are then
          // false, and "<> FAILED" is true.
          const Outcome o = task->type == "start" ? Outcome::Succeeded : outcome_of(task->name);
          if (c.value.text == "SUCCEEDED")
            value = o == Outcome::Succeeded;
          else if (c.value.text == "FAILED")
            value = o == Outcome::Failed;
          else
            throw Untranslatable(condition);
        } else if (py::upper(c.attribute) == "CONDITION" && task->type == "decision") {
          // A decision that has not run has no entry and reads as FALSE.
          const auto it = state.decided.find(task);
          const bool decided = it != state.decided.end() && it->second;
          if (c.value.text == "TRUE")
            value = decided;
          else if (c.value.text == "FALSE")
            value = !decided;
          else
            throw Untranslatable(condition);
        } else {
          throw Untranslatable(condition);
        }
        if (c.op == "=") return value;
        if (c.op == "<>" || c.op == "!=") return !value;
        throw Untranslatable(condition);
      }
      case orch::Condition::Kind::VariableTest: {
        const auto it = state.variables.find(script_name("$$" + c.name));
        if (it == state.variables.end()) throw Untranslatable(condition);
        std::optional<bool> result;
        // The kind of the literal picks the comparison: a stored "10" is greater than the number
        // 9, but less than the text "9". Comparing with another variable leaves the result empty
        // and so ends as untranslatable.
        switch (c.value.kind) {
          case orch::ConditionValue::Kind::Word:
            result = compare(truth(it->second), c.op, c.value.text == "TRUE");
            break;
          case orch::ConditionValue::Kind::Number:
            result = compare(number(it->second), c.op, number(c.value.text));
            break;
          case orch::ConditionValue::Kind::Text:
            result = compare(it->second, c.op, c.value.text);
            break;
          case orch::ConditionValue::Kind::Variable:
            break;
        }
        if (!result) throw Untranslatable(condition);
        return *result;
      }
    }
    throw Untranslatable(condition);
  };
  return eval(*tree);
}

WorkflowSimulation::Outcome WorkflowSimulation::run_task(const Unit& unit, const Task& task,
                                                         State& state) const {
  (void)unit;
  if (task.type == "worklet") {
    const auto it = worklets_.find(task.name);
    // Without the test for the main unit, a task inside a worklet that has the same name as the
    // worklet's own instance would run that unit again without end. Worklet tasks inside worklets
    // start nothing and succeed.
    if (it != worklets_.end() && &unit == main_.get()) return run_unit(*it->second, state);
    return Outcome::Succeeded;
  }
  if (task.type == "assignment") {
    // Assignments apply in order, so a later one sees the values set before it. An unknown target,
    // an unknown source variable or a value that does not parse leaves the variable unchanged.
    for (const auto& assignment : task.assignments) {
      const auto target = state.variables.find(script_name(assignment.name));
      if (script_name(assignment.name).empty() || target == state.variables.end()) continue;
      const auto value = orch::parse_condition_value(assignment.value);
      if (!value) continue;
      switch (value->kind) {
        case orch::ConditionValue::Kind::Number:
        case orch::ConditionValue::Kind::Text:
          target->second = value->text;
          break;
        case orch::ConditionValue::Kind::Word:
          // Stored as digits, so both truth() and number() read the value back correctly.
          if (value->text == "TRUE") target->second = "1";
          if (value->text == "FALSE") target->second = "0";
          break;
        case orch::ConditionValue::Kind::Variable:
          if (const auto from = state.variables.find(script_name("$$" + value->text));
              from != state.variables.end())
            target->second = from->second;
          break;
      }
    }
    return Outcome::Succeeded;
  }
  const std::vector<std::string> lines = lines_of(task);
  if (lines.empty()) return Outcome::Succeeded;
  // Holds the result of the last line started. A command task that does not stop on failure
  // therefore succeeds when its first command fails and its last one works.
  bool ok = true;
  for (const std::string& line : lines) {
    state.started.push_back(line);
    ok = !state.failing.contains(line);
    // A session stops at its first failing dbt run; a command task when it says so.
    if (!ok && (task.type == "session" || task.stops_on_command_failure)) break;
  }
  return ok ? Outcome::Succeeded : Outcome::Failed;
}

// The topological order ensures that the outcomes of a task's sources are recorded before its
// links are read. A failure does not end the loop: tasks on other branches still run, and the
// failed flag stays set.
WorkflowSimulation::Outcome WorkflowSimulation::run_unit(const Unit& unit, State& state) const {
  std::map<std::string, Outcome> outcomes;
  bool failed = false;
  for (const std::string& name : unit.order) {
    const Task& task = unit.tasks.at(name);
    if (task.type == "start") {
      outcomes[name] = Outcome::Succeeded;
      continue;
    }
    bool runs = true;
    if (!task.incoming.empty()) {
      std::size_t holding = 0;
      for (const auto& [from, condition] : task.incoming)
        if (link_holds(unit, from, condition, task, state, outcomes)) ++holding;
      // With three incoming links of which one holds, an any_one task runs and any other task does
      // not.
      runs = task.any_one ? holding > 0 : holding == task.incoming.size();
    }
    if (!runs) {
      outcomes[name] = Outcome::NotRun;
      continue;
    }
    const Outcome outcome = run_task(unit, task, state);
    outcomes[name] = outcome;
    // Evaluated once, right after the decision runs, with the variables as they are then; later
    // assignments do not change what it decided.
    if (task.type == "decision")
      state.decided[&task] = condition_holds(unit, task.decision_condition, state, outcomes);
    if (outcome == Outcome::Failed && (task.fail_parent || !task.handled)) failed = true;
  }
  return failed ? Outcome::Failed : Outcome::Succeeded;
}

// Scenario variables that the workflow does not declare are ignored. Lines started before an
// untranslatable condition stay in the result, and sorting removes the order in which branches
// happened to be walked.
SimulatedRun WorkflowSimulation::run(const Scenario& scenario) const {
  State state;
  for (const auto& [name, value] : variables_) {
    const auto set = scenario.variables.find(name);
    state.variables[name] = set == scenario.variables.end() ? value : set->second;
  }
  state.failing.insert(scenario.failing.begin(), scenario.failing.end());
  SimulatedRun out;
  try {
    out.succeeded = run_unit(*main_, state) == Outcome::Succeeded;
  } catch (const Untranslatable& e) {
    out.error = std::string("untranslatable condition: ") + e.what();
    out.succeeded = false;
  }
  out.started = std::move(state.started);
  std::sort(out.started.begin(), out.started.end());
  return out;
}

// Combines each variable setting with each distinct failure set. Two variables read by conditions
// and three failure sets give (1 + 2) × (1 + 3) = 12 scenarios. It calls lines_of, so the command
// map must be complete.
std::vector<Scenario> WorkflowSimulation::scenarios() const {
  std::vector<std::vector<std::string>> failures{{}};
  // Starts with the empty set, which stands for the run where nothing fails. Tasks that start the
  // same lines share one failure set.
  std::set<std::vector<std::string>> seen{{}};
  std::set<std::string> read_variables;
  static const support::Regex kVariable(R"(\$\$(\w+))");
  const auto add = [&](const Unit& unit) {
    for (const std::string& name : unit.order) {
      const Task& task = unit.tasks.at(name);
      for (const auto& [from, condition] : task.incoming)
        for (const auto& m : kVariable.finditer(condition))
          read_variables.insert(script_name("$$" + std::string(m[1])));
      for (const auto& m : kVariable.finditer(task.decision_condition))
        read_variables.insert(script_name("$$" + std::string(m[1])));
      const std::vector<std::string> lines = lines_of(task);
      if (lines.empty()) continue;
      // Failing a session's last line lets its earlier dbt run start and succeed first; failing
      // the run would keep the snapshot from starting.
      std::vector<std::string> failing =
          task.type == "session" ? std::vector<std::string>{lines.back()} : lines;
      if (seen.insert(failing).second) failures.push_back(std::move(failing));
    }
  };
  add(*main_);
  for (const auto& [instance, unit] : worklets_) add(*unit);
  std::vector<Scenario> out;
  std::vector<std::map<std::string, std::string>> settings{{}};
  for (const auto& [name, value] : variables_)
    if (read_variables.contains(name)) settings.push_back({{name, "1"}});
  for (const auto& variables : settings)
    for (const auto& failing : failures) out.push_back({failing, variables});
  return out;
}

}  // namespace vz::test
