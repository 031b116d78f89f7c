// The SQLite client: each query opens the database file read-only, attaches the files of the run's
// other schemas read-only, runs one read-only statement with a deadline and closes the connection.
#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "reconcile/db_client.hpp"
#include "support/ascii.hpp"
#include "support/text.hpp"

namespace vz::reconcile {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct CloseDb {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct Finalize {
  void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using DbHandle = std::unique_ptr<sqlite3, CloseDb>;
using StmtHandle = std::unique_ptr<sqlite3_stmt, Finalize>;

// How many virtual-machine steps run between two looks at the deadline.
constexpr int kProgressSteps = 1000;

// SQLite calls this during a statement; a result other than 0 makes the running step end with
// SQLITE_INTERRUPT. Without a limit the deadline is max(), so it returns 0.
int past_deadline(void* deadline) {
  return Clock::now() > *static_cast<const Clock::time_point*>(deadline) ? 1 : 0;
}

// Two lower-case digits a byte: the bytes 0x0a 0xff give x'0aff', and a size of 0 gives x''
// without touching `data`, which is null for an empty blob.
std::string hex_bytes(const void* data, int size) {
  std::string out = "x'";
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (int i = 0; i < size; ++i) out += fmt::format("{:02x}", bytes[i]);
  return out + "'";
}

// Goes by the type of the stored value in this row, not the declared type of the column, so one
// column can yield different kinds from row to row.
DbValue column_value(sqlite3_stmt* stmt, int col) {
  switch (sqlite3_column_type(stmt, col)) {
    case SQLITE_INTEGER:
      return static_cast<std::int64_t>(sqlite3_column_int64(stmt, col));
    case SQLITE_FLOAT:
      return sqlite3_column_double(stmt, col);
    case SQLITE_TEXT: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
      // The length is asked for after the text, since fetching the text may convert it; passing it
      // keeps a NUL byte inside the value.
      return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, col)));
    }
    case SQLITE_BLOB:
      return OtherValue{"bytes", hex_bytes(sqlite3_column_blob(stmt, col), sqlite3_column_bytes(stmt, col))};
    default:
      return std::monostate{};
  }
}

// Holds only the path and the list of files to attach; no connection outlives a run_query, so each
// run opens the database and attaches the files again.
class SqliteEngine final : public Engine {
 public:
  SqliteEngine(std::string_view url, std::string path) : Engine(url), path_(std::move(path)) {
    if (path_ != ":memory:") file_ = fs::path(path_);
  }

  std::string_view default_schema() const override { return "main"; }
  const fs::path* database_file() const override { return file_ ? &*file_ : nullptr; }

  // Only records the file; run_query attaches it. Names are compared in lower case because SQLite
  // ignores case in schema names, and main and temp are its own. A name already taken succeeds
  // only for the same file: after "ref" for a.db, "REF" for a.db returns true and for b.db false.
  bool attach_schema(const std::string& schema, const Engine& other) override {
    const fs::path* file = other.database_file();
    const std::string name = support::ascii::lower(schema);
    if (file == nullptr || !is_schema_name(schema) || name == "main" || name == "temp") return false;
    const auto known = std::find_if(attached_.begin(), attached_.end(), [&](const auto& entry) {
      return support::ascii::lower(entry.first) == name;
    });
    if (known != attached_.end()) return known->second == *file;
    attached_.emplace_back(schema, *file);
    return true;
  }

