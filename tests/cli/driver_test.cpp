/*
 * Runs the built program as a child process and checks its exit status, standard output and
 * standard error, so argument parsing, configuration and reading of exports are tested together.
 * Tests go through run_program, which starts the child in the system's temporary directory; that
 * is why relative paths in a run specification can be told apart from paths relative to the
 * working directory. The BadInputTest cases first write their exports and settings into a
 * directory of their own and then pass those paths on. Failures in the input or settings are
 * expected to exit with 1, usage errors with 2.
 */
#include "cli/driver.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "support/fs.hpp"
#include "support/process.hpp"

namespace vz::cli {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs the built program with `args`, with the configuration variable LOGGING_LEVEL set when given.
support::ProcessResult run_program(std::vector<std::string> args, const char* logging_level = nullptr) {
  args.insert(args.begin(), VZ_PROGRAM);
  // The variable is set in the test process itself, because run_process is handed no environment;
  // it is removed after the run so that the next row does not see it.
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
    // An empty stdout_part is found at position 0, so the error rows put no condition on standard
    // output.
    EXPECT_NE(result.stdout_text.find(row.stdout_part), std::string::npos) << row.label << "\n"
                                                                           << result.stdout_text;
    // The whole text is compared, so the successful rows also prove that nothing was written to
    // standard error.
    EXPECT_EQ(result.stderr_text, row.stderr_text) << row.label;
  }
}

// These three command lines are refused with status 2 and without the "Error: " prefix. The
// missing path in BadInputTest also ends with 2 but does carry the prefix, so the status alone
// does not tell the two kinds apart.
TEST(DriverTest, UsageErrorsKeepTheParserTextAndExitWithTwo) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--no-such-option"}, {"verify-pdf", "a.pdf", "b.pdf"}, {"analyze", "--dump"}}) {
    auto result = run_program(args);
    EXPECT_EQ(result.exit_status, 2) << args.back() << "\n" << result.stderr_text;
    EXPECT_EQ(result.stderr_text.find("Error: "), std::string::npos) << result.stderr_text;
  }
  EXPECT_NE(run_program({"--no-such-option"}).stderr_text.find("--no-such-option"), std::string::npos);
}

// Bad input through the program: each fault ends with its status and one message naming the file.
class BadInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep runs that happen at the same time from sharing, and
    // deleting, each other's directory.
    dir_ = fs::temp_directory_path() / ("vz_bad_input_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Binary mode keeps bytes such as 0xFF and the line ends as given. A second call with the same
  // name replaces the file.
  std::string write(const std::string& name, const std::string& content) {
    std::ofstream(dir_ / name, std::ios::binary) << content;
    return (dir_ / name).string();
  }
  // The expression goes into the attribute without escaping, so callers must pass text that is
  // already valid inside a double-quoted XML attribute. The names used here give the field the
  // path M.EXP.OUT, which the warning test looks for.
  std::string export_with_expression(const std::string& name, const std::string& expression) {
    return write(
        name,
        "<POWERMART><REPOSITORY NAME=\"R\"><FOLDER NAME=\"F\"><MAPPING NAME=\"M\">"
        "<TRANSFORMATION NAME=\"EXP\" TYPE=\"Expression\"><TRANSFORMFIELD NAME=\"OUT\" EXPRESSION=\"" +
            expression + "\"/></TRANSFORMATION></MAPPING></FOLDER></REPOSITORY></POWERMART>\n");
  }
  fs::path dir_;
};

