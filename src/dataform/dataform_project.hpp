// A Dataform project: workflow settings, source declarations, assertions and orchestration texts.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "dbt/dbt_model.hpp"
#include "dbt/project_writer.hpp"

namespace vz::dataform {

/// The version of Dataform core a generated project is written for.
inline constexpr std::string_view kDataformCoreVersion = "3.0.0";

/// The directories of a Dataform project, created even when empty.
inline constexpr std::string_view kProjectDirectories[] = {"definitions/sources", "definitions/models",
                                                           "definitions/assertions", "includes"};

/// The workflow_settings.yaml text: "defaultProject" (`default_database`), "defaultDataset"
/// (`default_schema`), "defaultLocation", "defaultAssertionDataset" (the dataset with "_assertions"),
/// "dataformCoreVersion"; "vars" maps each variable (sorted) to "PLACEHOLDER_<name>".
std::string generate_workflow_settings(std::string_view default_schema = "zelto",
                                       std::string_view default_database = "project-id",
                                       std::string_view default_location = "US",
                                       const std::set<std::string>& variables = {});

/// The SQLX declaration of one source table; the database is the source's schema when it has
/// one, else `folder_name` lower-cased.
std::string generate_declaration(const dbt::DbtSource& source, std::string_view folder_name);

/// The path of a source table's declaration under the project: definitions/sources/src_<table>.sqlx,
/// the table lower-cased, "/" and "\\" as "_".
std::string declaration_path(std::string_view table);

/// An SQLX assertion that depends on `depends_on` and runs `sql`.
std::string generate_assertion(std::string_view name, std::string_view depends_on, std::string_view sql);

/// Writes workflow_settings.yaml, creates definitions/{sources,models,assertions} and includes,
/// and writes definitions/sources/src_<table>.sqlx per source table (sources and tables sorted).
/// Returns the written paths in writing order.
std::vector<std::filesystem::path> write_dataform_project(const std::filesystem::path& output_dir,
                                                          const dbt::SourceTables& sources = {},
                                                          const std::set<std::string>& variables = {},
                                                          std::string_view folder_name = "default");

/// A cloud workflow (YAML) that compiles the Dataform repository and then invokes it.
std::string generate_cloud_workflow(std::string_view project = "${project}",
                                    std::string_view location = "${location}",
                                    std::string_view repo = "${repo}");

/// An Airflow DAG module that compiles and invokes the Dataform repository.
std::string generate_airflow_dataform_dag(std::string_view workflow_name,
                                          std::string_view project_id = "TODO_PROJECT_ID",
                                          std::string_view region = "us-central1",
                                          std::string_view repository_id = "TODO_REPOSITORY_ID");

}  // namespace vz::dataform
