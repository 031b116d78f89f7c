#include "dbt/source_sql.hpp"

#include <exception>

#include "inf/parser/sql_attribute_parser.hpp"
#include "sql/api.hpp"

namespace vz::dbt {

SourceSqlReading read_source_sql(std::string_view sql, std::string_view dialect) {
  SourceSqlReading reading;
  std::vector<sql::ParseProblem> problems;
  try {
    reading.tree = sql::parse_one(sql, dialect, problems);
  } catch (const std::exception& e) {
    reading.error = e.what();
    return reading;
  }
  reading.problems.reserve(problems.size());
  for (auto& problem : problems) reading.problems.push_back(std::move(problem.description));
  return reading;
}

std::string_view source_sql_dialect(std::string_view database_type) {
  if (database_type.empty()) return "oracle";
  return inf::parser::dialect_for(database_type);
}

std::string_view sources_dialect(const std::vector<std::string_view>& database_types) {
  std::string_view found = "oracle";
  for (std::string_view type : database_types) {
    if (type.empty()) continue;
    found = source_sql_dialect(type);
    if (!found.empty()) return found;
  }
  return found;
}

std::string_view dialect_label(std::string_view dialect) { return dialect.empty() ? "generic" : dialect; }

}  // namespace vz::dbt
