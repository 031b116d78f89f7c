#include "reconcile/connection_url.hpp"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include <fmt/format.h>

#include "support/ascii.hpp"
#include "support/logging.hpp"

namespace vz::reconcile {
namespace {

const support::Logger& logger() { return support::module_logger<"vastrel_zelto.core.reconcile">(); }

// A URL cut the generic way: scheme, network location, path, query and fragment.
struct UrlParts {
  std::string scheme;  // lower case; empty when the URL has none
  bool has_netloc = false;
  std::string netloc, path, query, fragment;
};

// The network location's parts; the port is checked only when it is read.
struct Authority {
  std::optional<std::string> user, password;
  std::string host;  // lower case, brackets of an IPv6 literal kept
  std::optional<std::string> port;
};

class UrlSplitError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

using support::ascii::is_digit;
using support::ascii::is_letter;
using support::ascii::lower;

bool is_scheme_char(char c) { return is_letter(c) || is_digit(c) || c == '+' || c == '-' || c == '.'; }

bool is_hex_digit(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

UrlParts split_url(std::string_view url) {
  UrlParts parts;
  const std::size_t colon = url.find(':');
  if (colon != std::string_view::npos && colon > 0 && is_letter(url[0]) &&
      std::all_of(url.begin(), url.begin() + static_cast<std::ptrdiff_t>(colon), is_scheme_char)) {
    parts.scheme = lower(url.substr(0, colon));
    url.remove_prefix(colon + 1);
  }
  if (url.starts_with("//")) {
    const std::size_t end = std::min(url.find_first_of("/?#", 2), url.size());
    parts.has_netloc = true;
    parts.netloc = url.substr(2, end - 2);
    url.remove_prefix(end);
    const bool open = parts.netloc.find('[') != std::string::npos;
    const bool close = parts.netloc.find(']') != std::string::npos;
    if (open != close) throw UrlSplitError("Invalid IPv6 URL");
  }
  if (const std::size_t hash = url.find('#'); hash != std::string_view::npos) {
    parts.fragment = url.substr(hash + 1);
    url = url.substr(0, hash);
  }
  if (const std::size_t question = url.find('?'); question != std::string_view::npos) {
    parts.query = url.substr(question + 1);
    url = url.substr(0, question);
  }
  parts.path = url;
  return parts;
}

Authority read_authority(std::string_view netloc) {
  Authority a;
  std::string_view hostinfo = netloc;
  if (const std::size_t at = netloc.rfind('@'); at != std::string_view::npos) {
    const std::string_view userinfo = netloc.substr(0, at);
    hostinfo = netloc.substr(at + 1);
    const std::size_t colon = userinfo.find(':');
    a.user = std::string(userinfo.substr(0, colon));
    if (colon != std::string_view::npos) a.password = std::string(userinfo.substr(colon + 1));
  }
  std::string_view port;
  bool has_port = false;
  if (const std::size_t open = hostinfo.find('['); open != std::string_view::npos) {
    const std::size_t close = hostinfo.find(']', open);
    const std::size_t end = close == std::string_view::npos ? hostinfo.size() : close + 1;
    a.host = lower(hostinfo.substr(open, end - open));
    const std::string_view after = hostinfo.substr(end);
    if (const std::size_t colon = after.find(':'); colon != std::string_view::npos) {
      port = after.substr(colon + 1);
      has_port = true;
    }
  } else {
    const std::size_t colon = hostinfo.find(':');
    a.host = lower(hostinfo.substr(0, colon));
    if (colon != std::string_view::npos) {
      port = hostinfo.substr(colon + 1);
      has_port = true;
    }
  }
  if (has_port && !port.empty()) a.port = std::string(port);
  return a;
}

// The port as a number; throws UrlSplitError when it is not one from 0 to 65535.
long port_number(const std::string& port) {
  if (!std::all_of(port.begin(), port.end(), is_digit))
    throw UrlSplitError(fmt::format("Port could not be cast to integer value as '{}'", port));
  const std::string digits = port.substr(std::min(port.find_first_not_of('0'), port.size()));
  if (digits.size() > 5 || (!digits.empty() && std::stol(digits) > 65535))
    throw UrlSplitError("Port out of range 0-65535");
  return digits.empty() ? 0 : std::stol(digits);
}

bool is_password_key(std::string_view key) {
  const std::string k = lower(key);
  return k == "password" || k == "pwd" || k == "passwd";
}

// A text and the passwords taken out of it.
struct Masked {
  std::string text;
  std::vector<std::string> secrets;

  void add_secret(std::string_view raw, bool plus_is_space) {
    if (raw.empty()) return;
    secrets.emplace_back(raw);
    secrets.push_back(percent_decode(raw, plus_is_space));
  }
};

bool is_unreserved(char c) {
  return is_letter(c) || is_digit(c) || c == '_' || c == '.' || c == '-' || c == '~';
}

// Python's quote_plus: unreserved characters stay, a blank becomes "+", every other byte %XX.
std::string quote_plus(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (is_unreserved(c))
      out += c;
    else if (c == ' ')
      out += '+';
    else
      out += fmt::format("%{:02X}", static_cast<unsigned char>(c));
  }
  return out;
}

// An ODBC connection string ("DRIVER={x};SERVER=y;PWD=z") with the values of its password keys masked.
// Values in braces run to the closing brace ("}}" stands for a brace inside).
std::string mask_odbc(std::string_view odbc, Masked& found) {
  std::string out;
  std::size_t pos = 0;
  while (pos < odbc.size()) {
    const std::size_t eq = odbc.find_first_of("=;", pos);
    if (eq == std::string_view::npos || odbc[eq] == ';') {
      const std::size_t end = eq == std::string_view::npos ? odbc.size() : eq + 1;
      out.append(odbc.substr(pos, end - pos));
      pos = end;
      continue;
    }
    std::string_view key = odbc.substr(pos, eq - pos);
    std::size_t value_end = eq + 1;
    while (value_end < odbc.size() && odbc[value_end] == ' ') ++value_end;
    if (value_end < odbc.size() && odbc[value_end] == '{') {
      for (++value_end; value_end < odbc.size(); ++value_end) {
        if (odbc[value_end] != '}') continue;
        if (value_end + 1 < odbc.size() && odbc[value_end + 1] == '}')
          ++value_end;
        else
          break;
      }
    }
    value_end = std::min(odbc.find(';', value_end), odbc.size());
    const std::string_view value = odbc.substr(eq + 1, value_end - eq - 1);
    while (!key.empty() && key.front() == ' ') key.remove_prefix(1);
    while (!key.empty() && key.back() == ' ') key.remove_suffix(1);
    out.append(odbc.substr(pos, eq + 1 - pos));
    if (is_password_key(key) && !value.empty()) {
      found.add_secret(value, false);
      if (value.size() > 2 && value.front() == '{' && value.back() == '}')
        found.add_secret(value.substr(1, value.size() - 2), false);
      out += "***";
    } else {
      out.append(value);
    }
    pos = value_end;
  }
  return out;
}

// The query with the values of its password parameters masked.
std::string mask_query(std::string_view query, Masked& found) {
  std::string out;
  std::size_t pos = 0;
  while (true) {
    const std::size_t amp = query.find('&', pos);
    const std::string_view param = query.substr(pos, amp == std::string_view::npos ? amp : amp - pos);
    const std::size_t eq = param.find('=');
    const std::string key = eq == std::string_view::npos ? "" : percent_decode(param.substr(0, eq), true);
    const std::string_view value = eq == std::string_view::npos ? "" : param.substr(eq + 1);
    if (!value.empty() && is_password_key(key)) {
      found.add_secret(value, true);
      out.append(param.substr(0, eq + 1)).append("***");
    } else if (!value.empty() && lower(key) == "odbc_connect") {
      const std::string odbc = percent_decode(value, true);
      const std::size_t before = found.secrets.size();
      const std::string masked = mask_odbc(odbc, found);
      // The client may quote the value either way: keep both encoded forms out of its messages.
      for (std::size_t i = before, n = found.secrets.size(); i < n; ++i)
        found.secrets.push_back(quote_plus(found.secrets[i]));
      out.append(param.substr(0, eq + 1)).append(masked == odbc ? std::string(value) : quote_plus(masked));
    } else {
      out.append(param);
    }
    if (amp == std::string_view::npos) break;
    out += '&';
    pos = amp + 1;
  }
  return out;
}

// The URL with the password parameters of its query masked.
Masked mask_query_of(std::string_view conn) {
  Masked result;
  const std::size_t hash = conn.find('#');
  const std::size_t question = conn.find('?');
  if (question == std::string_view::npos || (hash != std::string_view::npos && hash < question)) {
    result.text = conn;
    return result;
  }
  const std::size_t end = hash == std::string_view::npos ? conn.size() : hash;
  result.text = std::string(conn.substr(0, question + 1));
  result.text += mask_query(conn.substr(question + 1, end - question - 1), result);
  result.text.append(conn.substr(end));
  return result;
}

// The fallback for a URL whose network location cannot be read: within the user information only (the
// text after "://" up to the last "@" before any query or fragment; none when the path follows
// directly), the text between the first ":" and that "@" is masked.
void mask_user_info_by_pattern(Masked& m) {
  const std::size_t start = m.text.find("://");
  if (start == std::string::npos) return;
  const std::size_t from = start + 3;
  const std::size_t limit = std::min(m.text.find_first_of("?#", from), m.text.size());
  if (from >= limit || m.text[from] == '/') return;
  const std::size_t at = m.text.rfind('@', limit - 1);
  if (at == std::string::npos || at < from) return;
  const std::size_t colon = std::string_view(m.text).substr(from, at - from).find(':');
  if (colon == std::string_view::npos || colon == 0 || from + colon + 1 >= at) return;
  const std::size_t start_of_password = from + colon + 1;
  m.add_secret(std::string_view(m.text).substr(start_of_password, at - start_of_password), false);
  m.text.replace(start_of_password, at - start_of_password, "***");
}

// Whether `text` begins with a URL scheme and "://".
bool has_url_scheme(std::string_view text) {
  const std::size_t sep = text.find("://");
  return sep != std::string_view::npos && sep > 0 && is_letter(text[0]) &&
         std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(sep), is_scheme_char);
}

bool is_conninfo_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// A connection string of libpq's keyword form ("host=db user=scott password='s3 cret'") with the values
// of its password keys masked. A value is quoted with single quotes or runs to the next blank; a
// backslash escapes the character after it in either form.
std::string mask_conninfo(std::string_view text, Masked& found) {
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t key_start = pos;
    while (pos < text.size() && text[pos] != '=' && !is_conninfo_space(text[pos])) ++pos;
    const std::string_view key = text.substr(key_start, pos - key_start);
    std::size_t eq = pos;
    while (eq < text.size() && is_conninfo_space(text[eq])) ++eq;
    if (eq >= text.size() || text[eq] != '=' || key.empty()) {
      // Not a setting: copied as it stands, up to the next blank.
      while (pos < text.size() && is_conninfo_space(text[pos])) ++pos;
      out.append(text.substr(key_start, std::max(pos, key_start + 1) - key_start));
      pos = std::max(pos, key_start + 1);
      continue;
    }
    std::size_t value_start = eq + 1;
    while (value_start < text.size() && is_conninfo_space(text[value_start])) ++value_start;
    std::size_t value_end = value_start;
    std::string value;
    const bool quoted = value_end < text.size() && text[value_end] == '\'';
    if (quoted) ++value_end;
    while (value_end < text.size()) {
      const char c = text[value_end];
      if (quoted ? c == '\'' : is_conninfo_space(c)) break;
      if (c == '\\' && value_end + 1 < text.size()) ++value_end;
      value += text[value_end++];
    }
    if (quoted && value_end < text.size()) ++value_end;  // the closing quote
    out.append(text.substr(key_start, value_start - key_start));
    const std::string_view written = text.substr(value_start, value_end - value_start);
    if (is_password_key(key) && !value.empty()) {
      found.add_secret(written, false);
      found.add_secret(value, false);
      out += "***";
    } else {
      out.append(written);
    }
    pos = value_end;
    while (pos < text.size() && is_conninfo_space(text[pos])) out += text[pos++];
  }
  return out;
}

