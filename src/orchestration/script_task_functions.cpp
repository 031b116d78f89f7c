// The plain script's variables section and one run function per task.
#include "orchestration/generators.hpp"
#include "support/text.hpp"

namespace vz::orchestration::detail {

namespace py = vz::support::py;
using support::comment_form;
using support::escaped_form;
using support::escaped_fstring_form;

// Returns an empty string when there are no variables, so the script then has no `_make_dbt_vars`
// either. generate_task_function makes the same test on gen.variables before it lets a session
// call that helper, and the two tests must stay alike: a session calling a helper that was not
// written would raise a NameError.
std::string generate_variables(const Generation& gen) {
  if (gen.variables.empty()) return "";
  Lines lines{rule_line(60), "# Workflow Variables", rule_line(60), ""};
  for (const ScriptVariable& v : gen.variables) {
    // The script name serves twice, as the Python variable and as the environment variable it is
    // read from. The default applies only when the environment variable is unset; one set to an
    // empty string stays empty, and the value is a Python string whatever datatype the comment
    // line below it gives.
    lines.push_back(v.script_name + " = os.environ.get(\"" + v.script_name + "\", \"" +
                    escaped_form(v.default_value) + "\")");
    lines.push_back("# Informatica: " + comment_form(v.exported_name) + " (" +
                    comment_form(v.datatype.empty() ? "string" : v.datatype) + ")");
    lines.push_back("");
  }
  lines.push_back("");
  const Lines vars = dbt_vars_function(gen, "_make_dbt_vars");
  // Leaves out the helper's last line, which requires dbt_vars_function to have returned at least
  // one.
  lines.insert(lines.end(), vars.begin(), vars.end() - 1);
  return join_lines(lines) + "\n";
}

namespace {

// The written line is itself a Python f-string, so the time is taken when the task runs and not
// when the script is generated. The task name therefore needs the f-string form of escaping: a
// brace in it would otherwise be read as an expression.
std::string progress_line(std::string_view task) {
  return "    print(f\"[{datetime.now()}] Running " + escaped_fstring_form(task) + "...\")";
}

/// Runs the session's models, passing the workflow variables as dbt variables when there are any.
void session_function(Lines& lines, std::string_view task, const std::vector<std::string>& models,
                      bool with_vars) {
  const std::string name = escaped_form(task);
  lines.push_back("    \"\"\"Session: " + name);
  if (!models.empty()) {
    std::string joined;
    for (std::size_t i = 0; i < models.size(); ++i) joined += (i ? ", " : "") + escaped_form(models[i]);
    lines.push_back("    Models: " + joined);
  }
  lines.push_back("    \"\"\"");
  lines.push_back(progress_line(task));
  // A session without models reports success, so the tasks linked after it still run and only the
  // printed warning shows that nothing was done.
  if (models.empty()) {
    lines.push_back("    # WARN: No dbt models mapped for " + comment_form(task) + " in this export");
    lines.push_back("    print(\"  WARN: No dbt models mapped for " + name + " \u2014 task is a no-op\")");
    lines.push_back("    return True");
    return;
  }
  const ModelSplit split = split_models(models);
  // Joins the names with blanks into the single argument that follows --select: models a and b
  // give "a b".
  const auto selection = [](const std::vector<std::string>& names) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) out += (i ? " " : "") + escaped_form(names[i]);
    return out;
  };
  // Spliced into the Python list right after the closing quote of the selection, hence the leading
  // comma. json.dumps is called when the script runs, so dbt receives the values that the
  // variables have then, as one argument.
  const std::string vars_arg = with_vars ? ", \"--vars\", json.dumps(_make_dbt_vars())" : "";
  if (!split.run.empty()) {
    lines.insert(
        lines.end(),
        {"    result = subprocess.run(",
         "        [\"dbt\", \"run\", \"--select\", \"" + selection(split.run) + "\"" + vars_arg + "],",
         "        capture_output=True, text=True,", "    )", "    print(result.stdout)",
         "    if result.returncode != 0:", "        print(result.stderr, file=sys.stderr)"});
    // With nothing to snapshot, the outcome of dbt run is the outcome of the session and the
    // function ends here.
    if (split.snapshot.empty()) {
      lines.push_back("    return result.returncode == 0");
      return;
    }
    // A failed run returns before the snapshot starts, so snapshots are not taken from models that
    // were not built.
    lines.push_back("    if result.returncode != 0:");
    lines.push_back("        return False");
  }
  // Reached with snapshots alone or after a run that succeeded; in both cases the snapshot's
  // return code decides the session.
  lines.insert(lines.end(),
               {"    snap_result = subprocess.run(",
                "        [\"dbt\", \"snapshot\", \"--select\", \"" + selection(split.snapshot) + "\"" +
                    vars_arg + "],",
                "        capture_output=True, text=True,", "    )", "    print(snap_result.stdout)",
                "    if snap_result.returncode != 0:", "        print(snap_result.stderr, file=sys.stderr)",
                "    return snap_result.returncode == 0"});
}

