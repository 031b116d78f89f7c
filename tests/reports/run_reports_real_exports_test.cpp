// The run reports and their documents over the example export and every real export: the JSON files
// read back in the shape the review documents expect, and the PDFs pass the real tools.
#include <cstdlib>
#include <set>

#include <gtest/gtest.h>

#include "core/rules/rule_loader.hpp"
#include "dbt/mapping_translator.hpp"
#include "dbt/rules/rule_registry.hpp"
#include "inf/reader/reader_api.hpp"
#include "pdf/integrity.hpp"
#include "pdf/pdf_assembly.hpp"
#include "pdf/reports/audit_trail_report.hpp"
#include "pdf/reports/equivalence_report.hpp"
#include "reports/export_analysis.hpp"
#include "reports/run_reports.hpp"
#include "support/fs.hpp"
#include "support/json.hpp"
#include "support/process.hpp"
#include "test_support/temp_dir.hpp"
#include "test_support/test_paths.hpp"

namespace vz::reports {
namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

std::vector<std::filesystem::path> exports() {
  // The example comes from the source tree, so the test has one export to work on even where the
  // shared ones are absent.
  std::vector<std::filesystem::path> files{test::source_dir() / "examples" / "sales_export.xml"};
  for (const auto& file : test::shared_export_files()) files.push_back(file);
  return files;
}

// The audit records of every mapping of an export that translates, in export order, and the mapping names.
std::pair<std::vector<core::AuditRecord>, std::set<std::string>> translate(
    const std::filesystem::path& file) {
  const auto ast = inf::reader::parse_powermart(file);
  const auto rules = core::build_rule_registry(dbt::rules::default_dbt_rules());
  // Nothing is caught here: a mapping whose translation throws fails the test instead of being
  // left out of the result.
  std::vector<core::AuditRecord> records;
  std::set<std::string> mappings;
  for (const auto& repository : ast.repositories)
    for (const auto& folder : repository.folders)
      for (const auto& mapping : folder.mappings) {
        for (auto& record : audit_records_of(dbt::translate_mapping(mapping, folder, rules)))
          records.push_back(std::move(record));
        // The set keeps one entry per name, so mappings of the same name in different folders
        // count once. Its size is later passed on as total_mappings and compared with the risk
        // summary.
        mappings.insert(mapping.name);
      }
  // Locals named inside braces are not moved implicitly, so without std::move both containers
  // would be copied.
  return {std::move(records), std::move(mappings)};
}

Json read(const std::filesystem::path& path) {
  return support::parse_json(support::read_text_file(path), path.string());
}

// The ordered JSON type keeps the keys as they stand in the file, so comparing this list checks
// their order as well as their names.
std::vector<std::string> keys(const Json& object) {
  std::vector<std::string> out;
  for (const auto& [key, value] : object.items()) out.push_back(key);
  return out;
}

// Runs an external program and returns its output. If it is not installed, the result is empty and
// the caller leaves out its text checks; on CI that also counts as a failure, so the checks cannot
// drop out unnoticed there. A non-zero exit is recorded as a failure, but the output is still
// returned.
std::optional<std::string> tool(const std::vector<std::string>& argv) {
  if (!support::find_program(argv.front())) {
    // Only the exact value "true" counts as CI. The null check must come first, since building a
    // std::string from a null pointer is undefined.
    if (const char* ci = std::getenv("CI"); ci != nullptr && std::string(ci) == "true")
      ADD_FAILURE() << argv.front() << " is not installed (scripts/setup)";
    return std::nullopt;
  }
  const auto result = support::run_process(argv, {}, 60s);
  EXPECT_EQ(result.exit_status, 0) << argv.front() << " " << argv.back() << "\n" << result.stderr_text;
  return result.stdout_text;
}

// The environment variable is cleared before the first export and stays cleared for the rest of
// the process, including tests that run later in it.
TEST(RunReportsRealExports, ReportsAndDocumentsOfEveryExport) {
  ::unsetenv("VASTREL_ZELTO_SIGNING_CERT");
  for (const auto& file : exports()) {
    SCOPED_TRACE(file.string());
    // A new directory for each export, so no check can read a report left by the previous one.
    test::TempDir dir;
    const auto [records, mappings] = translate(file);
    const auto outcome = write_run_reports(
        dir / "reports", records,
        {.input_file = file.filename().string(), .total_mappings = static_cast<long>(mappings.size())});
    // An ASSERT, because the degradation PDF is opened further down. It leaves the whole test, so
    // the remaining exports are not tried. The error text is read only on failure, when the
    // optional holds one.
    ASSERT_FALSE(outcome.degradation_error) << *outcome.degradation_error;

    const Json trail = read(dir / "reports" / "audit_trail.json");
    EXPECT_EQ(keys(trail),
              (std::vector<std::string>{"run_id", "timestamp", "compiler_version", "input_file",
                                        "total_mappings", "total_decisions", "decisions", "run_warnings"}));
    // Every audit record must become one decision; the count and the list are checked separately
    // so that neither can drift from the records.
    EXPECT_EQ(trail["total_decisions"], records.size());
    EXPECT_EQ(trail["decisions"].size(), records.size());
    const Json equivalence = read(dir / "reports" / "equivalence_report.json");
    EXPECT_EQ(keys(equivalence),
              (std::vector<std::string>{"run_id", "timestamp", "mappings", "run_warnings"}));
    const Json risk = read(dir / "reports" / "risk_scores.json");
    EXPECT_EQ(keys(risk),
              (std::vector<std::string>{"run_id", "timestamp", "summary", "mappings", "run_warnings"}));
    std::set<std::string> scored;
    for (const auto& entry : risk["mappings"]) scored.insert(entry["mapping_name"].get<std::string>());
    // Equality of the sets works both ways: no translated mapping lacks a risk score, and no score
    // names an unknown mapping.
    EXPECT_EQ(scored, mappings);
    EXPECT_EQ(risk["summary"]["total"], mappings.size());
    for (const char* name : {"audit_trail.json", "equivalence_report.json", "risk_scores.json"})
      EXPECT_EQ(read(dir / "reports" / name)["run_id"], outcome.run_id) << name;

    // The degradation PDF names the mapping and node of each degraded decision and embeds them.
    const auto degradation = dir / "reports" / "degradation_report.pdf";
    EXPECT_TRUE(pdf::verify_pdf_integrity(degradation).valid);
    const auto attachment = pdf::read_attachment(degradation);
    ASSERT_TRUE(attachment);
    const Json data = support::parse_json(attachment->data, "degradation_data.json");
    // The total covers all decisions of the run, while the degradations list read below holds the
    // degraded ones.
    EXPECT_EQ(data["total_decisions"], records.size());
    // The final "-" sends the extracted text to standard output, where tool picks it up. The
    // search needs each name in one piece, so a name broken across two lines of the PDF would not
    // be found.
    if (const auto text = tool({"pdftotext", "-enc", "UTF-8", degradation.string(), "-"})) {
      for (const auto& decision : data["degradations"]) {
        EXPECT_NE(text->find(decision["mapping_name"].get<std::string>()), std::string::npos);
        EXPECT_NE(text->find(decision["node_name"].get<std::string>()), std::string::npos);
      }
    }
    // The result is not needed: tool itself records a failure when the exit status is not 0.
    tool({"qpdf", "--check", degradation.string()});

    // The review documents from the same files, as audit-report and audit-summary make them.
    pdf::reports::build_audit_pdf(trail, dir / "audit.pdf");
    // Both builders get the parsed JSON and not the file path, which is why the attachments are
    // compared with the files at the end.
    pdf::reports::build_equivalence_pdf(equivalence, dir / "equivalence.pdf");
    for (const char* name : {"audit.pdf", "equivalence.pdf"}) {
      EXPECT_TRUE(pdf::verify_pdf_integrity(dir / name).valid) << name;
      tool({"qpdf", "--check", (dir / name).string()});
      // Every mapping must appear in both documents, including those with no degraded decision.
      if (const auto text = tool({"pdftotext", "-enc", "UTF-8", (dir / name).string(), "-"}))
        for (const auto& mapping : mappings)
          EXPECT_NE(text->find(mapping), std::string::npos) << name << " " << mapping;
    }
    // Byte for byte the file on disk, although the document was built from parsed data. Writing
    // that data out again must therefore give the same key order, spacing and number format as the
    // report writer.
    EXPECT_EQ(pdf::read_attachment(dir / "audit.pdf")->data,
              support::read_text_file(dir / "reports" / "audit_trail.json"));
    EXPECT_EQ(pdf::read_attachment(dir / "equivalence.pdf")->data,
              support::read_text_file(dir / "reports" / "equivalence_report.json"));
  }
}

}  // namespace
}  // namespace vz::reports
