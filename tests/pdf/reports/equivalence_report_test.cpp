/*
 * Builds equivalence PDFs from JSON reports made of mappings and their steps, then checks the
 * extracted text, the embedded copy and the document type. The main test uses levels and counts
 * that bring out singular and plural wording, omitted levels and long names. The others cover a
 * report without mappings and inputs of the wrong shape, whose errors must name the exact nested
 * key.
 */
#include "pdf/reports/equivalence_report.hpp"

#include <gtest/gtest.h>

#include "core/clock.hpp"
#include "pdf/integrity.hpp"
#include "pdf/reports/report_input.hpp"
#include "review_test_support.hpp"
#include "support/json.hpp"

namespace vz::pdf::reports {
namespace {

// Freezes the process-wide clock for the test's scope and resets it on every way out, including a
// failed fatal check.
struct Clock {
  Clock() { core::clock::freeze(std::string("2025-03-01T10:20:30+00:00")); }
  ~Clock() { core::clock::reset(); }
};

// The default input and output are short and recognizable, so "1 AS a" on a page shows that a
// step's dbt side was printed.
Json step(std::string node, std::string confidence, std::string inf = "a=1", std::string dbt = "1 AS a") {
  return {{"node", std::move(node)},
          {"type", "Expression"},
          {"rule", "ExpressionRule"},
          {"confidence", std::move(confidence)},
          {"informatica_input", std::move(inf)},
          {"dbt_output", std::move(dbt)},
          {"reviewer_action", "none_required"}};
}

// The warning count is passed in and not worked out from the steps, so a mapping can have warnings
// and no steps.
Json mapping(std::string name, std::string overall, Json steps, int warnings) {
  return {{"mapping_name", std::move(name)},
          {"steps", std::move(steps)},
          {"overall_confidence", std::move(overall)},
          {"warnings_count", warnings}};
}

TEST(EquivalenceReport, ShowsDistributionSummaryAndDetail) {
  Clock clock;
  test::ScopedEnv cert("VASTREL_ZELTO_SIGNING_CERT", std::nullopt);
  const auto dir = test::fresh_dir("equivalence_full");
  const std::string long_name =
      "M_LOAD_CUSTOMER_DIMENSION_FROM_THE_STAGING_AREA_WITH_HISTORY_AND_AUDIT_COLUMNS";
  // Two mappings are exact and one is a stub. m_ok has 1 warning and no steps, which gives "0
  // steps" beside "1 warning" and the "No steps recorded." note. The half second in the timestamp
  // is dropped from the heading.
  const Json report = {
      {"run_id", "20250301T102030_1a2b3c4d"},
      {"timestamp", "2025-03-01T10:20:30.5+00:00"},
      {"mappings",
       {mapping(long_name, "exact_equivalent", {step("SQ_CUSTOMERS", "exact_equivalent")}, 0),
        mapping(
            "m_stub", "stub",
            {step("EXP_客户", "stub", std::string(120, 'x')), step("TGT", "behavioral_equivalent", "", "")},
            2),
        mapping("m_ok", "exact_equivalent", Json::array(), 1)}}};
  build_equivalence_pdf(report, dir / "e.pdf");
  const auto text = test::pdf_text(dir / "e.pdf");
  VZ_REQUIRE_TOOL(text, "pdftotext");
  // Levels are capitalized in the distribution and lower case on the badges, so both spellings are
  // looked for. "1 step" and "1 warning" check the singular forms.
  for (const char* expected : {"Equivalence Report",
                               "Run 20250301T102030_1a2b3c4d · 2025-03-01 10:20:30 UTC",
                               "Confidence Distribution",
                               "Total Mappings",
                               "Exact Equivalent",
                               "Mapping Summary",
                               "m_stub",
                               "2 steps",
                               "2 warnings",
                               "0 steps",
                               "1 warning",
                               "1 step",
                               "Transformation Detail",
                               "exact equivalent",
                               "behavioral equivalent",
                               "● EXP_客户",
                               "Informatica:",
                               "dbt:",
                               "1 AS a",
                               "No steps recorded."})
    EXPECT_NE(text->find(expected), std::string::npos) << expected;
  // Long names are shown whole, wrapped beside their badge rather than cut.
  EXPECT_NE(test::squeeze(*text).find(long_name), std::string::npos);
  // A level that no mapping has gets no line in the distribution.
  EXPECT_EQ(text->find("Semantic Equivalent"), std::string::npos);
  // The embedded copy must equal the whole input, whatever the pages wrap or leave out.
  EXPECT_EQ(test::embedded(dir / "e.pdf", "equivalence_report.json"), embedded_json(report));
  EXPECT_EQ(verify_pdf_integrity(dir / "e.pdf").doc_type, "equivalence");
  const auto check = test::run_tool({"qpdf", "--check", (dir / "e.pdf").string()});
  VZ_REQUIRE_TOOL(check, "qpdf");
  EXPECT_EQ(check->status, 0) << check->out;
}

TEST(EquivalenceReport, EmptyReportSaysThereIsNothing) {
  test::ScopedEnv cert("VASTREL_ZELTO_SIGNING_CERT", std::nullopt);
  const auto dir = test::fresh_dir("equivalence_empty");
  build_equivalence_pdf(Json::object(), dir / "e.pdf");
  const auto text = test::pdf_text(dir / "e.pdf");
  VZ_REQUIRE_TOOL(text, "pdftotext");
  // The first and last positions differ only if the sentence occurs at least twice. If it were
  // missing, both searches would return npos and the check would fail.
  EXPECT_NE(text->find("No mappings recorded."), text->rfind("No mappings recorded."));
  EXPECT_NE(text->find("No mappings to display."), std::string::npos);
  // The input is embedded as given, with no defaults filled in for the missing keys.
  EXPECT_EQ(test::embedded(dir / "e.pdf", "equivalence_report.json"), "{}");
}

TEST(EquivalenceReport, WrongShapesNameTheKeyAndWriteNothing) {
  const auto dir = test::fresh_dir("equivalence_errors");
  // Paths carry an index at each level, as in mappings[0].steps[0].type. A null confidence is
  // refused rather than treated as missing, and a bad timestamp is reported even when there are no
  // mappings.
  const std::vector<std::pair<Json, std::string>> rows{
      {Json("text"), "(top level)"},
      {Json{{"mappings", "x"}}, "mappings"},
      {Json{{"mappings", {1}}}, "mappings[0]"},
      {Json{{"mappings", {{{"steps", 5}}}}}, "mappings[0].steps"},
      {Json{{"mappings", {{{"warnings_count", "two"}}}}}, "mappings[0].warnings_count"},
      {Json{{"mappings", {{{"steps", {{{"confidence", nullptr}}}}}}}}, "mappings[0].steps[0].confidence"},
      {Json{{"mappings", {{{"steps", {{{"type", 3}}}}}}}}, "mappings[0].steps[0].type"},
      {Json{{"mappings", Json::array()}, {"timestamp", 1}}, "timestamp"},
  };
  test::expect_input_errors(rows, dir / "bad.pdf",
                            [](const Json& input, const auto& out) { build_equivalence_pdf(input, out); });
}

}  // namespace
}  // namespace vz::pdf::reports
