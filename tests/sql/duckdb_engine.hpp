// A real DuckDB for tests: loads libduckdb.so from the npm package that scripts/setup installs, checks
// that SQL text prepares and runs queries for their rows. A test that needs it takes it through
// VZ_REQUIRE_DUCKDB: skipped when the library is absent, failed instead when CI is "true".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace vz::sql::testing {

/// One result row: each value as DuckDB casts it to text, nullopt for NULL.
using Row = std::vector<std::optional<std::string>>;

/// The rows of a query, or DuckDB's error text.
struct QueryResult {
  std::string error;
  std::vector<Row> rows;
};

/// One in-memory DuckDB database with one connection.
class DuckdbEngine {
 public:
  /// The shared engine, or nullptr when the library cannot be found or loaded.
  static DuckdbEngine* instance();

  /// Runs a statement; returns DuckDB's error text, empty on success.
  std::string execute(std::string_view sql);
  /// Prepares (binds, does not run) a statement; returns DuckDB's error text, empty when it prepares.
  std::string prepare(std::string_view sql);
  /// Runs a query and fetches its rows.
  QueryResult query(std::string_view sql);

  /// The first column of the first row of a query, as DuckDB writes it as text.
  struct Value {
    std::string error;                ///< DuckDB's error text, empty on success
    std::optional<std::string> text;  ///< no value for SQL NULL or an empty result
  };
  /// Runs a query and fetches its first value.
  Value query_value(std::string_view sql);

  DuckdbEngine(const DuckdbEngine&) = delete;
  DuckdbEngine& operator=(const DuckdbEngine&) = delete;

 private:
  DuckdbEngine() = default;
  struct Api;
  const Api* api_ = nullptr;
  void* database_ = nullptr;
  void* connection_ = nullptr;
};

/// True when the tests run in CI (the environment variable CI is "true"), where nothing may skip.
bool in_ci();

/// Why a test that needs DuckDB cannot run.
inline constexpr const char* kDuckdbMissing = "DuckDB's library is not installed (scripts/setup installs it)";

/// The engine for checks that a test makes besides its main ones: null when the library is missing,
/// which fails the test in CI.
DuckdbEngine* optional_engine();

}  // namespace vz::sql::testing

/// Declares `engine` as the shared DuckDB engine; when the library is missing, skips the test (or fails
/// it in CI) and returns from the test body.
#define VZ_REQUIRE_DUCKDB(engine)                                                                  \
  ::vz::sql::testing::DuckdbEngine* engine = ::vz::sql::testing::DuckdbEngine::instance();         \
  if (!engine) {                                                                                   \
    if (::vz::sql::testing::in_ci()) FAIL() << ::vz::sql::testing::kDuckdbMissing << " (CI=true)"; \
    GTEST_SKIP() << ::vz::sql::testing::kDuckdbMissing;                                            \
  }
