// The PostgreSQL client (libpq): each query connects with a connect time-out and UTF-8 as the client
// encoding, runs one statement through the extended protocol (which refuses a second statement) in
// single-row mode inside a read-only transaction under a statement time-out, and rolls back.
#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "reconcile/db_client.hpp"
#include "support/regex.hpp"
#include "support/text.hpp"

namespace vz::reconcile {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Finish {
  void operator()(PGconn* conn) const { PQfinish(conn); }
};
struct Clear {
  void operator()(PGresult* res) const { PQclear(res); }
};
using ConnHandle = std::unique_ptr<PGconn, Finish>;
using ResultHandle = std::unique_ptr<PGresult, Clear>;

// The server ends a statement at the time-out; the client waits this much longer for its answer before
// it gives up on the connection.
constexpr auto kClientGrace = 3s;

// The role that may read every table and nothing else, and the server version that has it.
constexpr std::string_view kReadingRole = "pg_read_all_data";
constexpr int kReadingRoleSince = 140000;

// SQLSTATE of a statement cancelled by statement_timeout.
constexpr std::string_view kQueryCanceled = "57014";

// Type identifiers of the built-in types the client reads as other than text.
enum : Oid {
  kBool = 16,
  kInt8 = 20,
  kInt2 = 21,
  kInt4 = 23,
  kOid = 26,
  kFloat4 = 700,
  kFloat8 = 701,
  kBytea = 17,
  kDate = 1082,
  kTime = 1083,
  kTimestamp = 1114,
  kTimestampTz = 1184,
  kInterval = 1186,
  kTimeTz = 1266,
  kNumeric = 1700,
};

// A message of the client or the server on one line: its lines trimmed and joined by a blank, each run
// of blanks as one ("FATAL:  password ..." reads "FATAL: password ...").
std::string one_line(const char* message) {
  std::string text;
  for (const char* c = message ? message : ""; *c != '\0'; ++c) {
    const bool blank = *c == ' ' || *c == '\n' || *c == '\r' || *c == '\t';
    if (!blank)
      text += *c;
    else if (!text.empty() && text.back() != ' ')
      text += ' ';
  }
  if (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Dates and times as Python writes them: a fraction of six digits when there is one, an offset with
// minutes ("+00" becomes "+00:00").
std::string time_text(std::string_view text) {
  static const support::Regex kIsoTime(
      R"(^(\d{4,}-\d\d-\d\d )?(\d\d:\d\d:\d\d)(?:\.(\d{1,6}))?(?:([+-]\d\d)((?::\d\d){0,2}))?( BC)?$)");
  const auto m = kIsoTime.match(text);
  if (!m) return std::string(text);
  std::string out = std::string((*m)[1]) + std::string((*m)[2]);
  if (m->group(3)) out += "." + std::string((*m)[3]) + std::string(6 - (*m)[3].size(), '0');
  if (m->group(4))
    out += std::string((*m)[4]) + ((*m)[5].empty() ? std::string(":00") : std::string((*m)[5]));
  return out + std::string((*m)[6]);
}

DbValue field_value(const PGresult* res, int col) {
  if (PQgetisnull(res, 0, col)) return std::monostate{};
  const char* raw = PQgetvalue(res, 0, col);
  const std::string_view text(raw, static_cast<std::size_t>(PQgetlength(res, 0, col)));
  switch (PQftype(res, col)) {
    case kBool:
      return text == "t";
    case kInt2:
    case kInt4:
    case kInt8:
    case kOid: {
      std::int64_t value = 0;
      const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
      if (ec == std::errc() && end == text.data() + text.size()) return value;
      return Decimal{std::string(text)};
    }
    case kFloat4:
    case kFloat8:
      return std::strtod(std::string(text).c_str(), nullptr);
    case kNumeric:
      return Decimal{std::string(text)};
    case kDate:
      return OtherValue{"date", std::string(text)};
    case kTime:
    case kTimeTz:
      return OtherValue{"time", time_text(text)};
    case kTimestamp:
    case kTimestampTz:
      return OtherValue{"timestamp", time_text(text)};
    case kInterval:
      return OtherValue{"interval", std::string(text)};
    case kBytea:
      return OtherValue{"bytes", std::string(text)};
    default:
      // Text and every type the client has no reading for: its text form, as the server writes it.
      return std::string(text);
  }
}

class PostgresEngine final : public Engine {
 public:
  PostgresEngine(std::string_view url, std::string libpq_url)
      : Engine(url), libpq_url_(std::move(libpq_url)) {}

  std::string_view default_schema() const override { return "public"; }

  void run_query(std::string_view sql, std::chrono::seconds timeout, ResultSink& sink) const override {
    const Clock::time_point deadline = detail::deadline_after(timeout);
    const ConnHandle conn = connect(timeout);
    const auto remaining_ms = [&] {
      if (timeout.count() <= 0) return std::int64_t{0};
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      return std::max<std::int64_t>(left, 1);
    };
    // Our own settings, then the caller's statement: reading only, dates in ISO form, floats exact. A
    // superuser's session reads as the role that may read every table and do nothing else, where the
    // server has it; row security then fails a query it would filter instead of filtering it silently.
    const bool reduced = note_rights(conn.get());
    const std::string setup = fmt::format(
        "BEGIN READ ONLY; {}SET LOCAL statement_timeout = {}; SET LOCAL DateStyle = 'ISO, MDY'; "
        "SET LOCAL IntervalStyle = 'postgres'; SET LOCAL extra_float_digits = 3",
        reduced ? fmt::format("SET LOCAL ROLE {}; SET LOCAL row_security = off; ", kReadingRole) : "",
        remaining_ms());
    exchange(conn.get(), PQsendQuery(conn.get(), setup.c_str()), deadline, timeout, nullptr);

    const std::string statement(sql);
    const int sent =
        PQsendQueryParams(conn.get(), statement.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0);
    if (sent == 1) PQsetSingleRowMode(conn.get());
    exchange(conn.get(), sent, deadline, timeout, &sink);
    // Nothing was written, but the transaction ends as it began: rolled back.
    exchange(conn.get(), PQsendQuery(conn.get(), "ROLLBACK"), deadline, timeout, nullptr);
  }

  std::optional<std::string> rights_warning() const override {
    const std::lock_guard lock(mutex_);
    if (!superuser_) return std::nullopt;
    if (reduced_)
      return fmt::format(
          "reached as the superuser \"{}\": its comparison queries ran as the role {}, which may read every "
          "table and nothing more, but a query can take the superuser's rights back; reconcile as a role "
          "that may only read",
          *superuser_, kReadingRole);
    return fmt::format(
        "reached as the superuser \"{}\": its comparison queries ran with every right of a superuser (the "
        "server has no role {}); reconcile as a role that may only read",
        *superuser_, kReadingRole);
  }

 private:
  // Remembers a session of a superuser; true when its queries are to run as the reading role.
  bool note_rights(PGconn* conn) const {
    const char* superuser = PQparameterStatus(conn, "is_superuser");
    if (superuser == nullptr || std::string_view(superuser) != "on") return false;
    const bool reduced = PQserverVersion(conn) >= kReadingRoleSince;
    const std::lock_guard lock(mutex_);
    superuser_ = support::py::well_formed(PQuser(conn) ? PQuser(conn) : "");
    reduced_ = reduced;
    return reduced;
  }

  [[noreturn]] void fail(std::string_view what, const char* message) const {
    throw DbError(scrub(fmt::format("{}: {}", what, one_line(message))));
  }

  ConnHandle connect(std::chrono::seconds timeout) const {
    const std::string connect_timeout = timeout.count() > 0 ? std::to_string(timeout.count()) : "0";
    // The URL first: the settings after it take precedence over the same settings in the URL.
    const char* const keywords[] = {"dbname", "connect_timeout", "client_encoding",
                                    "fallback_application_name", nullptr};
    const char* const values[] = {libpq_url_.c_str(), connect_timeout.c_str(), "UTF8", "vastrel_zelto",
                                  nullptr};
    ConnHandle conn(PQconnectdbParams(keywords, values, 1));
    if (!conn) throw DbError(fmt::format("cannot connect to {}: out of memory", display_url()));
    if (PQstatus(conn.get()) != CONNECTION_OK)
      fail(fmt::format("cannot connect to {}", display_url()), PQerrorMessage(conn.get()));
    // A SQL_ASCII database keeps bytes in no known encoding, and the server refuses to pass them off as
    // UTF-8: take them as stored.
    if (const char* server = PQparameterStatus(conn.get(), "server_encoding");
        server && std::string_view(server) == "SQL_ASCII")
      PQsetClientEncoding(conn.get(), "SQL_ASCII");
    return conn;
  }

  // Waits until the connection has input, or throws the time-out once the deadline and the grace are
  // past (after asking the server to cancel the statement).
  void wait_readable(PGconn* conn, Clock::time_point deadline, std::chrono::seconds timeout) const {
    const Clock::time_point give_up =
        deadline == Clock::time_point::max()
            ? deadline
            : deadline + std::chrono::duration_cast<Clock::duration>(kClientGrace);
    pollfd fd{PQsocket(conn), POLLIN, 0};
    while (true) {
      int wait_ms = -1;
      if (give_up != Clock::time_point::max()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(give_up - Clock::now()).count();
        if (left <= 0) {
          if (PGcancel* cancel = PQgetCancel(conn)) {
            char buffer[256];
            PQcancel(cancel, buffer, sizeof buffer);
            PQfreeCancel(cancel);
          }
          throw DbError(detail::timeout_message(timeout));
        }
        wait_ms = static_cast<int>(std::min<std::int64_t>(left, 1000));
      }
      const int ready = ::poll(&fd, 1, wait_ms);
      if (ready > 0) return;
      if (ready < 0 && errno != EINTR) throw DbError(fmt::format("lost the connection to {}", display_url()));
    }
  }

  // Reads every result of the command just sent (`sent` is what the send call returned). Rows go to
  // `sink`; without one, a result that is not a success fails.
  void exchange(PGconn* conn, int sent, Clock::time_point deadline, std::chrono::seconds timeout,
                ResultSink* sink) const {
    if (sent != 1) fail("the query could not be sent", PQerrorMessage(conn));
    std::string error;
    std::string sqlstate;
    bool columns_sent = false;
    while (true) {
      while (PQisBusy(conn) == 1) {
        wait_readable(conn, deadline, timeout);
        if (PQconsumeInput(conn) != 1) fail("the connection failed", PQerrorMessage(conn));
      }
      const ResultHandle res(PQgetResult(conn));
      if (!res) break;
      const ExecStatusType status = PQresultStatus(res.get());
      if (status == PGRES_SINGLE_TUPLE || status == PGRES_TUPLES_OK) {
        if (sink == nullptr) continue;
        if (!columns_sent) {
          std::vector<std::string> names;
          for (int col = 0; col < PQnfields(res.get()); ++col)
            names.push_back(support::py::well_formed(PQfname(res.get(), col)));
          sink->columns(std::move(names));
          columns_sent = true;
        }
        if (status == PGRES_SINGLE_TUPLE) {
          std::vector<DbValue> values;
          values.reserve(static_cast<std::size_t>(PQnfields(res.get())));
          for (int col = 0; col < PQnfields(res.get()); ++col) values.push_back(field_value(res.get(), col));
          sink->row(std::move(values));
        }
      } else if (status != PGRES_COMMAND_OK && status != PGRES_EMPTY_QUERY && error.empty()) {
        // The server's own words, without the severity and the excerpt of the statement under them.
        const char* primary = PQresultErrorField(res.get(), PG_DIAG_MESSAGE_PRIMARY);
        error = one_line(primary ? primary : PQresultErrorMessage(res.get()));
        const char* state = PQresultErrorField(res.get(), PG_DIAG_SQLSTATE);
        sqlstate = state ? state : "";
      }
    }
    if (error.empty()) return;
    if (sqlstate == kQueryCanceled && deadline != Clock::time_point::max() && Clock::now() >= deadline - 1s)
      throw DbError(detail::timeout_message(timeout));
    throw DbError(scrub(error));
  }

  std::string libpq_url_;
  mutable std::mutex mutex_;
  mutable std::optional<std::string> superuser_;  // the role of a superuser's session, once one connected
  mutable bool reduced_ = false;
};

}  // namespace

namespace detail {

std::unique_ptr<Engine> make_postgres_engine(std::string_view url, std::string libpq_url) {
  return std::make_unique<PostgresEngine>(url, std::move(libpq_url));
}

}  // namespace detail
}  // namespace vz::reconcile
