/*
 * Reads source SQL into trees through the SQL layer and turns exceptions into an error text that
 * callers can report. Declared field types can first be gathered into a schema, which the reading
 * then uses to type columns. A statement kept as a raw command is handed back as an error without
 * a tree, while problems the parser got past travel beside the tree.
 */
#include "dbt/source_sql.hpp"

#include <exception>

#include "inf/parser/sql_attribute_parser.hpp"
#include "sql/api.hpp"
#include "sql/ast_dml.hpp"

namespace vz::dbt {

SourceSqlReading read_source_sql(std::string_view sql, std::string_view dialect, const sql::Schema* schema) {
  SourceSqlReading reading;
  std::vector<sql::ParseProblem> problems;
  try {
    // One written statement may read as several; several written ones are read as the first.
    if (sql::split_statements(sql, dialect).size() > 1) {
      reading.tree = sql::parse_one(sql, dialect, problems, schema);
    } else {
      for (auto& tree : sql::parse(sql, dialect, problems, schema)) {
        // Null entries are skipped. If nothing else comes back, both the tree and the error stay
        // empty, so an empty error alone does not prove there is a tree.
        if (!tree) continue;
        if (reading.tree) {
          reading.more.push_back(std::move(tree));
        } else {
          reading.tree = std::move(tree);
        }
      }
    }
  } catch (const std::exception& e) {
    reading.error = e.what();
    return reading;
  }
  // A statement the layer keeps as written (EXEC, DECLARE, SET, ...) is not translated for DuckDB.
  if (reading.tree && reading.tree->is<sql::Command>()) {
    reading.error = "a statement the SQL layer does not translate";
    reading.tree = nullptr;
    reading.more.clear();
    return reading;
  }
  reading.problems.reserve(problems.size());
  for (auto& problem : problems) reading.problems.push_back(std::move(problem.description));
  return reading;
}

sql::Schema source_schema(const std::vector<const inf::model::Source*>& sources, std::string_view dialect) {
  sql::Schema schema;
  for (const auto* source : sources) {
    if (!source) continue;
    for (const auto& field : source->fields) schema.add(source->name, field.name, field.datatype, dialect);
  }
  return schema;
}

std::string_view dialect_label(std::string_view dialect) { return dialect.empty() ? "generic" : dialect; }

}  // namespace vz::dbt
