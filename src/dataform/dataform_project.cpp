/*
 * Builds the texts of a Dataform project and writes its starting files to disk. The generator
 * functions only return strings; write_dataform_project is the one that touches the file system,
 * using them for the settings file and for one declaration per source table. Assertion texts are
 * left to the caller to write. No state is kept between calls.
 */
#include "dataform/dataform_project.hpp"

#include "support/file_names.hpp"
#include "support/fs.hpp"
#include "support/text.hpp"
#include "support/yaml_writer.hpp"

namespace vz::dataform {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

std::string generate_workflow_settings(std::string_view default_schema, std::string_view default_database,
                                       std::string_view default_location,
                                       const std::set<std::string>& variables) {
  // The keys of Dataform's workflow settings file (core 3): the project and dataset of the outputs, their
  // location, the dataset of assertion results and the version of Dataform core the project needs.
  Json document = {{"defaultProject", default_database},
                   {"defaultDataset", default_schema},
                   {"defaultLocation", default_location},
                   {"defaultAssertionDataset", std::string(default_schema) + "_assertions"},
                   {"dataformCoreVersion", kDataformCoreVersion}};
  // Without variables the "vars" key is left out altogether. A variable "RUN_DATE" gets the value
  // "PLACEHOLDER_RUN_DATE".
  if (!variables.empty()) {
    Json vars = Json::object();
    for (const auto& variable : variables) vars[variable] = "PLACEHOLDER_" + variable;
    document["vars"] = std::move(vars);
  }
  return support::to_yaml(document);
}

// The config block of an SQLX file is JavaScript: every value from the export is a string literal.
std::string generate_declaration(const dbt::DbtSource& source, std::string_view folder_name) {
  using support::js_string_literal;
  // The source's name fills the schema and its schema fills the database. With folder "Sales",
  // source "ERP", table "ORDERS" and no schema, the values are "sales", "ERP" and "ORDERS".
  const std::string database = source.schema.empty() ? support::py::lower(folder_name) : source.schema;
  return "config {\n"
         "  type: \"declaration\",\n"
         "  database: " +
         js_string_literal(database) +
         ",\n"
         "  schema: " +
         js_string_literal(source.name) +
         ",\n"
         "  name: " +
         js_string_literal(source.table) +
         "\n"
         "}\n";
}

// The name is not written into the text, so the file name chosen by the caller identifies the
// assertion to Dataform. The query follows the config block as given, without escaping.
std::string generate_assertion(std::string_view /*name*/, std::string_view depends_on, std::string_view sql) {
  return "config {\n"
         "  type: \"assertion\",\n"
         "  dependsOn: [" +
         support::js_string_literal(depends_on) +
         "]\n"
         "}\n" +
         std::string(sql) + "\n";
}

// The extension is added after the name is made portable, so that step cannot alter it.
std::string declaration_path(std::string_view table) {
  return "definitions/sources/" + support::portable_file_name("src_" + support::py::lower(table)) + ".sqlx";
}

// Directories that already exist are accepted, so a project can be written again over an earlier
// one. A directory that cannot be created throws, and files written up to then stay on disk.
std::vector<fs::path> write_dataform_project(const fs::path& output_dir, const dbt::SourceTables& sources,
                                             const std::set<std::string>& variables,
                                             std::string_view folder_name) {
  std::vector<fs::path> written;
  fs::create_directories(output_dir);
  const auto settings = output_dir / "workflow_settings.yaml";
  support::write_text_file(settings, generate_workflow_settings("zelto", "project-id", "US", variables));
  written.push_back(settings);
  // Must come before the loop, which writes into definitions/sources.
  for (const auto dir : kProjectDirectories) fs::create_directories(output_dir / dir);
  for (const auto& [source, tables] : sources) {
    for (const auto& table : tables) {
      const auto path = output_dir / declaration_path(table);
      // The schema is passed empty, so each declaration written here takes the lower-cased folder
      // name as its database.
      support::write_text_file(path, generate_declaration(dbt::DbtSource{source, table, {}}, folder_name));
      written.push_back(path);
    }
  }
  return written;
}

}  // namespace vz::dataform