TEST_F(BadInputTest, ReadFaultsNameTheFileAndSayWhatIsWrong) {
  const std::string good = export_with_expression("good.xml", "A + 1");
  // The entity holds 5,500,000 characters and is used twice, so the attribute expands to
  // 11,000,000, past the limit of 10,000,000, although the file itself is only about half that
  // size.
  const std::string big_value =
      write("big.xml", "<!DOCTYPE POWERMART [<!ENTITY e \"" + std::string(5'500'000, 'x') +
                           "\">]>\n<POWERMART><REPOSITORY NAME=\"R\">"
                           "<FOLDER NAME=\"F\" DESCRIPTION=\"&e;&e;\"/>"
                           "</REPOSITORY></POWERMART>");
  struct Row {
    std::string label;
    std::vector<std::string> args;
    int exit_status;
    std::string message;  // the whole of standard error, or its start when `prefix`
    bool prefix = false;
  };
  const std::string path_required =
      "Error: analyze: path is required; give it on the command line or as 'path' in the run specification's "
      "table [analyze]\nRun with --help for more information.\n";
  // The write calls run while this table is being built, so all the files exist before the first
  // program run. File names must therefore differ between rows, or a later row would replace an
  // earlier one's input.
  const std::vector<Row> rows{
      {"a text file",
       {"analyze", write("notes.txt", "just some notes\n")},
       1,
       "Error: " + (dir_ / "notes.txt").string() +
           ":1:1: not an XML document: it does not begin with an element\n"},
      {"content after the root of a small file",
       {"analyze", write("two.xml", "<POWERMART/>\n<POWERMART/>\n")},
       1,
       "Error: " + (dir_ / "two.xml").string() + ":2:1: content after the end of the root element\n"},
      {"another root",
       {"analyze", write("foo.xml", "<FOO/>")},
       1,
       "Error: " + (dir_ / "foo.xml").string() + ": Expected root element POWERMART, got FOO\n"},
      {"a value beyond the text limit", {"analyze", big_value}, 1, "Error: " + big_value + ":2:", true},
      {"bytes outside the declared encoding",
       {"analyze",
        write("euc.xml", "<?xml version=\"1.0\" encoding=\"EUC-JP\"?>\n<POWERMART A=\"\xFF\xFE\"/>")},
       1,
       "Error: " + (dir_ / "euc.xml").string() + ":",
       true},
      {"no path", {"analyze"}, 2, path_required},
      {"an empty dump path",
       {"analyze", good, "--dump", ""},
       2,
       "Error: analyze: --dump needs a file path\nRun with --help for more information.\n"},
      {"the dump onto the export",
       {"analyze", good, "--dump", good},
       2,
       "Error: analyze: the dump file " + good +
           " is the export being read; choose another path\nRun with --help for more information.\n"},
      {"an unknown configuration key",
       {"--config", write("config.json", R"({"output": {"dir": "x"}})"), "analyze", good},
       1,
       "Error: Config file " + (dir_ / "config.json").string() +
           ": unknown key 'dir' in the section 'output'\n"},
      {"a run specification value of the wrong kind",
       {"--spec", write("run.toml", "[analyze]\npath = 5\n"), "analyze"},
       1,
       "Error: Run specification " + (dir_ / "run.toml").string() +
           ", table [analyze]: the value of 'path' must be text or a list of texts\n"},
  };
  for (const Row& row : rows) {
    auto result = run_program(row.args);
    EXPECT_EQ(result.exit_status, row.exit_status) << row.label << "\n" << result.stderr_text;
    if (row.prefix) {
      EXPECT_TRUE(result.stderr_text.starts_with(row.message)) << row.label << "\n" << result.stderr_text;
      // Only the start of the message is fixed for these rows, so counting one line feed makes
      // sure that no second message follows it.
      EXPECT_EQ(std::count(result.stderr_text.begin(), result.stderr_text.end(), '\n'), 1)
          << row.label << ": nothing but the one message\n"
          << result.stderr_text;
    } else {
      EXPECT_EQ(result.stderr_text, row.message) << row.label;
    }
    EXPECT_EQ(result.stdout_text, "") << row.label;
  }
  // The prefix rows leave the wording open; this run and the next check the part of it that
  // matters.
  EXPECT_NE(run_program({"analyze", big_value}).stderr_text.find("longer than 10000000 bytes"),
            std::string::npos);
  EXPECT_NE(run_program({"analyze", (dir_ / "euc.xml").string()})
                .stderr_text.find("not valid in the document's declared encoding"),
            std::string::npos);
  EXPECT_EQ(support::read_text_file(good).substr(0, 11), "<POWERMART>");  // the export is untouched
}

