/*
 * Loads DuckDB's shared library at run time, binds the C functions it needs and runs SQL through
 * one in-memory database and connection. instance() does the setup and must have returned an
 * engine before the other methods are used, because they call through its function table without
 * checking it. Each call owns its DuckDB result or statement, copies the text out and then
 * destroys it, so callers hold only C++ values. Tables and settings stay in the shared database
 * for later callers in the same process.
 */
#include "duckdb_engine.hpp"
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace vz::sql::testing {

namespace {

// The few functions and the result struct of DuckDB's documented C API that the checks use.
using duckdb_database = void*;
using duckdb_connection = void*;
using duckdb_prepared_statement = void*;
using duckdb_state = int;  // 0 = success

// DuckDB fills this struct through a pointer, so the order and size of the fields must match the
// library's own. The code here reads it only through the accessor functions.
struct duckdb_result {
  std::uint64_t deprecated_column_count;
  std::uint64_t deprecated_row_count;
  std::uint64_t deprecated_rows_changed;
  void* deprecated_columns;
  char* deprecated_error_message;
  void* internal_data;
};

// VZ_DUCKDB_LIB names the library file itself; the other variables only give a base directory. An
// empty variable counts as unset. With VZ_DUCKDB_DIR=/opt/d the result is
// /opt/d/node_modules/@duckdb/node-bindings-linux-x64/libduckdb.so.
std::filesystem::path library_path() {
  if (const char* lib = std::getenv("VZ_DUCKDB_LIB"); lib && *lib) return lib;
  std::filesystem::path dir;
  if (const char* d = std::getenv("VZ_DUCKDB_DIR"); d && *d) {
    dir = d;
  } else if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache) {
    dir = std::filesystem::path(cache) / "vastrel_zelto" / "duckdb";
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    dir = std::filesystem::path(home) / ".cache" / "vastrel_zelto" / "duckdb";
  }
  return dir / "node_modules" / "@duckdb" / "node-bindings-linux-x64" / "libduckdb.so";
}

}  // namespace

// The signatures must agree with the C functions, since dlsym returns an untyped address and
// nothing checks the cast.
struct DuckdbEngine::Api {
  duckdb_state (*open)(const char*, duckdb_database*);
  void (*close)(duckdb_database*);
  duckdb_state (*connect)(duckdb_database, duckdb_connection*);
  void (*disconnect)(duckdb_connection*);
  duckdb_state (*query)(duckdb_connection, const char*, duckdb_result*);
  const char* (*result_error)(duckdb_result*);
  void (*destroy_result)(duckdb_result*);
  duckdb_state (*prepare)(duckdb_connection, const char*, duckdb_prepared_statement*);
  const char* (*prepare_error)(duckdb_prepared_statement);
  void (*destroy_prepare)(duckdb_prepared_statement*);
  std::uint64_t (*row_count)(duckdb_result*);
  std::uint64_t (*column_count)(duckdb_result*);
  // The indexes are column first, then row, here and in value_varchar.
  bool (*value_is_null)(duckdb_result*, std::uint64_t, std::uint64_t);
  char* (*value_varchar)(duckdb_result*, std::uint64_t, std::uint64_t);
  void (*free)(void*);
};

