/*
 * Runs the built program as a child process to turn an audit trail and an equivalence report into
 * PDFs, then checks them with the PDF readers and with the program's own verify-pdf command. The
 * fixture writes both JSON inputs into a temporary directory that is also the working directory of
 * each run, so the tests use bare file names. Signing is switched on through environment variables
 * that the child inherits, so they are cleared before and after each test. The second test covers
 * failing inputs and what they leave on disk.
 */
#include "cli/commands/review_reports.hpp"

#include <cstdlib>

#include <gtest/gtest.h>

#include "pdf/pdf_assembly.hpp"
#include "support/fs.hpp"
#include "support/process.hpp"
#include "test_support/temp_dir.hpp"

namespace vz::cli {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The two decisions belong to different mappings, so a report filtered to m_a leaves out SQ_B,
// which then shows whether the attachment was filtered as well.
constexpr std::string_view kTrail =
    R"({"run_id": "R1", "timestamp": "2025-03-01T10:20:30+00:00", "input_file": "x.xml",
  "total_mappings": 2, "decisions": [
  {"node_name": "EXP_A", "node_type": "Expression", "mapping_name": "m_a", "rule_name": "ExpressionRule",
   "confidence": "stub", "warnings": ["w"], "reviewer_action": "implement_manually"},
  {"node_name": "SQ_B", "node_type": "Source Qualifier", "mapping_name": "m_b", "rule_name": "SourceQualifierRule",
   "confidence": "exact_equivalent", "warnings": [], "reviewer_action": "none_required"}]})";

// The json delimiter is needed because the text contains "(empty)" in quotes: its closing
// parenthesis and quote would end a plain raw string early.
constexpr std::string_view kEquivalence =
    R"json({"run_id": "R1", "timestamp": "2025-03-01T10:20:30+00:00", "mappings": [
  {"mapping_name": "m_a", "steps": [{"node": "EXP_A", "type": "Expression", "rule": "ExpressionRule",
   "confidence": "stub", "informatica_input": "a=1", "dbt_output": "(empty)", "reviewer_action": "implement_manually"}],
   "overall_confidence": "stub", "warnings_count": 1}]})json";

// Puts the program's path in front of the arguments and runs it in cwd, against which relative
// file names are resolved.
support::ProcessResult run(const std::vector<std::string>& args, const fs::path& cwd) {
  std::vector<std::string> argv{VZ_PROGRAM};
  argv.insert(argv.end(), args.begin(), args.end());
  return support::run_process(argv, cwd, 60s);
}

class ReviewReportsCommandTest : public ::testing::Test {
 protected:
  // The variables are cleared here too, because the environment that starts the tests may already
  // have them set.
  void SetUp() override {
    ::unsetenv("VASTREL_ZELTO_SIGNING_CERT");
    ::unsetenv("VASTREL_ZELTO_SIGNING_KEY");
    dir_.write("audit_trail.json", kTrail);
    dir_.write("equivalence_report.json", kEquivalence);
  }
  // Runs even when an ASSERT has ended the test early, so the signing variables do not reach the
  // next one.
  void TearDown() override {
    ::unsetenv("VASTREL_ZELTO_SIGNING_CERT");
    ::unsetenv("VASTREL_ZELTO_SIGNING_KEY");
  }
  test::TempDir dir_;
};

