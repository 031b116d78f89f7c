#include "dataform/dataform_project.hpp"

#include "support/fs.hpp"
#include "support/text.hpp"
#include "support/yaml_writer.hpp"

namespace vz::dataform {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

std::string generate_workflow_settings(std::string_view default_schema, std::string_view default_database,
                                       std::string_view default_location,
                                       const std::set<std::string>& variables) {
  Json document = {{"defaultSchema", default_schema},
                   {"defaultDatabase", default_database},
                   {"defaultLocation", default_location}};
  if (!variables.empty()) {
    Json vars = Json::object();
    for (const auto& variable : variables) vars[variable] = "PLACEHOLDER_" + variable;
    document["vars"] = std::move(vars);
  }
  return support::to_yaml(document);
}

std::string generate_declaration(const dbt::DbtSource& source, std::string_view folder_name) {
  const std::string database = source.schema.empty() ? support::py::lower(folder_name) : source.schema;
  return "config {\n"
         "  type: \"declaration\",\n"
         "  database: \"" +
         database +
         "\",\n"
         "  schema: \"" +
         source.name +
         "\",\n"
         "  name: \"" +
         source.table +
         "\"\n"
         "}\n";
}

std::string generate_assertion(std::string_view /*name*/, std::string_view depends_on, std::string_view sql) {
  return "config {\n"
         "  type: \"assertion\",\n"
         "  dependsOn: [\"" +
         std::string(depends_on) +
         "\"]\n"
         "}\n" +
         std::string(sql) + "\n";
}

std::vector<fs::path> write_dataform_project(const fs::path& output_dir, const dbt::SourceTables& sources,
                                             const std::set<std::string>& variables,
                                             std::string_view folder_name) {
  std::vector<fs::path> written;
  fs::create_directories(output_dir);
  const auto settings = output_dir / "workflow_settings.yaml";
  support::write_text_file(settings, generate_workflow_settings("zelto", "project-id", "US", variables));
  written.push_back(settings);
  const auto sources_dir = output_dir / "definitions" / "sources";
  for (const auto& dir : {sources_dir, output_dir / "definitions" / "models",
                          output_dir / "definitions" / "assertions", output_dir / "includes"}) {
    fs::create_directories(dir);
  }
  for (const auto& [source, tables] : sources) {
    for (const auto& table : tables) {
      std::string stem = support::py::lower(table);
      for (char& c : stem) {
        if (c == '/' || c == '\\') c = '_';
      }
      const auto path = sources_dir / ("src_" + stem + ".sqlx");
      support::write_text_file(path, generate_declaration(dbt::DbtSource{source, table, {}}, folder_name));
      written.push_back(path);
    }
  }
  return written;
}

}  // namespace vz::dataform
