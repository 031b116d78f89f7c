/*
 * Takes a request through three checks in a fixed order, host, then token, then origin, and stops
 * at the first one that yields an answer. The order matters because the origin check compares
 * against the Host that the first step has parsed and accepted. Hosts are brought to one form,
 * lower case with IPv6 in brackets, before any comparison. No session is stored: the access cookie
 * is derived from the secret key and the token whenever it is needed.
 */
#include "workbench/web/request_guard.hpp"

#include <cctype>
#include <charconv>
#include <iterator>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "support/text.hpp"
#include "workbench/web/form_data.hpp"

namespace vz::workbench::web {
namespace {

bool equal_in_constant_time(std::string_view a, std::string_view b) {
  // CRYPTO_memcmp takes one length for both sides, so the sizes must match first. Unlike ==, its
  // time does not depend on where the bytes differ.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool is_host_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_';
}

// "::1" and "[::1]" alike, in brackets; other hosts in lower case.
std::string normalized_host(std::string_view host) {
  std::string lower = support::py::lower(host);
  // A colon is taken as the mark of an IPv6 address, so callers must pass the host without its
  // port.
  if (lower.find(':') != std::string::npos && !lower.starts_with('[')) return "[" + lower + "]";
  return lower;
}

// The authority of an "http://" URL (an Origin or a Referer), or nothing for another scheme.
std::optional<Authority> http_authority(std::string_view url) {
  constexpr std::string_view kScheme = "http://";
  if (url.size() < kScheme.size() || support::py::lower(url.substr(0, kScheme.size())) != kScheme)
    return std::nullopt;
  url.remove_prefix(kScheme.size());
  return parse_authority(url.substr(0, url.find_first_of("/?#")));
}

// Requests with these methods skip the origin check, so their routes must not change data.
bool is_safe_method(std::string_view method) { return method == "GET" || method == "HEAD"; }

// The credentials of an "Authorization: Bearer <token>" header; the scheme's letter case does not count.
std::optional<std::string_view> bearer_credentials(std::string_view authorization) {
  constexpr std::string_view kScheme = "bearer";
  if (authorization.size() <= kScheme.size() || authorization[kScheme.size()] != ' ' ||
      support::py::lower(authorization.substr(0, kScheme.size())) != kScheme)
    return std::nullopt;
  authorization.remove_prefix(kScheme.size());
  while (authorization.starts_with(' ')) authorization.remove_prefix(1);
  while (authorization.ends_with(' ')) authorization.remove_suffix(1);
  // This is a view into the caller's header text, which must outlive it.
  return authorization;
}

Response forbidden_origin() {
  return Response::error(403, "Changes are accepted only from this workbench's own pages.");
}

}  // namespace

std::optional<Authority> parse_authority(std::string_view text) {
  Authority authority;
  std::string_view rest;
  if (text.starts_with('[')) {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos || close == 1) return std::nullopt;
    for (const char c : text.substr(1, close - 1))
      if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return std::nullopt;
    authority.host = support::py::lower(text.substr(0, close + 1));
    rest = text.substr(close + 1);
  } else {
    const std::size_t colon = text.find(':');
    const std::string_view host = text.substr(0, colon);
    if (host.empty()) return std::nullopt;
    for (const char c : host)
      if (!is_host_char(c)) return std::nullopt;
    authority.host = support::py::lower(host);
    rest = colon == std::string_view::npos ? std::string_view{} : text.substr(colon);
  }
  if (rest.empty()) return authority;
  // The rest is a colon and one to five characters, so ":" alone is refused here and the number
  // cannot overflow an int.
  if (rest.front() != ':' || rest.size() < 2 || rest.size() > 6) return std::nullopt;
  int port = 0;
  const auto [end, error] = std::from_chars(rest.data() + 1, rest.data() + rest.size(), port);
  // from_chars stops at the x of ":80x" without an error; comparing the end refuses such trailing
  // text.
  if (error != std::errc{} || end != rest.data() + rest.size() || port > 65535) return std::nullopt;
  authority.port = port;
  return authority;
}

bool is_loopback_host(std::string_view host) {
  const std::string h = normalized_host(host);
  if (h == "localhost" || h == "[::1]") return true;
  if (!h.starts_with("127.")) return false;
  int parts = 0;
  // The prefix alone would also admit a name such as "127.example.com"; its second piece is no
  // number, so it fails here. "127.1" fails on the count of parts.
  for (const auto& piece : support::py::split(h, ".")) {
    int value = -1;
    const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    if (piece.empty() || error != std::errc{} || end != piece.data() + piece.size() || value > 255)
      return false;
    ++parts;
  }
  return parts == 4;
}

bool is_wildcard_host(std::string_view host) {
  const std::string h = normalized_host(host);
  return h.empty() || h == "0.0.0.0" || h == "[::]";
}

