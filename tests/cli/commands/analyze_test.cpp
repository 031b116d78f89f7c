/*
 * Checks the analyze command at two levels. summarize_export is called directly on syntax trees
 * built by hand and its text compared exactly, while the registered command runs through the
 * CommandTest fixture, which supplies the exit status, out_, err_ and the scratch directory dir_.
 * Those runs cover the printed summary, the JSON dump and the PDF report. Status 0 means success,
 * 1 a file that could not be read or written, and 2 a combination of arguments that is refused.
 */
#include "cli/commands/analyze.hpp"

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/commands/program_run.hpp"
#include "inf/parser/expression_parser.hpp"
#include "pdf/integrity.hpp"
#include "pdf/pdf_assembly.hpp"
#include "sql/api.hpp"
#include "test_support/temp_dir.hpp"
#include "test_support/test_paths.hpp"

namespace vz::cli {
namespace {

namespace fs = std::filesystem;
using namespace inf::model;

TEST(AnalyzeTest, SummaryCountsEveryKindAndTransformationsByType) {
  PowermartAST ast;
  Folder folder{.name = "F"};
  folder.sources.push_back(std::make_shared<Source>(Source{.name = "S"}));
  // A transformation held by the folder itself counts together with those inside mappings: this
  // lookup and the mapping's own one give "Lookup Procedure 2".
  folder.transformations.push_back(Transformation{.name = "shared", .type = TransformationType::LOOKUP});
  Mapping mapping{.name = "m"};
  mapping.transformations = {Transformation{.type = TransformationType::EXPRESSION},
                             Transformation{.type = TransformationType::LOOKUP}};
  // Parse results: two expressions (a port, an attribute) and two SQL attributes; failures do not count.
  mapping.transformations[0].fields = {
      TransformField{.name = "P", .expression_ast = inf::parser::parse_expression("A")},
      TransformField{.name = "Q", .expression_raw = "IIF("}};
  // The tree's type decides the group, so the lookup condition joins port P as an expression. "Pre
  // SQL" holds two statements but adds one, because attributes are counted and not statements.
  // "Post SQL" has no parsed value and adds nothing.
  mapping.transformations[1].table_attributes = {
      TableAttribute{.name = "Lookup condition", .value_parsed = inf::parser::parse_expression("A = B")},
      TableAttribute{.name = "Lookup Sql Override", .value_parsed = sql::parse_one("SELECT 1")},
      TableAttribute{.name = "Pre SQL", .value_parsed = sql::parse("SELECT 1; SELECT 2")},
      TableAttribute{.name = "Post SQL"}};
  // push_back copies the mapping, so it has to be complete here; later edits to the local variable
  // would not reach the folder.
  folder.mappings.push_back(mapping);
  Mapplet mapplet{.name = "mp"};
  // This type is held as raw text instead of an enumerator, and the summary uses that text,
  // "Custom", as the label.
  mapplet.transformations = {Transformation{.type = EnumOrText<TransformationType>::raw("Custom")}};
  folder.mapplets.push_back(mapplet);
  // Sessions are gathered from three places: s1 in a workflow, s2 in a worklet and s3 directly in
  // the folder, which gives 3. A worklet is also a Workflow object, yet it is counted on its own
  // line.
  folder.workflows.push_back(Workflow{.name = "wf", .sessions = {Session{.name = "s1"}}});
  folder.worklets.push_back(Workflow{.name = "wl", .sessions = {Session{.name = "s2"}}, .is_worklet = true});
  folder.sessions.push_back(Session{.name = "s3"});
  ast.repositories.push_back(Repository{.name = "R", .folders = {folder, Folder{.name = "G"}}});
  ast.warnings = {"first finding"};

  // The 4 transformations are one in the folder, two in the mapping and one in the mapplet. Types
  // are listed alphabetically, not in the order they were added, and the empty folder "G" raises
  // only the folder count.
  EXPECT_EQ(summarize_export(ast, "in.xml"),
            "Export in.xml\n"
            "  folders          2\n"
            "  sources          1\n"
            "  targets          0\n"
            "  mappings         1\n"
            "  mapplets         1\n"
            "  workflows        1\n"
            "  worklets         1\n"
            "  sessions         3\n"
            "  transformations  4\n"
            "    Custom                  1\n"
            "    Expression              1\n"
            "    Lookup Procedure        2\n"
            "  expressions      2\n"
            "  SQL attributes   2\n"
            "  warnings         1\n"
            "    first finding\n");
}

TEST(AnalyzeTest, ListsTheFirstTwentyWarningsThenCountsTheRest) {
  PowermartAST ast;
  for (int i = 1; i <= 23; ++i) ast.warnings.push_back("finding " + std::to_string(i));
  const std::string summary = summarize_export(ast, "in.xml");
  // The tail runs to the end of the summary, so the comparison also proves that nothing follows
  // the "... and 3 more" line.
  const std::string tail = summary.substr(summary.find("  warnings"));
  std::string expected = "  warnings         23\n";
  for (int i = 1; i <= 20; ++i) expected += "    finding " + std::to_string(i) + "\n";
  expected += "    ... and 3 more\n";
  EXPECT_EQ(tail, expected);
}

using AnalyzeCommandTest = testing::CommandTest<add_analyze_command>;

TEST_F(AnalyzeCommandTest, PrintsTheSummaryAndWritesTheDump) {
  const fs::path example = vz::test::source_dir() / "examples" / "sales_export.xml";
  const fs::path dump = dir_ / "export.json";
  ASSERT_EQ(run_command({"analyze", example.string(), "--dump", dump.string()}), 0) << err_;
  // The counts belong to the example export: fifteen types occur once, Expression twice and Source
  // Qualifier eight times, 25 in total. Editing that export means updating these numbers and the
  // reference dump below.
  EXPECT_EQ(out_, "Export " + example.string() +
                      "\n"
                      "  folders          1\n"
                      "  sources          6\n"
                      "  targets          6\n"
                      "  mappings         6\n"
                      "  mapplets         1\n"
                      "  workflows        2\n"
                      "  worklets         0\n"
                      "  sessions         7\n"
                      "  transformations  25\n"
                      "    Aggregator              1\n"
                      "    Custom Transformation   1\n"
                      "    Expression              2\n"
                      "    Filter                  1\n"
                      "    Input Transformation    1\n"
                      "    Joiner                  1\n"
                      "    Lookup Procedure        1\n"
                      "    Mapplet                 1\n"
                      "    Normalizer              1\n"
                      "    Output Transformation   1\n"
                      "    Rank                    1\n"
                      "    Router                  1\n"
                      "    Sequence                1\n"
                      "    Sorter                  1\n"
                      "    Source Qualifier        8\n"
                      "    Stored Procedure        1\n"
                      "    Update Strategy         1\n"
                      "  expressions      23\n"
                      "  SQL attributes   1\n"
                      "  warnings         0\n"
                      "Export dump written to " +
                      dump.string() + "\n");
  // The dump must match the stored reference exactly, so a change in key order or whitespace fails
  // here too.
  EXPECT_EQ(vz::test::read_file(dump), vz::test::read_file(vz::test::source_dir() / "tests" / "inf" /
                                                           "reader" / "sales_export_dump.json"));
}

TEST_F(AnalyzeCommandTest, FailuresNameTheFileAndWriteNothing) {
  EXPECT_EQ(run_command({"analyze", (dir_ / "missing.xml").string()}), 1);
  EXPECT_NE(err_.find("missing.xml"), std::string::npos) << err_;

  const fs::path example = vz::test::source_dir() / "examples" / "sales_export.xml";
  // The parent directory "no" does not exist and the dump does not create it. The report behaves
  // differently: its test below writes into a "reports" directory that the test never makes.
  EXPECT_EQ(run_command({"analyze", example.string(), "--dump", (dir_ / "no" / "export.json").string()}), 1);
  EXPECT_FALSE(fs::exists(dir_ / "no"));
  // The second run had a readable export, yet no summary was printed, so a failed dump leaves the
  // output empty.
  EXPECT_TRUE(out_.empty());
}

// The environment variable is cleared first so that a value set in the calling shell cannot
// influence the run.
TEST_F(AnalyzeCommandTest, WritesTheAnalysisReportOfEveryExport) {
  ::unsetenv("VASTREL_ZELTO_SIGNING_CERT");
  std::vector<std::string> args{"analyze",
                                (vz::test::source_dir() / "examples" / "sales_export.xml").string()};
  for (const auto& file : vz::test::shared_export_files()) args.push_back(file.string());
  const fs::path pdf = dir_ / "reports" / "analysis.pdf";
  // These six arguments and the command name are the seven entries of args that are not exports.
  args.insert(args.end(), {"--output", pdf.string(), "--target", "dbt", "--summary-only", "--printable"});
  ASSERT_EQ(run_command(args), 0) << err_;
  EXPECT_NE(out_.find("Analysis report written to " + pdf.string()), std::string::npos);
  EXPECT_EQ(pdf::read_metadata_field(pdf, "/Vastrel_DocType"), "analysis");
  const auto result = pdf::verify_pdf_integrity(pdf);
  EXPECT_TRUE(result.valid) << result.reason.value_or("");
  // Every export's summary is still printed, one after the other.
  std::size_t summaries = 0;
  // The first summary starts the output with no newline before it, hence the plain search. Later
  // searches require "\nExport ", so the word inside a line is not counted, and starting at at + 1
  // keeps the same match from being found again.
  for (std::size_t at = out_.find("Export "); at != std::string::npos; at = out_.find("\nExport ", at + 1))
    ++summaries;
  // The 7 must follow the argument list: adding or removing an option above changes it.
  EXPECT_EQ(summaries, args.size() - 7);
}

TEST_F(AnalyzeCommandTest, DumpTakesOneExportAndTheReportNeverReplacesAnExport) {
  const fs::path example = vz::test::source_dir() / "examples" / "sales_export.xml";
  // Two exports with a single dump path are refused as a usage error, status 2, even though both
  // files are readable.
  EXPECT_EQ(
      run_command({"analyze", example.string(), example.string(), "--dump", (dir_ / "d.json").string()}), 2);
  EXPECT_NE(err_.find("--dump writes the dump of one export"), std::string::npos) << err_;
  // The run works on a copy, so if the check ever failed, the overwritten file would be the copy
  // and not the example other tests read.
  const fs::path copy = dir_ / "copy.xml";
  fs::copy_file(example, copy);
  EXPECT_EQ(run_command({"analyze", copy.string(), "--output", copy.string()}), 2);
  EXPECT_EQ(vz::test::read_file(copy), vz::test::read_file(example));
}

}  // namespace
}  // namespace vz::cli
