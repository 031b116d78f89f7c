#include "workbench/web/request_guard.hpp"

#include <vector>

#include <gtest/gtest.h>

namespace vz::workbench::web {
namespace {

Request request(std::string method, Headers headers, std::string path = "/", std::string query = {}) {
  return Request{.method = std::move(method),
                 .path = std::move(path),
                 .query = std::move(query),
                 .headers = std::move(headers)};
}

// The status a request is refused with, 0 when it may go on.
int refusal(const RequestGuard& guard, const Request& r) {
  const auto answer = guard.check(r);
  return answer ? answer->status : 0;
}

TEST(RequestGuard, ReadsAuthorities) {
  EXPECT_EQ(parse_authority("LocalHost:8000")->host, "localhost");
  EXPECT_EQ(parse_authority("LocalHost:8000")->port, 8000);
  EXPECT_EQ(parse_authority("[::1]:80")->host, "[::1]");
  EXPECT_EQ(parse_authority("example.org")->port, std::nullopt);
  for (const char* bad :
       {"", ":80", "a:b", "a:99999", "a:", "user@host:80", "[::1", "[zz]:1", "a b", "a:80/x"})
    EXPECT_EQ(parse_authority(bad), std::nullopt) << bad;
  EXPECT_TRUE(is_loopback_host("127.0.0.1"));
  EXPECT_TRUE(is_loopback_host("127.1.2.3"));
  EXPECT_TRUE(is_loopback_host("::1"));
  EXPECT_TRUE(is_loopback_host("[::1]"));
  EXPECT_TRUE(is_loopback_host("LOCALHOST"));
  for (const char* other : {"0.0.0.0", "::", "192.168.1.5", "127.0.0", "127.0.0.256", "example.org", ""})
    EXPECT_FALSE(is_loopback_host(other)) << other;
  EXPECT_TRUE(is_wildcard_host("0.0.0.0"));
  EXPECT_TRUE(is_wildcard_host("::"));
}

struct HostRow {
  AccessPolicy policy;
  std::vector<std::string> hosts;  // the Host headers sent (none, one or several)
  int status;
};

// DNS rebinding reaches the server under another name: only the served host and port are answered.
TEST(RequestGuard, AnswersOnlyTheServedHostAndPort) {
  const AccessPolicy loopback{.host = "127.0.0.1", .port = 8000};
  const AccessPolicy named{.host = "10.1.2.3", .port = 8000, .token = "t"};
  const AccessPolicy wildcard{.host = "0.0.0.0", .port = 8000, .token = "t"};
  const std::vector<HostRow> rows = {
      {loopback, {"127.0.0.1:8000"}, 0},
      {loopback, {"localhost:8000"}, 0},
      {loopback, {"[::1]:8000"}, 0},
      {loopback, {"LOCALHOST:8000"}, 0},
      {loopback, {"127.0.0.1"}, 400},  // port 80
      {loopback, {"127.0.0.1:8001"}, 400},
      {loopback, {"attacker.example:8000"}, 400},
      {loopback, {}, 400},
      {loopback, {"127.0.0.1:8000", "127.0.0.1:8000"}, 400},
      {named, {"10.1.2.3:8000"}, 401},  // the host passes; the token is missing
      {named, {"localhost:8000"}, 400},
      {wildcard, {"whatever.lan:8000"}, 401},
      {wildcard, {"whatever.lan:9000"}, 400},
  };
  for (const auto& row : rows) {
    Headers headers;
    for (const auto& host : row.hosts) headers.emplace("Host", host);
    const RequestGuard guard(row.policy, "secret");
    EXPECT_EQ(refusal(guard, request("GET", headers)), row.status)
        << row.policy.host << " " << (row.hosts.empty() ? "(no host)" : row.hosts.front());
  }
}

struct OriginRow {
  std::string method;
  std::string origin;
  std::string referer;
  int status;
};

// A page of another site can post a form without asking first: changes come only from this server's pages.
TEST(RequestGuard, TakesChangesOnlyFromTheServersOwnPages) {
  const RequestGuard guard(AccessPolicy{.host = "127.0.0.1", .port = 8000}, "secret");
  const std::vector<OriginRow> rows = {
      {"POST", "http://127.0.0.1:8000", "", 0},
      {"POST", "http://localhost:8000", "", 0},  // one loopback name posting to another
      {"POST", "", "http://127.0.0.1:8000/mapping/m_a?x=1", 0},
      {"POST", "http://evil.example", "http://127.0.0.1:8000/", 403},  // the Origin decides
      {"POST", "http://127.0.0.1:8001", "", 403},
      {"POST", "https://127.0.0.1:8000", "", 403},
      {"POST", "null", "", 403},
      {"POST", "", "http://evil.example/page", 403},
      {"POST", "", "", 403},
      {"DELETE", "http://evil.example", "", 403},
      {"GET", "http://evil.example", "", 0},  // reading is not guarded by origin
  };
  for (const auto& row : rows) {
    Headers headers{{"Host", "127.0.0.1:8000"}};
    if (!row.origin.empty()) headers.emplace("Origin", row.origin);
    if (!row.referer.empty()) headers.emplace("Referer", row.referer);
    EXPECT_EQ(refusal(guard, request(row.method, headers)), row.status)
        << row.method << " origin=" << row.origin << " referer=" << row.referer;
  }
  // On a named host the page must come from the host the request names.
  const RequestGuard wildcard(AccessPolicy{.host = "0.0.0.0", .port = 8000, .token = "t"}, "secret");
  Headers same{{"Host", "box.lan:8000"}, {"Origin", "http://box.lan:8000"}, {"Authorization", "Bearer t"}};
  EXPECT_EQ(refusal(wildcard, request("POST", same)), 0);
  Headers other{{"Host", "box.lan:8000"}, {"Origin", "http://evil.lan:8000"}, {"Authorization", "Bearer t"}};
  EXPECT_EQ(refusal(wildcard, request("POST", other)), 403);
}

TEST(RequestGuard, AsksForTheTokenOnceAndThenKnowsTheCookie) {
  const RequestGuard guard(AccessPolicy{.host = "127.0.0.1", .port = 8000, .token = "s3cret"}, "key");
  const Headers host{{"Host", "127.0.0.1:8000"}};
  EXPECT_EQ(refusal(guard, request("GET", host)), 401);
  EXPECT_EQ(refusal(guard, request("GET", host, "/", "token=wrong")), 401);

  // The token in the address: a redirect to the same address without it, setting the cookie.
  const auto answer = guard.check(request("GET", host, "/mapping/a b", "x=1&token=s3cret&y=2"));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 303);
  EXPECT_EQ(answer->headers.find("Location")->second, "/mapping/a%20b?x=1&y=2");
  const std::string cookie = answer->headers.find("Set-Cookie")->second;
  EXPECT_NE(cookie.find("; HttpOnly"), std::string::npos);
  EXPECT_NE(cookie.find("; SameSite=Strict"), std::string::npos);
  EXPECT_EQ(cookie.find("s3cret"), std::string::npos) << "the cookie must not hold the token itself";

