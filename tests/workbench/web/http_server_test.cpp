#include "workbench/web/http_server.hpp"

#include <set>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include "test_support/temp_dir.hpp"
#include "workbench/app.hpp"
#include "workbench/approvals_file.hpp"
#include "workbench_fixture.hpp"

namespace vz::workbench::web {
namespace {

using ::testing::HasSubstr;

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
