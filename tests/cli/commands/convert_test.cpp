/*
 * Tests the conversion of an export at two levels. The ConvertTest cases call convert_export
 * directly through a small wrapper that captures both streams, so they see the returned report as
 * well as the printed text. The ConvertCommandTest cases go through the command line instead,
 * which adds option parsing, the run specification, the configuration and exit statuses. Both
 * levels start from one example export, or from a copy edited as text, and write into a temporary
 * directory. The expected counts, such as six mappings, are those of that example and change with
 * it.
 */
#include "cli/commands/convert.hpp"

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "cli/commands/program_run.hpp"
#include "support/fs.hpp"
#include "test_support/temp_dir.hpp"
#include "test_support/test_paths.hpp"

namespace vz::cli {
namespace {

namespace fs = std::filesystem;

// Read in place from the source tree. Tests that need a different export edit the text and write a
// copy into their own temporary directory.
fs::path example() { return vz::test::source_dir() / "examples" / "sales_export.xml"; }

// The example export with a mapping before its own whose one target is fed by nothing: it fails.
fs::path export_with_broken_mapping(const vz::test::TempDir& dir) {
  // The trailing space in the search text keeps longer tag names that begin with MAPPING from
  // matching. Inserting at the first match makes m_broken the first of seven mappings, so the six
  // good ones come after the failure. If the tag were not found, insert would throw
  // std::out_of_range instead of leaving the export unbroken.
  std::string text = support::read_text_file(example());
  const auto at = text.find("<MAPPING ");
  text.insert(at,
              "<MAPPING DESCRIPTION =\"\" ISVALID =\"YES\" NAME =\"m_broken\" OBJECTVERSION =\"1\" "
              "VERSIONNUMBER =\"1\">\n<INSTANCE DESCRIPTION =\"\" NAME =\"CUSTOMER_ORDERS_FACT\" "
              "TRANSFORMATION_NAME =\"CUSTOMER_ORDERS_FACT\" TRANSFORMATION_TYPE =\"Target Definition\" "
              "TYPE =\"TARGET\"/>\n</MAPPING>\n");
  return dir.write("broken.xml", text);
}

// Keeps the returned report beside the printed text, so that a test can compare the two, as the
// warning count test does.
struct Converted {
  convert::ConvertReport report;
  std::string out, err;
};

Converted convert(const convert::ConvertOptions& options, const ConvertPrinting& printing = {}) {
  std::ostringstream out, err;
  // The strings start empty and are filled only after convert_export has returned, when the
  // streams hold the whole output.
  Converted result{convert_export(options, printing, out, err), "", ""};
  result.out = out.str();
  result.err = err.str();
  return result;
}

TEST(ConvertTest, SummaryNamesWhatTheTargetWrote) {
  vz::test::TempDir dir;
  const auto dbt = convert({.export_path = example(), .output_dir = dir / "dbt"});
  // Searching backwards from position 0 can match only at position 0, so this is a test for a
  // prefix. The text stops at "from " because the path after it varies. The same idiom is used in
  // the tests below.
  EXPECT_EQ(dbt.out.rfind("Converted 6 of 6 mappings from ", 0), 0u) << dbt.out;
  // The audit record line is matched without its number, so only its presence is fixed, while the
  // model counts are exact.
  for (const char* line :
       {"  models              6\n", "  reject models       1\n", "  audit records       "})
    EXPECT_NE(dbt.out.find(line), std::string::npos) << dbt.out;
  const auto dataform = convert({.export_path = example(), .output_dir = dir / "df", .target = "dataform"});
  // A dataform summary must not carry the dbt model line, so this search has to fail and the one
  // for declarations has to succeed.
  EXPECT_EQ(dataform.out.find("  models "), std::string::npos) << dataform.out;
  EXPECT_NE(dataform.out.find("  declarations        6\n"), std::string::npos) << dataform.out;
  const auto adf = convert({.export_path = example(), .output_dir = dir / "adf", .target = "adf"});
  // For adf the headline counts workflows, not mappings: 2 here, matching the 2 pipelines below.
  EXPECT_EQ(adf.out.rfind("Converted 2 workflows from ", 0), 0u) << adf.out;
  EXPECT_NE(adf.out.find("  pipelines           2\n"), std::string::npos) << adf.out;
  // Every target ends its summary with the run reports' directory.
  for (const auto& [run, name] : {std::pair{&dbt, "dbt"}, std::pair{&dataform, "df"}, std::pair{&adf, "adf"}})
    EXPECT_NE(run->out.find(" in " + (dir / name / "reports").string() + "\n"), std::string::npos)
        << run->out;
}

TEST(ConvertTest, ADegradationReportThatCannotBeMadeIsSaid) {
  vz::test::TempDir dir;
  // Signing configured with material that is not there: the PDF cannot be signed, so none is left.
  ::setenv("VASTREL_ZELTO_SIGNING_CERT", (dir / "missing.pem").c_str(), 1);
  ::setenv("VASTREL_ZELTO_SIGNING_KEY", (dir / "missing.key").c_str(), 1);
  const auto result = convert({.export_path = example(), .output_dir = dir / "out"});
  ::unsetenv("VASTREL_ZELTO_SIGNING_CERT");
  ::unsetenv("VASTREL_ZELTO_SIGNING_KEY");
  // Both signing variables are already cleared at this point. A failing ASSERT leaves the test at
  // once, and variables still set would then reach later tests in the same process.
  ASSERT_TRUE(result.report.degradation_error);
  EXPECT_NE(result.out.find("  the degradation report (PDF) could not be made: PKI signing failed"),
            std::string::npos)
      << result.out;
  // Only the PDF is missing. The conversion goes on and its other reports are still written.
  EXPECT_FALSE(fs::exists(dir / "out" / "reports" / "degradation_report.pdf"));
  EXPECT_TRUE(fs::exists(dir / "out" / "reports" / "audit_trail.json"));
}

TEST(ConvertTest, AFailingMappingIsReportedAndTheOthersConvert) {
  vz::test::TempDir dir;
  // With bail_on_error off, the run continues past m_broken although it comes first. The failure
  // must show both as an error line and as a count in the summary.
  const auto result = convert(
      {.export_path = export_with_broken_mapping(dir), .output_dir = dir / "out", .bail_on_error = false});
  EXPECT_NE(result.err.find("error: mapping 'm_broken' (folder SALES_DW) not converted: "), std::string::npos)
      << result.err;
  EXPECT_NE(result.out.find("  failed mappings     1\n"), std::string::npos) << result.out;
}

// Every warning of the written mappings (a node's, a model's, the mapping's) is printed at the default
// level, naming its mapping, and the summary counts them.
TEST(ConvertTest, EveryWarningOfTheMappingsIsPrinted) {
  vz::test::TempDir dir;
  const auto result = convert({.export_path = example(), .output_dir = dir / "out"});
  EXPECT_NE(
      result.err.find("warning: mapping 'm_load_channel_sales' (folder SALES_DW): Target 'CHANNEL_SALES': "
                      "loaded by appending (incremental, append)"),
      std::string::npos)
      << result.err;
  // Counts the occurrences of the prefix in the error stream. Stepping one character on after each
  // match keeps the search from finding the same one again: a match at 0 makes the next search
  // start at 1.
  std::size_t printed = 0;
  for (std::size_t at = 0; (at = result.err.find("warning: mapping '", at)) != std::string::npos; ++at)
    ++printed;
  EXPECT_EQ(printed, result.report.warnings);
  // Without this check, a run that printed nothing and reported 0 warnings would satisfy the
  // equality above.
  EXPECT_GT(printed, 0u);
  EXPECT_NE(result.out.find(fmt::format("  warnings            {}\n", printed)), std::string::npos)
      << result.out;
}

// A warning about the run is printed at the default level and counted in the summary; quiet keeps it out.
TEST(ConvertTest, RunWarningsArePrinted) {
  vz::test::TempDir dir;
  std::string text = support::read_text_file(example());
  const std::string runs = "MAPPINGNAME =\"m_top_customer_orders\"";
  // Renames the mapping only where the session refers to it. The mapping itself keeps its name, so
  // the session points at m_gone, which the folder does not hold.
  text.replace(text.find(runs), runs.size(), "MAPPINGNAME =\"m_gone\"");
  const auto xml = dir.write("gone.xml", text);
  const auto result = convert({.export_path = xml, .output_dir = dir / "out"});
  EXPECT_NE(result.err.find("warning: Folder 'SALES_DW', session 's_m_top_customer_orders': mapping "
                            "'m_gone' is not in the folder\n"),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.out.find("  run warnings        1\n"), std::string::npos) << result.out;
  // The same faulty export again, so there is a warning to suppress and the empty stream means
  // something.
  const auto quiet = convert({.export_path = xml, .output_dir = dir / "quiet"}, {.quiet = true});
  EXPECT_EQ(quiet.err, "");
  // What the Data Factory template lacks is said at the default level too.
  const auto adf = convert({.export_path = example(), .output_dir = dir / "adf", .target = "adf"});
  EXPECT_NE(adf.err.find("warning: The template lacks 5 data flow(s) or pipeline(s)"), std::string::npos)
      << adf.err;
}

TEST(ConvertTest, QuietKeepsOnlyErrors) {
  vz::test::TempDir dir;
  // Progress is requested together with quiet, and quiet wins: neither stream receives anything.
  const auto clean =
      convert({.export_path = example(), .output_dir = dir / "a"}, {.quiet = true, .progress = true});
  EXPECT_EQ(clean.out, "");
  EXPECT_EQ(clean.err, "");
  const auto broken = convert(
      {.export_path = export_with_broken_mapping(dir), .output_dir = dir / "b", .bail_on_error = false},
      {.quiet = true});
  EXPECT_EQ(broken.out, "");
  EXPECT_EQ(broken.err.rfind("error: mapping 'm_broken'", 0), 0u) << broken.err;
  // Together with the prefix check above, one newline means that the error is the whole output: no
  // progress, warning or summary line around it.
  EXPECT_EQ(std::count(broken.err.begin(), broken.err.end(), '\n'), 1);
}

TEST(ConvertTest, ProgressNamesEachMappingInExportOrder) {
  vz::test::TempDir dir;
  const auto result = convert({.export_path = example(), .output_dir = dir / "out"}, {.progress = true});
  // Only the start of the stream is compared, because at the default level the mappings' warnings
  // are printed to it as well.
  EXPECT_EQ(result.err.rfind("[1/6] m_load_customer_orders: 1 model\n"
                             "[2/6] m_customer_sales_summary: 2 models\n"
                             "[3/6] m_top_customer_orders: 1 model\n"
                             "[4/6] m_load_channel_sales: 1 model\n"
                             "[5/6] m_load_region_quarter_targets: 1 model\n"
                             "[6/6] m_load_customer_contacts: 1 model\n",
                             0),
            0u)
      << result.err;
}

// The command as the program runs it: options, the run specification, the configuration, exit statuses.
using ConvertCommandTest = testing::CommandTest<add_convert_command>;

// Exit status 2 stands for a command line that is refused, 1 for a conversion that failed wholly
// or in part, and 0 for success.
TEST_F(ConvertCommandTest, ExitStatusesAndErrors) {
  const auto out = (dir_ / "out").string();
  // Serves two cases. It is the configuration passed with --config, and it is also a regular file
  // used as if it were a directory, so that no project can be created beneath it.
  const auto no_bail = dir_.write("no_bail.json", R"({"migration": {"bail_on_error": false}})").string();
  // Run twice below. With the configuration above, the 6 good mappings of 7 are written and the
  // status is still 1; without it, the run stops with an error that names bail_on_error.
  const auto broken = export_with_broken_mapping(dir_).string();
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;  // a text the error stream holds
  };
  const std::vector<Case> cases{
      {{"convert", example().string(), "--output", out}, 0, ""},
      {{"convert", example().string(), "--output", out, "--target", "snowflake"},
       2,
       "Error: convert: target 'snowflake' is not available; choose one of dbt, dataform, adf, pyspark\n"},
      {{"convert", example().string(), "--output", out, "--target", "adf"}, 0, ""},
      {{"convert", example().string(), "--output", out, "--orchestrator", "airflow"}, 0, ""},
      {{"convert", example().string(), "--output", out, "--orchestrator", "cron"},
       2,
       "orchestrator 'cron' is not available; choose python, airflow, dagster or prefect"},
      {{"convert", example().string(), "--output", out, "--target", "adf", "--orchestrator", "prefect"},
       2,
       "the adf target takes none"},
      {{"convert", example().string(), "--output", out, "--rules-dir", dir_.path().string()},
       2,
       "custom rule directories are not supported"},
      {{"convert", (dir_ / "missing.xml").string(), "--output", out}, 1, "missing.xml"},
      // A project that cannot be written is an error naming the place, never a finished conversion.
      {{"convert", example().string(), "--output", no_bail + "/project"}, 1, "no_bail.json"},
      {{"convert", "--output", out}, 2, "path is required"},
      {{"--config", no_bail, "convert", broken, "--output", out},
       1,
       "Error: 1 of 7 mappings could not be converted; the project at " + out + " holds the other 6\n"},
      {{"convert", broken, "--output", out}, 1, "bail_on_error is set"},
  };
  // Each run replaces out_ and err_, so the checks see only the current case. The output directory
  // is shared, so later cases may find files of earlier ones in it.
  for (const auto& c : cases) {
    EXPECT_EQ(run_command(c.args), c.status) << c.args.back() << "\n" << err_;
    EXPECT_NE(err_.find(c.err), std::string::npos) << err_;
  }
}

TEST_F(ConvertCommandTest, OptionsComeFromTheRunSpecificationUnlessGiven) {
  // The output path is relative. It is expected under the directory that holds run.toml, as the
  // first check below shows.
  const auto spec = dir_.write("run.toml",
                               "[convert]\n"
                               "path = \"" +
                                   example().string() +
                                   "\"\n"
                                   "output = \"spec-out\"\n"
                                   "target = \"dataform\"\n");
  // Path, output and target come from the specification, while --quiet comes from the command
  // line, so the two sources are combined.
  ASSERT_EQ(run_command({"--spec", spec.string(), "convert", "--quiet"}), 0) << err_;
  EXPECT_EQ(out_, "");
  // This settings file belongs to a Dataform project, so its presence shows that the target was
  // taken from the specification too.
  EXPECT_TRUE(fs::exists(dir_ / "spec-out" / "workflow_settings.yaml"));

  // The command line now overrides output and target, while the export path still comes from the
  // specification. The dbt project file in cli-out proves both overrides.
  ASSERT_EQ(run_command({"--spec", spec.string(), "convert", "--output", (dir_ / "cli-out").string(),
                         "--target", "dbt"}),
            0)
      << err_;
  EXPECT_TRUE(fs::exists(dir_ / "cli-out" / "dbt_project.yml"));
}

}  // namespace
}  // namespace vz::cli
