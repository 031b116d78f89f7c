#include "workbench/web/http_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include "test_support/temp_dir.hpp"
#include "workbench/app.hpp"
#include "workbench/approvals_file.hpp"
#include "workbench/web/form_data.hpp"
#include "workbench_fixture.hpp"

namespace vz::workbench::web {
namespace {

using ::testing::HasSubstr;
using Clock = std::chrono::steady_clock;

// A socket connected to the loopback port `port` (blocking unless `nonblocking`), or -1.
int connect_to(int port, bool nonblocking = false) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | (nonblocking ? SOCK_NONBLOCK : 0), 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
      !(nonblocking && errno == EINPROGRESS)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int port_of(const sockaddr_storage& address) {
  return address.ss_family == AF_INET ? ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port) : -1;
}

struct RawAnswer {
  int status = 0;
  std::string head;
  std::string body;
};

// Sends `text` as it is over `fd` and reads one answer: its head, then the body its Content-Length
// announces or, without one, all until the server closes (at most 10 s).
RawAnswer exchange_on(int fd, const std::string& text) {
  const timeval timeout{.tv_sec = 10, .tv_usec = 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  for (std::size_t sent = 0; sent < text.size();) {
    const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;  // the server may answer and close before it has read everything
    sent += static_cast<std::size_t>(n);
  }
  std::string received;
  RawAnswer answer;
  std::size_t body_length = std::string::npos;
  char buffer[8192];
  for (;;) {
    if (answer.head.empty()) {
      if (const std::size_t end = received.find("\r\n\r\n"); end != std::string::npos) {
        answer.head = received.substr(0, end + 2);
        received.erase(0, end + 4);
        answer.status = std::stoi(answer.head.substr(answer.head.find(' ') + 1, 3));
        if (const std::size_t at = answer.head.find("Content-Length: "); at != std::string::npos)
          body_length = std::stoul(answer.head.substr(at + 16));
      }
    }
    if (!answer.head.empty() && received.size() >= body_length) break;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    received.append(buffer, static_cast<std::size_t>(n));
  }
  answer.body = received.substr(0, body_length);
  return answer;
}

// The same over a connection of its own to `port`.
RawAnswer exchange(int port, const std::string& text) {
  const int fd = connect_to(port);
  RawAnswer answer = exchange_on(fd, text);
  ::close(fd);
  return answer;
}

std::string form(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string body;
  for (const auto& [name, value] : fields) body += (body.empty() ? "" : "&") + name + "=" + url_quote(value);
  return body;
}

// The workbench over a small output directory, served on a free loopback port while the test runs.
class ServedWorkbench : public ::testing::Test {
 protected:
  void start(std::optional<std::string> token = std::nullopt) {
    dir_.write("models/m_orders.sql", test::model_sql("m_orders", "SELECT 1"));
    app_ = create_app(dir_);
    server_ =
        std::make_unique<HttpServer>(*app_, ServeOptions{.host = "127.0.0.1", .port = 0, .token = token});
    thread_ = std::jthread([this] { server_->run(); });
  }
  void TearDown() override {
    if (server_) server_->stop();
  }
  httplib::Client client() const {
    httplib::Client c("127.0.0.1", server_->port());
    c.set_connection_timeout(10);
    c.set_read_timeout(30);
    return c;
  }
  httplib::Headers origin() const {
    return {{"Origin", "http://127.0.0.1:" + std::to_string(server_->port())}};
  }

  vz::test::TempDir dir_;
  std::unique_ptr<App> app_;
  std::unique_ptr<HttpServer> server_;
  std::jthread thread_;
};

TEST_F(ServedWorkbench, AnswersOverHttpWithTheApplicationsStatusCodes) {
  start();
  EXPECT_EQ(server_->url(), "http://127.0.0.1:" + std::to_string(server_->port()) + "/");
  auto c = client();
  const auto page = c.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_THAT(page->body, HasSubstr("m_orders"));
  EXPECT_EQ(page->get_header_value("X-Frame-Options"), "DENY");
  EXPECT_EQ(c.Get("/mapping/m_nothing")->status, 404);
  EXPECT_EQ(c.Get("/approve")->status, 405);
  // Under another name (DNS rebinding) the server does not answer.
  EXPECT_EQ(c.Get("/", {{"Host", "attacker.example:" + std::to_string(server_->port())}})->status, 400);

  // A body past the limit is refused before it is read whole; nothing is appended.
  const auto big = c.Post("/approve", origin(), "notes=" + std::string(HttpApp::kMaxBodyBytes, 'n'),
                          "application/x-www-form-urlencoded");
  ASSERT_TRUE(big);
  EXPECT_EQ(big->status, 413);
  EXPECT_EQ(c.Post("/approve", {{"Origin", "http://evil.example"}}, "mapping=m_orders",
                   "application/x-www-form-urlencoded")
                ->status,
            403);
  EXPECT_FALSE(std::filesystem::exists(approvals_path(dir_)));
  const auto posted = c.Post("/approve", origin(), "mapping=m_orders", "application/x-www-form-urlencoded");
  EXPECT_EQ(posted->status, 302);
  EXPECT_EQ(posted->get_header_value("Location"), "/");
}

// Approvals posted at once from many connections each land whole on a line of their own.
TEST_F(ServedWorkbench, ConcurrentApprovalsAreNeitherLostNorMerged) {
  start();
  constexpr int kThreads = 8;
  constexpr int kPosts = 20;
  {
    std::vector<std::jthread> posters;
    for (int t = 0; t < kThreads; ++t)
      posters.emplace_back([this, t] {
        auto c = client();
        for (int i = 0; i < kPosts; ++i) {
          const std::string notes = "t" + std::to_string(t) + "-" + std::to_string(i) + std::string(300, '.');
          const auto response = c.Post("/approve", origin(), "mapping=m_orders&notes=" + notes,
                                       "application/x-www-form-urlencoded");
          EXPECT_TRUE(response && response->status == 302);
        }
      });
  }
  const auto read = read_approvals(approvals_path(dir_));
  EXPECT_EQ(read.skipped, 0u);
  std::set<std::string> notes;
  for (const auto& record : read.records) notes.insert(record["notes"].get<std::string>());
  EXPECT_EQ(notes.size(), static_cast<std::size_t>(kThreads * kPosts));
  EXPECT_EQ(app_->config().data->get_approvals_for("m_orders").size(),
            static_cast<std::size_t>(kThreads * kPosts));
}

TEST_F(ServedWorkbench, WithATokenEveryRequestMustPresentIt) {
  start("let-me-in");
  auto c = client();
  EXPECT_EQ(c.Get("/")->status, 401);
  const auto entry = c.Get("/?token=let-me-in");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->status, 303);
  EXPECT_EQ(entry->get_header_value("Location"), "/");
  const std::string cookie = entry->get_header_value("Set-Cookie");
  EXPECT_EQ(c.Get("/", {{"Cookie", cookie.substr(0, cookie.find(';'))}})->status, 200);
  EXPECT_EQ(c.Get("/", {{"Authorization", "Bearer let-me-in"}})->status, 200);
  EXPECT_EQ(c.Get("/", {{"Authorization", "Bearer wrong"}})->status, 401);
}

struct NotesRow {
  const char* what;
  std::string notes;
};

// Notes as long as the form allows reach the approvals file whole, also once encoding makes them longer
// than the 8 KiB the library itself takes in a form.
TEST_F(ServedWorkbench, RecordsLongNotesSentOverASocket) {
  start();
  std::string cyrillic;
  for (int i = 0; i < 9000; ++i) cyrillic += "\u0436";  // ж: two bytes, six once percent-encoded
  const std::vector<NotesRow> rows = {
      {"9,000 ASCII characters", std::string(9000, 'a')},
      {"9,000 Cyrillic characters", cyrillic},
      {"10,000 characters of four bytes",
       [] {
         std::string text;
         for (int i = 0; i < 10000; ++i) text += "\U0001F600";
         return text;
       }()},
  };
  auto c = client();
  for (const auto& row : rows) {
    const auto posted = c.Post("/approve", origin(),
                               form({{"mapping", "m_orders"}, {"reviewer", "ann"}, {"notes", row.notes}}),
                               "application/x-www-form-urlencoded");
    ASSERT_TRUE(posted) << row.what;
    EXPECT_EQ(posted->status, 302) << row.what << ": " << posted->body;
  }
  const auto read = read_approvals(approvals_path(dir_));
  ASSERT_EQ(read.records.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i)
    EXPECT_EQ(read.records[i]["notes"], rows[i].notes) << rows[i].what;
}

// A body past the limit gets a page that tells the limit and leads back to the page it came from.
TEST_F(ServedWorkbench, RefusesABodyTooLongWithAPageThatLeadsBack) {
  start();
  const std::string page = "http://127.0.0.1:" + std::to_string(server_->port()) + "/mapping/m_orders";
  auto c = client();
  const auto refused =
      c.Post("/approve", {{"Origin", page.substr(0, page.find("/mapping"))}, {"Referer", page}},
             form({{"mapping", "m_orders"}, {"notes", std::string(HttpApp::kMaxBodyBytes, 'n')}}),
             "application/x-www-form-urlencoded");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 413);
  EXPECT_THAT(refused->body, HasSubstr(std::to_string(HttpApp::kMaxBodyBytes) + " bytes"));
  EXPECT_THAT(refused->body, HasSubstr("<a href=\"/mapping/m_orders\">"));
  EXPECT_EQ(refused->get_header_value("X-Frame-Options"), "DENY");
  EXPECT_FALSE(std::filesystem::exists(approvals_path(dir_)));
  // The connection still serves the next request.
  EXPECT_EQ(c.Get("/")->status, 200);
}

