#include <cstdio>
#include <exception>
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

// The non-empty SQL overrides of an export, by kind.
struct Overrides {
  std::vector<Override> sql_query;
  std::vector<Override> lookup;
};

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
    if (auto query = transformation.sql_query()) out.sql_query.push_back({std::move(*query), type});
    if (auto lookup = transformation.lookup_sql_override()) out.lookup.push_back({std::move(*lookup), type});
  }
}

void collect(const std::vector<model::Session>& sessions, const std::string& type, Overrides& out) {
  for (const auto& session : sessions) {
    for (const auto& inst : session.transformation_insts) {
      for (const auto& attribute : inst.attributes) {
        if (attribute.name == "Sql Query" && !attribute.value.empty())
          out.sql_query.push_back({attribute.value, type});
      }
    }
  }
}

void read_export(const model::PowermartAST& ast, Overrides& out, Catalog& catalog) {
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
      collect(folder.transformations, type, out);
      for (const auto& mapping : folder.mappings) collect(mapping.transformations, type, out);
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
// prepares it over the exports' tables.
Counts clean_render_bind(const std::vector<Override>& overrides, const Catalog& catalog,
                         sql::testing::DuckdbEngine* engine) {
  Counts counts;
  for (const auto& o : overrides) {
    OverrideResult result;
    EXPECT_NO_THROW(result = process_sql_override_for_ast(o.text)) << o.text;
    const std::string_view dialect = dialect_of(o, result.sql, catalog);
    std::string rendered;
    try {
      rendered = sql::render(sql::parse_one(result.sql, dialect), "duckdb", true);
      ++counts.parsed;
    } catch (const std::exception& error) {
      std::printf("[   INFO   ] does not parse as '%s': %s\n", std::string(dialect).c_str(), error.what());
      continue;
    }
    if (!engine) continue;
    const std::string error = engine->prepare(bindable(rendered));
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
  for (const auto& file : files) read_export(inf::parser::parse_powermart_xml(file), all, catalog);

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
  std::printf("[   INFO   ] Sql Query overrides: %zu of %zu read, %zu bind in DuckDB\n", queries.parsed,
              all.sql_query.size(), queries.bound);
  std::printf("[   INFO   ] Lookup Sql Override values: %zu of %zu read, %zu bind in DuckDB\n",
              lookups.parsed, all.lookup.size(), lookups.bound);
  EXPECT_FALSE(all.sql_query.empty());
  EXPECT_EQ(queries.bound, all.sql_query.size());
  EXPECT_EQ(lookups.bound, all.lookup.size());

  for (const auto& [name, table] : catalog) engine->execute("DROP TABLE IF EXISTS \"" + name + "\"");
}

}  // namespace
}  // namespace vz::dbt
