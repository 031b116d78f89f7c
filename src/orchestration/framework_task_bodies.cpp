// Task bodies shared by the Prefect tasks and the Dagster ops.
#include "orchestration/generators.hpp"
#include "support/text.hpp"

namespace vz::orchestration::detail {

namespace py = vz::support::py;
using support::comment_form;
using support::escaped_form;
using support::escaped_fstring_form;

namespace {

// Returns one line of generated Python at function-body indent. The message lands verbatim inside
// a double-quoted literal, so callers must pass names and types already escaped, as with
// BodySite::name.
std::string warn(BodyStyle style, const std::string& message) {
  return style == BodyStyle::Dagster ? "    context.log.warning(\"" + message + "\")"
                                     : "    print(\"  WARN: " + message + "\")";
}

// Upper-cases an ASCII a-z letter at the start and after each space, and copies everything else
// unchanged: "event wait" becomes "Event Wait".
std::string title_words(std::string_view type) {
  std::string out;
  bool start = true;
  for (const char c : type) {
    out += start && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    start = c == ' ';
  }
  return out;
}

/// One task of a unit, as a body writer sees it.
struct BodySite {
  // Held by reference, and the task name as a view, so a site must not outlive the call to
  // emit_framework_task_body that builds it.
  const FlowUnit& unit;
  std::string_view task;
  std::string type;  ///< lower-cased
  const TaskDef* def;
  std::string name;  ///< escaped form of the task name
  BodyStyle style;
  bool prefect() const { return style == BodyStyle::Prefect; }
};

/// Runs the session's ordinary models, then its snapshots; any failing dbt run fails the task.
void session_body(Lines& lines, const BodySite& site, Generation& gen) {
  const std::vector<std::string>& models = gen.models_for(site.unit, site.task);
  const ModelSplit split = split_models(models);
  const auto selection = [](const std::vector<std::string>& names) {
    std::string out;
    // The names are joined into one argument, "a b", which dbt reads as the union of both models.
    for (std::size_t i = 0; i < names.size(); ++i) out += (i ? " " : "") + escaped_form(names[i]);
    return out;
  };
  lines.push_back("    \"\"\"Session: " + site.name);
  if (!models.empty()) {
    std::string joined;
    for (std::size_t i = 0; i < models.size(); ++i) joined += (i ? ", " : "") + escaped_form(models[i]);
    lines.push_back("    Models: " + joined);
  }
  lines.push_back("    \"\"\"");
  // The generated call needs json and _dbt_vars at module level; framework_module_head imports
  // json under this same test on gen.variables.
  const std::string vars = gen.variables.empty() ? "" : ", \"--vars\", json.dumps(_dbt_vars())";
  // Each run raises on a non-zero exit code, so a snapshot step is reached only after the ordinary
  // models succeeded.
  const auto run = [&](std::string_view verb, const std::string& selected) {
    lines.insert(
        lines.end(),
        {"    result = subprocess.run(",
         "        [\"dbt\", \"" + std::string(verb) + "\", \"--select\", \"" + selected + "\"" + vars + "],",
         "        capture_output=True, text=True,", "    )",
         "    if result.returncode != 0:", "        raise Exception(f\"dbt failed: {result.stderr}\")"});
  };
  // A session without models still gets a dbt run, selecting the name safe_varname makes from the
  // task. One with snapshots alone skips this step and goes straight to dbt snapshot, so at least
  // one command is written and `result` is bound for the return below.
  if (!split.run.empty() || split.snapshot.empty())
    run("run", split.run.empty() ? safe_varname(site.task) : selection(split.run));
  if (!split.snapshot.empty()) run("snapshot", selection(split.snapshot));
  // Only Prefect bodies return a value. The Dagster op wraps the body in a nested run() whose
  // result it ignores, so there an exception alone signals failure.
  if (site.prefect()) lines.push_back("    return result.returncode == 0");
}

void command_body(Lines& lines, const BodySite& site, Generation&) {
  const std::vector<std::string> commands = task_commands(site.def);
  lines.push_back("    \"\"\"Command task: " + site.name + "\"\"\"");
  lines.push_back("    import subprocess");
  // Indented to sit under an `if` at body level. The exit code is filled in when the generated
  // Python runs, which makes the line an f-string, and so the task name takes the f-string escape
  // rather than the plain one.
  const std::string failure = "        raise Exception(f\"Command task '" + escaped_fstring_form(site.task) +
                              "' failed with exit code {result.returncode}\")";
  // A task with no commands logs a warning and raises nothing, so it counts as succeeded and the
  // tasks after it go on.
  if (commands.empty()) {
    lines.push_back(warn(site.style, "No command defined for task '" + site.name + "' \u2014 skipped"));
  } else if (commands.size() == 1) {
    lines.push_back("    # NOTE: Verify command is appropriate for target environment");
    lines.push_back("    result = subprocess.run(\"" + escaped_form(commands.front()) + "\", shell=True)");
    lines.push_back("    if result.returncode != 0:");
    lines.push_back(failure);
  } else {
    // The commands run in order; the last one's status decides, unless the task stops at the first
    // failing command.
    lines.push_back("    # NOTE: Verify commands are appropriate for target environment");
    lines.push_back("    commands = [");
    for (const std::string& command : commands) lines.push_back("        \"" + escaped_form(command) + "\",");
    lines.push_back("    ]");
    lines.push_back("    for command in commands:");
    lines.push_back("        result = subprocess.run(command, shell=True)");
    // With exit codes 1 then 0, a task that stops on failure raises after the first command;
    // without that setting the loop goes on and the final check sees 0, so the task succeeds.
    if (stops_on_command_failure(site.def)) {
      lines.push_back("        if result.returncode != 0:");
      // Four more spaces put the raise under the `if` inside the loop.
      lines.push_back("    " + failure);
    }
    // Stands after the loop and reads the `result` of the last command run; this branch has at
    // least two commands, so the name is bound.
    lines.push_back("    if result.returncode != 0:");
    lines.push_back(failure);
  }
  if (site.prefect()) lines.push_back("    return True");
}

void assignment_body(Lines& lines, const BodySite& site, Generation& gen) {
  lines.push_back("    \"\"\"Assignment task: " + site.name + "\"\"\"");
  lines.push_back("    import os");
  emit_assignments(lines, site.task, task_assignments(site.def), gen, site.style);
  if (site.prefect()) lines.push_back("    return True");
}

void timer_body(Lines& lines, const BodySite& site, Generation&) {
  const auto duration = timer_duration(site.def);
  lines.push_back("    \"\"\"" + escaped_form(title_words(site.type)) + " task: " + site.name);
  // Written before the closing quotes, so this line and the note after it are docstring text,
  // which the Dagster generator keeps on the op while the sleep moves into run().
  if (duration) lines.push_back("    Original: Wait " + std::to_string(*duration) + " seconds");
  lines.push_back(site.prefect() ? "    # TODO: Replace with Prefect automation or schedule"
                                 : "    # TODO: Replace with Dagster sensor or schedule");
  lines.push_back("    \"\"\"");
  lines.push_back("    import time");
  // Tests whether a duration is present, not its size: 0 still writes time.sleep(0), and only a
  // missing one gives the warning.
  if (duration) {
    const std::string seconds = std::to_string(*duration);
    lines.push_back(site.prefect() ? "    print(f\"  Waiting " + seconds + "s...\")"
                                   : "    context.log.info(f\"Waiting " + seconds + "s...\")");
    lines.push_back("    time.sleep(" + seconds + ")");
  } else {
    lines.push_back(
        warn(site.style, "No duration defined for timer task '" + site.name + "' \u2014 skipped"));
  }
  if (site.prefect()) lines.push_back("    return True");
}

void email_body(Lines& lines, const BodySite& site, Generation&) {
  lines.push_back("    \"\"\"Email/Notification task: " + site.name + "\"\"\"");
  // No return is added here for Prefect, unlike in the other writers; emit_email_body receives the
  // style and writes all that follows the docstring.
  emit_email_body(lines, site.task, email_fields(site.def, site.task), site.style);
}

// Fallback for kinds without an entry in kBodies. The generated task only warns, so it counts as
// succeeded and does not hold up what follows it.
void unsupported_body(Lines& lines, const BodySite& site, Generation&) {
  lines.push_back("    \"\"\"Task: " + site.name + " (type: " + escaped_form(site.type) + ")\"\"\"");
  lines.push_back(warn(site.style, "Unsupported task type '" + escaped_form(site.type) + "' for task '" +
                                       site.name + "' \u2014 skipped"));
  if (site.prefect()) lines.push_back("    return True");
}

/// The body of each kind of task (decisions and worklets are the flow's or the job's own business).
const std::pair<TaskKind, void (*)(Lines&, const BodySite&, Generation&)> kBodies[] = {
    {TaskKind::Session, session_body},       {TaskKind::Command, command_body},
    {TaskKind::Assignment, assignment_body}, {TaskKind::Timer, timer_body},
    {TaskKind::Email, email_body},
};

}  // namespace

// Appends the body at four spaces of indent, docstring first. The Dagster generator splits it
// after the first line that ends with three double quotes, so a multi-line docstring must not end
// its opening line that way, and code placed ahead of the docstring would be taken as part of it.
void emit_framework_task_body(Lines& lines, const FlowUnit& unit, std::string_view task, Generation& gen,
                              BodyStyle style) {
  const BodySite site{unit, task, unit.type(task), unit.defs.find(task), escaped_form(task), style};
  // The dispatch relies on the type as FlowUnit gives it; the Dagster generator handles decisions
  // itself and does not send them here.
  const TaskKind kind = task_kind(site.type, false);
  for (const auto& [k, body] : kBodies)
    if (k == kind) return body(lines, site, gen);
  unsupported_body(lines, site, gen);
}

// The heading is inserted as it stands into the module docstring, so the caller escapes it first.
Lines framework_module_head(std::string_view heading, std::string_view framework_import,
                            const Generation& gen) {
  Lines lines{"\"\"\"",
              std::string(heading),
              "Generated by vastrel_zelto converter",
              "",
              "Workflow: " + escaped_form(gen.workflow->name),
              "Sessions: " + escaped_form(gen.session_summary()),
              "\"\"\"",
              "",
              std::string(framework_import)};
  if (!gen.variables.empty()) lines.push_back("import json");
  // Session bodies use subprocess without importing it themselves and depend on this line.
  lines.insert(lines.end(), {"import subprocess", "import os", ""});
  if (!gen.workflow->workflow_variables.empty()) {
    for (const ScriptVariable& v : gen.variables) {
      lines.push_back("# Informatica: " + comment_form(v.exported_name));
      // Gives, for a variable X with default 10, X = os.environ.get("X", "10"): the environment
      // wins over the default, the value is a string either way, and it is read once, when the
      // module loads.
      lines.push_back(v.script_name + " = os.environ.get(\"" + v.script_name + "\", \"" +
                      escaped_form(v.default_value) + "\")");
    }
    lines.push_back("");
  }
  // The function name must match the _dbt_vars() call that session_body writes.
  const Lines vars = dbt_vars_function(gen, "_dbt_vars");
  lines.insert(lines.end(), vars.begin(), vars.end());
  // Read when the head is built, so code that sets this flag while writing bodies has to run
  // earlier; the Dagster generator emits its ops first and puts the head in front afterwards.
  if (gen.uses_value_helpers) {
    const Lines helpers = value_helper_lines();
    lines.insert(lines.end(), helpers.begin(), helpers.end());
  }
  return lines;
}

}  // namespace vz::orchestration::detail
