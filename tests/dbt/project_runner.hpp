// Runs a generated dbt project on DuckDB as `dbt build` runs it, as often as a test asks: every model
// and snapshot in dependency order with its materialization and hooks, over source tables the test fills
// with rows between runs, so that a second run meets what the first one left.
//
// What it does, as dbt documents it (dbt-core's default macros, DuckDB's adapter defaults):
// - view: the query replaces the view. table: the query is built into "<name>__dbt_tmp", which then
//   replaces the relation (so the query still reads the old one through `this`).
// - incremental: the first run (no relation yet) creates the table from the query; later runs build
//   the query into "<name>__dbt_tmp" with is_incremental() true and apply the strategy: append inserts
//   every row; delete+insert deletes the rows whose unique_key the new rows hold, then inserts them;
//   merge updates the matched rows (`merge_update_columns`, else every column but
//   `merge_exclude_columns`) and inserts the rest; without a unique_key nothing matches. A target row
//   that several new rows match fails the merge, as it does on the warehouses dbt merges on. No
//   strategy: delete+insert with a unique_key, else append. on_schema_change: ignore (insert the
//   table's columns), append_new_columns (add the query's new columns, insert the query's columns),
//   sync_all_columns (also drop the table's columns the query lacks), fail.
// - snapshot: the first run creates the table from the query with dbt_scd_id, dbt_updated_at,
//   dbt_valid_from and dbt_valid_to (NULL: current); a later run inserts a new version for every row
//   whose unique_key has no current version or whose current version changed (timestamp: the
//   current dbt_valid_from is older than updated_at; check: a check column differs, NULL-aware) and
//   closes the changed current version at the new version's time. Rows the query no longer holds are
//   left as they are (dbt's default for hard deletes). The check strategy's time is the run's time.
// - hooks: each pre_hook runs before the node is built, each post_hook after, rendered then (so
//   load_relation(this) and is_incremental() answer as the relation stands); a hook that renders to
//   nothing is skipped.
// - a node whose upstream failed is skipped. Names a model or hook writes out without source() or ref()
//   are looked up in the models' schema, which a dbt connection searches by default, then among the
//   declared tables (those a hook changes, named as the export names them).
// Left out: a source's own schema (every declared table lives in one schema), snapshots' target_schema
// (they live with the models), ephemeral models, hard-delete options.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "inf/model/export_records.hpp"
#include "project_binding.hpp"
#include "sql/duckdb_engine.hpp"

namespace vz::dbt::testing {

/// How dbt builds one model or snapshot: the config() of its text (keys "pre-hook" and "pre_hook" alike).
struct NodeConfig {
  std::string materialized = "view";
  std::string incremental_strategy{};  ///< empty: DuckDB's default
  std::vector<std::string> unique_key{};
  std::optional<std::vector<std::string>> merge_update_columns{};
  std::vector<std::string> merge_exclude_columns{};
  std::string on_schema_change = "ignore";
  std::vector<std::string> pre_hooks{};
  std::vector<std::string> post_hooks{};
  /// A snapshot's strategy ("timestamp" or "check"), its updated_at column and its check columns
  /// ({"all"} for every column of the query).
  std::string strategy{};
  std::string updated_at{};
  std::vector<std::string> check_cols{};
};

/// The config of a node from the keyword arguments of its config() calls.
NodeConfig node_config(const nlohmann::ordered_json& config);

/// The rows of `result`, each as "a|b" (NULL as "-"), sorted.
std::vector<std::string> row_texts(const sql::testing::QueryResult& result);

/// What one node did in one run.
struct NodeRun {
  std::string node{};
  std::string error{};  ///< DuckDB's error, or why the node was skipped; empty when it was built
  std::string sql{};    ///< its query as this run rendered it
};

/// One run of a project.
struct RunReport {
  std::vector<NodeRun> nodes{};  ///< in the order they ran
  bool ok() const;
  /// Every failed node with its error and query, one after the other; empty when all were built.
  std::string errors() const;
};

/// A dbt project on the engine: its declared tables in a schema of their own, its nodes' relations in
/// another; both are dropped with the runner.
class ProjectRunner {
 public:
  /// `nodes` (models and snapshots, see read_project_models) over `tables`, created empty; var() reads
  /// `vars`, and a var they lack fails the node.
  ProjectRunner(sql::testing::DuckdbEngine& engine, const std::vector<DeclaredTable>& tables,
                std::vector<ModelFile> nodes, std::map<std::string, std::string> vars);
  /// The project at `project_dir`: its models and snapshots, the tables its sources declare with the
  /// columns `ast` defines (declared_tables), the vars of its dbt_project.yml.
  ProjectRunner(sql::testing::DuckdbEngine& engine, const std::filesystem::path& project_dir,
                const inf::model::PowermartAST& ast);
  ~ProjectRunner();
  ProjectRunner(const ProjectRunner&) = delete;
  ProjectRunner& operator=(const ProjectRunner&) = delete;

  /// Declared tables that could not be created, with DuckDB's error.
  const std::vector<std::string>& table_errors() const { return table_errors_; }
  /// The node names, in the order a run builds them.
  std::vector<std::string> node_names() const;

  /// The declared table `table` as a qualified relation, for a test's own statements.
  std::string source(std::string_view table) const;
  /// The relation that the node `node` builds.
  std::string relation(std::string_view node) const;

  /// Replaces the rows of the declared table `table` with `rows` (a VALUES list or a query) for its
  /// `columns` ("A, B"); DuckDB's error, empty on success.
  std::string load(std::string_view table, std::string_view columns, std::string_view rows);
  /// Runs a statement of the test's own; DuckDB's error, empty on success.
  std::string execute(std::string_view statement);

  /// Gives var() `name` the value `value` from now on, over the project's, as `dbt build --vars` does.
  void set_var(const std::string& name, std::string value) { vars_[name] = std::move(value); }

  /// One `dbt build` of every node.
  RunReport run();
  /// How many runs were made.
  int runs() const { return runs_; }
  /// The time of the last run (a TIMESTAMP literal's text): what the check strategy stamps.
  const std::string& run_time() const { return run_time_; }

  /// `columns` of the rows of `node`'s relation (with `where`, when given), each row as "a|b" (NULL as
  /// "-"), sorted; a failed query fails the test.
  std::vector<std::string> rows(std::string_view node, std::string_view columns, std::string_view where = {});

 private:
  std::string build(const ModelFile& node, std::string& sql);
  std::optional<std::string> relation_kind(std::string_view name) const;
  std::vector<std::pair<std::string, std::string>> columns_of(std::string_view name) const;
  std::string run_hooks(const std::vector<std::string>& hooks, const ModelFile& node, bool incremental);
  std::string build_incremental(const ModelFile& node, const NodeConfig& config, const std::string& sql);
  std::string build_snapshot(const ModelFile& node, const NodeConfig& config, const std::string& sql,
                             bool exists);

  sql::testing::DuckdbEngine& engine_;
  std::string sources_schema_;
  std::string models_schema_;
  std::vector<ModelFile> nodes_;
  std::map<std::string, std::string> vars_;
  std::vector<std::string> table_errors_;
  int runs_ = 0;
  std::string run_time_;
};

}  // namespace vz::dbt::testing
