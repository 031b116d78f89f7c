// The Dataform target: workflow settings with the models' variables, one declaration per source table
// (per folder), and the cloud workflow and Airflow DAG that compile and invoke the repository.
#include "convert/project_parts.hpp"
#include "convert/targets.hpp"
#include "dataform/dataform_project.hpp"
#include "dbt/project_writer.hpp"
#include "support/file_names.hpp"
#include "support/text.hpp"

namespace vz::convert {

void write_dataform(const Conversion& conversion, TargetOutput& output) {
  ProjectParts parts = collect_project_parts(conversion.mappings);
  output.files.add("workflow_settings.yaml",
                   dataform::generate_workflow_settings("zelto", "project-id", "US", parts.variables));
  for (const auto dir : dataform::kProjectDirectories) output.files.add_directory(dir);

  // A declaration's database is its folder's name, so each folder's tables are declared apart; tables of
  // a source no folder names are declared under the default folder name.
  std::size_t declarations = 0;
  const auto declare = [&](const std::string& source, const std::set<std::string>& tables,
                           std::string_view folder_name) {
    for (const auto& table : tables) {
      output.files.add(dataform::declaration_path(table),
                       dataform::generate_declaration(dbt::DbtSource{source, table, {}}, folder_name));
      ++declarations;
    }
  };
  for (const auto& repository : conversion.ast.repositories)
    for (const auto& folder : repository.folders) {
      const auto it = parts.sources.find(support::py::lower(folder.name));
      if (it == parts.sources.end()) continue;
      declare(it->first, it->second, folder.name);
      parts.sources.erase(it);
    }
  for (const auto& [source, tables] : parts.sources) declare(source, tables, "default");

  const std::string& project = conversion.options.project_name;
  output.files.add("orchestration/cloud_workflow.yaml", dataform::generate_cloud_workflow());
  output.files.add(
      "orchestration/" + support::portable_file_name("dag_" + support::py::lower(project)) + ".py",
      dataform::generate_airflow_dataform_dag(project));
  output.written = {{"declarations", declarations}, {"settings files", 1}, {"orchestration files", 2}};
}

}  // namespace vz::convert
