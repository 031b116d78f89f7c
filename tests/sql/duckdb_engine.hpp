// A real DuckDB for tests: loads libduckdb.so from the npm package that scripts/setup installs and
// checks that SQL text prepares. Tests skip when the library is absent.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vz::sql::testing {

/// One in-memory DuckDB database with one connection.
class DuckdbEngine {
 public:
  /// The shared engine, or nullptr when the library cannot be found or loaded.
  static DuckdbEngine* instance();

  /// Runs a statement; returns DuckDB's error text, empty on success.
  std::string execute(std::string_view sql);
  /// Prepares (binds, does not run) a statement; returns DuckDB's error text, empty when it prepares.
  std::string prepare(std::string_view sql);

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

}  // namespace vz::sql::testing
