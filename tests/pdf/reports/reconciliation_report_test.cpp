/*
 * Checks the report at two depths: on a recording canvas, where drawn texts and fill colours are
 * compared, and as a written PDF that is read back by the project's own readers and by external
 * tools. Probe turns a JSON report into a list of texts in drawing order, and after() finds a
 * label in that list and returns what was drawn next, so a value is tied to its label by
 * adjacency. kReport is the shared input; tests that need another one change a copy or parse their
 * own.
 */
#include "pdf/reports/reconciliation_report.hpp"

#include <algorithm>

#include <gtest/gtest.h>

#include "pdf/integrity.hpp"
#include "pdf/pdf_assembly.hpp"
#include "pdf_tools.hpp"
#include "recording_canvas.hpp"
#include "support/fs.hpp"
#include "support/json.hpp"

namespace vz::pdf {
namespace {

using Json = nlohmann::ordered_json;
using Texts = std::vector<std::string>;

// The builder with its content laid out on a recording canvas.
class Probe : public ReconciliationBuilder {
 public:
  explicit Probe(const Json& report) : ReconciliationBuilder(load_theme(), report, "{}") {}

  // Each call starts from a new engine and canvas: collect() queues the content and render() draws
  // it. The page callback only ends the page, so it adds no text of its own to the recording.
  test::RecordingCanvas lay_out() {
    test::RecordingCanvas canvas;
    LayoutEngine engine(theme_, [](Canvas& c) { c.show_page(); });
    collect(engine);
    engine.render(canvas);
    return canvas;
  }
  // Every text drawn, in drawing order.
  Texts texts() {
    Texts out;
    for (const auto& op : lay_out().of("text")) out.push_back(op.text);
    return out;
  }
};

bool has(const Texts& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// The texts drawn after `first` (exclusive), `count` of them.
Texts after(const Texts& texts, const std::string& first, std::size_t count) {
  // Only the first occurrence counts. An absent text and one with too few followers both give an
  // empty list. With three texts and `first` at the front, the distance to the end is 3, so a
  // count of 2 is served and a count of 3 is not.
  const auto it = std::find(texts.begin(), texts.end(), first);
  if (it == texts.end() || texts.end() - it <= static_cast<std::ptrdiff_t>(count)) return {};
  return Texts(it + 1, it + 1 + static_cast<std::ptrdiff_t>(count));
}

// Covers a green mapping, a red one whose checks match, mismatch, stay within tolerance or fail,
// an error without checks, and a mapping with neither name nor status. The ordered JSON type keeps
// the members as written, which the byte comparison of the attachment relies on.
const Json kReport = Json::parse(R"({
  "reconciliation_timestamp": "2024-03-05T14:07:09.250000Z",
  "source_connection": "postgresql://scott:***@db/old",
  "target_connection": "sqlite:///new.db",
  "config": {"row_count_tolerance": 0.0, "aggregate_tolerance": 0.001, "null_count_tolerance": 0.0, "query_timeout": 120},
  "summary": {"total_mappings": 4, "green": 1, "yellow": 0, "red": 1, "errors": 1},
  "mappings": [
    {"mapping": "m_green", "status": "green", "checks": [{"check": "row_count", "source": 3, "target": 3, "status": "match"}]},
    {"mapping": "m_red", "status": "red", "checks": [
      {"check": "a", "source": 1, "target": 1, "status": "match"},
      {"check": "b", "source": 100, "target": 98.5, "status": "mismatch"},
      {"check": "c", "source": 1000, "target": 1000.5, "status": "tolerance", "difference_pct": 0.0005},
      {"check": "d", "source": "x", "target": "x", "status": "match"},
      {"check": "e", "source": {"n": 3, "x": "a"}, "target": null, "status": "error", "error": "Could not retrieve both rows"}]},
    {"mapping": "m_error", "status": "error", "checks": [], "error": "No executable queries found in validation file"},
    {"checks": []}
  ]
})");

TEST(ReconciliationReportTest, SubtitleIsTheTimestampInUtc) {
  // The fraction of a second is dropped, and a report without a timestamp gives an empty subtitle.
  EXPECT_EQ(Probe(kReport).subtitle(), "2024-03-05 14:07:09 UTC");
  EXPECT_EQ(Probe(Json::object()).subtitle(), "");
  EXPECT_EQ(Probe(kReport).title(), "Reconciliation Report");
  EXPECT_EQ(Probe(kReport).doc_type(), "reconciliation");
}

TEST(ReconciliationReportTest, MetadataSummaryResultsAndDetails) {
  const Texts texts = Probe(kReport).texts();
  EXPECT_EQ(after(texts, "Timestamp:", 1), Texts{"2024-03-05T14:07:09.250000Z"});
  EXPECT_EQ(after(texts, "Source:", 1), Texts{"postgresql://scott:***@db/old"});
  EXPECT_EQ(after(texts, "Row Tolerance:", 1), Texts{"0.0"});
  // Cards: the total, then only the counts that are not zero.
  EXPECT_EQ(after(texts, "Total", 5), (Texts{"4", "Passed", "1", "Failed", "1"}));
  EXPECT_FALSE(has(texts, "Review"));
  // Results: one row per mapping; an error replaces the counts.
  EXPECT_EQ(after(texts, "Checks Total", 4), (Texts{"m_green", "GREEN", "1", "1"}));
  // Three of five passed: a and d match and c is within tolerance, which counts as passed; the
  // mismatch b and the error e do not.
  EXPECT_EQ(after(texts, "m_red", 3), (Texts{"RED", "3", "5"}));
  // A long message wraps inside its column (the table grows a line) instead of being cut.
  EXPECT_EQ(after(texts, "m_error", 3), (Texts{"ERROR", "\u2014", "No executable"}));
  // Details: every mapping that is not green, the one without a name as "unknown".
  const auto details = std::find(texts.begin(), texts.end(), "Check Details");
  // The slice from here on is needed because after() stops at the first occurrence, and m_red and
  // m_error already stand in the results table.
  ASSERT_NE(details, texts.end());
  const Texts detail(details, texts.end());
  EXPECT_FALSE(has(detail, "m_green"));
  EXPECT_EQ(after(detail, "m_red", 1), Texts{"RED"});
  EXPECT_EQ(after(detail, "b", 3), (Texts{"100", "98.5", "MISMATCH"}));
  EXPECT_EQ(after(detail, "e", 3), (Texts{"{'n': 3, 'x': 'a'}", "None", "ERROR"}));
  EXPECT_EQ(after(detail, "m_error", 2),
            (Texts{"ERROR", "Error: No executable queries found in validation file"}));
  EXPECT_EQ(after(detail, "unknown", 1), Texts{"ERROR"});
}

// A warning about how a database was reached stands in the run metadata, in red; a long error (why a
// query failed) is wrapped whole, since its end tells the reason.
TEST(ReconciliationReportTest, WarningsAndLongErrorsAreShownWhole) {
  const std::string reason =
      "Query 'row_count' failed on the source database: cannot connect to postgresql://scott:***@db:1/old: "
      "connection to server at \"db\", port 1 failed: Connection refused";
  // Index 2 of the mappings is m_error, whose short error is replaced below.
  Json report = kReport;
  report["warnings"] = {"The source database postgresql://scott:***@db/old was reached as the superuser"};
  report["mappings"][2]["error"] = reason;
  Probe probe(report);
  const Texts texts = probe.texts();
  EXPECT_EQ(after(texts, "Row Tolerance:", 3),
            (Texts{"0.0", "Warning:",
                   "The source database postgresql://scott:***@db/old was reached as the superuser"}));
  const auto canvas = probe.lay_out();
  // Joins the wrapped message again, with one blank for each line break. It starts at the line
  // opening with "Error: Query" and stops once the length reaches that of the reason plus 7, the
  // length of "Error: ".
  std::string error;
  for (const auto& op : canvas.of("text"))
    if (op.text.starts_with("Error: Query") || (!error.empty() && error.size() < reason.size() + 7))
      error += (error.empty() ? "" : " ") + op.text;
  EXPECT_TRUE(error.starts_with("Error: " + reason.substr(0, 40))) << error;
  EXPECT_NE(error.find("Connection refused"), std::string::npos) << error;
  // The error lines of short errors keep their single line.
  EXPECT_TRUE(has(Probe(kReport).texts(), "Error: No executable queries found in validation file"));
  // A plain string is refused, not shown as a single warning.
  report["warnings"] = "not a list";
  EXPECT_THROW(Probe(report).texts(), std::invalid_argument);
}

TEST(ReconciliationReportTest, EmptyReport) {
  // An empty object is a valid report: the timestamp becomes a dash, the row tolerance is left
  // out, and the total is 0 without a card for passed mappings.
  const Texts texts = Probe(Json::object()).texts();
  EXPECT_EQ(after(texts, "Timestamp:", 1), Texts{"\u2014"});
  EXPECT_FALSE(has(texts, "Row Tolerance:"));
  EXPECT_EQ(after(texts, "Total", 1), Texts{"0"});
  EXPECT_FALSE(has(texts, "Passed"));
  EXPECT_TRUE(has(texts, "No mappings reconciled."));
  EXPECT_FALSE(has(texts, "Check Details"));
  // Without a total, the cards count the mappings.
  const Texts counted = Probe(Json::parse(R"({"mappings": [{"mapping": "a", "status": "green"}]})")).texts();
  EXPECT_EQ(after(counted, "Total", 1), Texts{"1"});
  EXPECT_FALSE(has(counted, "Check Details"));
}

TEST(ReconciliationReportTest, ColoursFollowTheStatuses) {
  Probe probe(kReport);
  const Theme& t = probe.theme();
  const auto canvas = probe.lay_out();
  // Finds the nth drawing of a text, counted from 0. nth goes down only on a match, because &&
  // stops before it otherwise: with nth = 1 the first match is passed over and the second
  // returned. A text that was not drawn gives a colour outside the valid range, so the comparison
  // fails.
  const auto fill_of = [&](const std::string& text, std::size_t nth = 0) {
    for (const auto& op : canvas.of("text"))
      if (op.text == text && nth-- == 0) return op.fill;
    return RGB{-1, -1, -1};
  };
  EXPECT_EQ(fill_of("m_green"), t.green);
  EXPECT_EQ(fill_of("m_red"), t.red);
  EXPECT_EQ(fill_of("m_red", 1), t.blue);  // the detail heading
  // c is within tolerance: it counts as passed in the results, yet is orange in the details.
  EXPECT_EQ(fill_of("c"), t.orange);
  EXPECT_EQ(fill_of("Error: No executable queries found in validation file"), t.red);
}

TEST(ReconciliationReportTest, ValuesAreShownInTheirTextForm) {
  // The forms are those of Python: None, True and False, single quotes around strings inside an
  // object, and a float that keeps its ".0". A string on its own has no quotes.
  const struct {
    Json value;
    std::string text;
  } rows[] = {
      {"text", "text"},
      {3, "3"},
      {0.05, "0.05"},
      {1e-05, "1e-05"},
      {120.0, "120.0"},
      {nullptr, "None"},
      {true, "True"},
      {Json::parse(R"({"a": "x", "b": null, "c": 1.5, "d": false})"),
       "{'a': 'x', 'b': None, 'c': 1.5, 'd': False}"},
  };
  for (const auto& row : rows) EXPECT_EQ(report_value_text(row.value), row.text) << row.value.dump();
  // The 20 characters of the source are cut to 17 and an ellipsis, 18 in all; the target has
  // exactly 18 and stays whole.
  const Json long_value = Json::parse(R"({"mappings": [{"mapping": "m", "status": "red", "checks": [
    {"check": "v", "source": "abcdefghijklmnopqrst", "target": "abcdefghijklmnopqr", "status": "mismatch"}]}]})");
  EXPECT_EQ(after(Probe(long_value).texts(), "v", 2),
            (Texts{"abcdefghijklmnopq\u2026", "abcdefghijklmnopqr"}));
}