TEST_F(BadInputTest, DumpGoesThroughLinksAndIntoDevices) {
  const std::string good = export_with_expression("good.xml", "A + 1");
  // Onto the standard output (a pipe here): written in place, ahead of the summary.
  auto piped = run_program({"analyze", good, "--dump", "/dev/stdout"});
  EXPECT_EQ(piped.exit_status, 0) << piped.stderr_text;
  EXPECT_TRUE(piped.stdout_text.starts_with("{\n  \"creation_date\"")) << piped.stdout_text.substr(0, 40);
  // The dump ends without a line feed, so the summary's "Export" follows the closing brace
  // directly. Finding them joined shows that the dump was complete before the summary began.
  EXPECT_NE(piped.stdout_text.find("}Export " + good + "\n"), std::string::npos) << piped.stdout_text;

  // Through a link: the link stays, the file it names gets the dump and keeps its permissions.
  const std::string target = write("dump.json", "old");
  // Mode 0640 differs from the 0644 a new file gets under the common umask 022, so a target
  // replaced by a fresh file would be likely to show in the check below.
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_symlink(target, dir_ / "latest.json");
  auto linked = run_program({"analyze", good, "--dump", (dir_ / "latest.json").string()});
  EXPECT_EQ(linked.exit_status, 0) << linked.stderr_text;
  // Renaming a finished file over the link would have left a regular file here.
  EXPECT_TRUE(fs::is_symlink(dir_ / "latest.json"));
  EXPECT_TRUE(support::read_text_file(target).starts_with("{"));
  EXPECT_EQ(fs::status(target).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  // A link to the export is the export.
  fs::create_symlink(good, dir_ / "alias.xml");
  // Comparing path strings would miss this case, as alias.xml and good.xml differ in name; the
  // refusal has to look at the file behind the link.
  EXPECT_EQ(run_program({"analyze", good, "--dump", (dir_ / "alias.xml").string()}).exit_status, 2);
  EXPECT_TRUE(support::read_text_file(good).starts_with("<POWERMART>"));
}

TEST_F(BadInputTest, ByteOrderMarkInALookupConditionIsWarnedAboutAndTheConditionReads) {
  const std::string lookup =
      write("lookup.xml",
            "<?xml version=\"1.0\" encoding=\"Windows-1252\"?>\n<POWERMART><REPOSITORY NAME=\"R\"><FOLDER "
            "NAME=\"F\">\n"
            "<TRANSFORMATION NAME=\"LKP_CUSTOMER\" TYPE=\"Lookup Procedure\">\n"
            "<TABLEATTRIBUTE NAME=\"Lookup condition\" VALUE=\"\xEF\xBB\xBF"
            "CUSTOMER_ID = IN_CUSTOMER_ID\"/>\n"
            "</TRANSFORMATION></FOLDER></REPOSITORY></POWERMART>\n");
  auto result = run_program({"analyze", lookup});
  EXPECT_EQ(result.exit_status, 0) << result.stderr_text;
  // The lookup condition is the only expression in this export, so a count of 1 shows that it was
  // read.
  EXPECT_NE(result.stdout_text.find("  expressions      1\n"), std::string::npos) << result.stdout_text;
  EXPECT_NE(result.stdout_text.find("  warnings         1\n    " + lookup +
                                    ":4: the attribute VALUE of TABLEATTRIBUTE Lookup condition holds a "
                                    "byte-order mark; it is read as white space in expressions\n"),
            std::string::npos)
      << result.stdout_text;
}

TEST_F(BadInputTest, RunSpecificationSuppliesTheRequiredPath) {
  // The returned path is not needed: the specification names the file relative to its own
  // directory. The program's working directory is the parent, where "good.xml" would not lead to
  // this file.
  export_with_expression("good.xml", "A + 1");
  const std::string spec = write("run.toml", "[analyze]\npath = \"good.xml\"\n");
  auto result = run_program({"--spec", spec, "analyze"});
  EXPECT_EQ(result.exit_status, 0) << result.stderr_text;
  // The specification has no [verify_pdf] table, so this command still lacks its path; the table
  // name has an underscore where the command has a hyphen.
  auto missing = run_program({"--spec", spec, "verify-pdf"});
  EXPECT_EQ(missing.exit_status, 2);
  EXPECT_EQ(
      missing.stderr_text,
      "Error: verify-pdf: pdf_path is required; give it on the command line or as 'pdf_path' in the run "
      "specification's table [verify_pdf]\nRun with --help for more information.\n");
  EXPECT_NE(result.stdout_text.find("Export " + (dir_ / "good.xml").string()), std::string::npos)
      << result.stdout_text;
}

TEST_F(BadInputTest, WarningsAreOneLineEachAndQuietStillCountsThem) {
  // An expression with a line break that does not parse gives a warning that spans lines.
  const std::string broken = export_with_expression("broken.xml", "IIF(A,&#xA;B");
  auto loud = run_program({"--verbose", "analyze", broken});
  EXPECT_EQ(loud.exit_status, 0) << loud.stderr_text;
  // In the summary the line break appears as a backslash and an n, which keeps the warning on one
  // line.
  EXPECT_NE(loud.stdout_text.find("    Expression parse failed: M.EXP.OUT: IIF(A,\\nB\n"), std::string::npos)
      << loud.stdout_text;
  std::size_t start = 0;
  // Walks the complete lines of standard error. A warning printed with its raw line break would
  // leave a continuation line without a level in front, and the check would catch it.
  for (std::size_t end; (end = loud.stderr_text.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = loud.stderr_text.substr(start, end - start);
    EXPECT_TRUE(line.starts_with("info ") || line.starts_with("warning ")) << line;
  }

  auto quiet = run_program({"--verbose", "--quiet", "analyze", broken});
  EXPECT_EQ(quiet.exit_status, 0) << quiet.stderr_text;
  EXPECT_EQ(quiet.stdout_text, "");
  const std::size_t count_at = loud.stdout_text.find("  warnings         ");
  // Without this stop, adding 19 to npos would wrap round to 18 and the count would be cut from an
  // unrelated place.
  ASSERT_NE(count_at, std::string::npos) << loud.stdout_text;
  // The label and its padding take 19 characters, so the number runs from there to the end of the
  // line. Taking it from the first run keeps this test independent of how many warnings the export
  // gives.
  const std::string count =
      loud.stdout_text.substr(count_at + 19, loud.stdout_text.find('\n', count_at) - count_at - 19);
  EXPECT_EQ(quiet.stderr_text, broken + ": " + count + " warnings; run without --quiet to list them\n");
}

}  // namespace
}  // namespace vz::cli