DuckdbEngine* DuckdbEngine::instance() {
  // The outcome is kept even when it is nullptr, so a failed load is not tried again in the same
  // process.
  static DuckdbEngine* engine = []() -> DuckdbEngine* {
    std::filesystem::path path = library_path();
    if (!std::filesystem::exists(path)) return nullptr;
    // Loaded once and kept for the life of the test program.
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) return nullptr;
    // Static because the engine keeps a pointer to it after this lambda returns.
    static Api api;
    auto bind = [lib](auto& fn, const char* name) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
      return fn != nullptr;
    };
    // The chain stops at the first missing symbol, and one missing symbol makes the whole engine
    // unavailable.
    bool ok = bind(api.open, "duckdb_open") && bind(api.close, "duckdb_close") &&
              bind(api.connect, "duckdb_connect") && bind(api.disconnect, "duckdb_disconnect") &&
              bind(api.query, "duckdb_query") && bind(api.result_error, "duckdb_result_error") &&
              bind(api.destroy_result, "duckdb_destroy_result") && bind(api.prepare, "duckdb_prepare") &&
              bind(api.prepare_error, "duckdb_prepare_error") &&
              bind(api.destroy_prepare, "duckdb_destroy_prepare") &&
              bind(api.row_count, "duckdb_row_count") && bind(api.column_count, "duckdb_column_count") &&
              bind(api.value_is_null, "duckdb_value_is_null") &&
              bind(api.value_varchar, "duckdb_value_varchar") && bind(api.free, "duckdb_free");
    if (!ok) return nullptr;
    static DuckdbEngine e;
    e.api_ = &api;
    // A null path asks DuckDB for an in-memory database.
    if (api.open(nullptr, &e.database_) != 0) return nullptr;
    if (api.connect(e.database_, &e.connection_) != 0) return nullptr;
    // execute() uses api_ and connection_, so this can only come after both are set.
    e.execute("SET threads = 1");
    return &e;
  }();
  return engine;
}

std::string DuckdbEngine::execute(std::string_view sql) {
  duckdb_result result{};
  // The C function needs a terminating zero, which a string_view does not promise.
  std::string text(sql);
  std::string error;
  if (api_->query(connection_, text.c_str(), &result) != 0) {
    const char* e = api_->result_error(&result);
    error = e ? e : "unknown DuckDB error";
  }
  // The error text belongs to the result, so it is copied before this call. A failed query's
  // result must be destroyed too.
  api_->destroy_result(&result);
  return error;
}

QueryResult DuckdbEngine::query(std::string_view sql) {
  duckdb_result result{};
  std::string text(sql);
  QueryResult out;
  if (api_->query(connection_, text.c_str(), &result) != 0) {
    const char* e = api_->result_error(&result);
    out.error = e ? e : "unknown DuckDB error";
  } else {
    const std::uint64_t rows = api_->row_count(&result);
    const std::uint64_t columns = api_->column_count(&result);
    out.rows.reserve(rows);
    for (std::uint64_t r = 0; r < rows; ++r) {
      Row row;
      row.reserve(columns);
      for (std::uint64_t c = 0; c < columns; ++c) {
        // Tested first so that SQL NULL becomes nullopt and stays distinct from an empty string.
        if (api_->value_is_null(&result, c, r)) {
          row.emplace_back(std::nullopt);
          continue;
        }
        char* value = api_->value_varchar(&result, c, r);
        row.emplace_back(value ? value : "");
        // DuckDB allocated this text, so its own free function must release it, after the copy
        // above.
        api_->free(value);
      }
      out.rows.push_back(std::move(row));
    }
  }
  api_->destroy_result(&result);
  return out;
}

std::string DuckdbEngine::prepare(std::string_view sql) {
  duckdb_prepared_statement statement = nullptr;
  std::string text(sql);
  std::string error;
  if (api_->prepare(connection_, text.c_str(), &statement) != 0) {
    const char* e = api_->prepare_error(statement);
    error = e ? e : "unknown DuckDB error";
  }
  // The statement holds the error message, so it is destroyed only after the copy, also when
  // preparing failed.
  api_->destroy_prepare(&statement);
  return error;
}

DuckdbEngine::Value DuckdbEngine::query_value(std::string_view sql) {
  QueryResult result = query(sql);
  Value value;
  value.error = std::move(result.error);
  // Both checks are needed before front() is called, as a failed or empty query leaves no rows.
  if (!result.rows.empty() && !result.rows.front().empty())
    value.text = std::move(result.rows.front().front());
  return value;
}

bool in_ci() {
  const char* ci = std::getenv("CI");
  // Only the exact text "true" counts; "1" or "TRUE" does not.
  return ci && std::string_view(ci) == "true";
}

DuckdbEngine* optional_engine() {
  DuckdbEngine* engine = DuckdbEngine::instance();
  // The failure is recorded without ending the test, so the caller must still handle the null
  // pointer.
  if (!engine && in_ci()) ADD_FAILURE() << kDuckdbMissing << " (CI=true)";
  return engine;
}

}  // namespace vz::sql::testing
