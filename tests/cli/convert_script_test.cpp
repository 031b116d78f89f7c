// scripts/convert with its set-up, build and program replaced by stand-ins that record what they are
// given: paths count from the caller's directory, not from the repository.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "support/fs.hpp"
#include "support/process.hpp"
#include "test_support/test_paths.hpp"

namespace vz::cli {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The scratch root holds a repo and a caller directory side by side, so a path resolved against
// the wrong one comes out as a different string.
class ConvertScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vz_convert_XXXXXX").string();
    // mkdtemp overwrites the six X characters in place, so root_ may be taken from pattern only
    // after the call.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    repo_ = root_ / "repo";
    caller_ = root_ / "caller";
    fs::create_directories(repo_ / "scripts");
    fs::create_directories(repo_ / "examples");
    fs::create_directories(caller_);
    fs::create_directories(root_ / "bin");
    fs::copy_file(test::source_dir() / "scripts" / "convert", repo_ / "scripts" / "convert");
    script(repo_ / "scripts" / "setup", "exit 0\n");
    // The build stand-in puts a program in place that records its directory and arguments.
    script(root_ / "bin" / "cmake",
           "case \" $* \" in *\" --build \"*)\n"
           "  mkdir -p build/release/src/cli\n"
           "  printf '#!/bin/sh\\necho \"$PWD\"\\nfor a in \"$@\"; do echo \"$a\"; done\\n' "
           "> build/release/src/cli/vastrel-zelto\n"
           "  chmod +x build/release/src/cli/vastrel-zelto ;;\n"
           "esac\n");
    path_ = std::getenv("PATH");
    setenv("PATH", ((root_ / "bin").string() + ":" + path_).c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", path_.c_str(), 1);
    fs::remove_all(root_);
  }
  // The temporary stream is closed at the end of its statement, before anything runs the script;
  // executing a file still open for writing can fail.
  static void script(const fs::path& path, const std::string& body) {
    std::ofstream(path) << "#!/bin/sh\n" << body;
    fs::permissions(path, fs::perms::owner_all);
  }
  // A failing exit status is recorded without ending the test, so the output is still returned and
  // compared.
  std::string run(std::vector<std::string> args) {
    args.insert(args.begin(), (repo_ / "scripts" / "convert").string());
    auto result = support::run_process(args, caller_, 60s);
    EXPECT_EQ(result.exit_status, 0) << result.stderr_text;
    return result.stdout_text;
  }

  fs::path root_, repo_, caller_;
  std::string path_;
};

TEST_F(ConvertScriptTest, RelativePathsCountFromTheCallersDirectory) {
  // The recorded output is the program's working directory, then one argument per line: "gen" must
  // arrive as the caller's directory plus "/gen", while the first line is still the repo.
  EXPECT_EQ(run({"exports/in.xml", "gen"}), repo_.string() + "\nconvert\n" +
                                                (caller_ / "exports/in.xml").string() + "\n--output\n" +
                                                (caller_ / "gen").string() + "\n");
  EXPECT_FALSE(fs::exists(repo_ / "gen"));

  // Absolute paths must reach the program unchanged, with neither directory put in front.
  EXPECT_EQ(run({"/abs/in.xml", (root_ / "abs-out").string()}),
            repo_.string() + "\nconvert\n/abs/in.xml\n--output\n" + (root_ / "abs-out").string() + "\n");

  // Without arguments: the example export, into ./out of the caller.
  EXPECT_EQ(run({}), repo_.string() + "\nconvert\n" + (repo_ / "examples/sales_export.xml").string() +
                         "\n--output\n" + (caller_ / "out").string() + "\n");
}

}  // namespace
}  // namespace vz::cli
