// Binds the models of a generated dbt project in DuckDB: empty tables (every definition of the export, or
// the tables the project declares), each model (templates resolved) created as a view, in dependency order.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "dbt/model_sql_renderer.hpp"
#include "inf/model/export_records.hpp"
#include "sql/duckdb_engine.hpp"

namespace vz::dbt::testing {

/// One model file of a project: its name and its text, templates unresolved.
struct ModelFile {
  std::string name{};
  std::string text{};
};

/// What became of one model.
struct ModelBinding {
  std::string model{};
  std::string error{};  ///< DuckDB's error, empty when the model bound
  std::string query{};  ///< the model's query with its templates resolved
};

/// The outcome of binding every model of a project.
struct BindingReport {
  std::vector<std::string> table_errors{};  ///< definitions that gave no table, with DuckDB's error
  std::vector<ModelBinding> models{};       ///< in the order they were bound
  std::size_t bound() const;
};

/// The DuckDB column type for a column of a source or target definition: its datatype as the export
/// writes it (native or the ETL tool's own), with precision and scale.
using vz::dbt::duckdb_column_type;

/// `models` in an order where each comes after the models it refers to through ref() (a cycle keeps file
/// order).
std::vector<const ModelFile*> dependency_order(const std::vector<ModelFile>& models);

/// The names a model's text refers to through ref().
std::vector<std::string> referenced_models(std::string_view text);

/// The models and snapshots of the dbt project at `project_dir` (every .sql file under models/ and
/// snapshots/), with the calls of the project's macros (macros/*.sql) expanded; a snapshot is named by
/// its block, a model by its file stem. Sorted by path.
std::vector<ModelFile> read_project_models(const std::filesystem::path& project_dir);

/// Creates the tables of `ast`'s definitions and every model as a view, in schemas of their own that are
/// dropped afterwards: source() reads the table, ref() the model's view, var() is `var_literal`; a table
/// named in a model without source() is found too. A model is bound after the models it refers to, then
/// queried once (over the empty tables); each one's outcome is reported.
BindingReport bind_models(sql::testing::DuckdbEngine& engine, const inf::model::PowermartAST& ast,
                          const std::vector<ModelFile>& models, std::string_view var_literal = "0");

/// A table to create: its name and its columns' CREATE TABLE text.
struct DeclaredTable {
  std::string name{};
  std::string columns{};  ///< "\"A\" INTEGER, ..."; empty when the export defines no column of it
};

/// Every transformation of `folder` that may be a lookup: the folder's own, then those inside its mappings.
std::vector<const inf::model::Transformation*> folder_transformations(const inf::model::Folder& folder);

/// The tables the dbt project at `project_dir` declares in models/sources.yml, each with the columns of
/// the export's definition of that name (names compared regardless of case): a source or target
/// definition, else the lookup columns of the lookups that read it.
std::vector<DeclaredTable> declared_tables(const std::filesystem::path& project_dir,
                                           const inf::model::PowermartAST& ast);

/// The vars of the project's dbt_project.yml, each as dbt writes it into model text.
std::map<std::string, std::string> project_vars(const std::filesystem::path& project_dir);

/// Runs a project as dbt would on its first run: creates `tables` only (a table without columns is a
/// table error), then every model as a view in dependency order, var() read from `vars`; a name a model
/// writes out without source() or ref() finds nothing. Each model's outcome is reported.
BindingReport run_project(sql::testing::DuckdbEngine& engine, const std::vector<DeclaredTable>& tables,
                          const std::vector<ModelFile>& models,
                          const std::map<std::string, std::string>& vars);

}  // namespace vz::dbt::testing
