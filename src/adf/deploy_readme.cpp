#include "adf/deploy_readme.hpp"

#include "support/text.hpp"

namespace vz::adf {

namespace py = support::py;
using support::markdown_form;

namespace {

std::string joined(const std::vector<std::string>& items, std::string_view separator) {
  std::string text;
  for (const auto& item : items) text += (text.empty() ? "" : std::string(separator)) + markdown_form(item);
  return text;
}

// A section of resources to supply: "None" with the reason, or what to do and the table.
void resource_section(std::string& text, const std::vector<MissingResource>& resources, std::string_view kind,
                      std::string_view stands_for, std::string_view directory) {
  const std::string plural = std::string(kind) + "s";
  text += "### " + plural + " to supply\n\n";
  if (resources.empty()) {
    text += "None: the template holds every " + py::lower(kind) + " its pipelines run.\n\n";
    return;
  }
  text += "The pipelines run these " + py::lower(plural) +
          ", which the conversion does not make. Create each in " +
          "the factory, or put its resource file under `" + std::string(directory) +
          "/` in the output directory and convert again.\n\n";
  text += "| " + std::string(kind) + " | " + std::string(stands_for) + " | Run by |\n|---|---|---|\n";
  for (const auto& resource : resources)
    text += "| " + markdown_form(resource.name) + " | " + markdown_form(resource.stands_for) + " | " +
            joined(resource.run_by, ", ") + " |\n";
  text += "\n";
}

}  // namespace

std::string deploy_readme_text(const std::vector<MissingResource>& data_flows,
                               const std::vector<MissingResource>& pipelines,
                               const std::vector<ConditionToTranslate>& conditions,
                               const std::vector<TaskWithoutActivity>& left_out) {
  std::string text =
      "# Data Factory deployment\n\n"
      "- `gondrel.json`: the ARM template of the factory: its pipelines, triggers, linked services, datasets "
      "and integration runtime.\n"
      "- `arm_parameters.json`: its parameters; replace the TODO placeholders (factory name, region, "
      "connection strings).\n"
      "- `deploy_arm.sh` (Azure CLI) and `deploy_arm.ps1` (Azure PowerShell) deploy the template to a "
      "resource group; `validate_arm.sh` validates it without deploying.\n\n"
      "## Before deployment\n\n";
  resource_section(text, data_flows, "Data flow", "Mapping", "dataflows");
  resource_section(text, pipelines, "Pipeline", "Worklet", "pipelines");
  text += "### Conditions to translate\n\n";
  if (conditions.empty()) {
    text += "None: every condition of the workflows has a Data Factory form.\n";
  } else {
    text +=
        "These conditions have no Data Factory form. Each stands in the template as an expression "
        "`[TODO('...')]`, which stops validation and deployment until it is replaced by an expression "
        "that decides when the activity runs.\n\n"
        "| Pipeline | Activity | Condition |\n|---|---|---|\n";
    for (const auto& condition : conditions)
      text += "| " + markdown_form(condition.pipeline) + " | " + markdown_form(condition.activity) + " | " +
              joined(condition.conditions, "; ") + " |\n";
  }
  text += "\n### Tasks without an activity\n\n";
  if (left_out.empty()) {
    text += "None: the workflows hold no command or assignment task.\n";
  } else {
    text +=
        "Data Factory runs the workflows' sessions and worklets; their command and assignment tasks have no "
        "activity in the pipelines, which run as if each had succeeded. Add what they do to the factory "
        "(a Web, Script or Custom activity, a Set Variable activity) where the workflow needs it.\n\n"
        "| Pipeline | Task | Type | What it does |\n|---|---|---|---|\n";
    for (const auto& task : left_out)
      text += "| " + markdown_form(task.pipeline) + " | " + markdown_form(task.task) + " | " +
              markdown_form(task.type) + " | " +
              (task.does.empty() ? "(nothing defined)" : joined(task.does, "; ")) + " |\n";
  }
  return text;
}

}  // namespace vz::adf
