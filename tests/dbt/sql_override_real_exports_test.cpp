#include <cstdio>
#include <exception>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dbt/sql_override_cleanup.hpp"
#include "inf/parser/sql_attribute_parser.hpp"
#include "inf/parser/xml_export_reader.hpp"
#include "sql/api.hpp"
#include "sql/duckdb_engine.hpp"
#include "support/text.hpp"
#include "test_support/test_paths.hpp"

namespace vz::dbt {
namespace {

namespace model = inf::model;

// One non-empty SQL override and the database type of its folder's sources ("" when none is known).
struct Override {
  std::string text;
  std::string database_type;
};

// The non-empty SQL overrides of an export, by kind, and the statements of its pre and post SQL.
struct Overrides {
  std::vector<Override> sql_query;
  std::vector<Override> lookup;
  std::vector<Override> hooks;
};

// The statements of a pre or post SQL value (none of the exports' values holds a ';' inside a string).
template <class Attributes>
void collect_hooks(const Attributes& attributes, const std::string& type, Overrides& out) {
  for (const auto& attribute : attributes) {
    if (attribute.name != "Pre SQL" && attribute.name != "Post SQL") continue;
    for (const auto& statement : support::py::split(attribute.value, ";"))
      if (!support::py::is_blank(statement)) out.hooks.push_back({support::py::strip(statement), type});
  }
}

// A table of the exports' source and target definitions: its database type and its columns as DuckDB
// declares them.
struct TableDefinition {
  std::string database_type;
  std::map<std::string, std::string> columns;  // upper-case name -> DuckDB type
};
using Catalog = std::map<std::string, TableDefinition>;  // upper-case table name -> definition

std::string duckdb_type(std::string_view datatype) {
  const std::string t = support::py::lower(datatype);
  if (t.find("char") != std::string::npos || t.find("string") != std::string::npos ||
      t.find("text") != std::string::npos || t.find("clob") != std::string::npos)
    return "VARCHAR";
  if (t.find("date") != std::string::npos || t.find("time") != std::string::npos) return "TIMESTAMP";
  if (t == "bit") return "BOOLEAN";
  if (t.find("int") != std::string::npos) return "BIGINT";
  if (t.find("number") != std::string::npos || t.find("dec") != std::string::npos ||
      t.find("num") != std::string::npos || t.find("float") != std::string::npos ||
      t.find("double") != std::string::npos || t.find("real") != std::string::npos ||
      t.find("money") != std::string::npos)
    return "DOUBLE";
  return "VARCHAR";
}

template <class Fields>
void define(Catalog& catalog, const std::string& name, const std::string& database_type,
            const Fields& fields) {
  auto& table = catalog[support::py::upper(name)];
  if (table.database_type.empty()) table.database_type = database_type;
  for (const auto& field : fields)
    table.columns.emplace(support::py::upper(field.name), duckdb_type(field.datatype));
}

void collect(const std::vector<model::Transformation>& transformations, const std::string& type,
             Overrides& out) {
  for (const auto& transformation : transformations) {
    collect_hooks(transformation.table_attributes, type, out);
    if (auto query = transformation.sql_query()) out.sql_query.push_back({std::move(*query), type});
    if (auto lookup = transformation.lookup_sql_override()) out.lookup.push_back({std::move(*lookup), type});
  }
}

void collect(const std::vector<model::Session>& sessions, const std::string& type, Overrides& out) {
  for (const auto& session : sessions) {
    collect_hooks(session.attributes, type, out);
    for (const auto& inst : session.transformation_insts) {
      collect_hooks(inst.attributes, type, out);
      for (const auto& attribute : inst.attributes) {
        if (attribute.name == "Sql Query" && !attribute.value.empty())
          out.sql_query.push_back({attribute.value, type});
      }
    }
  }
}

// The first database type that names a dialect among an export's sources; "" when none does.
std::string source_database_type(const model::PowermartAST& ast) {
  for (const auto& repository : ast.repositories)
    for (const auto& folder : repository.folders)
      for (const auto& source : folder.sources)
        if (!inf::parser::dialect_for(source->database_type).empty()) return source->database_type;
  return "";
}

// Collects an export's overrides and tables; a folder without sources of a known database takes
// `fallback`, the database of the repository the export comes from.
void read_export(const model::PowermartAST& ast, const std::string& fallback, Overrides& out,
                 Catalog& catalog) {
  for (const auto& repository : ast.repositories) {
    for (const auto& folder : repository.folders) {
      std::string type;
      for (const auto& source : folder.sources) {
        define(catalog, source->name, source->database_type, source->fields);
        if (type.empty() && !inf::parser::dialect_for(source->database_type).empty())
          type = source->database_type;
      }
      for (const auto& target : folder.targets)
        define(catalog, target.name, target.database_type, target.fields);
      if (type.empty()) type = fallback;
      collect(folder.transformations, type, out);
      for (const auto& mapping : folder.mappings) {
        collect(mapping.transformations, type, out);
        for (const auto& instance : mapping.instances) collect_hooks(instance.table_attributes, type, out);
      }
      for (const auto& mapplet : folder.mapplets) collect(mapplet.transformations, type, out);
      collect(folder.sessions, type, out);
      for (const auto& workflow : folder.workflows) collect(workflow.sessions, type, out);
    }
  }
}

// The tables a tree reads.
void tables_of(const sql::NodeP& node, std::set<std::string>& out) {
  if (!node) return;
  if (const auto* t = node->try_as<sql::Table>()) out.insert(support::py::upper(t->path.back()));
  sql::for_each_child(*node, [&out](const sql::NodeP& child) { tables_of(child, out); });
}

// The names of the unqualified columns a tree names.
void columns_of(const sql::NodeP& node, std::set<std::string>& out) {
  if (!node) return;
  if (const auto* c = node->try_as<sql::Column>(); c && c->qualifier.empty())
    out.insert(support::py::upper(c->name));
  sql::for_each_child(*node, [&out](const sql::NodeP& child) { columns_of(child, out); });
}

// Pre and post SQL change tables of the database that the exports may not describe, or describe without
// every column. For a statement on one table, the table is made to exist with every column the statement
// names (as timestamps, which is what the exports' statements compare them with); returns the statements
// that undo it.
std::vector<std::string> stub_table(const sql::NodeP& tree, const Catalog& catalog,
                                    sql::testing::DuckdbEngine& engine) {
  std::set<std::string> tables, columns;
  tables_of(tree, tables);
  columns_of(tree, columns);
  if (tables.size() != 1 || columns.empty()) return {};
  const std::string table = "\"" + *tables.begin() + "\"";
  const auto defined = catalog.find(*tables.begin());
  std::vector<std::string> undo;
  if (defined == catalog.end()) {
    EXPECT_EQ(engine.execute("CREATE TABLE " + table + " (\"" + *columns.begin() + "\" TIMESTAMP)"), "");
    undo.push_back("DROP TABLE " + table);
  }
  for (const auto& column : columns) {
    if (defined != catalog.end() && defined->second.columns.count(column)) continue;
    if (defined == catalog.end() && column == *columns.begin()) continue;
    EXPECT_EQ(engine.execute("ALTER TABLE " + table + " ADD COLUMN \"" + column + "\" TIMESTAMP"), "");
    undo.insert(undo.begin(), "ALTER TABLE " + table + " DROP COLUMN \"" + column + "\"");
  }
  return undo;
}

// The override's dialect: its folder's, else that of the first table it reads that the exports define.
std::string_view dialect_of(const Override& o, const std::string& cleaned, const Catalog& catalog) {
  if (!o.database_type.empty()) return inf::parser::dialect_for(o.database_type);
  std::set<std::string> tables;
  try {
    tables_of(sql::parse_one(cleaned, ""), tables);
  } catch (const std::exception&) {
    return "";
  }
  for (const auto& name : tables) {
    if (auto it = catalog.find(name); it != catalog.end())
      return inf::parser::dialect_for(it->second.database_type);
  }
  return "";
}

// Parameters outside string literals have no value before dbt substitutes them: NULL stands for them.
std::string bindable(std::string_view rendered) {
  std::string out;
  bool quoted = false;
  for (std::size_t i = 0; i < rendered.size(); ++i) {
    if (rendered[i] == '\'') quoted = !quoted;
    if (!quoted && rendered.substr(i).starts_with(VAR_SENTINEL_PREFIX)) {
      const std::size_t end = rendered.find(VAR_SENTINEL_SUFFIX, i + VAR_SENTINEL_PREFIX.size());
      if (end != std::string_view::npos) {
        out += "NULL";
        i = end + VAR_SENTINEL_SUFFIX.size() - 1;
        continue;
      }
    }
    out += rendered[i];
  }
  return out;
}

struct Counts {
  std::size_t parsed = 0;
  std::size_t bound = 0;
};

// Cleans every override (which must not fail), reads it in its dialect, renders it for DuckDB and
// prepares it over the exports' tables; with `stubs`, over the tables and columns a statement on one
// table names that the exports lack.
Counts clean_render_bind(const std::vector<Override>& overrides, const Catalog& catalog,
                         sql::testing::DuckdbEngine* engine, bool stubs = false) {
  Counts counts;
  for (const auto& o : overrides) {
    OverrideResult result;
    EXPECT_NO_THROW(result = process_sql_override_for_ast(o.text)) << o.text;
    const std::string_view dialect = dialect_of(o, result.sql, catalog);
    std::string rendered;
    sql::NodeP tree;
    try {
      tree = sql::parse_one(result.sql, dialect);
      rendered = sql::render(tree, "duckdb", true);
      ++counts.parsed;
    } catch (const std::exception& error) {
      std::printf("[   INFO   ] does not parse as '%s': %s\n", std::string(dialect).c_str(), error.what());
      continue;
    }
    if (!engine) continue;
    const std::vector<std::string> undo =
        stubs ? stub_table(tree, catalog, *engine) : std::vector<std::string>{};
    const std::string error = engine->prepare(bindable(rendered));
    for (const auto& statement : undo) EXPECT_EQ(engine->execute(statement), "") << statement;
    if (error.empty()) {
      ++counts.bound;
    } else {
      std::printf("[   INFO   ] does not bind in DuckDB: %s\n%s\n", error.c_str(), rendered.c_str());
    }
  }
  return counts;
}

TEST(SqlOverrideCleanup, RealExportOverridesBindInDuckdb) {
  const auto files = test::shared_export_files();
  if (files.empty()) GTEST_SKIP() << "the shared exports are not here";
  VZ_REQUIRE_DUCKDB(engine);
  Overrides all;
  Catalog catalog;
  std::vector<model::PowermartAST> exports;
  std::map<std::filesystem::path, std::string> repository_type;  // an export's folder -> its database
  for (const auto& file : files) {
    exports.push_back(inf::parser::parse_powermart_xml(file));
    auto& type = repository_type[file.parent_path()];
    if (type.empty()) type = source_database_type(exports.back());
  }
  for (std::size_t i = 0; i < files.size(); ++i)
    read_export(exports[i], repository_type[files[i].parent_path()], all, catalog);

  for (const auto& [name, table] : catalog) {
    std::string columns;
    for (const auto& [column, type] : table.columns) {
      if (!columns.empty()) columns += ", ";
      columns += "\"" + column + "\" " + type;
    }
    if (columns.empty()) continue;
    const std::string statement = "CREATE OR REPLACE TABLE \"" + name + "\" (" + columns + ")";
    ASSERT_EQ(engine->execute(statement), "") << statement;
  }

  const Counts queries = clean_render_bind(all.sql_query, catalog, engine);
  const Counts lookups = clean_render_bind(all.lookup, catalog, engine);
  const Counts hooks = clean_render_bind(all.hooks, catalog, engine, true);
  std::printf("[   INFO   ] Sql Query overrides: %zu of %zu read, %zu bind in DuckDB\n", queries.parsed,
              all.sql_query.size(), queries.bound);
  std::printf("[   INFO   ] Lookup Sql Override values: %zu of %zu read, %zu bind in DuckDB\n",
              lookups.parsed, all.lookup.size(), lookups.bound);
  std::printf("[   INFO   ] Pre and post SQL statements: %zu of %zu read, %zu bind in DuckDB\n", hooks.parsed,
              all.hooks.size(), hooks.bound);
  EXPECT_FALSE(all.sql_query.empty());
  EXPECT_FALSE(all.hooks.empty());
  EXPECT_EQ(queries.bound, all.sql_query.size());
  EXPECT_EQ(lookups.bound, all.lookup.size());
  EXPECT_EQ(hooks.bound, all.hooks.size());

  for (const auto& [name, table] : catalog) engine->execute("DROP TABLE IF EXISTS \"" + name + "\"");
}

}  // namespace
}  // namespace vz::dbt
