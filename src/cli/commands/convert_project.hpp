// The files of a conversion: the translated mappings laid out as a dbt or a Dataform project.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "dbt/dbt_model.hpp"
#include "inf/model/export_records.hpp"

namespace vz::cli::detail {

/// One mapping that translated, with the models it gave (hooks already applied).
struct ConvertedMapping {
  const inf::model::Folder* folder = nullptr;
  const inf::model::Mapping* mapping = nullptr;
  std::vector<dbt::DbtModel> models{};
};

/// Writes the dbt project at `output_dir`: models/ (one .sql and one .yml per model, sources.yml),
/// snapshots/, macros/, stubs/ (stored-procedure stubs and ingestion placeholders), dbt_project.yml,
/// profiles_snippet.yml and, last, README.md with the run's counts.
void write_dbt_target(const std::vector<ConvertedMapping>& converted, const inf::model::PowermartAST& ast,
                      const std::filesystem::path& output_dir, const std::string& project_name,
                      std::size_t warnings);

/// Writes the Dataform project at `output_dir`: workflow settings with the models' variables, one
/// declaration per source table (per folder), and under orchestration/ the cloud workflow and the
/// Airflow DAG that compile and invoke the repository.
void write_dataform_target(const std::vector<ConvertedMapping>& converted,
                           const inf::model::PowermartAST& ast, const std::filesystem::path& output_dir,
                           const std::string& project_name);

/// The stub of a stored procedure that is to be implemented by hand, from its model metadata entry
/// ("procedure_name", "transformation_name", "called_from_mappings", ports, connection, call text).
std::string stored_procedure_stub_text(const nlohmann::ordered_json& stub);

/// True for a snapshot model; false for main and reject models.
bool is_snapshot(const dbt::DbtModel& model);
/// True for a reject model.
bool is_reject_model(const dbt::DbtModel& model);

}  // namespace vz::cli::detail
