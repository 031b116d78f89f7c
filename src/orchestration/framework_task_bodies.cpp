// Task bodies shared by the Prefect tasks and the Dagster ops.
#include "orchestration/generators.hpp"
#include "support/text.hpp"

namespace vz::orchestration::detail {

namespace py = vz::support::py;
using support::comment_form;
using support::escaped_form;
using support::escaped_fstring_form;

namespace {

std::string warn(BodyStyle style, const std::string& message) {
  return style == BodyStyle::Dagster ? "    context.log.warning(\"" + message + "\")"
                                     : "    print(\"  WARN: " + message + "\")";
}

std::string title_words(std::string_view type) {
  std::string out;
  bool start = true;
  for (const char c : type) {
    out += start && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    start = c == ' ';
  }
  return out;
}

}  // namespace

void emit_framework_task_body(Lines& lines, const FlowUnit& unit, std::string_view task, Generation& gen,
                              BodyStyle style) {
  const bool prefect = style == BodyStyle::Prefect;
  const std::string type = unit.type(task);
  const TaskDef* def = unit.defs.find(task);
  const std::string name = escaped_form(task);
  switch (task_kind(type, false)) {
    case TaskKind::Session: {
      const std::vector<std::string>& models = gen.models_for(unit, task);
      const ModelSplit split = split_models(models);
      const bool snapshot_only = !split.snapshot.empty() && split.run.empty();
      const std::vector<std::string>& selected = snapshot_only ? split.snapshot : split.run;
      std::string selection;
      for (std::size_t i = 0; i < selected.size(); ++i)
        selection += (i ? " " : "") + escaped_form(selected[i]);
      if (selected.empty()) selection = safe_varname(task);
      lines.push_back("    \"\"\"Session: " + name);
      if (!models.empty()) {
        std::string joined;
        for (std::size_t i = 0; i < models.size(); ++i) joined += (i ? ", " : "") + escaped_form(models[i]);
        lines.push_back("    Models: " + joined);
      }
      lines.insert(lines.end(),
                   {"    \"\"\"", "    result = subprocess.run(",
                    "        [\"dbt\", \"" + std::string(snapshot_only ? "snapshot" : "run") +
                        "\", \"--select\", \"" + selection + "\"],",
                    "        capture_output=True, text=True,", "    )", "    if result.returncode != 0:",
                    "        raise Exception(f\"dbt failed: {result.stderr}\")"});
      if (prefect) lines.push_back("    return result.returncode == 0");
      return;
    }
    case TaskKind::Command: {
      const std::vector<std::string> commands = task_commands(def);
      lines.push_back("    \"\"\"Command task: " + name + "\"\"\"");
      lines.push_back("    import subprocess");
      const std::string failure = "        raise Exception(f\"Command task '" + escaped_fstring_form(task) +
                                  "' failed with exit code {result.returncode}\")";
      if (commands.empty()) {
        lines.push_back(warn(style, "No command defined for task '" + name + "' \u2014 skipped"));
      } else if (commands.size() == 1) {
        lines.push_back("    # NOTE: Verify command is appropriate for target environment");
        lines.push_back("    result = subprocess.run(\"" + escaped_form(commands.front()) +
                        "\", shell=True)");
        lines.push_back("    if result.returncode != 0:");
        lines.push_back(failure);
      } else {
        // The commands run in order; the last one's status decides, unless the task stops at the first
        // failing command.
        lines.push_back("    # NOTE: Verify commands are appropriate for target environment");
        lines.push_back("    commands = [");
        for (const std::string& command : commands)
          lines.push_back("        \"" + escaped_form(command) + "\",");
        lines.push_back("    ]");
        lines.push_back("    for command in commands:");
        lines.push_back("        result = subprocess.run(command, shell=True)");
        if (stops_on_command_failure(def)) {
          lines.push_back("        if result.returncode != 0:");
          lines.push_back("    " + failure);
        }
        lines.push_back("    if result.returncode != 0:");
        lines.push_back(failure);
      }
      if (prefect) lines.push_back("    return True");
      return;
    }
    case TaskKind::Assignment:
      lines.push_back("    \"\"\"Assignment task: " + name + "\"\"\"");
      lines.push_back("    import os");
      emit_assignments(lines, task, task_assignments(def), gen, style);
      if (prefect) lines.push_back("    return True");
      return;
    case TaskKind::Timer: {
      const auto duration = timer_duration(def);
      lines.push_back("    \"\"\"" + escaped_form(title_words(type)) + " task: " + name);
      if (duration) lines.push_back("    Original: Wait " + std::to_string(*duration) + " seconds");
      lines.push_back(prefect ? "    # TODO: Replace with Prefect automation or schedule"
                              : "    # TODO: Replace with Dagster sensor or schedule");
      lines.push_back("    \"\"\"");
      lines.push_back("    import time");
      if (duration) {
        lines.push_back(prefect ? "    print(f\"  Waiting " + std::to_string(*duration) + "s...\")"
                                : "    context.log.info(f\"Waiting " + std::to_string(*duration) + "s...\")");
        lines.push_back("    time.sleep(" + std::to_string(*duration) + ")");
      } else {
        lines.push_back(warn(style, "No duration defined for timer task '" + name + "' \u2014 skipped"));
      }
      if (prefect) lines.push_back("    return True");
      return;
    }
    case TaskKind::Email:
      lines.push_back("    \"\"\"Email/Notification task: " + name + "\"\"\"");
      emit_email_body(lines, task, email_fields(def, task), style);
      return;
    default:
      lines.push_back("    \"\"\"Task: " + name + " (type: " + escaped_form(type) + ")\"\"\"");
      lines.push_back(warn(style, "Unsupported task type '" + escaped_form(type) + "' for task '" + name +
                                      "' \u2014 skipped"));
      if (prefect) lines.push_back("    return True");
      return;
  }
}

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
              std::string(framework_import),
              "import subprocess",
              "import os",
              ""};
  if (!gen.workflow->workflow_variables.empty()) {
    for (const ScriptVariable& v : gen.variables) {
      lines.push_back("# Informatica: " + comment_form(v.exported_name));
      lines.push_back(v.script_name + " = os.environ.get(\"" + v.script_name + "\", \"" +
                      escaped_form(v.default_value) + "\")");
    }
    lines.push_back("");
  }
  if (gen.uses_value_helpers) {
    const Lines helpers = value_helper_lines();
    lines.insert(lines.end(), helpers.begin(), helpers.end());
  }
  return lines;
}

}  // namespace vz::orchestration::detail
