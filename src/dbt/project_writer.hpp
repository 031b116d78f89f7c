// The files of a converted dbt project: model SQL and schema files, sources, project file, README.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "dbt/dbt_model.hpp"

namespace vz::dbt {

/// Source name -> its table names; both come out sorted.
using SourceTables = std::map<std::string, std::set<std::string>>;

/// Writes models/<name>.sql and models/<name>.yml; returns both paths, the SQL file first.
std::vector<std::filesystem::path> write_dbt_model(const DbtModel& model,
                                                   const std::filesystem::path& output_dir);

/// Writes <macros_dir>/<macro_name>.sql for each mapplet macro of the model's "macro_outputs" meta whose
/// name is not in `written` yet, and adds the name (the first text wins: every instance of one mapplet
/// gives the same macro); returns the paths written.
std::vector<std::filesystem::path> write_macro_files(const DbtModel& model,
                                                     const std::filesystem::path& macros_dir,
                                                     std::set<std::string>& written);

/// The text of models/<name>.yml (of snapshots/<name>.yml for a snapshot): the schema document as YAML.
std::string schema_yml_text(const DbtModel& model);

/// The schema document of one model ("version", then "models", or "snapshots" for a snapshot, with the
/// model's one entry: name, description, columns and what its metadata says of its confidence and
/// warnings).
nlohmann::ordered_json build_schema_yml(const DbtModel& model);

/// The project name as dbt accepts it: [A-Za-z0-9_] kept, every other character "_", lower case,
/// "project_" before a leading digit, "dbt_project" for the empty name.
std::string sanitize_project_name(std::string_view name);

/// The text of dbt_project.yml (see write_dbt_project_yml).
std::string dbt_project_yml_text(std::string_view project_name, const std::set<std::string>& variables = {},
                                 const std::map<std::string, std::string>& defaults = {});

/// Writes dbt_project.yml with a "vars" entry per variable (sorted): its value in `defaults` (a
/// mapping variable's declared default, as the models' "variable_defaults" meta gives it), else
/// "PLACEHOLDER_<name>".
std::filesystem::path write_dbt_project_yml(const std::filesystem::path& output_dir,
                                            std::string_view project_name,
                                            const std::set<std::string>& variables = {},
                                            const std::map<std::string, std::string>& defaults = {});

/// Source name -> the schema it lives in (sources without an entry live in the target's schema).
using SourceSchemas = std::map<std::string, std::string>;

/// The text of models/sources.yml: every source with its schema, when known, and its tables; a table
/// whose name is no plain identifier is declared with its identifier quoted.
std::string sources_yml_text(const SourceTables& sources, const SourceSchemas& schemas = {});

/// Writes models/sources.yml declaring every source and its tables.
std::filesystem::path write_sources_yml(const std::filesystem::path& output_dir, const SourceTables& sources,
                                        const SourceSchemas& schemas = {});

/// A mapping of the export that gave no model, and why.
struct MappingWithoutModel {
  std::string mapping;
  std::string folder;
  std::string reason;
};

/// The text of README.md (see write_readme), then, when there are any, the models with stubs and the
/// mappings that gave no model with the reason of each.
std::string readme_text(const std::map<std::string, long long>& stats,
                        const std::vector<std::string>& stub_models = {},
                        const std::vector<MappingWithoutModel>& without_models = {});

/// Writes README.md with the counts "files", "mappings", "models" and "warnings" (0 when missing).
std::filesystem::path write_readme(const std::filesystem::path& output_dir,
                                   const std::map<std::string, long long>& stats);

}  // namespace vz::dbt
