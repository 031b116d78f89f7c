#include "project_binding.hpp"

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <set>

#include <fmt/format.h>
#include <yaml-cpp/yaml.h>

#include "dbt_template_resolver.hpp"
#include "inf/reader/lookup_facts.hpp"
#include "support/fs.hpp"
#include "support/numbers.hpp"
#include "support/regex.hpp"
#include "support/text.hpp"

namespace vz::dbt::testing {

namespace fs = std::filesystem;

namespace {

constexpr const char* kViewPrefix = "model__";

}  // namespace

std::vector<std::string> referenced_models(std::string_view text) {
  static const support::Regex kRef(R"(\{\{\s*ref\(\s*['"]([^'"]*)['"]\s*\)\s*\}\})");
  return kRef.findall(text);
}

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

std::size_t BindingReport::bound() const {
  return static_cast<std::size_t>(
      std::count_if(models.begin(), models.end(), [](const ModelBinding& m) { return m.error.empty(); }));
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

namespace {

// Creates `tables` in a schema of their own, then every model as a view of another, each after the models
// it refers to, and queries it; both schemas are dropped afterwards. With `search_tables` a name a model
// writes out finds the tables too.
BindingReport bind_in_schemas(sql::testing::DuckdbEngine& engine, const std::vector<DeclaredTable>& tables,
                              const std::vector<ModelFile>& models, bool search_tables,
                              std::string_view var_literal, const std::map<std::string, std::string>* vars) {
  // Each run has schemas of its own, so that runs and other tests on the shared engine never meet.
  static std::atomic<int> runs{0};
  const int run = ++runs;
  const std::string tables_schema = fmt::format("vz_bind_tables_{}", run);
  const std::string views = fmt::format("vz_bind_models_{}", run);
  BindingReport report;
  for (const auto& schema : {tables_schema, views}) {
    if (auto error = engine.execute("CREATE SCHEMA " + schema); !error.empty())
      report.table_errors.push_back(schema + ": " + error);
  }
  std::set<std::string> created;
  for (const auto& table : tables) {
    if (!created.insert(support::py::lower(table.name)).second) continue;
    if (table.columns.empty()) {
      report.table_errors.push_back(table.name + ": the export defines no column of it");
      continue;
    }
    const std::string statement =
        fmt::format("CREATE TABLE {}.{} ({})", tables_schema, quoted_identifier(table.name), table.columns);
    if (auto error = engine.execute(statement); !error.empty())
      report.table_errors.push_back(table.name + ": " + error);
  }

  // Table names that a model writes out (a lookup's table, an override's FROM) find the tables when asked.
  // DuckDB looks such a name up in the view's own schema first: the views' names bear a prefix so that a
  // model named like a table (a target read by a lookup) does not stand in for it.
  if (search_tables) engine.execute("SET search_path = '" + tables_schema + "'");
  const TemplateTargets targets{tables_schema + ".", views + ".", kViewPrefix, vars};
  for (const auto* model : dependency_order(models)) {
    const std::string query = resolve_dbt_templates(model->text, var_literal, targets);
    const std::string view = views + "." + quoted_identifier(kViewPrefix + model->name);
    std::string error = engine.execute(fmt::format("CREATE VIEW {} AS {}", view, query));
    // Binding checks names and types; running it over no rows checks what DuckDB leaves to the run.
    if (error.empty()) error = engine.query("SELECT * FROM " + view).error;
    report.models.push_back({model->name, std::move(error), query});
  }
  if (search_tables) engine.execute("RESET search_path");
  for (const auto& schema : {views, tables_schema}) engine.execute("DROP SCHEMA " + schema + " CASCADE");
  return report;
}

// The column list of a definition's fields (a repeated name, case aside, counted once).
template <typename Field>
std::string column_list(const std::vector<Field>& fields) {
  std::string columns;
  std::set<std::string> seen;
  for (const auto& field : fields) {
    if (!seen.insert(support::py::lower(field.name)).second) continue;
    if (!columns.empty()) columns += ", ";
    columns += quoted_identifier(field.name) + " " +
               duckdb_column_type(field.datatype, field.precision, field.scale);
  }
  return columns;
}

// The table a lookup reads by name ("Lookup table name", its schema left out), lower-cased; empty for none.
std::string lookup_table(const inf::model::Transformation& transformation) {
  if (transformation.type.text().find("Lookup") == std::string_view::npos) return "";
  for (const auto& attribute : transformation.table_attributes)
    if (support::py::lower(attribute.name) == "lookup table name" &&
        !support::py::strip(attribute.value).empty()) {
      const auto parts = support::py::split(support::py::strip(attribute.value), ".");
      return support::py::lower(parts.back());
    }
  return "";
}

}  // namespace

BindingReport bind_models(sql::testing::DuckdbEngine& engine, const inf::model::PowermartAST& ast,
                          const std::vector<ModelFile>& models, std::string_view var_literal) {
  // One table per definition name (case aside): sources first, then targets.
  std::vector<DeclaredTable> tables;
  for (const auto& repository : ast.repositories)
    for (const auto& folder : repository.folders)
      for (const auto& source : folder.sources)
        if (source) tables.push_back({source->name, column_list(source->fields)});
  for (const auto& repository : ast.repositories)
    for (const auto& folder : repository.folders)
      for (const auto& target : folder.targets) tables.push_back({target.name, column_list(target.fields)});
  return bind_in_schemas(engine, tables, models, true, var_literal, nullptr);
}

std::vector<const inf::model::Transformation*> folder_transformations(const inf::model::Folder& folder) {
  std::vector<const inf::model::Transformation*> transformations;
  for (const auto& transformation : folder.transformations) transformations.push_back(&transformation);
  for (const auto& mapping : folder.mappings)
    for (const auto& transformation : mapping.transformations) transformations.push_back(&transformation);
  return transformations;
}

std::vector<DeclaredTable> declared_tables(const fs::path& project_dir, const inf::model::PowermartAST& ast) {
  // The columns of every definition by lower-cased name: sources, then targets, then lookups' columns.
  std::map<std::string, std::string> columns;
  for (const auto& repository : ast.repositories)
    for (const auto& folder : repository.folders) {
      for (const auto& source : folder.sources)
        if (source) columns.try_emplace(support::py::lower(source->name), column_list(source->fields));
      for (const auto& target : folder.targets)
        columns.try_emplace(support::py::lower(target.name), column_list(target.fields));
    }
  for (const auto& repository : ast.repositories)
    for (const auto& folder : repository.folders) {
      const std::vector<const inf::model::Transformation*> lookups = folder_transformations(folder);
      // A lookup of a flat file reads the table named after its file, which a session names.
      std::vector<const inf::model::Session*> sessions{nullptr};
      for (const auto& session : folder.sessions) sessions.push_back(&session);
      for (const auto* workflows : {&folder.workflows, &folder.worklets})
        for (const auto& workflow : *workflows)
          for (const auto& session : workflow.sessions) sessions.push_back(&session);
      for (const auto* lookup : lookups)
        for (const auto* session : sessions)
          if (const auto file = inf::reader::flat_file_lookup_source(
                  {.session = session, .instance = lookup->name, .transformation = lookup}))
            columns.try_emplace(support::py::lower(file->name), column_list(file->fields));
      for (const auto* lookup : lookups) {
        const std::string table = lookup_table(*lookup);
        if (table.empty() || columns.contains(table)) continue;
        std::vector<inf::model::TransformField> fields;
        for (const auto& field : lookup->fields)
          if (support::py::upper(field.port_type.text()).find("LOOKUP") != std::string::npos)
            fields.push_back(field);
        if (!fields.empty()) columns.emplace(table, column_list(fields));
      }
    }
  std::vector<DeclaredTable> tables;
  const YAML::Node document = YAML::LoadFile((project_dir / "models" / "sources.yml").string());
  for (const auto& source : document["sources"])
    for (const auto& table : source["tables"]) {
      const std::string name = table["name"].as<std::string>();
      const auto found = columns.find(support::py::lower(name));
      tables.push_back({name, found == columns.end() ? std::string() : found->second});
    }
  return tables;
}

std::map<std::string, std::string> project_vars(const fs::path& project_dir) {
  std::map<std::string, std::string> vars;
  const YAML::Node document = YAML::LoadFile((project_dir / "dbt_project.yml").string());
  for (const auto& entry : document["vars"])
    vars[entry.first.as<std::string>()] = entry.second.IsNull() ? "None" : entry.second.as<std::string>();
  return vars;
}

BindingReport run_project(sql::testing::DuckdbEngine& engine, const std::vector<DeclaredTable>& tables,
                          const std::vector<ModelFile>& models,
                          const std::map<std::string, std::string>& vars) {
  return bind_in_schemas(engine, tables, models, false, "", &vars);
}

}  // namespace vz::dbt::testing