// The host is read from policy_, not from the parameter, which has been moved from by then. This
// relies on policy_ being declared before bound_host_.
RequestGuard::RequestGuard(AccessPolicy policy, std::string secret_key)
    : policy_(std::move(policy)),
      bound_host_(normalized_host(policy_.host)),
      secret_key_(std::move(secret_key)) {}

bool RequestGuard::host_allowed(const Authority& authority) const {
  // Clients leave out the port when it is 80, so a bare "localhost" matches only a server on port
  // 80.
  if (authority.port.value_or(80) != policy_.port) return false;
  if (is_wildcard_host(bound_host_) || authority.host == bound_host_) return true;
  return is_loopback_host(bound_host_) &&
         (authority.host == "localhost" || authority.host == "127.0.0.1" || authority.host == "[::1]");
}

bool RequestGuard::same_origin(std::string_view url, const Authority& request_host) const {
  const auto origin = http_authority(url);
  // On a wildcard address host_allowed compares only the port, so the comparison with the
  // request's own host below is what ties the page to this server.
  if (!origin || !host_allowed(*origin)) return false;
  // Loopback names are one host; elsewhere the page must have come from the host the request names.
  return is_loopback_host(bound_host_) ||
         (origin->host == request_host.host && origin->port.value_or(80) == request_host.port.value_or(80));
}

// Needs a policy with a token. The value is the same for every client and stays valid until the
// key or the token changes.
std::string RequestGuard::cookie_value() const {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  const std::string& token = *policy_.token;
  HMAC(EVP_sha256(), secret_key_.data(), static_cast<int>(secret_key_.size()),
       reinterpret_cast<const unsigned char*>(token.data()), token.size(), digest, &length);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: the byte 0xA7 becomes "a7", and the 32 bytes of SHA-256 give 64 characters.
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0x0F];
  }
  return hex;
}

bool RequestGuard::cookie_presented(const Request& request) const {
  const std::string expected = cookie_value();
  const auto [first, last] = request.headers.equal_range("Cookie");
  // A wrong value does not end the search: a later pair or a further Cookie header may still hold
  // the right one.
  for (auto it = first; it != last; ++it)
    for (const auto& piece : support::py::split(it->second, ";")) {
      const std::string pair = support::py::strip(piece);
      const std::size_t eq = pair.find('=');
      if (eq != std::string::npos && std::string_view(pair).substr(0, eq) == kCookieName &&
          equal_in_constant_time(std::string_view(pair).substr(eq + 1), expected))
        return true;
    }
  return false;
}

std::optional<Response> RequestGuard::check(const Request& request) const {
  const auto [first_host, end_host] = request.headers.equal_range("Host");
  // A missing or repeated Host header is refused, since it would leave open which host is meant.
  const auto host = first_host != end_host && std::next(first_host) == end_host
                        ? parse_authority(first_host->second)
                        : std::nullopt;
  if (!host || !host_allowed(*host))
    return Response::error(400, "The request does not name this server's host and port.");

  if (policy_.token) {
    const std::string& token = *policy_.token;
    const std::string authorization = request.header("Authorization");
    const auto presented_bearer = bearer_credentials(authorization);
    const bool bearer = presented_bearer && equal_in_constant_time(*presented_bearer, token);
    if (!bearer && !cookie_presented(request)) {
      const auto presented = FormData::parse(request.query).first("token");
      // The 303 redirect makes the client ask again with GET, which would lose the body of a POST.
      if (!presented || !is_safe_method(request.method) || !equal_in_constant_time(*presented, token))
        return Response::error(401, "Open the workbench with the address that carries its access token.");
      // The same address without the token: the cookie proves it from now on.
      std::string location;
      // The path arrives decoded, so each segment is encoded again. Empty leading segments add
      // nothing: "//host/x" becomes "/host/x", which a browser cannot take for an address on
      // another host.
      for (const auto& segment : support::py::split(request.path, "/"))
        location += (location.empty() && segment.empty() ? "" : "/") + url_quote(segment);
      if (location.empty()) location = "/";
      std::string query;
      // Other fields stay as they were sent: "a=1&token=x&b=2" becomes "?a=1&b=2". Empty pieces
      // are skipped first because front() needs a field.
      for (const auto& piece : support::py::split(request.query, "&"))
        if (!piece.empty() && FormData::parse(piece).fields().front().first != "token")
          query += (query.empty() ? "?" : "&") + piece;
      Response response = Response::redirect(location + query, 303);
      response.headers.emplace("Set-Cookie", std::string(kCookieName) + "=" + cookie_value() +
                                                 "; Path=/; HttpOnly; SameSite=Strict");
      return response;
    }
  }

  // This holds even with a valid token: a script that posts with a bearer header must also send an
  // Origin or Referer naming this server, or it gets 403.
  if (!is_safe_method(request.method)) {
    const std::string origin = request.header("Origin");
    const std::string source = origin.empty() ? request.header("Referer") : origin;
    if (source.empty() || !same_origin(source, *host)) return forbidden_origin();
  }
  return std::nullopt;
}

}  // namespace vz::workbench::web
