#include "cli/driver.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "support/process.hpp"

namespace vz::cli {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs the built program with `args`, with the configuration variable LOGGING_LEVEL set when given.
support::ProcessResult run_program(std::vector<std::string> args, const char* logging_level = nullptr) {
  args.insert(args.begin(), VZ_PROGRAM);
  if (logging_level) setenv("VASTREL_ZELTO_LOGGING_LEVEL", logging_level, 1);
  auto result = support::run_process(args, fs::temp_directory_path(), 20s);
  unsetenv("VASTREL_ZELTO_LOGGING_LEVEL");
  return result;
}

TEST(DriverTest, ProgramEndToEnd) {
  struct Row {
    const char* label;
    std::vector<std::string> args;
    const char* logging_level;
    int exit_status;
    std::string stdout_part;
    std::string stderr_text;
  };
  const std::string levels = "Must be one of: NONE, DEBUG, INFO, WARNING, ERROR\n";
  const std::vector<Row> rows{
      {"bad level from the environment", {}, "LOUD", 1, "", "Error: Invalid log level 'LOUD'. " + levels},
      {"bad level argument, upper-cased",
       {"--log-level", "loud"},
       nullptr,
       1,
       "",
       "Error: Invalid log level 'LOUD'. " + levels},
      {"missing configuration file",
       {"--config", "./no/such.json"},
       nullptr,
       1,
       "",
       "Error: Config file not found: ./no/such.json\n"},
      {"version", {"--version"}, nullptr, 0, "vastrel-zelto, version ", ""},
      {"help", {"--help"}, nullptr, 0, "--output-dir", ""},
      {"no command shows the options", {"--quiet"}, nullptr, 0, "--printable", ""},
  };
  for (const Row& row : rows) {
    auto result = run_program(row.args, row.logging_level);
    EXPECT_EQ(result.exit_status, row.exit_status) << row.label << "\n" << result.stderr_text;
    EXPECT_NE(result.stdout_text.find(row.stdout_part), std::string::npos) << row.label << "\n"
                                                                           << result.stdout_text;
    EXPECT_EQ(result.stderr_text, row.stderr_text) << row.label;
  }
}

TEST(DriverTest, UsageErrorsKeepTheParserText) {
  auto result = run_program({"--no-such-option"});
  EXPECT_NE(result.exit_status, 0);
  EXPECT_NE(result.exit_status, 1);
  EXPECT_NE(result.stderr_text.find("--no-such-option"), std::string::npos) << result.stderr_text;
  EXPECT_EQ(result.stderr_text.find("Error: "), std::string::npos) << result.stderr_text;
}

}  // namespace
}  // namespace vz::cli