struct RawRow {
  const char* what;
  std::string request;  // "{host}" stands for the server's Host header
  int status;
};

// Answers the library gives by itself carry the headers of every page.
TEST_F(ServedWorkbench, TheLibrarysOwnAnswersCarryTheHeadersOfEveryPage) {
  start();
  const std::string host = "Host: 127.0.0.1:" + std::to_string(server_->port()) + "\r\n";
  const std::string origin = "Origin: http://127.0.0.1:" + std::to_string(server_->port()) + "\r\n";
  const std::vector<RawRow> rows = {
      {"a request line it cannot read", "NONSENSE\r\n\r\n", 400},
      {"an address too long", "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\n" + host + "\r\n", 414},
      {"a body announced far too long",
       "POST /approve HTTP/1.1\r\n" + host + origin +
           "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 900000000\r\n\r\nnotes=",
       413},
  };
  for (const auto& row : rows) {
    const RawAnswer answer = exchange(server_->port(), row.request);
    EXPECT_EQ(answer.status, row.status) << row.what;
    for (const char* header :
         {"X-Frame-Options: DENY", "Content-Security-Policy: ", "X-Content-Type-Options: nosniff"})
      EXPECT_THAT(answer.head, HasSubstr(header)) << row.what;
    EXPECT_THAT(answer.body, HasSubstr(std::to_string(row.status))) << row.what;
  }
}

