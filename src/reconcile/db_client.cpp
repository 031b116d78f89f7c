/*
 * Turns a connection URL into an engine and holds what the engines share: masking of messages, the
 * schema name test and the deadline. create_engine reads the scheme and hands the rest to one of
 * the detail factories, whose engine passes the full URL to Engine. Engine keeps the passwords
 * found there, so that scrub can mask them in later errors.
 */
#include "reconcile/db_client.hpp"

#include <fmt/format.h>

#include "reconcile/connection_url.hpp"
#include "support/ascii.hpp"
#include "support/text.hpp"

namespace vz::reconcile {

Engine::Engine(std::string_view url)
    : display_url_(support::py::well_formed(sanitize_connection_string(url))), secrets_(url_secrets(url)) {}

bool Engine::attach_schema(const std::string&, const Engine&) { return false; }

// Masking comes first, on the raw bytes: a password with ill-formed bytes would no longer match
// once they had become U+FFFD.
std::string Engine::scrub(std::string_view text) const {
  return support::py::well_formed(mask_secrets(text, secrets_));
}

std::unique_ptr<Engine> create_engine(std::string_view url) {
  const std::size_t sep = url.find("://");
  if (sep == std::string_view::npos)
    throw UnsupportedUrlError(
        fmt::format("'{}' is not a database URL: it has no '://' (write sqlite:///path or "
                    "postgresql://user@host:port/database)",
                    sanitize_connection_string(url)));
  std::string scheme = support::ascii::lower(url.substr(0, sep));
  // SQLAlchemy-style URLs name a driver after "+": the database kind is what comes before it.
  if (const std::size_t plus = scheme.find('+'); plus != std::string::npos) scheme.resize(plus);
  const std::string_view rest = url.substr(sep + 3);
  if (scheme == "sqlite") {
    if (rest.empty()) return detail::make_sqlite_engine(url, ":memory:");
    if (!rest.starts_with('/'))
      throw UnsupportedUrlError(
          fmt::format("'{}': a SQLite URL names a file after three slashes (sqlite:///relative/path or "
                      "sqlite:////absolute/path)",
                      sanitize_connection_string(url)));
    return detail::make_sqlite_engine(url, std::string(rest.substr(1)));
  }
  if (scheme == "postgresql" || scheme == "postgres")
    return detail::make_postgres_engine(url, "postgresql://" + std::string(rest));
  throw UnsupportedUrlError(
      fmt::format("'{}': the database kind '{}' is not supported; use a sqlite:/// or postgresql:// URL",
                  sanitize_connection_string(url), scheme));
}

bool is_schema_name(std::string_view name) {
  // The empty test stands first because front() needs a character.
  if (name.empty() || name.size() > 63 || !support::ascii::is_identifier_start(name.front())) return false;
  for (char c : name)
    if (!support::ascii::is_identifier_char(c)) return false;
  return true;
}

namespace detail {

std::chrono::steady_clock::time_point deadline_after(std::chrono::seconds timeout) {
  // max() stands for no limit; test for it before adding to a deadline, as the sum would overflow.
  if (timeout.count() <= 0) return std::chrono::steady_clock::time_point::max();
  return std::chrono::steady_clock::now() + timeout;
}

std::string timeout_message(std::chrono::seconds timeout) {
  return fmt::format("the query did not finish within the time-out of {} s", timeout.count());
}

}  // namespace detail
}  // namespace vz::reconcile