void command_function(Lines& lines, std::string_view task, const TaskDef* def) {
  const std::vector<std::string> commands = task_commands(def);
  lines.push_back("    \"\"\"Command task: " + escaped_form(task));
  for (const std::string& command : commands)
    lines.push_back("    Original command: " + escaped_form(command));
  lines.push_back("    \"\"\"");
  lines.push_back(progress_line(task));
  lines.push_back("    # NOTE: Verify command is appropriate for target environment");
  if (commands.empty()) {
    lines.push_back("    print(\"  WARN: No command defined for task '" + escaped_form(task) +
                    "' \u2014 skipped\")");
    lines.push_back("    return True");
    return;
  }
  // A single command needs no loop: its exit code is the result, whether or not the task stops on
  // failure.
  if (commands.size() == 1) {
    lines.push_back("    result = subprocess.run(\"" + escaped_form(commands.front()) + "\", shell=True)");
    lines.push_back("    return result.returncode == 0");
    return;
  }
  // Several commands run in their order; the task's outcome is the last one's, unless the task stops at
  // its first failing command.
  lines.push_back("    commands = [");
  for (const std::string& command : commands) lines.push_back("        \"" + escaped_form(command) + "\",");
  lines.push_back("    ]");
  // With exit codes 1 then 0, the loop overwrites ok with True and the task succeeds. If the task
  // stops on failure, the two lines added inside the loop return False after the first command and
  // the second never starts.
  lines.push_back("    ok = True");
  lines.push_back("    for command in commands:");
  lines.push_back("        ok = subprocess.run(command, shell=True).returncode == 0");
  if (stops_on_command_failure(def)) {
    lines.push_back("        if not ok:");
    lines.push_back("            return False");
  }
  lines.push_back("    return ok");
}

// The optional itself is tested, not its number, so a duration of 0 still writes a sleep of 0
// seconds and only a missing one leads to the warning. Both forms return True, so a timer doesn't
// hold back its successors by failing.
void timer_function(Lines& lines, std::string_view task, std::string_view type, const TaskDef* def) {
  const auto duration = timer_duration(def);
  lines.push_back("    \"\"\"" + escaped_form(type) + " task: " + escaped_form(task));
  lines.push_back(duration ? "    Waits " + std::to_string(*duration) + " seconds before continuing."
                           : "    No duration defined \u2014 skips wait.");
  lines.push_back("    \"\"\"");
  lines.push_back(progress_line(task));
  lines.push_back("    import time");
  if (duration) {
    lines.push_back("    print(f\"  Waiting " + std::to_string(*duration) + "s...\")");
    lines.push_back("    time.sleep(" + std::to_string(*duration) + ")");
  } else {
    lines.push_back("    print(\"  WARN: No duration defined for timer task '" + escaped_form(task) +
                    "' \u2014 skipped\")");
  }
  lines.push_back("    return True");
}

}  // namespace

// Gives nothing for start tasks, which emit_steps passes over, and for worklets, whose run
// function comes from generate_worklet_wrapper. The name is built from unit.id(task) just as
// emit_steps builds its call, so both must use the same unit or the script calls a function that
// does not exist.
std::optional<std::string> generate_task_function(const FlowUnit& unit, std::string_view task,
                                                  Generation& gen) {
  const std::string_view type = unit.graph.type_of(task);
  // Worklets are looked up by task name, so the lookup counts only in the main unit; a task inside
  // a worklet may share its name with a worklet instance. The units are compared by address, so a
  // copy of gen.main would not pass.
  const TaskKind kind = task_kind(type, gen.worklet(task) != nullptr && &unit == &gen.main);
  if (kind == TaskKind::Start || kind == TaskKind::Worklet) return std::nullopt;
  const TaskDef* def = unit.defs.find(task);
  const std::string name = escaped_form(task);
  Lines lines{"def run_" + unit.id(task) + "():"};
  switch (kind) {
    case TaskKind::Decision:
      // The function only logs and returns True. The condition is worked out by the lines
      // emit_steps writes after the call, so this return value says that the decision ran and not
      // how it was decided.
      lines.insert(lines.end(),
                   {"    \"\"\"Decision task: " + name,
                    "    Routing in Python: main() evaluates the decision's condition;",
                    "    each successor is gated by its incoming condition (see below).", "    \"\"\"",
                    "    print(f\"[{datetime.now()}] Decision: " + escaped_fstring_form(task) + "\")",
                    "    return True", ""});
      break;
    case TaskKind::Session:
      session_function(lines, task, gen.models_for(unit, task), !gen.variables.empty());
      break;
    case TaskKind::Assignment:
      lines.push_back("    \"\"\"Assignment task: " + name + "\"\"\"");
      lines.push_back(progress_line(task));
      lines.push_back("    import os");
      emit_assignments(lines, task, task_assignments(def), gen, BodyStyle::Script);
      lines.push_back("    return True");
      break;
    case TaskKind::Command:
      command_function(lines, task, def);
      break;
    case TaskKind::Email:
      lines.push_back("    \"\"\"Email/Notification task: " + name + "\"\"\"");
      lines.push_back(progress_line(task));
      // No return line is added after the body, unlike the assignment case, so the body's own
      // lines settle the result. An ungated caller tests "if not" on it and would count None as a
      // failure.
      emit_email_body(lines, task, email_fields(def, task), BodyStyle::Script);
      break;
    case TaskKind::Timer:
      timer_function(lines, task, type, def);
      break;
    // An unknown type becomes a function that warns and succeeds, which keeps the call in main()
    // valid and lets the path go on.
    default:
      lines.push_back("    \"\"\"Task: " + name + " (type: " + escaped_form(type) + ")\"\"\"");
      lines.push_back(progress_line(task));
      lines.push_back("    print(\"  WARN: Unsupported task type '" + escaped_form(type) + "' for task '" +
                      name + "' \u2014 skipped\")");
      lines.push_back("    return True");
      break;
  }
  return join_lines(lines);
}

}  // namespace vz::orchestration::detail