  void run_query(std::string_view sql, std::chrono::seconds timeout, ResultSink& sink) const override {
    // Taken before the opening, so that opening and attaching count towards the time-out. It must
    // also outlive `db`, whose progress handler keeps a pointer to it.
    const Clock::time_point deadline = detail::deadline_after(timeout);
    const DbHandle db = open();
    // The wait for a lock is an int of milliseconds: the cap of 86400 s gives 86,400,000, which
    // fits.
    if (timeout.count() > 0)
      sqlite3_busy_timeout(db.get(), static_cast<int>(std::min<std::int64_t>(timeout.count(), 86400) * 1000));
    sqlite3_progress_handler(db.get(), kProgressSteps, past_deadline,
                             const_cast<Clock::time_point*>(&deadline));
    // Attached before the query is prepared, because SQLite resolves schema names while preparing.
    for (const auto& [schema, file] : attached_) attach(db.get(), schema, file);

    // Declared after `db`, so it is finalized before the connection closes, also when the sink
    // throws.
    const StmtHandle stmt = prepare_single(db.get(), sql);
    const int count = sqlite3_column_count(stmt.get());
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(count));
    for (int col = 0; col < count; ++col) {
      const char* name = sqlite3_column_name(stmt.get(), col);
      names.push_back(support::py::well_formed(name ? name : ""));
    }
    // Sent before the first step, so a query without rows still delivers its column names.
    sink.columns(std::move(names));
    while (true) {
      const int rc = sqlite3_step(stmt.get());
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) {
        // An interrupt counts as a time-out only once the deadline is past; any other failure
        // carries SQLite's own message.
        if (rc == SQLITE_INTERRUPT && Clock::now() > deadline)
          throw DbError(detail::timeout_message(timeout));
        fail(db.get(), "the query failed");
      }
      std::vector<DbValue> values;
      values.reserve(static_cast<std::size_t>(count));
      for (int col = 0; col < count; ++col) values.push_back(column_value(stmt.get(), col));
      sink.row(std::move(values));
    }
  }

 private:
  // sqlite3_errmsg tells of the latest call on `db`, so call this before using the connection
  // again.
  [[noreturn]] void fail(sqlite3* db, std::string_view what) const {
    throw DbError(scrub(fmt::format("{}: {}", what, sqlite3_errmsg(db))));
  }

  DbHandle open() const {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path_.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    // Owned before the result is checked: a failed opening usually still yields a handle, which
    // holds the message and must be closed. It is null only when memory ran out.
    DbHandle db(raw);
    if (rc != SQLITE_OK) {
      if (!db) throw DbError(scrub(fmt::format("cannot open the SQLite database {}: out of memory", path_)));
      fail(db.get(), fmt::format("cannot open the SQLite database {}", path_));
    }
    return db;
  }

  // Attached files take the connection's read-only opening.
  void attach(sqlite3* db, const std::string& schema, const fs::path& file) const {
    sqlite3_stmt* raw = nullptr;
    // The schema name goes into the text between quotes, which is_schema_name made possible by
    // admitting no quote; the path is bound, so it may hold any character.
    const std::string sql = fmt::format("ATTACH DATABASE ?1 AS \"{}\"", schema);
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK)
      fail(db, fmt::format("cannot attach {} as {}", file.string(), schema));
    const StmtHandle stmt(raw);
    sqlite3_bind_text(stmt.get(), 1, file.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(stmt.get()) != SQLITE_DONE)
      fail(db, fmt::format("cannot attach {} as {}", file.string(), schema));
  }

  // The one statement of `sql`, which must only read; anything after it but comments is refused.
  StmtHandle prepare_single(sqlite3* db, std::string_view sql) const {
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    // The length is passed because a string_view need not end in NUL. `tail` is set to the first
    // byte after the first statement.
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, &tail) != SQLITE_OK)
      fail(db, "the query failed");
    StmtHandle stmt(raw);
    // Blank text or a lone comment prepares without error but yields no statement.
    if (!stmt) throw DbError("the query holds no statement");
    const std::size_t used = static_cast<std::size_t>(tail - sql.data());
    sqlite3_stmt* next = nullptr;
    const std::string_view rest = sql.substr(used);
    // The rest is prepared, never run, to see whether it holds a statement. After "SELECT 1; --
    // done" it yields none and passes; after "SELECT 1; SELECT 2" it yields one and is refused, as
    // is a rest that does not prepare.
    if (!rest.empty() &&
        sqlite3_prepare_v2(db, rest.data(), static_cast<int>(rest.size()), &next, nullptr) == SQLITE_OK) {
      const StmtHandle second(next);
      if (second) throw DbError("the query holds more than one statement");
    } else if (!rest.empty()) {
      throw DbError("the query holds more than one statement");
    }
    // Asks the prepared statement, not the SQL text, so a DELETE behind a WITH clause is caught
    // too, before its first step.
    if (sqlite3_stmt_readonly(stmt.get()) == 0)
      throw DbError("the statement would change the database; only reading queries run");
    return stmt;
  }

  std::string path_;
  // Empty for an in-memory database, which other engines therefore cannot attach.
  std::optional<fs::path> file_;
  std::vector<std::pair<std::string, fs::path>> attached_;
};

}  // namespace

namespace detail {

std::unique_ptr<Engine> make_sqlite_engine(std::string_view url, std::string path) {
  return std::make_unique<SqliteEngine>(url, std::move(path));
}

}  // namespace detail
}  // namespace vz::reconcile
