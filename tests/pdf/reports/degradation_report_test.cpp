/*
 * Builds degradation PDFs from JSON trails and checks both what the pages say and what the
 * attached JSON holds. Most builds go through render, which turns signing off, extracts the text
 * and parses the attachment, so that a test can compare the two with its input. One test compares
 * the builder that serializes decisions itself with the one that is handed ready-made texts, and
 * the two must agree to the byte. The clock is frozen wherever a report is rendered, and malformed
 * input must be refused by key path.
 */
#include "pdf/reports/degradation_report.hpp"

#include <gtest/gtest.h>

#include "core/clock.hpp"
#include "pdf/integrity.hpp"
#include "pdf/pdf_assembly.hpp"
#include "pdf/reports/report_input.hpp"
#include "pdf_tools.hpp"
#include "review_test_support.hpp"
#include "support/fs.hpp"
#include "support/json.hpp"

namespace vz::pdf::reports {
namespace {

// Holds the process-wide clock still for one scope. The destructor puts it back even when a failed
// fatal check leaves the test early, so the frozen time cannot leak into the next test.
struct FrozenClock {
  FrozenClock() { core::clock::freeze(std::string("2025-03-01T10:20:30+00:00")); }
  ~FrozenClock() { core::clock::reset(); }
};

// Expressions and table attributes go into the nested informatica_detail, where the report looks
// for the detail lines. The defaults give a decision with neither warnings nor detail.
Json decision(std::string mapping, std::string node, std::string confidence, Json warnings = Json::array(),
              Json expressions = Json::object(), Json attributes = Json::object()) {
  return {{"node_name", std::move(node)},
          {"node_type", "Expression"},
          {"mapping_name", std::move(mapping)},
          {"rule_name", "ExpressionRule"},
          {"confidence", std::move(confidence)},
          {"informatica_detail",
           {{"expressions", std::move(expressions)}, {"table_attributes", std::move(attributes)}}},
          {"dbt_detail", Json::object()},
          {"warnings", std::move(warnings)},
          {"reviewer_action", "review_logic"},
          {"rule_source", "builtin"}};
}

// An empty text means that pdftotext gave no output, and a null attachment that the PDF carried
// none.
struct Rendered {
  std::string text;
  Json attachment;
};

// Uses only non-fatal checks, because gtest's fatal ones cannot be used in a function that returns
// a value. A missing attachment is therefore recorded as a failure and the caller still gets a
// result.
Rendered render(const Json& trail, const std::filesystem::path& out) {
  test::ScopedEnv cert("VASTREL_ZELTO_SIGNING_CERT", std::nullopt);
  build_degradation_pdf(trail, out);
  Rendered r;
  const auto text = test::run_tool({"pdftotext", "-enc", "UTF-8", out.string(), "-"});
  if (text) r.text = text->out;
  const auto file = read_attachment(out);
  EXPECT_TRUE(file);
  if (file) {
    EXPECT_EQ(file->name, "degradation_data.json");
    r.attachment = support::parse_json(file->data, "attachment");
  }
  return r;
}

TEST(DegradationReport, ListsDegradedDecisionsPerMappingWithTheirDetail) {
  FrozenClock clock;
  const auto dir = test::fresh_dir("degradation_full");
  // Over 300 characters, most of them without a break, to exercise the layout of long expressions.
  // Only its beginning is looked for in the text.
  const std::string long_expr = "IIF(ISNULL(CUSTOMER_ID), 'UNKNOWN', " + std::string(300, 'X') + ")";
  // Four decisions of which three are degraded; the first is an exact equivalent and must be
  // counted in the total but not listed. Mapping B's decision stands between two of mapping A's to
  // test the grouping.
  const Json trail = {
      {"run_id", "20250301T102030_1a2b3c4d"},
      {"timestamp", "2025-03-01T10:20:30.123456+00:00"},
      {"decisions",
       {decision("M_LOAD_A", "EXP_OK", "exact_equivalent"),
        decision("M_LOAD_A", "EXP_STUBBED", "stub", {"No translation rule matched \u2014 passthrough"},
                 {{"OUT_NAME", long_expr}}),
        decision("M_LOAD_B", "LKP_CUST", "approximation", Json::array(), Json::object(),
                 {{"Lookup Sql Override", "SELECT 1 FROM DUAL"}}),
        decision("M_LOAD_A", "", "approximation", {"Zürich naïve — warning"})}}};
  const auto r = render(trail, dir / "d.pdf");
  // render passes over a missing pdftotext in silence, so the tool is probed here, before the text
  // is searched.
  VZ_REQUIRE_TOOL(test::run_tool({"pdftotext", "-v"}), "pdftotext");
  for (const char* expected :
       {"Conversion Degradation Report", "Run 20250301T102030_1a2b3c4d · 2025-03-01 10:20:30 UTC",
        "Total Decisions", "Degradations", "Stubs", "Approximations", "Degradation Detail", "M_LOAD_A",
        "M_LOAD_B", "EXP_STUBBED", "LKP_CUST", "Detail — EXP_STUBBED:", "Detail — Expression:",
        "• No translation rule matched — passthrough", "• Zürich naïve — warning",
        "Lookup Sql Override: SELECT 1 FROM DUAL", "OUT_NAME: IIF(ISNULL(CUSTOMER_ID)"})
    EXPECT_NE(r.text.find(expected), std::string::npos) << expected;
  EXPECT_EQ(r.text.find("EXP_OK"), std::string::npos);
  // Mapping A's degraded decisions form one group before mapping B, although B's comes between them.
  EXPECT_LT(r.text.find("M_LOAD_A"), r.text.find("M_LOAD_B"));

  EXPECT_EQ(r.attachment["run_id"], "20250301T102030_1a2b3c4d");
  EXPECT_EQ(r.attachment["total_decisions"], 4);
  // Of the 4 decisions only the exact one is left out. The first degradation is therefore the
  // trail's decision at index 1, and it must be embedded unchanged.
  EXPECT_EQ(r.attachment["degradation_count"], 3);
  EXPECT_EQ(r.attachment["degradations"][0], trail["decisions"][1]);
  const auto file = read_attachment(dir / "d.pdf");
  // The umlauts and dashes must be written as JSON escapes, leaving pure ASCII. Without the cast,
  // bytes from 0x80 up would be negative where char is signed and would pass the comparison.
  for (const char c : file->data) EXPECT_LT(static_cast<unsigned char>(c), 0x80);

  const auto check = test::run_tool({"qpdf", "--check", (dir / "d.pdf").string()});
  VZ_REQUIRE_TOOL(check, "qpdf");
  EXPECT_EQ(check->status, 0) << check->out;
  EXPECT_EQ(verify_pdf_integrity(dir / "d.pdf").doc_type, "degradation");
}

// Callers may drop the bulky dbt_detail from the decisions and pass each decision's JSON text
// instead. The test shows that neither the attachment nor the pages change when they do.
TEST(DegradationReport, DecisionTextsGivenMakeTheSameAttachmentAsTheWholeDecisions) {
  FrozenClock clock;
  test::ScopedEnv cert("VASTREL_ZELTO_SIGNING_CERT", std::nullopt);
  const auto dir = test::fresh_dir("degradation_texts");
  Json whole = {{"run_id", "20250301T102030_1a2b3c4d"}, {"timestamp", "2025-03-01T10:20:30+00:00"}};
  whole["decisions"] = {
      decision("M_A", "EXP_STUBBED", "stub", {"No rule \u2014 passthrough"}, {{"OUT", "X"}}),
      decision("M_B", "LKP", "approximation", Json::array(), Json::object(),
               {{"Lookup Sql Override", "SELECT 'caf\u00e9'"}})};
  // Quotes, a line break and a nested array make escaping and indentation matter in the byte
  // comparison below.
  whole["decisions"][1]["dbt_detail"] = {{"sql_fragment", "SELECT \"a\"\nFROM t"}, {"columns", {"A"}}};
  // The pages' decisions without the generated side, and the trail's own text of each decision.
  Json shown = whole;
  std::vector<std::string> texts;
  // The text has to be written before dbt_detail is erased, because it is then the only place that
  // still holds it. The loop takes a reference so that the erasure reaches "shown" while "whole"
  // stays complete. The format is the one used for embedding, as the attachments must match
  // exactly.
  for (auto& d : shown["decisions"]) {
    std::string text;
    support::JsonStreamWriter(text, kEmbeddedJsonFormat, 2).value(d);
    texts.push_back(std::move(text));
    d.erase("dbt_detail");
  }
  build_degradation_pdf(whole, 7, dir / "whole.pdf");
  build_degradation_pdf(shown, 7, texts, dir / "texts.pdf");
  const auto from_values = read_attachment(dir / "whole.pdf");
  const auto from_texts = read_attachment(dir / "texts.pdf");
  // Both attachments are dereferenced next, so a missing one has to end the test here.
  ASSERT_TRUE(from_values && from_texts);
  EXPECT_EQ(from_texts->data, from_values->data);
  // "shown" no longer has these columns, so finding them proves that the attachment was made from
  // the texts.
  EXPECT_EQ(support::parse_json(from_texts->data, "attachment")["degradations"][1]["dbt_detail"]["columns"],
            Json::array({"A"}));
  const auto pages_whole = test::run_tool({"pdftotext", "-enc", "UTF-8", (dir / "whole.pdf").string(), "-"});
  VZ_REQUIRE_TOOL(pages_whole, "pdftotext");
  const auto pages_texts = test::run_tool({"pdftotext", "-enc", "UTF-8", (dir / "texts.pdf").string(), "-"});
  ASSERT_TRUE(pages_texts);
  // Equal page text shows that the pages do not depend on dbt_detail.
  EXPECT_EQ(pages_texts->out, pages_whole->out);

  // There must be one text for each decision. With 1 text for 2 decisions the builder throws
  // before a file appears, rather than pairing them wrongly.
  texts.pop_back();
  EXPECT_THROW(build_degradation_pdf(shown, 7, texts, dir / "short.pdf"), std::invalid_argument);
  EXPECT_FALSE(std::filesystem::exists(dir / "short.pdf"));
}

TEST(DegradationReport, WithoutDegradationsSaysSo) {
  FrozenClock clock;
  const auto dir = test::fresh_dir("degradation_none");
  // Two ways to have nothing to report: no decisions at all, and decisions that do not count as
  // degraded. "Stub" with a capital is not taken for "stub", so levels are compared with regard to
  // case.
  for (const Json& trail :
       {Json::object(),
        Json{{"decisions", {decision("m", "n", "exact_equivalent"), decision("m", "o", "Stub")}}}}) {
    const auto r = render(trail, dir / "d.pdf");
    EXPECT_EQ(r.attachment["degradation_count"], 0);
    EXPECT_EQ(r.attachment["degradations"], Json::array());
    EXPECT_EQ(r.attachment["timestamp"], "");
    // The attachment checks above need no outside tool, so only the text checks depend on
    // pdftotext having run.
    if (!r.text.empty()) {
      EXPECT_NE(r.text.find("No Degradations Detected"), std::string::npos);
      EXPECT_EQ(r.text.find("Degradation Detail"), std::string::npos);
      // No run id, and the clock's time instead of a timestamp (pdftotext joins the two blanks).
      EXPECT_NE(r.text.find("Run \u00b7 2025-03-01 10:20:30 UTC"), std::string::npos) << r.text;
    }
  }
}

TEST(DegradationReport, WrongShapesNameTheKeyAndWriteNothing) {
  const auto dir = test::fresh_dir("degradation_errors");
  // The last row has a well-formed decision, so the error can only come from the timestamp, which
  // must be text and not a number.
  const std::vector<std::pair<Json, std::string>> rows{
      {Json::array(), "(top level)"},
      {Json{{"decisions", "none"}}, "decisions"},
      {Json{{"decisions", {42}}}, "decisions[0]"},
      {Json{{"decisions", {decision("m", "n", "stub")}}, {"timestamp", 5}}, "timestamp"},
  };
  test::expect_input_errors(rows, dir / "bad.pdf",
                            [](const Json& input, const auto& out) { build_degradation_pdf(input, out); });
  // Valid apart from this one field, so the reported path has to lead inside the decision.
  Json bad_detail = decision("m", "n", "stub");
  bad_detail["informatica_detail"] = "text";
  try {
    build_degradation_pdf(Json{{"decisions", {bad_detail}}}, dir / "bad.pdf");
    // Reached only if nothing was thrown; without it, accepted input would let the test pass.
    ADD_FAILURE() << "accepted a text detail";
  } catch (const ReportInputError& e) {
    EXPECT_EQ(e.key_path(), "decisions[0].informatica_detail") << e.what();
  }
}

}  // namespace
}  // namespace vz::pdf::reports