  Headers with_cookie = host;
  with_cookie.emplace("Cookie", "other=1; " + cookie.substr(0, cookie.find(';')));
  EXPECT_EQ(refusal(guard, request("GET", with_cookie)), 0);
  Headers forged = host;
  forged.emplace("Cookie", std::string(RequestGuard::kCookieName) + "=s3cret");
  EXPECT_EQ(refusal(guard, request("GET", forged)), 401);
  Headers bearer = host;
  bearer.emplace("Authorization", "Bearer s3cret");
  EXPECT_EQ(refusal(guard, request("GET", bearer)), 0);
  // A change still needs its origin, and the token in the address is not taken for it.
  EXPECT_EQ(refusal(guard, request("POST", bearer)), 403);
  Headers posted = host;
  posted.emplace("Origin", "http://127.0.0.1:8000");
  EXPECT_EQ(refusal(guard, request("POST", posted, "/approve", "token=s3cret")), 401);
  // Another key signs another cookie.
  const RequestGuard other_key(AccessPolicy{.host = "127.0.0.1", .port = 8000, .token = "s3cret"}, "other");
  EXPECT_EQ(refusal(other_key, request("GET", with_cookie)), 401);
}

// The scheme of an Authorization header is a name in any letter case; the token is exact.
TEST(RequestGuard, TakesTheBearerSchemeInAnyLetterCase) {
  const RequestGuard guard(AccessPolicy{.host = "127.0.0.1", .port = 8000, .token = "s3cret"}, "key");
  const std::vector<std::pair<std::string, int>> rows = {
      {"Bearer s3cret", 0},   {"bearer s3cret", 0},     {"BEARER s3cret", 0}, {"Bearer   s3cret", 0},
      {"Bearer S3CRET", 401}, {"Bearers3cret", 401},    {"Bearer", 401},      {"Bearer ", 401},
      {"Basic s3cret", 401},  {"Bearer s3cret x", 401},
  };
  for (const auto& [authorization, status] : rows) {
    const Headers headers{{"Host", "127.0.0.1:8000"}, {"Authorization", authorization}};
    EXPECT_EQ(refusal(guard, request("GET", headers)), status) << authorization;
  }
}

}  // namespace
}  // namespace vz::workbench::web