// A connection string that is no URL: libpq's keyword form, or "user:password@host/database" written
// without a scheme, with its passwords masked.
Masked mask_plain(std::string_view conn) {
  Masked m;
  m.text = mask_conninfo(conn, m);
  // "user:password@host": the text between the first ":" and the last "@", when a user name without
  // blanks or "=" stands before it.
  const std::size_t at = m.text.rfind('@');
  const std::size_t colon = m.text.find(':');
  if (at != std::string::npos && colon != std::string::npos && colon > 0 && colon + 1 < at &&
      std::none_of(m.text.begin(), m.text.begin() + static_cast<std::ptrdiff_t>(colon),
                   [](char c) { return c == '=' || is_conninfo_space(c); })) {
    m.add_secret(std::string_view(m.text).substr(colon + 1, at - colon - 1), false);
    m.text.replace(colon + 1, at - colon - 1, "***");
  }
  mask_user_info_by_pattern(m);
  return m;
}

Masked mask_url(std::string_view conn) {
  if (!has_url_scheme(conn)) return mask_plain(conn);
  Masked m = mask_query_of(conn);
  std::optional<UrlParts> parts;
  std::optional<Authority> authority;
  try {
    parts = split_url(m.text);
    authority = read_authority(parts->netloc);
    if (authority->password && !authority->password->empty()) {
      std::string netloc = authority->host;
      if (authority->port) {
        if (const long port = port_number(*authority->port); port != 0) netloc += fmt::format(":{}", port);
      }
      if (!authority->user->empty()) netloc = *authority->user + ":***@" + netloc;
      m.add_secret(*authority->password, false);
      std::string text = parts->scheme.empty() ? "" : parts->scheme + ":";
      text += "//" + netloc + parts->path;
      if (!parts->query.empty()) text += "?" + parts->query;
      if (!parts->fragment.empty()) text += "#" + parts->fragment;
      m.text = std::move(text);
      return m;
    }
  } catch (const UrlSplitError& e) {
    logger()->debug("URL parse failed, falling back to regex: {}", e.what());
  }
  mask_user_info_by_pattern(m);
  return m;
}

}  // namespace

std::string percent_decode(std::string_view text, bool plus_is_space) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%' && i + 2 < text.size() && is_hex_digit(text[i + 1]) && is_hex_digit(text[i + 2])) {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += plus_is_space && c == '+' ? ' ' : c;
    }
  }
  return out;
}

std::string sanitize_connection_string(std::string_view conn) { return mask_url(conn).text; }

std::vector<std::string> url_secrets(std::string_view conn) {
  std::vector<std::string> secrets = mask_url(conn).secrets;
  std::erase_if(secrets, [](const std::string& s) { return s.empty(); });
  std::sort(secrets.begin(), secrets.end(), [](const std::string& a, const std::string& b) {
    return a.size() > b.size() || (a.size() == b.size() && a < b);
  });
  secrets.erase(std::unique(secrets.begin(), secrets.end()), secrets.end());
  return secrets;
}

std::string mask_secrets(std::string_view text, const std::vector<std::string>& secrets) {
  std::string out(text);
  for (const std::string& secret : secrets) {
    if (secret.empty()) continue;
    for (std::size_t pos = out.find(secret); pos != std::string::npos; pos = out.find(secret, pos + 3))
      out.replace(pos, secret.size(), "***");
  }
  return out;
}

}  // namespace vz::reconcile
