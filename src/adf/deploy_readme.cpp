/*
 * Builds the deployment README as one Markdown string and returns it without writing a file.
 * deploy_readme_text starts from a fixed list of the deploy files, then has the helpers append to
 * the same string: the data flows and pipelines to supply, the conditions to translate and the
 * tasks left out. Each section appears even when its list is empty, with a sentence saying so.
 * Names and descriptions from the input pass through markdown_form before they enter a table,
 * while headings and separators are added as they are.
 */
#include "adf/deploy_readme.hpp"

#include "support/text.hpp"

namespace vz::adf {

namespace py = support::py;
using support::markdown_form;

namespace {

// The separator is added only once the text holds something, so a and b with ", " give "a, b" and
// an empty list gives an empty text. Only the items go through markdown_form, not the separator.
std::string joined(const std::vector<std::string>& items, std::string_view separator) {
  std::string text;
  for (const auto& item : items) text += (text.empty() ? "" : std::string(separator)) + markdown_form(item);
  return text;
}

// A section of resources to supply: "None" with the reason, or what to do and the table.
void resource_section(std::string& text, const std::vector<MissingResource>& resources, std::string_view kind,
                      std::string_view stands_for, std::string_view directory) {
  // The plural is made by adding "s", so `kind` must be a noun that allows it: "Data flow" gives
  // the heading "Data flows to supply" and, in lower case, the wording of the sentences.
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
  // The three columns here must match the three cells of each row below. The rows follow directly,
  // as a blank line would end the Markdown table.
  text += "| " + std::string(kind) + " | " + std::string(stands_for) + " | Run by |\n|---|---|---|\n";
  for (const auto& resource : resources)
    text += "| " + markdown_form(resource.name) + " | " + markdown_form(resource.stands_for) + " | " +
            joined(resource.run_by, ", ") + " |\n";
  // This blank line closes the table, so the next section can append its heading straight away.
  text += "\n";
}

// A section titled `title` that lists `rows` (table lines): the line `none` when there is none, else
// `intro` and the table under `header`.
void table_section(std::string& text, std::string_view title, std::string_view none, std::string_view intro,
                   std::string_view header, const std::vector<std::string>& rows) {
  text += "### " + std::string(title) + "\n\n";
  // Both ways out of this function end in a single newline, unlike resource_section, so a caller
  // that appends another section has to add the blank line itself.
  if (rows.empty()) {
    text += std::string(none) + "\n";
    return;
  }
  // The blank line keeps the table from being read as part of the intro paragraph. `header` must
  // bring its own "|---|" line, with as many columns as the rows have cells.
  text += std::string(intro) + "\n\n" + std::string(header) + "\n";
  // Rows are copied unchanged, so their cells must already have been through markdown_form.
  for (const auto& row : rows) text += row + "\n";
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
  // Holds finished table lines and serves both tables below, one after the other.
  std::vector<std::string> rows;
  for (const auto& condition : conditions)
    rows.push_back("| " + markdown_form(condition.pipeline) + " | " + markdown_form(condition.activity) +
                   " | " + joined(condition.conditions, "; ") + " |");
  table_section(
      text, "Conditions to translate", "None: every condition of the workflows has a Data Factory form.",
      "These conditions have no Data Factory form. Each stands in the template as an expression "
      "`[TODO('...')]`, which stops validation and deployment until it is replaced by an expression "
      "that decides when the activity runs.",
      "| Pipeline | Activity | Condition |\n|---|---|---|", rows);
  // Without this the three-cell condition rows would show up again in the four-column task table,
  // and an empty `left_out` would no longer give its "None" sentence.
  rows.clear();
  for (const auto& task : left_out)
    rows.push_back("| " + markdown_form(task.pipeline) + " | " + markdown_form(task.task) + " | " +
                   markdown_form(task.type) + " | " +
                   (task.does.empty() ? "(nothing defined)" : joined(task.does, "; ")) + " |");
  // Supplies the blank line that table_section leaves out, separating the conditions from the next
  // heading.
  text += "\n";
  table_section(
      text, "Tasks without an activity", "None: the workflows hold no command or assignment task.",
      "Data Factory runs the workflows' sessions and worklets; their command and assignment tasks have "
      "no activity in the pipelines, which run as if each had succeeded. Add what they do to the "
      "factory (a Web, Script or Custom activity, a Set Variable activity) where the workflow needs it.",
      "| Pipeline | Task | Type | What it does |\n|---|---|---|---|", rows);
  return text;
}

}  // namespace vz::adf
