/*
 * Writes the deployment files into a temporary directory and checks their names, order, content
 * and permissions, and what is left on disk when a value can't be written. The script generators
 * are tested twice: as text, and by running the bash scripts against a stub `az` that echoes its
 * arguments. The fixture gives each test its own directory and removes it afterwards.
 */
#include "adf/deploy_scripts.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/fs.hpp"
#include "support/json.hpp"
#include "support/process.hpp"

namespace vz::adf {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class DeployScriptsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run at the same time out of each other's
    // files.
    dir_ = fs::temp_directory_path() / ("vz_adf_deploy_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears leftovers but creates nothing, so the code under test has to make the directories it
    // writes to.
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

bool in_ci() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string_view(ci) == "true";
}

mode_t mode_of(const fs::path& path) {
  // Starts zeroed, so a path that stat can't read gives mode 0.
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 0777;
}

TEST_F(DeployScriptsTest, WritesTheFiveFilesInOrder) {
  // The keys are out of alphabetical order and one value is not ASCII, so sorting or raw UTF-8
  // output would show in the text below.
  const Json arm = Json::parse(R"({"b": "Müller", "a": [], "c": {}})");
  const auto paths = write_deploy_artifacts(dir_ / "out", arm, Json::object());
  const fs::path deploy = dir_ / "out" / "deploy";
  ASSERT_EQ(paths, (std::vector<fs::path>{deploy / "gondrel.json", deploy / "arm_parameters.json",
                                          deploy / "deploy_arm.sh", deploy / "deploy_arm.ps1",
                                          deploy / "validate_arm.sh"}));
  EXPECT_EQ(support::read_text_file(paths[0]), "{\n  \"b\": \"M\\u00fcller\",\n  \"a\": [],\n  \"c\": {}\n}");
  EXPECT_EQ(support::read_text_file(paths[1]), "{}");
  EXPECT_EQ(support::read_text_file(paths[2]), generate_deploy_bash());
  EXPECT_EQ(support::read_text_file(paths[3]), generate_deploy_powershell());
  EXPECT_EQ(support::read_text_file(paths[4]), generate_validate_bash());
  // Escaping changes the bytes but not the value: parsed back, the file equals the input.
  EXPECT_EQ(support::parse_json(support::read_text_file(paths[0]), "gondrel.json"), arm);
  EXPECT_EQ(mode_of(paths[2]) & 0111, 0u);  // a new script is not made executable
}

TEST_F(DeployScriptsTest, RewritingKeepsOtherFilesAndPermissions) {
  write_deploy_artifacts(dir_, Json::object(), Json::object());
  const fs::path deploy = dir_ / "deploy";
  // A file the writer doesn't know stands for the user's own work in the same directory.
  support::write_text_file(deploy / "notes.txt", "mine");
  ::chmod((deploy / "deploy_arm.sh").c_str(), 0750);
  // The second run must replace the content and keep the 0750 set above, so the user's execute bit
  // survives a new export.
  const auto paths = write_deploy_artifacts(dir_, Json::parse(R"({"v": 2})"), Json::object());
  EXPECT_EQ(support::read_text_file(paths[0]), "{\n  \"v\": 2\n}");
  EXPECT_EQ(support::read_text_file(deploy / "notes.txt"), "mine");
  EXPECT_EQ(mode_of(deploy / "deploy_arm.sh"), 0750u);
}

TEST_F(DeployScriptsTest, ValueJsonCannotWriteLeavesTheTemplateUntouched) {
  write_deploy_artifacts(dir_, Json::parse(R"({"v": 1})"), Json::object());
  Json bad = Json::object();
  // Neither byte can occur in UTF-8, so the text has no JSON form.
  bad["text"] = std::string("\xff\xfe");
  EXPECT_THROW(write_deploy_artifacts(dir_, bad, Json::object()), std::invalid_argument);
  // The old content survives only if the value is turned into text before the file is opened for
  // writing.
  EXPECT_EQ(support::read_text_file(dir_ / "deploy" / "gondrel.json"), "{\n  \"v\": 1\n}");

  const fs::path fresh = dir_ / "fresh";
  // Here the parameters are the bad value. The files are written one by one in order, so the
  // template is already there and everything from arm_parameters.json on is missing.
  EXPECT_THROW(write_deploy_artifacts(fresh, Json::object(), bad), std::invalid_argument);
  EXPECT_TRUE(fs::exists(fresh / "deploy" / "gondrel.json"));
  EXPECT_FALSE(fs::exists(fresh / "deploy" / "arm_parameters.json"));
  EXPECT_FALSE(fs::exists(fresh / "deploy" / "deploy_arm.sh"));

  // A template that is not an object is refused before any directory is made.
  EXPECT_THROW(write_deploy_artifacts(dir_ / "x", Json::array(), Json::object()), std::invalid_argument);
  EXPECT_FALSE(fs::exists(dir_ / "x"));
}

TEST_F(DeployScriptsTest, FileNamesStandWhereTheScriptsUseThem) {
  const std::string bash = generate_deploy_bash("t.json", "p.json");
  // The "@" makes `az` read the parameters from the file instead of taking the name as the value.
  EXPECT_NE(bash.find("  --template-file \"t.json\" \\\n  --parameters @p.json \\\n"), std::string::npos);
  EXPECT_TRUE(bash.ends_with("\necho \"Deployment complete.\"\n"));
  const std::string validate = generate_validate_bash("t.json", "p.json");
  // The validate command ends with the parameters, so no backslash follows them as in the deploy
  // script.
  EXPECT_NE(validate.find("  --template-file \"t.json\" \\\n  --parameters @p.json\n"), std::string::npos);
  const std::string ps = generate_deploy_powershell("t.json", "p.json");
  // A backtick at the end of a line continues a PowerShell command.
  EXPECT_NE(ps.find("    -TemplateFile \"t.json\" `\n    -TemplateParameterFile \"p.json\" `\n"),
            std::string::npos);
  EXPECT_TRUE(ps.starts_with("# Deploy Zelto-generated ADF artifacts via ARM template.\n"));
  // PowerShell's own escape character stops every quote and variable, typographic quotes included.
  EXPECT_NE(generate_deploy_powershell("a\"$(x)`\u201D.json").find("\"a`\"`$(x)```\u201D.json\""),
            std::string::npos);
  EXPECT_NE(generate_deploy_powershell("a\u201Db.json").find("a`\u201Db.json"), std::string::npos);
}

// Runs the generated shell scripts with a stand-in `az` that prints its arguments: every file name,
// however hostile, arrives as one argument and runs nothing.
TEST_F(DeployScriptsTest, ShellScriptsPassHostileNamesAsPlainArguments) {
  // Without bash the test skips, except in CI, where it fails.
  const auto bash = support::find_program("bash");
  if (!bash) {
    if (in_ci()) FAIL() << "bash is missing";
    GTEST_SKIP() << "bash is missing";
  }
  // Comes first on the PATH below, so the scripts find the stub before any real `az`.
  const fs::path bin = dir_ / "bin";
  fs::create_directories(bin);
  // Brackets and one line for each argument make the boundaries visible: a name split at its space
  // would show as two bracketed lines.
  support::write_text_file(bin / "az", "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n");
  ::chmod((bin / "az").c_str(), 0755);

  // Each awkward name tries another piece of shell syntax: word splitting, command substitution,
  // quotes, a backslash, a separator, a variable, a line break. The empty name must still arrive
  // as an argument of its own.
  const std::vector<std::string> names{"plain.json",
                                       "with space.json",
                                       "$(touch pwned).json",
                                       "`touch pwned`.json",
                                       "a\"b.json",
                                       "it's.json",
                                       "back\\slash.json",
                                       "semi;touch pwned.json",
                                       "$HOME.json",
                                       "new\nline.json",
                                       ""};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    // `last` is what follows the parameter file: the deploy script passes a second --parameters
    // with the factory name, the validate script nothing.
    for (const auto& [script, last] : {std::pair{generate_deploy_bash(name, name),
                                                 std::string("[--parameters]\n[factoryName=zelto-adf]\n")},
                                       std::pair{generate_validate_bash(name, name), std::string()}}) {
      support::write_text_file(dir_ / "s.sh", script);
      // With -n bash parses without running, so a broken quote is reported as a syntax error
      // before the real run.
      const auto syntax = support::run_process({bash->string(), "-n", (dir_ / "s.sh").string()}, dir_, 20s);
      EXPECT_EQ(syntax.exit_status, 0) << syntax.stderr_text;
      const auto run = support::run_process(
          {"/usr/bin/env", "PATH=" + bin.string() + ":/usr/bin:/bin", bash->string(), "s.sh", "rg"}, dir_,
          20s);
      EXPECT_EQ(run.exit_status, 0) << run.stderr_text;
      EXPECT_NE(
          run.stdout_text.find("[--template-file]\n[" + name + "]\n[--parameters]\n[@" + name + "]\n" + last),
          std::string::npos)
          << run.stdout_text;
      // The script runs in dir_, so a `touch pwned` that got through would leave its file here.
      EXPECT_FALSE(fs::exists(dir_ / "pwned"));
    }
  }
}

}  // namespace
}  // namespace vz::adf