TEST_F(ReviewReportsCommandTest, WritesBothDocumentsThatVerifyUnsignedAndSigned) {
  // The unsigned pass has to come first, because the variables set in the signed pass stay set
  // until TearDown.
  for (const bool signed_run : {false, true}) {
    if (signed_run) {
      // Makes a self-signed certificate for this test. The -nodes option leaves the key
      // unencrypted, so no passphrase is needed.
      const auto made = support::run_process(
          {"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", (dir_ / "key.pem").string(),
           "-out", (dir_ / "cert.pem").string(), "-subj", "/CN=Review test", "-days", "1"},
          dir_, 60s);
      ASSERT_EQ(made.exit_status, 0) << made.stderr_text;
      ::setenv("VASTREL_ZELTO_SIGNING_CERT", (dir_ / "cert.pem").c_str(), 1);
      ::setenv("VASTREL_ZELTO_SIGNING_KEY", (dir_ / "key.pem").c_str(), 1);
    }
    const std::string audit = signed_run ? "signed_audit.pdf" : "audit.pdf";
    const std::string summary = signed_run ? "signed_summary.pdf" : "summary.pdf";
    // The two argument lists also cover a mapping filter and a global option placed before the
    // command name.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"audit-report", "audit_trail.json", "--output", audit, "--mapping", "m_a"},
             {"--printable", "audit-summary", "equivalence_report.json", "--output", summary}}) {
      const auto result = run(args, dir_);
      EXPECT_EQ(result.exit_status, 0) << result.stderr_text;
    }
    // The audit PDF filtered to one mapping still embeds the whole trail, byte for byte as JSON.
    EXPECT_EQ(pdf::read_attachment(dir_ / audit)->name, "audit_trail.json");
    // SQ_B belongs to m_b, which the filter excludes, so finding it proves that the attachment
    // holds the unfiltered trail.
    EXPECT_NE(pdf::read_attachment(dir_ / audit)->data.find("SQ_B"), std::string::npos);
    EXPECT_EQ(pdf::read_metadata_field(dir_ / summary, "/Vastrel_DocType"), "equivalence");
    for (const auto& file : {audit, summary}) {
      // In the signed pass the certificate variable is still set for this run. That lets the
      // signer be checked, and the output can say "signature verified".
      const auto verified = run({"verify-pdf", file}, dir_);
      EXPECT_EQ(verified.exit_status, 0) << verified.stderr_text;
      EXPECT_NE(verified.stdout_text.find(signed_run ? "signature verified" : "unsigned"), std::string::npos)
          << verified.stdout_text;
    }
  }
}

// A failed document leaves the output as it found it: an earlier file whole, and no file where none was.
TEST_F(ReviewReportsCommandTest, InputsOfTheWrongShapeLeaveTheOutputAsItWas) {
  // The mappings are an object here instead of a list. It is valid JSON, so it has to fail on its
  // shape and not on parsing.
  dir_.write("older.json", R"({"mappings": {"m_a": "stub"}})");
  dir_.write("broken.json", "{\"decisions\": [");
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"audit-summary", "older.json", "--output", "out.pdf"},
       "Error: older.json: key 'mappings' holds an object, expected a list\n"},
      {{"audit-report", "equivalence_report.json", "--output", "out.pdf"}, ""},
      {{"audit-report", "broken.json", "--output", "out.pdf"}, "Error: broken.json: not a JSON file: "},
      {{"audit-report", "missing.json", "--output", "out.pdf"},
       "Error: missing.json: cannot read the file: "},
  };
  for (const auto& c : cases) {
    for (const bool earlier : {false, true}) {
      // Removing the file first keeps the output of an earlier case from being mistaken for this
      // one's. Each case then runs once without and once with a file already in place.
      fs::remove(dir_ / "out.pdf");
      if (earlier) dir_.write("out.pdf", "an earlier report");
      const auto result = run(c.args, dir_);
      if (c.error.empty()) {
        // An equivalence report read as an audit trail is a valid, empty trail.
        EXPECT_EQ(result.exit_status, 0) << result.stderr_text;
        continue;
      }
      EXPECT_EQ(result.exit_status, 1) << c.args[1];
      EXPECT_TRUE(result.stderr_text.starts_with(c.error)) << result.stderr_text;
      // The error must be exactly one line, with no further text after it.
      EXPECT_EQ(std::count(result.stderr_text.begin(), result.stderr_text.end(), '\n'), 1)
          << result.stderr_text;
      if (earlier)
        EXPECT_EQ(support::read_text_file(dir_ / "out.pdf"), "an earlier report") << c.args[1];
      else
        EXPECT_FALSE(fs::exists(dir_ / "out.pdf")) << c.args[1];
      // Nothing of the failed document is left beside it either.
      for (const auto& entry : fs::directory_iterator(dir_.path()))
        EXPECT_FALSE(entry.path().filename().string().ends_with(".tmp")) << entry.path();
    }
  }
  // Input and output are the same file spelled differently, so comparing the two names as text
  // would not notice it. The command is refused as a usage error and the trail stays unchanged.
  const auto same = run({"audit-report", "audit_trail.json", "--output", "./audit_trail.json"}, dir_);
  EXPECT_EQ(same.exit_status, 2);
  EXPECT_EQ(support::read_text_file(dir_ / "audit_trail.json"), kTrail);
}

}  // namespace
}  // namespace vz::cli
