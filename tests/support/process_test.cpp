/*
 * Runs real child processes through run_process and looks at their status, their captured outputs,
 * the time limit and the errors when a start fails. Most tests go through run_sh, which wraps a
 * shell script. The last part checks how find_program searches PATH, with a fixture that puts a
 * temporary directory in front of it. The tests need a POSIX system with sh and the usual small
 * tools.
 */
#include "support/process.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <system_error>

#include <gtest/gtest.h>

#include "test_support/temp_dir.hpp"

namespace vz::support {
namespace {

namespace stdfs = std::filesystem;
using std::chrono::milliseconds;

// The default limit of ten seconds keeps a hanging child from blocking the whole test run.
ProcessResult run_sh(const std::string& script, const stdfs::path& cwd = {},
                     milliseconds timeout = milliseconds(10000)) {
  return run_process({"sh", "-c", script}, cwd, timeout);
}

TEST(ProcessTest, StatusAndBothOutputs) {
  const struct {
    const char* script;
    // A program ended by a signal reports the negative signal number: -15 for TERM, -9 for KILL.
    int status;
    const char* out;
    const char* err;
  } cases[] = {
      {"printf out; printf err >&2", 0, "out", "err"},
      {"echo failing >&2; exit 3", 3, "", "failing\n"},
      {"printf 'a\\r\\nb'; kill -TERM $$", -15, "a\r\nb", ""},
      {"kill -KILL $$", -9, "", ""},
      {"exec 1>&- 2>&-; exit 4", 4, "", ""},  // closes both pipes before it ends
  };
  for (const auto& c : cases) {
    const ProcessResult r = run_sh(c.script);
    EXPECT_EQ(r.exit_status, c.status) << c.script;
    EXPECT_FALSE(r.timed_out) << c.script;
    // Output is compared byte for byte, so "\r\n" must not be turned into "\n".
    EXPECT_EQ(r.stdout_text, c.out) << c.script;
    EXPECT_EQ(r.stderr_text, c.err) << c.script;
  }
}

// After the script, sh takes the next argument as $0, so "$@" begins at "a b". printf repeats its
// format for each argument, and the final [] shows that the empty one was passed on.
TEST(ProcessTest, ArgumentsReachTheProgramUnchanged) {
  // No shell between: quotes, blanks and $ in an argument stay as they are.
  const ProcessResult r = run_process({"sh", "-c", "printf '[%s]' \"$@\"", "sh", "a b", "$HOME", "'q'", ""},
                                      {}, milliseconds(10000));
  EXPECT_EQ(r.stdout_text, "[a b][$HOME]['q'][]");
}

TEST(ProcessTest, LargeOutputOnBothPipes) {
  // Standard error fills first: reading only standard output would block both processes.
  const ProcessResult r =
      run_sh("yes e | head -c 1000000 >&2; yes o | head -c 1500000; yes e | head -c 500000 >&2");
  EXPECT_EQ(r.exit_status, 0);
  // These sizes are far above what a pipe usually buffers (64 KiB on Linux), so the child blocks
  // unless both pipes are drained while it runs.
  EXPECT_EQ(r.stdout_text.size(), 1500000u);
  EXPECT_EQ(r.stderr_text.size(), 1500000u);
  EXPECT_EQ(r.stdout_text.substr(0, 4), "o\no\n");
}

TEST(ProcessTest, TimeOutKillsTheProgramAndWhatItStarted) {
  const auto start = std::chrono::steady_clock::now();
  // The background sleep keeps the output pipes open: only killing the group ends the wait.
  const ProcessResult r = run_sh("echo before; sleep 30 & sleep 30", {}, milliseconds(300));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(r.exit_status, -9);
  // What was written before the limit is kept, although the program was killed.
  EXPECT_EQ(r.stdout_text, "before\n");
  // A loose bound for slow machines, yet well below the 30 seconds that the sleeps would take.
  EXPECT_LT(elapsed, std::chrono::seconds(10));
}

TEST(ProcessTest, RunsInTheGivenDirectoryWithTheEnvironment) {
  // pwd -P prints a path without symbolic links, so the expected path must have its links resolved
  // as well.
  const stdfs::path dir = stdfs::canonical(stdfs::temp_directory_path());
  ::setenv("VZ_PROCESS_TEST_VALUE", "from parent", 1);
  const ProcessResult r = run_sh("pwd -P; printf %s \"$VZ_PROCESS_TEST_VALUE\"", dir);
  ::unsetenv("VZ_PROCESS_TEST_VALUE");
  EXPECT_EQ(r.stdout_text, dir.string() + "\nfrom parent");
}

TEST(ProcessTest, StartFailuresNameProgramAndDirectory) {
  const struct {
    std::vector<std::string> argv;
    stdfs::path cwd;
    // The text that the error message must contain. In the second row the program exists and only
    // the directory is missing, so the message has to name the directory.
    std::string named;
  } cases[] = {
      {{"vz-no-such-program"}, {}, "vz-no-such-program"},
      {{"sh", "-c", "true"}, "/vz/no/such/dir", "/vz/no/such/dir"},
      {{"/vz/no/such/program"}, {}, "/vz/no/such/program"},
  };
  for (const auto& c : cases) {
    try {
      run_process(c.argv, c.cwd, milliseconds(10000));
      ADD_FAILURE() << "started " << c.argv[0];
    } catch (const std::system_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
    }
  }
}

// Gives each test a PATH that starts with a directory holding an executable file, a plain file and
// a folder. The environment belongs to the whole process, so the old PATH is saved first and put
// back in TearDown.
class FindProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    make_file("tool", 0755);
    make_file("plain", 0644);
    stdfs::create_directory(dir_ / "folder");
    const char* path = std::getenv("PATH");
    // getenv gives null for an unset variable, and a std::string must not be built from null.
    saved_path_ = path ? path : "";
    ::setenv("PATH", (dir_.path().string() + ":" + saved_path_).c_str(), 1);
  }
  void TearDown() override { ::setenv("PATH", saved_path_.c_str(), 1); }
  void make_file(const std::string& name, mode_t mode) {
    // The temporary stream closes at the end of this statement, so the file exists before its mode
    // is set.
    std::ofstream(dir_ / name) << "#!/bin/sh\n";
    ::chmod((dir_ / name).c_str(), mode);
  }

  vz::test::TempDir dir_;
  std::string saved_path_;
};

TEST_F(FindProgramTest, OnlyRegularExecutableFiles) {
  EXPECT_EQ(find_program("tool"), dir_ / "tool");
  EXPECT_EQ(find_program("plain"), std::nullopt);
  // Directories usually carry execute bits too, so testing the permission alone would accept this
  // one.
  EXPECT_EQ(find_program("folder"), std::nullopt);
  EXPECT_EQ(find_program("vz-no-such-program"), std::nullopt);
  EXPECT_EQ(find_program(""), std::nullopt);
  EXPECT_EQ(find_program((dir_ / "tool").string()), dir_ / "tool");  // a path is taken as given
  EXPECT_EQ(find_program((dir_ / "plain").string()), std::nullopt);
  // sh is not in the temporary directory, so the search has to go on to the later entries of PATH.
  EXPECT_TRUE(find_program("sh").has_value());
}

}  // namespace
}  // namespace vz::support