// Connections that send half a request and then trickle hold up no other reviewer's page.
TEST_F(ServedWorkbench, SlowPartialRequestsHoldUpNoOtherPage) {
  start();
  const std::string host = "Host: 127.0.0.1:" + std::to_string(server_->port()) + "\r\n";
  std::vector<int> stalled;
  for (int i = 0; i < 12; ++i) {
    stalled.push_back(connect_to(server_->port()));
    ASSERT_GE(stalled.back(), 0);
    const std::string half = "GET / HTTP/1.1\r\n" + host;
    ASSERT_EQ(::send(stalled.back(), half.data(), half.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(half.size()));
  }
  std::atomic<bool> done{false};
  std::jthread trickle([&] {
    // A header byte now and then, never the end of the request: no read waits long enough to time out.
    for (int round = 0; round < 600 && !done; ++round) {
      for (const int fd : stalled) ::send(fd, "X", 1, MSG_NOSIGNAL);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  auto c = client();
  c.set_read_timeout(10);
  for (int i = 0; i < 10; ++i) {
    const auto started = Clock::now();
    const auto page = c.Get("/");
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
    ASSERT_TRUE(page) << "request " << i;
    EXPECT_EQ(page->status, 200);
    EXPECT_LT(took.count(), 2000) << "request " << i << " waited for the stalled connections";
  }
  done = true;
  trickle.join();
  for (const int fd : stalled) ::close(fd);
}

TEST_F(ServedWorkbench, AnswersOnConnectionsWithoutDelay) {
  start();
  const int fd = connect_to(server_->port());
  ASSERT_GE(fd, 0);
  const RawAnswer answer = exchange_on(fd, "GET /static/workbench.css HTTP/1.1\r\nHost: 127.0.0.1:" +
                                               std::to_string(server_->port()) + "\r\n\r\n");
  EXPECT_EQ(answer.status, 200);
  sockaddr_storage own{};
  socklen_t length = sizeof own;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&own), &length);
  // The server's end of this connection, found among the process's sockets by its two ports.
  int found = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int candidate = std::stoi(entry.path().filename().string());
    sockaddr_storage local{}, peer{};
    socklen_t local_length = sizeof local, peer_length = sizeof peer;
    if (::getsockname(candidate, reinterpret_cast<sockaddr*>(&local), &local_length) != 0 ||
        ::getpeername(candidate, reinterpret_cast<sockaddr*>(&peer), &peer_length) != 0)
      continue;
    if (port_of(local) != server_->port() || port_of(peer) != port_of(own)) continue;
    int nodelay = 0;
    socklen_t size = sizeof nodelay;
    ASSERT_EQ(::getsockopt(candidate, IPPROTO_TCP, TCP_NODELAY, &nodelay, &size), 0);
    EXPECT_NE(nodelay, 0) << "the answer waits for the client's acknowledgement";
    ++found;
  }
  EXPECT_EQ(found, 1);
  ::close(fd);
}

// Connections that arrive together wait in the listening queue, not for the client's next try a second
// later: the accept loop is not even running here.
TEST(HttpServer, QueuesManyConnectionsThatArriveTogether) {
  const vz::test::TempDir dir;
  auto app = create_app(dir.path());
  HttpServer server(*app, {.host = "127.0.0.1", .port = 0});
  std::vector<pollfd> connecting;
  for (int i = 0; i < 40; ++i) {
    const int fd = connect_to(server.port(), /*nonblocking=*/true);
    ASSERT_GE(fd, 0);
    connecting.push_back({fd, POLLOUT, 0});
  }
  std::size_t connected = 0;
  const auto deadline = Clock::now() + std::chrono::milliseconds(2500);
  while (connected < connecting.size() && Clock::now() < deadline) {
    ::poll(connecting.data(), connecting.size(), 100);
    connected = 0;
    for (const auto& fd : connecting) connected += (fd.revents & POLLOUT) != 0;
  }
  EXPECT_EQ(connected, connecting.size());
  for (const auto& fd : connecting) ::close(fd.fd);
}

TEST(HttpServer, RefusesAddressesItMustNotServe) {
  const vz::test::TempDir dir;
  auto app = create_app(dir.path());
  // Other machines could reach these: not without a token.
  for (const char* host : {"0.0.0.0", "::", "192.0.2.1"})
    EXPECT_THROW(HttpServer(*app, {.host = host, .port = 0}), ServeError) << host;
  // A port that is taken.
  HttpServer first(*app, {.host = "127.0.0.1", .port = 0});
  try {
    HttpServer second(*app, {.host = "127.0.0.1", .port = first.port()});
    FAIL() << "bound a port twice";
  } catch (const ServeError& e) {
    EXPECT_THAT(e.what(), HasSubstr(std::to_string(first.port())));
  }
}

}  // namespace
}  // namespace vz::workbench::web
