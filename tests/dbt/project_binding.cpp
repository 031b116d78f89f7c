#include "project_binding.hpp"

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <set>

#include <fmt/format.h>

#include "dbt_template_resolver.hpp"
#include "support/fs.hpp"
#include "support/numbers.hpp"
#include "support/regex.hpp"
#include "support/text.hpp"

namespace vz::dbt::testing {

namespace fs = std::filesystem;

namespace {

constexpr const char* kViewPrefix = "model__";

// Datatype names (lower case) of the ETL tool and of the databases its definitions come from, with their
// DuckDB type; every other name is text. "DECIMAL" takes the column's precision and scale.
const std::map<std::string, std::string_view, std::less<>>& duckdb_types() {
  static const std::map<std::string, std::string_view, std::less<>> kTypes = {
      {"bigint", "BIGINT"},
      {"binary", "BLOB"},
      {"binary_double", "DOUBLE"},
      {"binary_float", "DOUBLE"},
      {"bit", "BOOLEAN"},
      {"blob", "BLOB"},
      {"date", "DATE"},
      {"date/time", "TIMESTAMP"},
      {"datetime", "TIMESTAMP"},
      {"datetime2", "TIMESTAMP"},
      {"decimal", "DECIMAL"},
      {"double", "DOUBLE"},
      {"double precision", "DOUBLE"},
      {"float", "DOUBLE"},
      {"image", "BLOB"},
      {"int", "INTEGER"},
      {"integer", "INTEGER"},
      {"long raw", "BLOB"},
      {"money", "DECIMAL"},
      {"number", "DECIMAL"},
      {"number(p,s)", "DECIMAL"},
      {"numeric", "DECIMAL"},
      {"raw", "BLOB"},
      {"real", "DOUBLE"},
      {"small integer", "SMALLINT"},
      {"smalldatetime", "TIMESTAMP"},
      {"smallint", "SMALLINT"},
      {"smallmoney", "DECIMAL"},
      {"time", "TIME"},
      {"timestamp", "TIMESTAMP"},
      {"tinyint", "SMALLINT"},
      {"varbinary", "BLOB"},
  };
  return kTypes;
}

// The CREATE TABLE statement of one definition's columns in `schema`.
template <typename Field>
std::string create_table(std::string_view schema, std::string_view name, const std::vector<Field>& fields) {
  std::string columns;
  std::set<std::string> seen;
  for (const auto& field : fields) {
    // A repeated column (case aside) cannot be a table column; the first one stands.
    if (!seen.insert(support::py::lower(field.name)).second) continue;
    if (!columns.empty()) columns += ", ";
    columns += quoted_identifier(field.name) + " " +
               duckdb_column_type(field.datatype, field.precision, field.scale);
  }
  return fmt::format("CREATE TABLE {}.{} ({})", schema, quoted_identifier(name), columns);
}

// The names a model refers to through ref().
std::vector<std::string> referenced_models(std::string_view text) {
  static const support::Regex kRef(R"(\{\{\s*ref\(\s*['"]([^'"]*)['"]\s*\)\s*\}\})");
  return kRef.findall(text);
}

// The models in an order where each comes after the models it refers to (a cycle keeps file order).
std::vector<const ModelFile*> dependency_order(const std::vector<ModelFile>& models) {
  std::map<std::string, const ModelFile*, std::less<>> by_name;
  for (const auto& model : models) by_name.emplace(model.name, &model);
  std::vector<const ModelFile*> order;
  std::set<const ModelFile*> done;
  std::set<const ModelFile*> visiting;
  const std::function<void(const ModelFile&)> visit = [&](const ModelFile& model) {
    if (done.contains(&model) || !visiting.insert(&model).second) return;
    for (const auto& name : referenced_models(model.text))
      if (const auto it = by_name.find(name); it != by_name.end()) visit(*it->second);
    done.insert(&model);
    order.push_back(&model);
  };
  for (const auto& model : models) visit(model);
  return order;
}

}  // namespace

std::size_t BindingReport::bound() const {
  return static_cast<std::size_t>(
      std::count_if(models.begin(), models.end(), [](const ModelBinding& m) { return m.error.empty(); }));
}

std::string duckdb_column_type(std::string_view datatype, std::string_view precision,
                               std::string_view scale) {
  const auto& types = duckdb_types();
  const auto found = types.find(support::py::lower(support::py::strip(datatype)));
  if (found == types.end()) return "VARCHAR";
  if (found->second != "DECIMAL") return std::string(found->second);
  // DuckDB's DECIMAL holds 1 to 38 digits; a number without a usable precision is a DOUBLE.
  const auto digits = support::py_int(precision).value_or(0);
  const auto places = support::py_int(scale).value_or(0);
  if (digits < 1 || digits > 38 || places < 0 || places > digits) return "DOUBLE";
  return fmt::format("DECIMAL({},{})", digits, places);
}

std::vector<ModelFile> read_project_models(const fs::path& project_dir) {
  static const support::Regex kSnapshot(R"(\{%-?\s*snapshot\s+(\w+))");
  std::vector<fs::path> paths;
  for (const char* folder : {"models", "snapshots"}) {
    if (!fs::is_directory(project_dir / folder)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(project_dir / folder))
      if (entry.is_regular_file() && entry.path().extension() == ".sql") paths.push_back(entry.path());
  }
  std::sort(paths.begin(), paths.end());
  // dbt renders a macro call with the project's macros/ files.
  MacroFiles macros;
  if (fs::is_directory(project_dir / "macros"))
    for (const auto& entry : fs::directory_iterator(project_dir / "macros"))
      if (entry.is_regular_file() && entry.path().extension() == ".sql")
        macros[entry.path().stem().string()] = support::read_text_file(entry.path());
  std::vector<ModelFile> models;
  for (const auto& path : paths) {
    std::string text = expand_macro_calls(support::read_text_file(path), macros);
    const auto snapshot = kSnapshot.search(text);
    std::string name = snapshot ? std::string((*snapshot)[1]) : path.stem().string();
    models.push_back({std::move(name), std::move(text)});
  }
  return models;
}

BindingReport bind_models(sql::testing::DuckdbEngine& engine, const inf::model::PowermartAST& ast,
                          const std::vector<ModelFile>& models, std::string_view var_literal) {
  // Each run has schemas of its own, so that runs and other tests on the shared engine never meet.
  static std::atomic<int> runs{0};
  const int run = ++runs;
  const std::string tables = fmt::format("vz_bind_tables_{}", run);
  const std::string views = fmt::format("vz_bind_models_{}", run);
  BindingReport report;
  for (const auto& schema : {tables, views}) {
    if (auto error = engine.execute("CREATE SCHEMA " + schema); !error.empty())
      report.table_errors.push_back(schema + ": " + error);
  }

  // One table per definition name (case aside): sources first, then targets.
  std::set<std::string> created;
  const auto add_table = [&](const std::string& name, const auto& fields) {
    if (!created.insert(support::py::lower(name)).second) return;
    if (auto error = engine.execute(create_table(tables, name, fields)); !error.empty())
      report.table_errors.push_back(name + ": " + error);
  };
  for (const auto& repository : ast.repositories)
    for (const auto& folder : repository.folders)
      for (const auto& source : folder.sources)
        if (source) add_table(source->name, source->fields);
  for (const auto& repository : ast.repositories)
    for (const auto& folder : repository.folders)
      for (const auto& target : folder.targets) add_table(target.name, target.fields);

  // Table names that a model writes out (a lookup's table, an override's FROM) find the tables. DuckDB
  // looks such a name up in the view's own schema first: the views' names bear a prefix so that a model
  // named like a table (a target read by a lookup) does not stand in for it.
  engine.execute("SET search_path = '" + tables + "'");
  const TemplateTargets targets{tables + ".", views + ".", kViewPrefix};
  for (const auto* model : dependency_order(models)) {
    const std::string query = resolve_dbt_templates(model->text, var_literal, targets);
    const std::string view = views + "." + quoted_identifier(kViewPrefix + model->name);
    std::string error = engine.execute(fmt::format("CREATE VIEW {} AS {}", view, query));
    // Binding checks names and types; running it over no rows checks what DuckDB leaves to the run.
    if (error.empty()) error = engine.query("SELECT * FROM " + view).error;
    report.models.push_back({model->name, std::move(error), query});
  }
  engine.execute("RESET search_path");
  for (const auto& schema : {views, tables}) engine.execute("DROP SCHEMA " + schema + " CASCADE");
  return report;
}

}  // namespace vz::dbt::testing
