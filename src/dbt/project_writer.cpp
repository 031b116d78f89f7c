/*
 * Turns models and project settings into the files of a dbt project. Functions that build text are
 * kept apart from those that write it: the writers create the directory they need, write the built
 * text and return the paths. YAML content is assembled as a JSON tree, then passes through
 * template_values and to_yaml. The tree is an ordered_json, so its members keep the order in which
 * the code adds them.
 */
#include "dbt/project_writer.hpp"

#include "dbt/model_sql_renderer.hpp"
#include "dbt/template_text.hpp"
#include "sql/api.hpp"
#include "support/file_names.hpp"
#include "support/fs.hpp"
#include "support/json.hpp"
#include "support/text.hpp"
#include "support/yaml_writer.hpp"

namespace vz::dbt {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// dbt renders the text values of its YAML files: every one is written so that it prints as it is.
std::string schema_yml_text(const DbtModel& model) {
  return support::to_yaml(template_values(build_schema_yml(model)));
}

// The SQL and its properties share one file stem, made portable from the model's name, while the
// name inside the .yml stays as the model has it. The SQL path comes first in the result.
std::vector<fs::path> write_dbt_model(const DbtModel& model, const fs::path& output_dir) {
  const auto models_dir = output_dir / "models";
  fs::create_directories(models_dir);
  const auto stem = support::portable_file_name(model.name);
  const auto sql_path = models_dir / (stem + ".sql");
  const auto yml_path = models_dir / (stem + ".yml");
  support::write_text_file(sql_path, emit_sql(model));
  support::write_text_file(yml_path, schema_yml_text(model));
  return {sql_path, yml_path};
}

// `written` carries the macro names from call to call, so passing the same set for several models
// writes a shared macro once. The first model to bring a name decides the text, and the result
// lists only the files this call wrote.
std::vector<fs::path> write_macro_files(const DbtModel& model, const fs::path& macros_dir,
                                        std::set<std::string>& written) {
  std::vector<fs::path> paths;
  for (const auto& macro : model.meta.macro_outputs) {
    // The empty name is tested first, so it never enters the set.
    if (macro.macro_name.empty() || !written.insert(macro.macro_name).second) continue;
    // Created only once there is a macro to write, so a model without macros leaves no empty
    // directory behind.
    fs::create_directories(macros_dir);
    paths.push_back(macros_dir / (support::portable_file_name(macro.macro_name) + ".sql"));
    support::write_text_file(paths.back(), macro.macro_sql);
  }
  return paths;
}

// Returns the values as they are; schema_yml_text applies template_values afterwards, so a caller
// that writes this tree itself has to do the same.
Json build_schema_yml(const DbtModel& model) {
  Json entry = Json::object();
  entry["name"] = model.name;
  entry["description"] =
      model.description.empty() ? "Generated from Informatica mapping: " + model.name : model.description;
  if (!model.columns.empty()) {
    Json columns = Json::array();
    for (const auto& column : model.columns) {
      // The reference points into the array and may dangle once another element is added, so it is
      // used only within this pass.
      Json& item = columns.emplace_back(Json::object());
      support::put_member(item, "name", column.name);
      support::put_member(item, "description", column.description);
      if (!column.tests.empty()) support::put_member(item, "tests", column.tests);
    }
    entry["columns"] = std::move(columns);
  }
  // How far the model can be trusted: its worst confidence and every warning of its translation.
  Json meta = Json::object();
  if (const auto confidence = model.meta.confidence()) meta["confidence"] = *confidence;
  if (!model.meta.warnings.empty()) meta["warnings"] = model.meta.warnings;
  if (!meta.empty()) entry["meta"] = std::move(meta);
  // A snapshot's properties are read from its own list.
  return Json{{"version", 2},
              {model.meta.is_snapshot() ? "snapshots" : "models", Json::array({std::move(entry)})}};
}

// Lower-cases ASCII letters, keeps digits and "_", and turns each other character into "_". "Größe
// 1" becomes "gr__e_1": the first byte of "ö" and of "ß" gives one "_" each, their continuation
// bytes are skipped, and the space gives the third.
std::string sanitize_project_name(std::string_view name) {
  std::string out;
  for (unsigned char c : name) {
    // Each non-ASCII character is one "_", whatever its UTF-8 length.
    if ((c & 0xC0) == 0x80) continue;
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    out += keep ? static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) : '_';
  }
  if (out.empty()) return "dbt_project";
  // A dbt project name may not start with a digit: "2024 Load" becomes "2024_load" and then
  // "project_2024_load".
  if (out.front() >= '0' && out.front() <= '9') out = "project_" + out;
  return out;
}

