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

std::string_view dialect_label(std::string_view dialect) { return dialect.empty() ? "generic" : dialect; }

}  // namespace vz::dbt
