// Source SQL (overrides, joins, filters, pre and post SQL) read in the dialect of the database it runs on.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "inf/model/export_records.hpp"
#include "sql/ast.hpp"
#include "sql/schema.hpp"

namespace vz::dbt {

/// One text of source SQL as read: the tree, null when the text cannot be read or reads as a statement
/// the SQL layer keeps as written (`error` says why), and
/// the problems read past, each of which dropped what it names or kept it as written.
struct SourceSqlReading {
  sql::NodeP tree;
  /// The statements after the first that one written statement reads as (Oracle's INSERT ALL is one
  /// INSERT per table).
  std::vector<sql::NodeP> more;
  std::vector<std::string> problems;
  std::string error;
};

/// Reads one statement (or a condition) of source SQL in `dialect`; `schema`, when given, types the
/// columns of the tables it names (a condition names those of every table in it).
SourceSqlReading read_source_sql(std::string_view sql, std::string_view dialect,
                                 const sql::Schema* schema = nullptr);

/// The column types of source tables as their definitions declare them, for SQL read in `dialect`.
sql::Schema source_schema(const std::vector<const inf::model::Source*>& sources, std::string_view dialect);

/// The SQL layer's name of a dialect for messages: "generic" for the default one.
std::string_view dialect_label(std::string_view dialect);

}  // namespace vz::dbt
