// Reconciliation of a conversion's output against the databases of the replaced and the converted
// pipeline: cutting comparison files into queries, running them, grading values, and the whole run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "reconcile/db_client.hpp"
#include "reconcile/reconcile_records.hpp"

namespace vz::reconcile {

/// One query of a comparison file.
struct ComparisonQuery {
  std::string name;
  /// The statement, stripped, with ";" appended.
  std::string text;

  bool operator==(const ComparisonQuery&) const = default;
};

/// The queries of a comparison SQL text, in order. The text is cut at each ";" outside string literals,
/// quoted names and comments; a piece is kept when its first word after comments (and opening
/// parentheses) is SELECT or WITH, and any other statement is skipped with a warning naming `source`.
/// A query is named after its first "--" comment (lower case, blanks as "_", only a-z, 0-9 and "_"),
/// else "query_<number of queries kept before it>".
std::vector<ComparisonQuery> split_queries(std::string_view sql, std::string_view source = "comparison file");

/// The source and target rows of one comparison query; none for a side the result did not hold.
struct ComparisonRows {
  std::optional<Row> source;
  std::optional<Row> target;
  /// Why the query did not run to its end (connecting, running or reading it failed); none when it did.
  std::optional<std::string> failure;
};

/// Runs `query` on a connection of `engine` under a time-out of `timeout` seconds and picks the rows
/// whose "pipeline" column reads "informatica" (source) and "dbt" (target), in any letter case; a later
/// row of a pipeline replaces an earlier one, and only those rows are kept. Never throws: a failure is
/// logged as a warning and returned as `failure`, with the rows found before it.
ComparisonRows execute_comparison_query(const Engine& engine, std::string_view query,
                                        std::int64_t timeout = 120);

/// "match", "tolerance" or "mismatch" for a source and a target value under a relative tolerance.
/// Numbers (integers, booleans, floats and exact decimals) compare by exact value and, when they differ,
/// by their difference relative to the source value; a source of zero mismatches any other value. Any
/// other kind matches only an equal value of its own kind; null matches null.
std::string_view compare_values(const DbValue& source, const DbValue& target, double tolerance = 0.0);

/// |source − target| / |source| for two numbers, in floating point (never 0 for two unequal numbers);
/// none when either is not a number.
std::optional<double> relative_difference(const DbValue& source, const DbValue& target);

/// Reconciles one comparison file: its mapping name is the file name without its extension and without
/// "compare_". Each query runs on the source database, and on the target database only when the source
/// answered with no row at all. Never throws: a file that cannot be read, is not UTF-8, holds no query or
/// yields no check gives the status "error" with the reason; a query that fails on the database it ran
/// on is an "error" check naming that database and the reason, which the mapping's error repeats.
MappingReconciliation reconcile_mapping(const std::filesystem::path& validation_sql_path,
                                        const Engine& source_engine, const Engine& target_engine,
                                        std::string_view source_schema, std::string_view target_schema,
                                        const ReconciliationConfig& config);

/// Two embedded databases whose schemas cannot be told apart (see run_reconciliation).
class SchemaError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

/// Reconciles every validation/compare_*.sql file of `output_dir` (in name order) against the two
/// databases and writes reports/reconciliation_report.json, creating the directories. When both URLs name
/// SQLite files, each connection sees the source file as `source_schema` and the target file as
/// `target_schema`; two different files need two different schema names other than main and temp
/// (SchemaError otherwise). Throws UnsupportedUrlError for a URL the client cannot use and the file
/// system's error when the report cannot be written; failures of files and queries are in the report,
/// and so is a session that held more rights than reading needs (Engine::rights_warning).
ReconciliationReport run_reconciliation(const std::filesystem::path& output_dir, std::string_view source_conn,
                                        std::string_view target_conn, std::string_view source_schema,
                                        std::string_view target_schema,
                                        const std::optional<ReconciliationConfig>& config = std::nullopt);

}  // namespace vz::reconcile
