// The access checks every workbench request passes before it reaches a route: the host it names, the
// access token when one is set, and the origin of anything that changes data.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "workbench/web/http_message.hpp"

namespace vz::workbench::web {

/// Who may use an application: the address it is served on and, when set, the token every request
/// must present.
struct AccessPolicy {
  std::string host = "127.0.0.1";
  int port = 8000;
  std::optional<std::string> token{};
};

/// The host and port of a Host header or of a URL's authority.
struct Authority {
  /// Lower case; an IPv6 address keeps its brackets ("[::1]").
  std::string host;
  std::optional<int> port{};
};

/// Reads "host", "host:port" or "[v6]:port"; nothing for an empty host, a port that is not a number
/// from 0 to 65535, user information or any other character out of place.
std::optional<Authority> parse_authority(std::string_view text);

/// True for "localhost", an IPv4 address in 127.0.0.0/8 and "::1" (with or without brackets).
bool is_loopback_host(std::string_view host);

/// True for the addresses that bind every interface: "0.0.0.0", "::" (with or without brackets), "".
bool is_wildcard_host(std::string_view host);

/// Decides whether a request may go on.
///
/// - Host: the request names exactly one host, with the served port (80 when it names none). For a
///   loopback address, "localhost", "127.0.0.1" and "[::1]" are the same host; for a wildcard address
///   any host is taken (the token guards the server then); otherwise the served host itself.
/// - Token (when the policy has one): a cookie set by this application, an "Authorization: Bearer"
///   header with the token (the scheme in any letter case), or, on GET and HEAD, "?token=" in the
///   address, answered with a redirect to the same address without it that sets the cookie (HttpOnly,
///   SameSite=Strict).
/// - Origin: any method but GET and HEAD must come from a page of this server: its Origin header, or
///   its Referer when it sends no Origin, names this server's scheme, host and port (a request from
///   one loopback name to another counts as the same origin).
class RequestGuard {
 public:
  /// The name of the cookie that proves the token.
  static constexpr std::string_view kCookieName = "vz_workbench_access";

  RequestGuard() = default;
  /// `secret_key` signs the cookie; it should be long and random.
  RequestGuard(AccessPolicy policy, std::string secret_key);

  const AccessPolicy& policy() const { return policy_; }

  /// The answer for a request that may not go on (400, 401, 403, or the redirect that sets the
  /// cookie), or nothing when it may.
  std::optional<Response> check(const Request& request) const;

 private:
  bool host_allowed(const Authority& authority) const;
  bool same_origin(std::string_view url, const Authority& request_host) const;
  bool cookie_presented(const Request& request) const;
  std::string cookie_value() const;

  AccessPolicy policy_{};
  std::string bound_host_ = "127.0.0.1";
  std::string secret_key_{};
};

}  // namespace vz::workbench::web
