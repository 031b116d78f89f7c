/*
 * Builds audit trail PDFs from one small JSON trail and compares the extracted text and the
 * embedded JSON with that trail. The decisions are deliberately mixed between mappings, so that
 * grouping can be told apart from plain trail order. A filter narrows what the pages show but not
 * what is embedded, and the tests check the two sides separately. The remaining tests cover a
 * trail without data, the choice of the worst confidence level, and the key path reported for
 * malformed input.
 */
#include "pdf/reports/audit_trail_report.hpp"

#include <gtest/gtest.h>

#include "core/clock.hpp"
#include "pdf/integrity.hpp"
#include "pdf/reports/report_input.hpp"
#include "review_test_support.hpp"
#include "support/fs.hpp"

namespace vz::pdf::reports {
namespace {

// Type and rule are the same for every decision, so the tests tell decisions apart by mapping,
// node and confidence. The strings are taken by value and moved into the JSON.
Json decision(std::string mapping, std::string node, std::string confidence,
              std::string action = "none_required", Json warnings = Json::array()) {
  return {{"node_name", std::move(node)},         {"node_type", "Expression"},
          {"mapping_name", std::move(mapping)},   {"rule_name", "ExpressionRule"},
          {"confidence", std::move(confidence)},  {"informatica_detail", Json::object()},
          {"dbt_detail", Json::object()},         {"warnings", std::move(warnings)},
          {"reviewer_action", std::move(action)}, {"rule_source", "builtin"}};
}

// The order B, A, B, C splits mapping B around A. The second warning is one word of 150 letters
// with no place to break, and total_decisions is 4, so a filtered count cannot be confused with
// it.
Json trail() {
  return {{"run_id", "R-1"},
          {"timestamp", "2025-03-01T10:20:30+00:00"},
          {"compiler_version", "1.0"},
          {"input_files", {"first.xml", "second.xml", "third.xml"}},
          {"total_mappings", 3},
          {"total_decisions", 4},
          {"decisions",
           {decision("B", "SQ_B", "stub", "implement_manually",
                     {"No translation rule matched", std::string(150, 'w')}),
            decision("A", "EXP_A", "exact_equivalent"), decision("B", "EXP_B", "semantic_equivalent"),
            decision("C", "LKP_C", "approximation", "None required")}}};
}

TEST(AuditTrailReport, ListsMetadataCountsAndDecisionsPerMapping) {
  test::ScopedEnv cert("VASTREL_ZELTO_SIGNING_CERT", std::nullopt);
  const auto dir = test::fresh_dir("audit_full");
  build_audit_pdf(trail(), dir / "a.pdf");
  const auto text = test::pdf_text(dir / "a.pdf");
  VZ_REQUIRE_TOOL(text, "pdftotext");
  // An action loses its underscores on the page, as in "implement manually", while "None required"
  // is shown as given. The timestamp's "T" and "+00:00" become a blank and "UTC".
  for (const char* expected : {"Audit Trail",
                               "Run R-1 · 2025-03-01 10:20:30 UTC",
                               "Run Metadata",
                               "Run ID:",
                               "Input Files:",
                               "first.xml",
                               "third.xml",
                               "Total Mappings:",
                               "Total Decisions:",
                               "Confidence Summary",
                               "Exact Equivalent:",
                               "Semantic Equivalent:",
                               "Approximation:",
                               "Stub:",
                               "Mapping Details",
                               "● SQ_B",
                               "Expression · ExpressionRule",
                               "Action: implement manually",
                               "⚠ No translation rule matched",
                               "Action: None required"})
    EXPECT_NE(text->find(expected), std::string::npos) << expected;
  // Groups in first-seen order: B (two decisions), A, C; the long warning is shown whole.
  EXPECT_LT(text->find("SQ_B"), text->find("EXP_B"));
  // EXP_A comes before EXP_B in the trail, so this order can only come from grouping by mapping.
  EXPECT_LT(text->find("EXP_B"), text->find("EXP_A"));
  EXPECT_LT(text->find("EXP_A"), text->find("LKP_C"));
  // The unbroken word has to be split over several lines on the page, and squeezing joins the
  // pieces again before the search.
  EXPECT_NE(test::squeeze(*text).find(std::string(150, 'w')), std::string::npos);
  // Without a filter the metadata must not mention one.
  EXPECT_EQ(text->find("Filter"), std::string::npos);
  EXPECT_EQ(verify_pdf_integrity(dir / "a.pdf").doc_type, "audit");
}

TEST(AuditTrailReport, FilterShowsOneMappingButEmbedsTheWholeTrail) {
  test::ScopedEnv cert("VASTREL_ZELTO_SIGNING_CERT", std::nullopt);
  const auto dir = test::fresh_dir("audit_filter");
  build_audit_pdf(trail(), dir / "all.pdf");
  build_audit_pdf(trail(), dir / "b.pdf", "B");
  // No decision belongs to this mapping, and that must still make a report rather than an error.
  build_audit_pdf(trail(), dir / "none.pdf", "missing");
  build_audit_pdf(trail(), dir / "empty_filter.pdf", "");
  // The embedded file is compared with the serialized full trail, so filtering the data before
  // embedding it would fail here.
  EXPECT_EQ(test::embedded(dir / "b.pdf", "audit_trail.json"), embedded_json(trail()));
  EXPECT_EQ(test::embedded(dir / "b.pdf", "audit_trail.json"),
            test::embedded(dir / "all.pdf", "audit_trail.json"));
  const auto b = test::pdf_text(dir / "b.pdf");
  VZ_REQUIRE_TOOL(b, "pdftotext");
  EXPECT_NE(b->find("Filter:"), std::string::npos);
  // The count follows the filter: mapping B has 2 decisions, although the trail's own
  // total_decisions says 4. The layout mode keeps label and value on one line, so that they are
  // adjacent once squeezed.
  EXPECT_NE(test::squeeze(*test::pdf_text(dir / "b.pdf", true)).find("TotalDecisions:2"), std::string::npos);
  EXPECT_EQ(b->find("EXP_A"), std::string::npos);
  const auto none = test::pdf_text(dir / "none.pdf");
  // Both the confidence summary and the mapping details have to say that they are empty.
  EXPECT_NE(none->find("No decisions recorded."), std::string::npos);
  EXPECT_NE(none->find("No decisions to display."), std::string::npos);
  EXPECT_EQ(test::pdf_text(dir / "empty_filter.pdf")->find("Filter:"), std::string::npos);
}

TEST(AuditTrailReport, EmptyTrailShowsDashesAndNothingRecorded) {
  // With no timestamp in the trail the heading takes the clock's time, so the clock is frozen to
  // make it predictable. It is shared by the whole process and has to be reset after the builds,
  // or later tests would see the frozen time.
  core::clock::freeze(std::string("2025-03-01T10:20:30+00:00"));
  test::ScopedEnv cert("VASTREL_ZELTO_SIGNING_CERT", std::nullopt);
  const auto dir = test::fresh_dir("audit_empty");
  build_audit_pdf(Json::object(), dir / "a.pdf");
  build_audit_pdf(Json{{"input_file", ""}}, dir / "no_file.pdf");
  core::clock::reset();
  const auto text = test::pdf_text(dir / "a.pdf");
  VZ_REQUIRE_TOOL(text, "pdftotext");
  const std::string laid_out = test::squeeze(*test::pdf_text(dir / "a.pdf", true));
  // A missing key is shown as a dash, while the heading simply leaves the run id out.
  EXPECT_NE(laid_out.find("RunID:—"), std::string::npos) << laid_out;
  EXPECT_NE(laid_out.find("InputFile:—"), std::string::npos) << laid_out;
  EXPECT_NE(text->find("Run · 2025-03-01 10:20:30 UTC"), std::string::npos) << *text;
  EXPECT_NE(text->find("No decisions recorded."), std::string::npos);
  EXPECT_NE(text->find("No decisions to display."), std::string::npos);
  EXPECT_EQ(test::pdf_text(dir / "no_file.pdf")->find("Input File"), std::string::npos);
}

TEST(AuditTrailReport, WorstConfidence) {
  // The second and third rows hold the same two levels in opposite order and expect the first one
  // each time: semantic and behavioral rank equally, and a tie keeps the earlier. An unknown level
  // is not outranked by a stub, and an empty list counts as exact.
  const std::vector<std::pair<std::vector<std::string>, std::string>> rows{
      {{"exact_equivalent", "approximation", "stub", "approximation"}, "stub"},
      {{"semantic_equivalent", "behavioral_equivalent"}, "semantic_equivalent"},
      {{"behavioral_equivalent", "semantic_equivalent"}, "behavioral_equivalent"},
      {{"odd", "stub"}, "odd"},
      {{}, "exact_equivalent"},
  };
  for (const auto& [levels, worst] : rows) {
    Json decisions = Json::array();
    for (const auto& level : levels) decisions.push_back({{"confidence", level}});
    EXPECT_EQ(worst_decision_confidence(decisions), worst);
  }
  // A decision that states no confidence counts as a stub, the cautious reading, and not as exact.
  EXPECT_EQ(worst_decision_confidence(Json::array({Json::object()})), "stub");
}

TEST(AuditTrailReport, WrongShapesNameTheKeyAndWriteNothing) {
  const auto dir = test::fresh_dir("audit_errors");
  // Each row pairs a malformed input with the key path its error must name. Array positions count
  // from 0, so the number in {"a", 2} is reported as input_files[1].
  const std::vector<std::pair<Json, std::string>> rows{
      {Json::array(), "(top level)"},
      {Json{{"decisions", {{{"mapping_name", 4}}}}}, "decisions[0].mapping_name"},
      {Json{{"decisions", {"x"}}}, "decisions[0]"},
      {Json{{"run_id", 7}}, "run_id"},
      {Json{{"input_files", {"a", 2}}}, "input_files[1]"},
      {Json{{"decisions", {{{"warnings", "one"}}}}}, "decisions[0].warnings"},
  };
  // The lambda fixes the call without a filter, as the builder also accepts a third argument.
  test::expect_input_errors(rows, dir / "bad.pdf",
                            [](const Json& input, const auto& out) { build_audit_pdf(input, out); });
}

}  // namespace
}  // namespace vz::pdf::reports