TEST(ReconciliationReportTest, MembersOfTheWrongKindAreRefused) {
  // A member of the wrong kind is refused even where leaving it out is fine: "mappings": null
  // throws, while {} is an empty report.
  const std::string reports[] = {
      R"([])",
      R"({"reconciliation_timestamp": 5})",
      R"({"mappings": {}})",
      R"({"summary": []})",
      R"({"mappings": null})",
      R"({"mappings": [3]})",
      R"({"mappings": [{"status": 1}]})",
      R"({"mappings": [{"status": "error", "error": 7}]})",
      R"({"mappings": [{"status": "red", "checks": [1]}]})",
      R"({"config": [1]})",
      R"({"source_connection": 1})",
  };
  for (const auto& text : reports) {
    const Json report = Json::parse(text);
    EXPECT_THROW(Probe(report).texts(), std::invalid_argument) << text;
  }
}

TEST(ReconciliationReportTest, WrittenPdfCarriesTheReport) {
  const auto dir = test::fresh_dir("reconciliation_report");
  // The test does not create the reports directory, so writing the report has to.
  const auto path = dir / "reports" / "reconciliation_report.pdf";
  build_reconciliation_pdf(kReport, path, true);
  const auto attachment = read_attachment(path);
  ASSERT_TRUE(attachment);
  EXPECT_EQ(attachment->name, "reconciliation_report.json");
  EXPECT_EQ(attachment->data, support::dumps(kReport, {.indent = 2, .ensure_ascii = true}));
  EXPECT_EQ(read_metadata_field(path, "/Vastrel_DocType"), "reconciliation");

  const auto check = test::run_tool({"qpdf", "--check", path.string()});
  VZ_REQUIRE_TOOL(check, "qpdf");
  EXPECT_EQ(check->status, 0) << check->out;
  const auto text = test::run_tool({"pdftotext", "-enc", "UTF-8", "-layout", path.string(), "-"});
  VZ_REQUIRE_TOOL(text, "pdftotext");
  for (const char* shown : {"Reconciliation Report", "m_green", "GREEN", "m_red", "RED", "MISMATCH",
                            "m_error", "ERROR", "Error: No executable queries found in validation file"})
    EXPECT_NE(text->out.find(shown), std::string::npos) << shown << "\n" << text->out;
  // A second, independent reader of the attachment. The parsed values are compared here, since the
  // exact bytes were compared above.
  const auto detach = test::run_tool({"pdfdetach", "-saveall", "-o", dir.string(), path.string()});
  VZ_REQUIRE_TOOL(detach, "pdfdetach");
  EXPECT_EQ(support::parse_json(support::read_text_file(dir / "reconciliation_report.json"), "attachment"),
            kReport);
}

}  // namespace
}  // namespace vz::pdf