std::string dbt_project_yml_text(std::string_view project_name, const std::set<std::string>& variables,
                                 const std::map<std::string, std::string>& defaults) {
  const auto name = sanitize_project_name(project_name);
  // The profile takes the project's cleaned name, so the user's dbt profiles need an entry under
  // exactly that name.
  Json document = {
      {"name", name},
      {"version", "1.0.0"},
      {"config-version", 2},
      {"profile", name},
      {"model-paths", {"models"}},
      {"analysis-paths", {"analyses"}},
      {"test-paths", {"tests"}},
      {"seed-paths", {"seeds"}},
      {"macro-paths", {"macros"}},
      {"snapshot-paths", {"snapshots"}},
      {"clean-targets", {"target", "dbt_packages"}},
  };
  if (!variables.empty()) {
    Json vars = Json::object();
    // `variables` decides what is declared, and a default for a name outside it is ignored. A
    // variable RUN_DATE without a default gets "PLACEHOLDER_RUN_DATE", which shows the user what
    // to fill in.
    for (const auto& variable : variables) {
      const auto found = defaults.find(variable);
      vars[variable] = found != defaults.end() ? found->second : "PLACEHOLDER_" + variable;
    }
    document["vars"] = std::move(vars);
  }
  return support::to_yaml(template_values(std::move(document)));
}

fs::path write_dbt_project_yml(const fs::path& output_dir, std::string_view project_name,
                               const std::set<std::string>& variables,
                               const std::map<std::string, std::string>& defaults) {
  fs::create_directories(output_dir);
  const auto path = output_dir / "dbt_project.yml";
  support::write_text_file(path, dbt_project_yml_text(project_name, variables, defaults));
  return path;
}

// Writes one entry per source with its tables, in the order the containers give them.
std::string sources_yml_text(const SourceTables& sources, const SourceSchemas& schemas) {
  Json list = Json::array();
  for (const auto& [source, tables] : sources) {
    Json table_list = Json::array();
    for (const auto& table : tables) {
      Json entry{{"name", table}};
      // A name the database reads only in quotes ("/BI0/PCM_SKU", "Order") is quoted where dbt writes it.
      if (sql::render(sql::column(table)) != table) entry["quoting"] = Json{{"identifier", true}};
      table_list.push_back(std::move(entry));
    }
    Json entry{{"name", source}};
    // Without a "schema" member dbt takes the source's name as the schema, so the member is
    // written only when `schemas` has one for this source.
    if (const auto schema = schemas.find(source); schema != schemas.end()) entry["schema"] = schema->second;
    entry["tables"] = std::move(table_list);
    list.push_back(std::move(entry));
  }
  return support::to_yaml(template_values(Json{{"version", 2}, {"sources", std::move(list)}}));
}

// The file goes under models/ because dbt reads source declarations from its model paths.
fs::path write_sources_yml(const fs::path& output_dir, const SourceTables& sources,
                           const SourceSchemas& schemas) {
  const auto models_dir = output_dir / "models";
  fs::create_directories(models_dir);
  const auto path = models_dir / "sources.yml";
  support::write_text_file(path, sources_yml_text(sources, schemas));
  return path;
}

// Builds the README from a fixed part with the counts and up to two optional sections, each left
// out with its heading when its list is empty.
std::string readme_text(const std::map<std::string, long long>& stats,
                        const std::vector<std::string>& stub_models,
                        const std::vector<MappingWithoutModel>& without_models) {
  // Looks the key up without inserting it; a statistic that was not collected prints as 0.
  const auto count = [&](const std::string& key) {
    auto it = stats.find(key);
    return std::to_string(it == stats.end() ? 0 : it->second);
  };
  const std::string text =
      "# Converted dbt Project\n"
      "\n"
      "Auto-generated from Informatica PowerCenter XML exports.\n"
      "\n"
      "## Conversion Statistics\n"
      "\n"
      "- Source files processed: " +
      count("files") +
      "\n"
      "- Mappings converted: " +
      count("mappings") +
      "\n"
      "- Models generated: " +
      count("models") +
      "\n"
      "- Warnings: " +
      count("warnings") +
      "\n"
      "\n"
      "## Notes\n"
      "\n"
      "- Review all warnings in model .yml files\n"
      "- Configure `dbt_project.yml` vars with actual values\n"
      "- Set up your dbt profile for the target database\n"
      "- Models with SQL overrides may need manual review for database compatibility\n";
  std::string more;
  if (!stub_models.empty()) {
    more +=
        "\n## Models with stubs\n\nThese models hold values left as NULL placeholders (each marked by an "
        "SQL comment on its line) that must be written by hand:\n\n";
    for (const auto& model : stub_models) more += "- " + model + "\n";
  }
  if (!without_models.empty()) {
    more += "\n## Mappings without a model\n\nThese mappings of the export gave no model:\n\n";
    // The mapping, folder and reason go through markdown_form because they are free text that
    // could otherwise be read as Markdown markup.
    for (const auto& [mapping, folder, reason] : without_models)
      more += "- " + support::markdown_form(mapping) + " (folder " + support::markdown_form(folder) +
              "): " + support::markdown_form(reason) + "\n";
  }
  return text + more;
}

fs::path write_readme(const fs::path& output_dir, const std::map<std::string, long long>& stats) {
  fs::create_directories(output_dir);
  const auto path = output_dir / "README.md";
  support::write_text_file(path, readme_text(stats));
  return path;
}

}  // namespace vz::dbt
