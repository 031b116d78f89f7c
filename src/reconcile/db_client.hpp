// The database client of reconciliation: an engine made from a connection URL that runs one read-only
// query per connection and streams its rows, over SQLite (built in) or PostgreSQL (libpq).
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "reconcile/db_value.hpp"

namespace vz::reconcile {

/// A failure of the database client (connecting, running, reading, a time-out). Its message never holds
/// a password of the engine's URL.
class DbError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// A connection URL the client cannot use: an unknown database kind or a malformed URL.
class UnsupportedUrlError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

/// Receives the result of a query: the column names once, then each row in turn.
class ResultSink {
 public:
  virtual ~ResultSink() = default;
  virtual void columns(std::vector<std::string> names) = 0;
  virtual void row(std::vector<DbValue>&& values) = 0;
};

/// A database reached through a connection URL. Making one opens no connection; each query runs on a
/// connection of its own, opened and closed by `run_query`.
class Engine {
 public:
  virtual ~Engine() = default;
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  /// Runs `sql`, one statement that only reads, inside a read-only transaction that is rolled back, and
  /// streams its result to `sink`. Connecting and running together take at most `timeout` (no limit when
  /// it is zero or less). Throws DbError on any failure, the time-out included; rows sent before a
  /// failure stay sent.
  virtual void run_query(std::string_view sql, std::chrono::seconds timeout, ResultSink& sink) const = 0;

  /// The schema a query reads when it names none ("main" for SQLite, "public" for PostgreSQL).
  virtual std::string_view default_schema() const = 0;

  /// The database file of an embedded database; none for a server or an in-memory database.
  virtual const std::filesystem::path* database_file() const { return nullptr; }

  /// Makes the database of `other` readable under the schema name `schema` on this engine's connections,
  /// where the client can join two databases (SQLite attaches the other file, read-only). Returns false
  /// when it cannot; the schema is then whatever this engine's own database calls so.
  virtual bool attach_schema(const std::string& schema, const Engine& other);

  /// Why this engine's sessions held more rights than reading needs, once one of them did: for a
  /// PostgreSQL session of a superuser, the role and what the queries ran as. None otherwise.
  virtual std::optional<std::string> rights_warning() const { return std::nullopt; }

  /// The URL with its passwords masked: fit for messages and reports.
  const std::string& display_url() const { return display_url_; }

  /// `text` with every password of the URL, as written and percent-decoded, replaced by "***", and
  /// U+FFFD for each byte that is not UTF-8: fit for messages, logs and reports.
  std::string scrub(std::string_view text) const;

 protected:
  explicit Engine(std::string_view url);

 private:
  std::string display_url_;
  std::vector<std::string> secrets_;
};

/// The engine for `url`: "sqlite:///relative/path", "sqlite:////absolute/path", "sqlite://" (in memory),
/// or "postgresql://..." / "postgres://..." in libpq's URI form (a "+driver" after the scheme name is
/// ignored). Connects to nothing. Throws UnsupportedUrlError for any other kind of URL.
std::unique_ptr<Engine> create_engine(std::string_view url);

/// True when `name` may stand as a schema name in a query: an ASCII letter or "_", then letters, digits
/// and "_", at most 63 characters.
bool is_schema_name(std::string_view name);

namespace detail {

/// The engines of the two clients (db_sqlite.cpp, db_postgres.cpp).
std::unique_ptr<Engine> make_sqlite_engine(std::string_view url, std::string path);
std::unique_ptr<Engine> make_postgres_engine(std::string_view url, std::string libpq_url);

/// An absolute point in time `timeout` from now; the far future when there is no limit.
std::chrono::steady_clock::time_point deadline_after(std::chrono::seconds timeout);

/// The message of a query that ran out of time.
std::string timeout_message(std::chrono::seconds timeout);

}  // namespace detail
}  // namespace vz::reconcile
