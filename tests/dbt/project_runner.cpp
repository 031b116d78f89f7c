/*
 * Builds dbt nodes as DuckDB relations by rendering their templates and issuing the SQL that each
 * materialization needs. A runner owns two schemas, one for the declared tables and one for what
 * the nodes build. `run` walks the nodes in dependency order and hands each to `build`, which
 * renders it, runs its pre-hooks, chooses the statements from its config and the relation that
 * already stands, then runs its post-hooks. Errors travel as strings, empty on success. What one
 * run leaves for the next is the relations themselves and the run time.
 */
#include "project_runner.hpp"

#include <algorithm>
#include <atomic>
#include <set>

#include <fmt/format.h>

#include "dbt_template_resolver.hpp"
#include "support/text.hpp"

namespace vz::dbt::testing {

namespace {

using Json = nlohmann::ordered_json;

// A text as an SQL string literal.
std::string sql_text(std::string_view text) { return "'" + support::py::replace(text, "'", "''") + "'"; }

// One name or a list of names from a config value.
std::vector<std::string> names_of(const Json& value) {
  // A value that is neither a string nor an array gives an empty list, and items that are not
  // strings are dropped: ["A", 1, "B"] gives A and B.
  std::vector<std::string> names;
  if (value.is_string()) names.push_back(value.get<std::string>());
  if (value.is_array())
    for (const auto& item : value)
      if (item.is_string()) names.push_back(item.get<std::string>());
  return names;
}

// Tries the key as given, then with hyphens for underscores, so "pre_hook" wins over "pre-hook"
// when both are set. The pointer leads into `config` and lasts no longer than it does.
const Json* config_value(const Json& config, std::string_view key) {
  for (const std::string& spelling : {std::string(key), support::py::replace(key, "_", "-")})
    if (const auto found = config.find(spelling); found != config.end()) return &*found;
  return nullptr;
}

// Judged on the unrendered text, since a snapshot is marked by its block tag and not by its
// config.
bool is_snapshot(const ModelFile& node) {
  return node.text.find("{% snapshot") != std::string::npos ||
         node.text.find("{%- snapshot") != std::string::npos;
}

// "s.A = d.A AND ..." over `keys`; FALSE without keys (nothing matches).
std::string key_match(const std::vector<std::string>& keys, std::string_view left, std::string_view right) {
  // A literal condition keeps the statements around it well formed, in an ON as in a WHERE.
  if (keys.empty()) return "FALSE";
  std::string out;
  // Plain equality: a key that is NULL matches no row, not even one whose key is NULL too.
  for (const auto& key : keys)
    out += fmt::format("{}{}.{} = {}.{}", out.empty() ? "" : " AND ", left, quoted_identifier(key), right,
                       quoted_identifier(key));
  return out;
}

// Columns A and B with the qualifier "s" give "s.A, s.B". The order of `columns` is kept, so one
// vector used for both the INSERT and its SELECT lines the two up.
std::string column_list(const std::vector<std::string>& columns, std::string_view qualifier = {}) {
  std::string out;
  for (const auto& column : columns)
    out += (out.empty() ? "" : ", ") + (qualifier.empty() ? "" : std::string(qualifier) + ".") +
           quoted_identifier(column);
  return out;
}

// DuckDB compares identifiers without regard to case, so "ID" and "id" must count as one column;
// otherwise a schema comparison would try to add a column the table has.
bool contains_name(const std::vector<std::pair<std::string, std::string>>& columns, std::string_view name) {
  return std::any_of(columns.begin(), columns.end(), [&](const auto& column) {
    return support::py::lower(column.first) == support::py::lower(name);
  });
}

std::vector<std::string> names(const std::vector<std::pair<std::string, std::string>>& columns) {
  std::vector<std::string> out;
  for (const auto& column : columns) out.push_back(column.first);
  return out;
}

}  // namespace

NodeConfig node_config(const Json& config) {
  NodeConfig out;
  // Leaves the default of NodeConfig in place when the key is absent or its value is not a string;
  // a node without `materialized` thus stays a view.
  const auto text = [&](std::string_view key, std::string& into) {
    if (const Json* value = config_value(config, key); value && value->is_string())
      into = value->get<std::string>();
  };
  text("materialized", out.materialized);
  text("incremental_strategy", out.incremental_strategy);
  text("on_schema_change", out.on_schema_change);
  text("strategy", out.strategy);
  text("updated_at", out.updated_at);
  if (const Json* value = config_value(config, "unique_key")) out.unique_key = names_of(*value);
  // Set whenever the key is present, even with an empty list. The merge tells the two apart: an
  // empty list updates nothing, an absent key updates every column that is not excluded.
  if (const Json* value = config_value(config, "merge_update_columns"))
    out.merge_update_columns = names_of(*value);
  if (const Json* value = config_value(config, "merge_exclude_columns"))
    out.merge_exclude_columns = names_of(*value);
  if (const Json* value = config_value(config, "pre_hook")) out.pre_hooks = names_of(*value);
  if (const Json* value = config_value(config, "post_hook")) out.post_hooks = names_of(*value);
  if (const Json* value = config_value(config, "check_cols")) out.check_cols = names_of(*value);
  return out;
}

// A skipped node carries an error too, so it counts as failed. A report without nodes is ok.
bool RunReport::ok() const {
  return std::all_of(nodes.begin(), nodes.end(), [](const NodeRun& node) { return node.error.empty(); });
}

std::string RunReport::errors() const {
  std::string out;
  for (const auto& node : nodes)
    if (!node.error.empty()) out += node.node + ": " + node.error + "\n" + node.sql + "\n";
  return out;
}

ProjectRunner::ProjectRunner(sql::testing::DuckdbEngine& engine, const std::vector<DeclaredTable>& tables,
                             std::vector<ModelFile> nodes, std::map<std::string, std::string> vars)
    : engine_(engine), nodes_(std::move(nodes)), vars_(std::move(vars)) {
  // Each runner has schemas of its own, so that runners and other tests on the shared engine never meet.
  static std::atomic<int> count{0};
  // Taken from an atomic counter, so the number is unique in the process: the first runner gets
  // vz_run_1_sources and vz_run_1_models.
  const int number = ++count;
  sources_schema_ = fmt::format("vz_run_{}_sources", number);
  models_schema_ = fmt::format("vz_run_{}_models", number);
  // Failures are collected and not thrown; a test has to look at table_errors() to learn of them.
  for (const auto& schema : {sources_schema_, models_schema_})
    if (auto error = engine_.execute("CREATE SCHEMA " + schema); !error.empty())
      table_errors_.push_back(schema + ": " + error);
  std::set<std::string> created;
  for (const auto& table : tables) {
    // The first declaration of a name wins. "EMP" and "emp" are one table to DuckDB, and a second
    // CREATE TABLE would fail.
    if (!created.insert(support::py::lower(table.name)).second) continue;
    // DuckDB has no table without columns, so this is reported here instead of as a syntax error.
    if (table.columns.empty()) {
      table_errors_.push_back(table.name + ": the export defines no column of it");
      continue;
    }
    if (auto error = engine_.execute(fmt::format("CREATE TABLE {} ({})", source(table.name), table.columns));
        !error.empty())
      table_errors_.push_back(table.name + ": " + error);
  }
}

// The folder is read once, here; later runs work on the nodes and vars held by the runner.
ProjectRunner::ProjectRunner(sql::testing::DuckdbEngine& engine, const std::filesystem::path& project_dir,
                             const inf::model::PowermartAST& ast)
    : ProjectRunner(engine, declared_tables(project_dir, ast), read_project_models(project_dir),
                    project_vars(project_dir)) {}

// CASCADE is needed because the schemas still hold relations. The engine is held by reference and
// must outlive the runner.
ProjectRunner::~ProjectRunner() {
  for (const auto& schema : {models_schema_, sources_schema_})
    engine_.execute("DROP SCHEMA IF EXISTS " + schema + " CASCADE");
}

std::vector<std::string> ProjectRunner::node_names() const {
  std::vector<std::string> out;
  for (const auto* node : dependency_order(nodes_)) out.push_back(node->name);
  return out;
}

// The name is quoted as the caller gives it; the schema needs no quotes, being made of lower-case
// letters, digits and underscores.
std::string ProjectRunner::source(std::string_view table) const {
  return sources_schema_ + "." + quoted_identifier(table);
}

std::string ProjectRunner::relation(std::string_view node) const {
  return models_schema_ + "." + quoted_identifier(node);
}

// `columns` and `rows` go into the statement as written. Columns of the table that are not listed
// get their default, which is NULL unless declared otherwise. When the delete fails, the insert is
// not tried.
std::string ProjectRunner::load(std::string_view table, std::string_view columns, std::string_view rows) {
  if (auto error = engine_.execute("DELETE FROM " + source(table)); !error.empty()) return error;
  return engine_.execute(fmt::format("INSERT INTO {} ({}) {}", source(table), columns, rows));
}

std::string ProjectRunner::execute(std::string_view statement) { return engine_.execute(statement); }

// Gives DuckDB's table_type, of which `build` tells "BASE TABLE" from "VIEW"; no value means that
// no such relation exists. It is asked afresh on each call, since hooks and builds change the
// answer.
std::optional<std::string> ProjectRunner::relation_kind(std::string_view name) const {
  const auto value = engine_.query_value(
      fmt::format("SELECT table_type FROM information_schema.tables WHERE table_schema = {} AND "
                  "lower(table_name) = lower({})",
                  sql_text(models_schema_), sql_text(name)));
  return value.text;
}

// Columns come in table order with their DuckDB types, ready for an ALTER TABLE. A relation that
// does not exist gives an empty list.
std::vector<std::pair<std::string, std::string>> ProjectRunner::columns_of(std::string_view name) const {
  const auto result = engine_.query(
      fmt::format("SELECT column_name, data_type FROM information_schema.columns WHERE table_schema = {} AND "
                  "lower(table_name) = lower({}) ORDER BY ordinal_position",
                  sql_text(models_schema_), sql_text(name)));
  std::vector<std::pair<std::string, std::string>> columns;
  for (const auto& row : result.rows) columns.emplace_back(row[0].value_or(""), row[1].value_or(""));
  return columns;
}

RunReport ProjectRunner::run() {
  ++runs_;
  // The run's time: now, later than any run before it.
  const std::string earlier = run_time_.empty() ? "TIMESTAMP '1970-01-01'" : "TIMESTAMP '" + run_time_ + "'";
  // At least a microsecond is added to the earlier time: if the clock still shows 10:00:00.000005
  // from the last run, this one gets 10:00:00.000006. The check strategy hashes this time into a
  // version's id, so an equal time could give a new version the id of an old one, and the final
  // insert would leave it out.
  run_time_ = engine_
                  .query_value("SELECT CAST(GREATEST(CAST(current_timestamp AS TIMESTAMP), " + earlier +
                               " + INTERVAL 1 MICROSECOND) AS VARCHAR)")
                  .text.value_or("2000-01-01 00:00:00");
  RunReport report;
  std::set<std::string> failed;
  // A dbt connection looks up the names a model or hook writes out in the target schema; a hook names
  // the tables it changes as the export writes them.
  engine_.execute("SET search_path = '" + models_schema_ + "," + sources_schema_ + "'");
  for (const auto* node : dependency_order(nodes_)) {
    NodeRun& outcome = report.nodes.emplace_back(NodeRun{.node = node->name});
    for (const auto& upstream : referenced_models(node->text))
      if (failed.contains(upstream)) {
        // The skipped node joins `failed` below, so skipping spreads: when a fails, b reads a and
        // c reads b, c reports that b failed.
        outcome.error = "skipped: " + upstream + " failed";
        break;
      }
    // `outcome` refers into report.nodes and holds until the next node is appended, so it must be
    // filled within this turn of the loop.
    if (outcome.error.empty()) outcome.error = build(*node, outcome.sql);
    if (!outcome.error.empty()) failed.insert(node->name);
  }
  // The engine is shared with other tests, which must not inherit this runner's search path.
  engine_.execute("RESET search_path");
  return report;
}

std::string ProjectRunner::run_hooks(const std::vector<std::string>& hooks, const ModelFile& node,
                                     bool incremental) {
  for (const auto& hook : hooks) {
    // Made anew for each hook, because the hook before it may have created or dropped the relation
    // that `this_exists` describes.
    const RenderContext context{.targets = {.source_schema = sources_schema_ + ".",
                                            .model_schema = models_schema_ + ".",
                                            .vars = &vars_},
                                .this_relation = relation(node.name),
                                .this_exists = relation_kind(node.name).has_value(),
                                .is_incremental = incremental};
    const RenderedTemplate rendered = render_template(hook, context);
    // The first hook that fails ends the list; the hooks after it do not run.
    if (!rendered.error.empty()) return "hook " + rendered.error;
    if (support::py::is_blank(rendered.text)) continue;
    if (auto error = engine_.execute(rendered.text); !error.empty())
      return "hook '" + support::py::strip(rendered.text) + "': " + error;
  }
  return {};
}

std::string ProjectRunner::build(const ModelFile& node, std::string& sql) {
  // Read before the pre-hooks run; the choice of statements below rests on the relation as it
  // stood at this point.
  const auto kind = relation_kind(node.name);
  RenderContext context{.targets = {.source_schema = sources_schema_ + ".",
                                    .model_schema = models_schema_ + ".",
                                    .vars = &vars_},
                        .this_relation = relation(node.name),
                        .this_exists = kind.has_value()};
  // The first rendering serves to learn the config, since only the config() calls tell whether the
  // node is incremental.
  RenderedTemplate rendered = render_template(node.text, context);
  const NodeConfig config = node_config(rendered.config);
  const bool snapshot = is_snapshot(node);
  // is_incremental(): the model is incremental and its table exists.
  const bool incremental = !snapshot && config.materialized == "incremental" && kind == "BASE TABLE";
  if (incremental) {
    // The query may branch on is_incremental(), so it is rendered again with the flag set. The
    // config stays the one from the first rendering.
    context.is_incremental = true;
    rendered = render_template(node.text, context);
  }
  // Handed out before the error checks, so that a report shows the query of a node that fails
  // further on.
  sql = rendered.text;
  if (!rendered.error.empty()) return "render " + rendered.error;
  if (auto error = run_hooks(config.pre_hooks, node, incremental); !error.empty()) return error;

  const std::string target = relation(node.name);
  const std::string temp = relation(node.name + "__dbt_tmp");
  std::string error;
  if (snapshot) {
    error = build_snapshot(node, config, sql, kind.has_value());
  } else if (config.materialized == "view") {
    // CREATE OR REPLACE VIEW replaces a view but not a table of the same name, so a table left by
    // an earlier materialization has to go first.
    if (kind == "BASE TABLE") engine_.execute("DROP TABLE " + target);
    error = engine_.execute("CREATE OR REPLACE VIEW " + target + " AS (\n" + sql + "\n)");
  } else if (config.materialized == "table" || (config.materialized == "incremental" && !incremental)) {
    // Built aside, then put in the relation's place: the query reads the relation as it was.
    engine_.execute("DROP TABLE IF EXISTS " + temp);
    // If the query fails here, the old relation is still in place and untouched.
    error = engine_.execute("CREATE TABLE " + temp + " AS (\n" + sql + "\n)");
    if (error.empty()) {
      // DROP has to name the right kind: DuckDB refuses DROP TABLE on a view and DROP VIEW on a
      // table. The name must be free before the rename.
      if (kind) engine_.execute(std::string(kind == "VIEW" ? "DROP VIEW " : "DROP TABLE ") + target);
      error = engine_.execute("ALTER TABLE " + temp + " RENAME TO " + quoted_identifier(node.name));
    }
  } else if (config.materialized == "incremental") {
    // Reached when a table already exists; a first build, or one that finds a view under the name,
    // took the branch above.
    error = build_incremental(node, config, sql);
  } else {
    error = "materialized='" + config.materialized + "' is not run here";
  }
  // Post-hooks run after a successful build alone.
  if (!error.empty()) return error;
  return run_hooks(config.post_hooks, node, incremental);
}

std::string ProjectRunner::build_incremental(const ModelFile& node, const NodeConfig& config,
                                             const std::string& sql) {
  const std::string target = relation(node.name);
  const std::string temp_name = node.name + "__dbt_tmp";
  const std::string temp = relation(temp_name);
  // Clears what an interrupted run may have left, as the CREATE below would fail on it.
  engine_.execute("DROP TABLE IF EXISTS " + temp);
  if (auto error = engine_.execute("CREATE TABLE " + temp + " AS (\n" + sql + "\n)"); !error.empty())
    return error;
  // Drops the new rows and passes the error through. In cleanup(engine_.execute(...)) the
  // statement runs first, as the argument, so it still finds the temporary table.
  const auto cleanup = [&](std::string error) {
    engine_.execute("DROP TABLE IF EXISTS " + temp);
    return error;
  };

  // The columns written: the table's, or the query's once the table has what the query adds.
  const auto source_columns = columns_of(temp_name);
  const auto target_columns = columns_of(node.name);
  // Under "ignore" this list stands, so the query must supply every column of the table; extra
  // columns of the query are left out.
  std::vector<std::string> dest = names(target_columns);
  if (config.on_schema_change != "ignore") {
    // Compared in both directions: with a table (ID, A) and a query (id, B), B is new and A is
    // gone, while ID and id agree.
    bool changed = false;
    for (const auto& [name, type] : source_columns) changed = changed || !contains_name(target_columns, name);
    for (const auto& [name, type] : target_columns) changed = changed || !contains_name(source_columns, name);
    if (changed && config.on_schema_change == "fail")
      return cleanup("The source and target schemas on this incremental model are out of sync");
    // Rows already in the table hold NULL in an added column. Under "fail" nothing is added, since
    // a difference has already returned.
    for (const auto& [name, type] : source_columns)
      if (!contains_name(target_columns, name))
        if (auto error = engine_.execute(
                fmt::format("ALTER TABLE {} ADD COLUMN {} {}", target, quoted_identifier(name), type));
            !error.empty())
          return cleanup(error);
    // Dropping comes after adding, so the table keeps a column even when the query shares none
    // with it.
    if (config.on_schema_change == "sync_all_columns")
      for (const auto& [name, type] : target_columns)
        if (!contains_name(source_columns, name))
          engine_.execute(fmt::format("ALTER TABLE {} DROP COLUMN {}", target, quoted_identifier(name)));
    // Under "append_new_columns" the table may keep columns that the query lacks; they are not
    // listed here, so inserted rows get NULL in them.
    dest = names(source_columns);
  }

  const std::string strategy = !config.incremental_strategy.empty() ? config.incremental_strategy
                               : config.unique_key.empty()          ? "append"
                                                                    : "delete+insert";
  // Both lists come from `dest`, so values are paired by name and the query may give its columns
  // in another order than the table.
  const std::string insert_all = fmt::format("INSERT INTO {} ({}) SELECT {} FROM {}", target,
                                             column_list(dest), column_list(dest), temp);
  if (strategy == "append") return cleanup(engine_.execute(insert_all));
  const std::string match = key_match(config.unique_key, "s", "d");
  if (strategy == "delete+insert") {
    // Without a key nothing is deleted and the strategy acts as an append. With one, new rows are
    // not reduced to one per key: if the table holds key 1 once and the query returns it twice,
    // the old row goes and both new ones are inserted.
    if (!config.unique_key.empty())
      if (auto error =
              engine_.execute(fmt::format("DELETE FROM {} AS d USING {} AS s WHERE {}", target, temp, match));
          !error.empty())
        return cleanup(error);
    return cleanup(engine_.execute(insert_all));
  }
  if (strategy != "merge") return cleanup("incremental_strategy='" + strategy + "' is not run here");

  // A row of the table that several new rows match cannot be merged.
  const auto twice =
      engine_.query_value(fmt::format("SELECT count(*) FROM (SELECT d.rowid FROM {} AS d JOIN {} AS s ON {} "
                                      "GROUP BY d.rowid HAVING count(*) > 1)",
                                      target, temp, match));
  // Also catches a unique_key column that either side lacks, before any row is changed.
  if (!twice.error.empty()) return cleanup(twice.error);
  // One table row with key 1 and two new rows with key 1 form a group of two, so the count is "1"
  // and the merge stops; an UPDATE would have taken one of the two arbitrarily. Two new rows with
  // a key the table lacks do not join, and both are inserted.
  if (twice.text != "0")
    return cleanup("merge: " + twice.text.value_or("?") + " row(s) of " + node.name +
                   " match several new rows on the unique_key");
  std::vector<std::string> updated;
  if (config.merge_update_columns) {
    updated = *config.merge_update_columns;
  } else {
    // Key columns stay in the list unless excluded. Assigning them is harmless, as a matched row
    // has equal keys on both sides.
    for (const auto& column : dest)
      if (std::none_of(config.merge_exclude_columns.begin(), config.merge_exclude_columns.end(),
                       [&](const std::string& excluded) {
                         return support::py::lower(excluded) == support::py::lower(column);
                       }))
        updated.push_back(column);
  }
  // Rows that match nothing are found before the update, which changes no key.
  const std::string fresh = relation(node.name + "__dbt_new");
  engine_.execute("DROP TABLE IF EXISTS " + fresh);
  if (auto error = engine_.execute(fmt::format(
          "CREATE TABLE {} AS SELECT {} FROM {} AS s WHERE NOT EXISTS (SELECT 1 FROM {} AS d WHERE {})",
          fresh, column_list(dest, "s"), temp, target, match));
      !error.empty())
    return cleanup(error);
  std::string error;
  // An UPDATE needs at least one assignment, and without a key it would match nothing. The insert
  // below still runs in both cases.
  if (!config.unique_key.empty() && !updated.empty()) {
    std::string assignments;
    for (const auto& column : updated)
      assignments +=
          (assignments.empty() ? "" : ", ") + quoted_identifier(column) + " = s." + quoted_identifier(column);
    // Columns A and B give "A = s.A, B = s.B"; the left sides stay bare, as SET takes no table
    // qualifier.
    error = engine_.execute(
        fmt::format("UPDATE {} AS d SET {} FROM {} AS s WHERE {}", target, assignments, temp, match));
  }
  if (error.empty())
    error = engine_.execute(fmt::format("INSERT INTO {} ({}) SELECT {} FROM {}", target, column_list(dest),
                                        column_list(dest), fresh));
  // Dropped on success and failure alike; `cleanup` knows only the other temporary table.
  engine_.execute("DROP TABLE IF EXISTS " + fresh);
  return cleanup(error);
}

std::string ProjectRunner::build_snapshot(const ModelFile& node, const NodeConfig& config,
                                          const std::string& sql, bool exists) {
  // The config is checked before any table is made, so these returns need no cleanup.
  if (config.unique_key.empty()) return "snapshot without unique_key";
  if (config.strategy != "timestamp" && config.strategy != "check")
    return "snapshot strategy '" + config.strategy + "' is not run here";
  if (config.strategy == "timestamp" && config.updated_at.empty())
    return "timestamp strategy without updated_at";
  const std::string target = relation(node.name);
  const std::string query_name = node.name + "__dbt_query";
  const std::string query = relation(query_name);
  engine_.execute("DROP TABLE IF EXISTS " + query);
  if (auto error = engine_.execute("CREATE TABLE " + query + " AS (\n" + sql + "\n)"); !error.empty())
    return error;
  // Takes away all three helper tables. IF EXISTS matters because the early returns come before
  // the last two are created.
  const auto cleanup = [&](std::string error) {
    for (const char* suffix : {"__dbt_query", "__dbt_insertions", "__dbt_updates"})
      engine_.execute("DROP TABLE IF EXISTS " + relation(node.name + suffix));
    return error;
  };
  const auto query_columns = columns_of(query_name);
  // The time of a version of row `s`, and its identity (the unique key and that time).
  const auto updated_at = [&](std::string_view s) {
    // The check strategy has no time column to read, so the versions made in one run share that
    // run's time.
    return config.strategy == "timestamp" ? std::string(s) + "." + quoted_identifier(config.updated_at)
                                          : "TIMESTAMP '" + run_time_ + "'";
  };
  const auto scd_id = [&](std::string_view s) {
    // Keys 1 and x at time T are hashed as "1|x|T". Each part is coalesced, because one NULL would
    // turn the whole concatenation, and so the id, into NULL.
    std::string parts;
    for (const auto& key : config.unique_key)
      parts += fmt::format("coalesce(cast({}.{} as varchar), '') || '|' || ", s, quoted_identifier(key));
    return "md5(" + parts + "coalesce(cast(" + updated_at(s) + " as varchar), ''))";
  };
  const auto version_columns = [&](std::string_view s) {
    // nullif of the time with itself is NULL but keeps the type of the time, so dbt_valid_to is
    // created as a column that can later take a closing time.
    const std::string time = updated_at(s);
    return fmt::format(
        "{} AS dbt_scd_id, {} AS dbt_updated_at, {} AS dbt_valid_from, nullif({}, {}) AS dbt_valid_to",
        scd_id(s), time, time, time, time);
  };
  // With no snapshot yet there is nothing to compare with: each row of the query becomes a current
  // version.
  if (!exists)
    return cleanup(engine_.execute(
        fmt::format("CREATE TABLE {} AS SELECT s.*, {} FROM {} AS s", target, version_columns("s"), query)));

  // Columns the query gained are added to the snapshot.
  const auto snapshot_columns = columns_of(node.name);
  // Existing versions hold NULL in an added column. If it is a checked column, a row that now has
  // a value in it counts as changed.
  for (const auto& [name, type] : query_columns)
    if (!contains_name(snapshot_columns, name))
      if (auto error = engine_.execute(
              fmt::format("ALTER TABLE {} ADD COLUMN {} {}", target, quoted_identifier(name), type));
          !error.empty())
        return cleanup(error);
  std::string changed;
  if (config.strategy == "timestamp") {
    // Strictly older: a current version from 10:00 stays when updated_at is 10:00 and is replaced
    // when it is 10:01. A NULL updated_at makes the comparison NULL, which is no change.
    changed = "t.dbt_valid_from < " + updated_at("s");
  } else {
    std::vector<std::string> checked = config.check_cols;
    // Means the columns of the query, so the dbt_ columns of the snapshot are not compared.
    if (checked == std::vector<std::string>{"all"}) checked = names(query_columns);
    for (const auto& column : checked) {
      // != yields NULL when a side is NULL, so two more terms cover that: NULL against 5 is a
      // change, while NULL against NULL leaves the condition NULL and the row unselected.
      const std::string t = "t." + quoted_identifier(column);
      const std::string s = "s." + quoted_identifier(column);
      changed += fmt::format(
          "{}{} != {} OR (({} IS NULL) AND NOT ({} IS NULL)) OR ((NOT {} IS NULL) AND ({} IS NULL))",
          changed.empty() ? "" : " OR ", t, s, t, s, t, s);
    }
    // Without check columns no existing version changes, yet rows with new keys are still added.
    if (changed.empty()) changed = "FALSE";
  }
  // Filtered inside the subquery and not in the outer WHERE, so the LEFT JOIN keeps rows without a
  // current version. A key whose versions are all closed thus counts as new.
  const std::string current = "(SELECT * FROM " + target + " WHERE dbt_valid_to IS NULL)";
  const std::string keys = key_match(config.unique_key, "s", "t");
  const std::string insertions = relation(node.name + "__dbt_insertions");
  const std::string updates = relation(node.name + "__dbt_updates");
  // What changes is worked out before anything is changed: new versions, and current versions to close.
  for (const auto& statement : {
           // Traced by timestamp: key 1 is current from 10:00 and the query has it at 11:00. The
           // first table takes a version starting at 11:00, the second pairs the old id with
           // 11:00, and the UPDATE sets the old dbt_valid_to to 11:00.
           fmt::format("CREATE TABLE {} AS SELECT s.*, {} FROM {} AS s LEFT JOIN {} AS t ON {} WHERE "
                       "t.dbt_scd_id IS NULL OR ({})",
                       insertions, version_columns("s"), query, current, keys, changed),
           fmt::format(
               "CREATE TABLE {} AS SELECT t.dbt_scd_id AS closed_scd_id, {} AS closed_at FROM {} AS s "
               "JOIN {} AS t ON {} WHERE {}",
               updates, updated_at("s"), query, current, keys, changed),
           fmt::format("UPDATE {} AS d SET dbt_valid_to = u.closed_at FROM {} AS u WHERE d.dbt_scd_id = "
                       "u.closed_scd_id AND d.dbt_valid_to IS NULL",
                       target, updates),
       }) {
    // The UPDATE comes last, so a failure in either CREATE leaves the existing versions open.
    if (auto error = engine_.execute(statement); !error.empty()) return cleanup(error);
  }
  // Snapshot columns that the query no longer has are not listed, so new versions hold NULL in
  // them.
  std::vector<std::string> inserted = names(query_columns);
  for (const char* column : {"dbt_scd_id", "dbt_updated_at", "dbt_valid_from", "dbt_valid_to"})
    inserted.emplace_back(column);
  // A version with the same key and time as a stored one has the same id and is left out. The ids
  // from `scd_id` are not NULL; a single NULL in the subquery would make NOT IN reject every row.
  return cleanup(engine_.execute(fmt::format(
      "INSERT INTO {} ({}) SELECT {} FROM {} AS i WHERE i.dbt_scd_id NOT IN (SELECT dbt_scd_id FROM {})",
      target, column_list(inserted), column_list(inserted), insertions, target)));
}

std::vector<std::string> ProjectRunner::rows(std::string_view node, std::string_view columns,
                                             std::string_view where) {
  std::string query = fmt::format("SELECT {} FROM {}", columns, relation(node));
  if (!where.empty()) query += fmt::format(" WHERE {}", where);
  // A failed query is recorded by the EXPECT with its text, and the method still returns, so the
  // test goes on.
  const auto result = engine_.query(query);
  EXPECT_EQ(result.error, "") << query;
  return row_texts(result);
}

std::vector<std::string> row_texts(const sql::testing::QueryResult& result) {
  std::vector<std::string> out;
  for (const auto& row : result.rows) {
    std::string line;
    // The row (1, NULL, x) becomes "1|-|x"; a text value "-" looks the same as NULL.
    for (std::size_t i = 0; i < row.size(); ++i) line += (i ? "|" : "") + row[i].value_or("-");
    out.push_back(line);
  }
  // SQL promises no order without ORDER BY, so sorting makes results comparable. The order is that
  // of text: "10" comes before "2".
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace vz::dbt::testing
