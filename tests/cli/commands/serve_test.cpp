/*
 * Tests the serve command by running the built program: once as a live server that is asked for a
 * page and then stopped by a signal, and once for each command line it must refuse. The live test
 * learns address and port from the helper process, so it does not fix a port itself. Refusals end
 * with status 2 and a message naming the cause.
 */
#include "cli/commands/serve.hpp"

#include <signal.h>

#include <chrono>
#include <cstdlib>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include "serve_process.hpp"
#include "support/process.hpp"
#include "test_support/temp_dir.hpp"

namespace vz::cli {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;

// The program prints its address, answers on it, and ends cleanly on SIGINT and on SIGTERM.
TEST(ServeCommandTest, ServesUntilInterruptedAndThenEndsCleanly) {
  const vz::test::TempDir dir;
  dir.write("dbt_project.yml", "name: p\n");
  dir.write("models/m_orders.sql", "SELECT 1\n");
  // Each signal gets a process of its own over the same project directory.
  for (const int signal : {SIGINT, SIGTERM}) {
    workbench::test::ServeProcess serve(VZ_PROGRAM, dir.path());
    // Without an address there is no port to connect to, so the test stops here and shows what the
    // program printed.
    ASSERT_FALSE(serve.url().empty()) << serve.output();
    EXPECT_THAT(serve.output(), HasSubstr("Serving the review workbench of " + dir.path().string()));
    httplib::Client client("127.0.0.1", serve.port());
    const auto page = client.Get("/");
    // The result holds no response when the connection fails, so it must be tested before it is
    // dereferenced.
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_THAT(page->body, HasSubstr("m_orders"));
    // The program has to handle the signal and exit by itself with 0.
    EXPECT_EQ(serve.stop(signal), 0) << "signal " << signal << ": " << serve.output();
  }
}

TEST(ServeCommandTest, RefusesWhatItCannotServe) {
  const vz::test::TempDir dir;
  struct Row {
    std::vector<std::string> args;
    std::string error;
  };
  const std::vector<Row> rows = {
      {{"serve", (dir / "missing").string()}, "is not a directory"},
      {{"serve", dir.path().string(), "--host", "0.0.0.0"}, "VASTREL_ZELTO_WORKBENCH_TOKEN"},
      {{"serve", dir.path().string(), "--port", "70000"}, "is not a port number"},
      {{"serve"}, "output_dir is required"},
      // The options come from the run specification's serve table too.
      {{"--spec", dir.write("port.toml", "[serve]\noutput_dir = \".\"\nport = 70000\n").string(), "serve"},
       "is not a port number"},
      {{"--spec", dir.write("host.toml", "[serve]\noutput_dir = \".\"\nhost = \"0.0.0.0\"\n").string(),
        "serve"},
       "VASTREL_ZELTO_WORKBENCH_TOKEN"},
  };
  for (const auto& row : rows) {
    std::vector<std::string> argv = {VZ_PROGRAM};
    argv.insert(argv.end(), row.args.begin(), row.args.end());
    const auto result = support::run_process(argv, {}, 60s);
    EXPECT_EQ(result.exit_status, 2) << row.args.back() << ": " << result.stderr_text;
    EXPECT_THAT(result.stderr_text, HasSubstr(row.error));
  }
}

}  // namespace
}  // namespace vz::cli
