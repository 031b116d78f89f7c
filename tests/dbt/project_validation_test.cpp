/*
 * Runs the dbt project check on throwaway projects and compares the messages it returns. The check
 * first parses the SQL files under models/ and then, if a dbt program is on PATH, runs 'dbt
 * compile' in the project. The fixture controls the second step through PATH: with no script in
 * its bin directory dbt is missing, and a test that writes one decides its output and exit status.
 * PATH is process-wide state, so the fixture saves it and puts it back.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dbt/project_validation.hpp"
#include "support/fs.hpp"

namespace vz::dbt {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The whole message is compared, dash included. It comes after any parse errors, because the
// missing program is found out in the second step.
const std::string kNoDbt = "dbt validation: 'dbt' not found in PATH \u2014 skipping dbt compile check";

// A temporary project directory and a PATH that holds only a directory of our own (with a fake
// dbt when a test writes one) before the system directories.
class ProjectValidation : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test name and the process id keep tests that run at the same time apart; leftovers under
    // the same name are removed first.
    root_ = fs::temp_directory_path() /
            ("vz_validation_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
             "_" + std::to_string(::getpid()));
    fs::remove_all(root_);
    project_ = root_ / "project";
    bin_ = root_ / "bin";
    fs::create_directories(project_);
    fs::create_directories(bin_);
    // The value is copied into a string before PATH is replaced, since setenv may invalidate the
    // pointer. PATH then holds bin_ alone, so a dbt installed on the machine is not found.
    const char* path = std::getenv("PATH");
    saved_path_ = path ? path : "";
    ::setenv("PATH", bin_.c_str(), 1);
  }
  void TearDown() override {
    ::setenv("PATH", saved_path_.c_str(), 1);
    fs::remove_all(root_);
  }
  void model(const std::string& relative, const std::string& text) {
    support::write_text_file(project_ / "models" / relative, text, true);
  }
  // A fake dbt that runs `body` in /bin/sh.
  void fake_dbt(const std::string& body) {
    const auto path = bin_ / "dbt";
    // The script gets the original PATH back, because it would otherwise inherit the reduced one
    // and not find commands such as sleep.
    support::write_text_file(path, "#!/bin/sh\nPATH=" + saved_path_ + "\n" + body + "\n");
    ::chmod(path.c_str(), 0755);
  }
  fs::path root_, project_, bin_;
  std::string saved_path_;
};

TEST_F(ProjectValidation, WithoutDbtOnlyTheSyntaxTierSpeaks) {
  // A project without a models directory gives no parse error, only the note about dbt.
  EXPECT_EQ(validate_dbt_project(project_), std::vector<std::string>{kNoDbt});

  model("a-b/c.sql", "SELECT FROM WHERE (");
  model("a/z.sql", "SELECT * FROM");
  model("a/ok.sql", "SELECT 1 AS x;\nSELECT 2");
  // Of these entries the text file is ignored, and the file whose name and content are not valid
  // UTF-8 passes without a message. The directory named like a model is reported, as it cannot be
  // read as one.
  model("notes.txt", "SELECT FROM (");
  model("bad\xff.sql", "SELECT 'caf\xe9' AS y");
  fs::create_directories(project_ / "models" / "dir.sql");
  // Plain text order would put models/a-b/ first, since '-' (0x2D) is lower than '/' (0x2F).
  const auto messages = validate_dbt_project(project_);
  ASSERT_EQ(messages.size(), 4U) << ::testing::PrintToString(messages);
  // Paths are ordered component by component: models/a/... before models/a-b/...
  EXPECT_TRUE(messages[0].starts_with("dbt validation: SQL parse error in models/a/z.sql: ")) << messages[0];
  EXPECT_TRUE(messages[1].starts_with("dbt validation: SQL parse error in models/a-b/c.sql: "))
      << messages[1];
  EXPECT_TRUE(messages[2].starts_with("dbt validation: SQL parse error in models/dir.sql: ")) << messages[2];
  EXPECT_EQ(messages[3], kNoDbt);
}

TEST_F(ProjectValidation, CompileTierOutcomes) {
  model("ok.sql", "SELECT 1 AS x");
  const std::string long_error(2000, 'e');
  // The first script succeeds only if its argument is compile and it runs inside the project
  // directory. Standard output never reaches the message; only standard error does. The long error
  // loses its two leading spaces before it is cut to 500 characters, otherwise 498 would remain.
  // Death by signal 15 is shown as exit -15.
  struct Case {
    std::string script;
    std::string expected;
  } cases[] = {
      {"test \"$1\" = compile && test -f models/ok.sql && exit 0; exit 9", ""},
      {"echo 'Compilation Error' >&2; exit 2",
       "dbt validation: 'dbt compile' failed (exit 2): Compilation Error"},
      {"echo noise; exit 1", "dbt validation: 'dbt compile' failed (exit 1): "},
      {"printf '  " + long_error + "' >&2; exit 3",
       "dbt validation: 'dbt compile' failed (exit 3): " + long_error.substr(0, 500)},
      {"kill -TERM $$", "dbt validation: 'dbt compile' failed (exit -15): "},
  };
  for (const auto& c : cases) {
    fake_dbt(c.script);
    const auto messages = validate_dbt_project(project_);
    if (c.expected.empty()) {
      EXPECT_TRUE(messages.empty()) << c.script << ": " << ::testing::PrintToString(messages);
    } else {
      EXPECT_EQ(messages, std::vector<std::string>{c.expected}) << c.script;
    }
  }
}

TEST_F(ProjectValidation, HangingDbtIsKilledAndAMissingProjectIsAnError) {
  fake_dbt("sleep 30");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(validate_dbt_project(project_, 1s),
            std::vector<std::string>{"dbt validation: 'dbt compile' timed out after 1 s"});
  // The bound lies below the 30 seconds of the sleep, so passing it proves the call did not wait
  // for the script to end, and it leaves a slow machine ample room.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);

  // This dbt would succeed, so the error can only come from the project directory that does not
  // exist.
  fake_dbt("exit 0");
  const auto messages = validate_dbt_project(root_ / "missing");
  ASSERT_EQ(messages.size(), 1U);
  EXPECT_TRUE(messages[0].starts_with("dbt validation: 'dbt compile' error: ")) << messages[0];
}

}  // namespace
}  // namespace vz::dbt
