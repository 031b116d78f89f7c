/*
 * Builds small lists of audit records, hands them to the report writers and reads the JSON files
 * back from a temporary directory to check keys, order and values. Records come from rec, files go
 * through read_json, which also checks the raw text, and keys lists an object's keys so that their
 * order can be compared. Tests that compare timestamps hold a FrozenClock while the reports are
 * written. The later tests compare the ways of writing: all at once, record by record through
 * RunReportsWriter, or the trail straight into an open descriptor.
 */
#include "reports/run_reports.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "core/clock.hpp"
#include "support/fs.hpp"
#include "support/json.hpp"
#include "support/logging.hpp"
#include "test_support/temp_dir.hpp"

namespace vz::reports {
namespace {

using Json = nlohmann::ordered_json;

// Holds the clock at one instant, with microseconds, until the end of the scope; the destructor
// resets it so that the next test does not inherit the frozen time. It has to be a named object,
// since an unnamed temporary would be gone at the end of its own statement.
struct FrozenClock {
  FrozenClock() { core::clock::freeze(std::string("2025-03-01T10:20:30.123456+00:00")); }
  ~FrozenClock() { core::clock::reset(); }
};

// Makes a record from the few values the tests vary. The details are fixed apart from the node
// name, and the equivalence test relies on them: informatica_detail is summarised as OUT=IIF(a, 1,
// 0) and dbt_detail as its sql_fragment, though both hold further keys.
core::AuditRecord rec(std::string mapping, std::string node, std::string confidence,
                      std::vector<std::string> warnings = {}) {
  core::AuditRecord r;
  r.node_name = std::move(node);
  r.node_type = "Expression";
  r.mapping_name = std::move(mapping);
  r.rule_name = "ExpressionRule";
  r.confidence = std::move(confidence);
  r.informatica_detail = {{"instance_name", r.node_name}, {"expressions", {{"OUT", "IIF(a, 1, 0)"}}}};
  r.dbt_detail = {
      {"sql_fragment", "CASE WHEN a THEN 1 ELSE 0 END"}, {"columns", {"OUT"}}, {"source_table", nullptr}};
  r.warnings = std::move(warnings);
  r.reviewer_action = confidence == "stub" ? "implement_manually" : "none_required";
  r.rule_source = "builtin";
  return r;
}

Json read_json(const std::filesystem::path& path) {
  const std::string text = support::read_text_file(path);
  // The cast matters where char is signed: byte 0xE2 would otherwise be a negative number and pass
  // as less than 0x80.
  for (const char c : text) EXPECT_LT(static_cast<unsigned char>(c), 0x80) << path;
  EXPECT_FALSE(text.ends_with('\n'));
  return support::parse_json(text, path.string());
}

// The order is the one in the file, since ordered_json keeps keys as inserted; the default
// nlohmann::json would sort them and hide a reordering.
std::vector<std::string> keys(const Json& object) {
  std::vector<std::string> out;
  for (const auto& [key, value] : object.items()) out.push_back(key);
  return out;
}

TEST(AuditTrail, WritesTheRecordsWithTheRunMetadata) {
  FrozenClock clock;
  test::TempDir dir;
  const std::vector<core::AuditRecord> records{rec("m_a", "EXP \u2014 1", "exact_equivalent", {"w \u2014 x"}),
                                               rec("m_b", "SQ", "stub")};
  const auto reports = dir / "out" / "deep" / "reports";
  const auto outcome =
      write_audit_trail(reports, records, {.run_id = "R1", .input_file = "x.xml", .total_mappings = 2});
  const Json trail = read_json(reports / "audit_trail.json");
  EXPECT_EQ(keys(trail),
            (std::vector<std::string>{"run_id", "timestamp", "compiler_version", "input_file",
                                      "total_mappings", "total_decisions", "decisions", "run_warnings"}));
  EXPECT_EQ(trail["run_id"], "R1");
  EXPECT_EQ(trail["timestamp"], "2025-03-01T10:20:30.123456+00:00");
  EXPECT_EQ(trail["compiler_version"], std::string(core::COMPILER_VERSION));
  EXPECT_EQ(trail["input_file"], "x.xml");
  EXPECT_EQ(trail["total_mappings"], 2);
  EXPECT_EQ(trail["total_decisions"], 2);
  EXPECT_EQ(trail["decisions"][0], records[0].to_dict());
  EXPECT_EQ(trail, outcome.trail);
  // The message after << is evaluated only when the check fails, so the optional is dereferenced
  // only when it holds an error.
  EXPECT_FALSE(outcome.degradation_error) << *outcome.degradation_error;
  EXPECT_TRUE(std::filesystem::is_regular_file(reports / "degradation_report.pdf"));
}

TEST(AuditTrail, DefaultsAndAFreshRunIdPerCall) {
  FrozenClock clock;
  test::TempDir dir;
  write_audit_trail(dir, {}, {});
  const Json first = read_json(dir / "audit_trail.json");
  write_audit_trail(dir, {}, {});
  const Json second = read_json(dir / "audit_trail.json");
  EXPECT_EQ(first["input_file"], "");
  EXPECT_EQ(first["total_mappings"], 0);
  EXPECT_EQ(first["decisions"], Json::array());
  EXPECT_EQ(first["timestamp"], second["timestamp"]);
  // With the clock frozen both ids begin with 20250301T102030_, the timestamp without separators
  // and fraction, so what tells them apart has to come after the underscore.
  EXPECT_NE(first["run_id"], second["run_id"]);
  EXPECT_TRUE(first["run_id"].get<std::string>().starts_with("20250301T102030_"));
}

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) { ::setenv(name, value, 1); }
  ~ScopedEnv() { ::unsetenv(name_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // Just the pointer is kept, so the text has to outlive the object; the callers pass string
  // literals.
  const char* name_;
};

TEST(AuditTrail, AFailingDegradationPdfLeavesTheTrailAndNoPdfAtAll) {
  test::TempDir dir;
  // A PDF from an earlier run is already there. After the failed signing it must be gone, or it
  // would pass for the report of this run.
  support::write_text_file(dir / "degradation_report.pdf", "%PDF of an earlier run");
  // Signing configured with material that does not exist: the PDF is drawn but cannot be signed.
  ScopedEnv cert("VASTREL_ZELTO_SIGNING_CERT", "/nonexistent/cert.pem");
  ScopedEnv key("VASTREL_ZELTO_SIGNING_KEY", "/nonexistent/key.pem");
  support::LogCapture capture;
  const std::vector<core::AuditRecord> records{rec("m", "n", "stub")};
  const auto outcome = write_audit_trail(dir, records, {.run_id = "R2"});
  ASSERT_TRUE(outcome.degradation_error);
  EXPECT_NE(outcome.degradation_error->find("PKI signing failed"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir / "degradation_report.pdf"));
  EXPECT_EQ(read_json(dir / "audit_trail.json")["total_decisions"], 1);
  const auto warnings = capture.texts(support::LogLevel::warn);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(warnings[0].starts_with("Degradation PDF failed (non-fatal): PKI signing failed"))
      << warnings[0];
}

TEST(AuditTrail, AReportsPathThatIsAFileFails) {
  test::TempDir dir;
  // A plain file stands where the directory should be. Unlike a failed PDF, which comes back in
  // the outcome, this reaches the caller as an exception, because the trail itself has no place to
  // go.
  support::write_text_file(dir / "reports", "not a directory");
  EXPECT_THROW(write_audit_trail(dir / "reports", {}, {}), std::filesystem::filesystem_error);
}

// Four records give three groups in the order A, B, unknown: the second A record joins the first
// group although B lies between, and the empty mapping name is reported as unknown.
TEST(EquivalenceReport, GroupsStepsByMappingInFirstSeenOrder) {
  FrozenClock clock;
  test::TempDir dir;
  std::vector<core::AuditRecord> records{rec("A", "n1", "exact_equivalent", {"w1", "w2"}),
                                         rec("B", "n2", "semantic_equivalent"),
                                         rec("A", "n3", "approximation"), rec("", "n4", "odd_level")};
  // This record becomes the second step of A. Without a reviewer action it is reported as
  // none_required, and its empty detail is summarised as (empty).
  records[2].reviewer_action.clear();
  records[2].informatica_detail = Json::object();
  write_equivalence_report(dir, records, {});
  const Json report = read_json(dir / "equivalence_report.json");
  EXPECT_EQ(keys(report), (std::vector<std::string>{"run_id", "timestamp", "mappings", "run_warnings"}));
  // Without a run id in the metadata this writer leaves it empty, whereas write_audit_trail makes
  // up a fresh one.
  EXPECT_EQ(report["run_id"], "");
  const Json& a = report["mappings"][0];
  EXPECT_EQ(keys(a),
            (std::vector<std::string>{"mapping_name", "steps", "overall_confidence", "warnings_count"}));
  EXPECT_EQ(a["mapping_name"], "A");
  EXPECT_EQ(a["overall_confidence"], "approximation");
  EXPECT_EQ(a["warnings_count"], 2);
  ASSERT_EQ(a["steps"].size(), 2u);
  EXPECT_EQ(keys(a["steps"][0]),
            (std::vector<std::string>{"node", "type", "rule", "confidence", "informatica_input", "dbt_output",
                                      "reviewer_action"}));
  EXPECT_EQ(a["steps"][0]["informatica_input"], "OUT=IIF(a, 1, 0)");
  EXPECT_EQ(a["steps"][0]["dbt_output"], "CASE WHEN a THEN 1 ELSE 0 END");
  EXPECT_EQ(a["steps"][1]["reviewer_action"], "none_required");
  EXPECT_EQ(a["steps"][1]["informatica_input"], "(empty)");
  EXPECT_EQ(report["mappings"][1]["mapping_name"], "B");
  EXPECT_EQ(report["mappings"][2]["mapping_name"], "unknown");
  EXPECT_EQ(report["mappings"][2]["overall_confidence"], "odd_level");
}

TEST(Summarize, FirstMatchingRuleDecides) {
  const std::string fragment100(100, 'x');
  std::string accented100;
  // The accented letter takes two bytes in UTF-8, so the text is 100 characters but 200 bytes, and
  // a limit counted in bytes would cut it.
  for (int i = 0; i < 100; ++i) accented100 += "\u00e9";
  // Two expressions are spelled out, four are just counted. An expressions key decides even when
  // it is empty, giving an empty text although columns is there too. A fragment of 100 characters
  // stays whole, and one of 101 is cut to 100 plus three dots. The last row has none of the keys
  // used above it, so the object is printed whole, with single quotes, True and None as Python
  // writes them.
  const std::vector<std::pair<Json, std::string>> rows{
      {Json{{"expressions", {{"a", "x"}, {"b", "y"}}}}, "a=x; b=y"},
      {Json{{"expressions", {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}}}}, "4 expressions"},
      {Json{{"expressions", Json::object()}, {"columns", {"a"}}}, ""},
      {Json{{"sql_fragment", fragment100}}, fragment100},
      {Json{{"sql_fragment", fragment100 + "y"}}, fragment100 + "..."},
      // Characters are counted, not bytes.
      {Json{{"sql_fragment", accented100}}, accented100},
      {Json{{"sql_fragment", accented100 + "y"}}, accented100 + "..."},
      {Json{{"columns", {"a", "b", "c"}}}, "3 columns"},
      {Json{{"source_table", "ORDERS"}}, "source: ORDERS"},
      {Json::object(), "(empty)"},
      {Json{{"k", "v"}, {"n", 1}, {"b", true}, {"z", nullptr}, {"l", {1.5, "s"}}},
       "{'k': 'v', 'n': 1, 'b': True, 'z': None, 'l': [1.5, 's']}"},
  };
  for (const auto& [detail, text] : rows) EXPECT_EQ(summarize(detail), text) << detail.dump();
}

// A level that is not known ranks below stub. Between odd and other, both unknown, the first
// argument stays. An empty list gives exact_equivalent, and a list of one gives its level back
// even if it is unknown.
TEST(WorstConfidence, RanksUnknownLevelsWorstAndKeepsTheFirstOnTies) {
  EXPECT_EQ(worst_confidence("exact_equivalent", "stub"), "stub");
  EXPECT_EQ(worst_confidence("odd", "stub"), "odd");
  EXPECT_EQ(worst_confidence("odd", "other"), "odd");
  const std::vector<std::string> none;
  EXPECT_EQ(worst_confidence_list(none), "exact_equivalent");
  const std::vector<std::string> single{"weird"};
  EXPECT_EQ(worst_confidence_list(single), "weird");
  const std::vector<std::string> levels{"exact_equivalent", "approximation", "semantic_equivalent"};
  EXPECT_EQ(worst_confidence_list(levels), "approximation");
}

TEST(RiskScores, LevelsAndReasonsPerMapping) {
  FrozenClock clock;
  test::TempDir dir;
  // Each mapping leads to a different reason. red holds an approximation and a stub, and the stub
  // decides. approx has five warnings, yet its reason names the approximation, which therefore
  // goes before warnings. warned has the same text twice and is counted as 2, so equal warnings
  // are not merged.
  const std::vector<core::AuditRecord> records{
      rec("red", "a", "exact_equivalent"),
      rec("red", "b", "approximation"),
      rec("red", "c", "stub"),
      rec("approx", "a", "approximation", {"1", "2", "3", "4", "5"}),
      rec("warned", "a", "exact_equivalent", {"same"}),
      rec("warned", "b", "exact_equivalent", {"same"}),
      rec("green", "a", "exact_equivalent"),
      rec("odd", "a", "mystery_level"),
  };
  write_risk_scores(dir, records, {.run_id = "R9"});
  const Json report = read_json(dir / "risk_scores.json");
  EXPECT_EQ(keys(report),
            (std::vector<std::string>{"run_id", "timestamp", "summary", "mappings", "run_warnings"}));
  EXPECT_EQ(report["run_id"], "R9");
  // approx, warned and odd make the three yellows; with one green and one red the total is 5
  // mappings, not the 8 records.
  EXPECT_EQ(report["summary"], (Json{{"green", 1}, {"yellow", 3}, {"red", 1}, {"total", 5}}));
  const std::vector<std::tuple<std::string, std::string, std::string, std::string, int>> expected{
      {"red", "red", "Contains untranslated logic (stub)", "stub", 0},
      {"approx", "yellow", "Contains approximations \u2014 review recommended", "approximation", 5},
      {"warned", "yellow", "2 warning(s) during translation", "exact_equivalent", 2},
      {"green", "green", "Fully translated with high confidence", "exact_equivalent", 0},
      {"odd", "yellow", "Unrecognised confidence level \u2014 review recommended", "mystery_level", 0},
  };
  ASSERT_EQ(report["mappings"].size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const Json& entry = report["mappings"][i];
    const auto& [name, score, reason, worst, warnings] = expected[i];
    EXPECT_EQ(keys(entry), (std::vector<std::string>{"mapping_name", "score", "reason", "node_count",
                                                     "worst_confidence", "warning_count"}));
    EXPECT_EQ(entry["mapping_name"], name);
    EXPECT_EQ(entry["score"], score) << name;
    EXPECT_EQ(entry["reason"], reason) << name;
    EXPECT_EQ(entry["worst_confidence"], worst) << name;
    EXPECT_EQ(entry["warning_count"], warnings) << name;
  }
  EXPECT_EQ(report["mappings"][0]["node_count"], 3);
}

TEST(RunReports, ShareOneRunIdAndReplaceEarlierFiles) {
  test::TempDir dir;
  // Longer than the new report, so a write that did not truncate would leave a tail of x and the
  // text would not parse.
  support::write_text_file(dir / "risk_scores.json", std::string(10000, 'x'));
  const std::vector<core::AuditRecord> records{rec("m", "n", "exact_equivalent")};
  // No run id is given, so the one made up for the run comes back in the outcome and has to stand
  // in all three files.
  const auto outcome = write_run_reports(dir, records, {.input_file = "in.xml", .total_mappings = 1});
  for (const char* name : {"audit_trail.json", "equivalence_report.json", "risk_scores.json"})
    EXPECT_EQ(read_json(dir / name)["run_id"], outcome.run_id) << name;
  EXPECT_FALSE(outcome.degradation_error);
}

// The run's warnings end every JSON report, in order, whether the reports are written at once or as the
// records come; without any the list is empty.
TEST(RunReports, EndWithTheRunsWarnings) {
  test::TempDir dir;
  const std::vector<core::AuditRecord> records{rec("m", "n", "exact_equivalent")};
  const std::vector<RunWarning> warnings{{"export", "a mark \u2014 removed"},
                                         {"adf", "the template lacks x"}};
  const Json expected = Json::array({{{"source", "export"}, {"message", "a mark \u2014 removed"}},
                                     {{"source", "adf"}, {"message", "the template lacks x"}}});
  write_run_reports(dir / "at_once", records, {.run_warnings = warnings});
  // This writer knows the first warning from the start and gets the second after a record has been
  // added; the files must still list both in that order.
  RunReportsWriter writer(dir / "as_they_come", {.run_warnings = {warnings[0]}});
  writer.add(records[0]);
  writer.add_run_warnings(std::span(warnings).subspan(1));
  writer.finish();
  write_run_reports(dir / "none", records, {});
  for (const char* name : {"audit_trail.json", "equivalence_report.json", "risk_scores.json"}) {
    for (const char* run : {"at_once", "as_they_come"}) {
      const Json report = read_json(dir / run / name);
      EXPECT_EQ(keys(report).back(), "run_warnings") << run << " " << name;
      EXPECT_EQ(report["run_warnings"], expected) << run << " " << name;
    }
    EXPECT_EQ(read_json(dir / "none" / name)["run_warnings"], Json::array()) << name;
  }
  // The trail a caller gets back is the trail written.
  const auto outcome = write_audit_trail(dir / "trail", records, {.run_warnings = warnings});
  EXPECT_EQ(outcome.trail, read_json(dir / "trail" / "audit_trail.json"));
}

// The reports are written as the records come (the trail's decisions partly through a temporary file
// when they grow long): each file is still exactly the text of the whole value, records in order.
TEST(RunReports, WrittenAsRecordsComeTheyAreTheWholeValuesText) {
  test::TempDir dir;
  std::vector<core::AuditRecord> records;
  // Even numbers go to m_even and odd ones to m_odd, so the mappings alternate and each ends with
  // three steps. Record 3 is the stub, which makes m_odd stub as a whole. Each record also carries
  // 1 MiB of its own letter, a to f, so a decision out of place would show.
  for (int i = 0; i < 6; ++i) {
    records.push_back(rec(i % 2 ? "m_odd" : "m_even", "n" + std::to_string(i),
                          i == 3 ? "stub" : "exact_equivalent", {"w\u00e9"}));
    // Long enough that the decisions go through the temporary file more than once.
    records.back().informatica_detail["sql"] = std::string(std::size_t{1} << 20, 'a' + static_cast<char>(i));
  }
  RunReportsWriter writer(dir, {.run_id = "R7"});
  for (const auto& record : records) writer.add(record);
  writer.finish();
  for (const char* name : {"audit_trail.json", "equivalence_report.json", "risk_scores.json"}) {
    const std::string text = support::read_text_file(dir / name);
    // Parsing and dumping the whole value again has to give the same bytes, so indentation,
    // separators and the seams between records added one at a time must match those of a single
    // dump.
    EXPECT_EQ(text, support::dumps(support::parse_json(text, name), {.indent = 2, .ensure_ascii = true}))
        << name;
  }
  const Json trail = read_json(dir / "audit_trail.json");
  ASSERT_EQ(trail["decisions"].size(), records.size());
  for (std::size_t i = 0; i < records.size(); ++i)
    EXPECT_EQ(trail["decisions"][i], records[i].to_dict()) << i;
  const Json equivalence = read_json(dir / "equivalence_report.json");
  ASSERT_EQ(equivalence["mappings"].size(), 2u);
  EXPECT_EQ(equivalence["mappings"][0]["mapping_name"], "m_even");
  EXPECT_EQ(equivalence["mappings"][1]["steps"].size(), 3u);
  EXPECT_EQ(equivalence["mappings"][1]["overall_confidence"], "stub");
  EXPECT_TRUE(std::filesystem::exists(dir / "degradation_report.pdf"));
}

// The trail written straight into its file is the text the writer gives of it, whether its decisions
// stayed in memory or went through the temporary file, and whether a record holds its columns apart; a
// file that cannot be written is told.
TEST(RunReports, TheTrailWrittenIntoAFileIsItsText) {
  test::TempDir dir;
  // Two writers run one after the other and their texts are compared byte by byte, so both need
  // the same timestamp; the fixed run id serves the same end.
  const FrozenClock frozen;
  struct Case {
    const char* what;
    std::size_t long_detail;  // bytes of text each record carries
    bool columns_apart;
  };
  for (const Case& c :
       {Case{"short", 10, false}, Case{"through the temporary file", std::size_t{1} << 20, false},
        Case{"columns apart", 10, true}}) {
    SCOPED_TRACE(c.what);
    std::vector<core::AuditRecord> records;
    for (int i = 0; i < 5; ++i) {
      auto& record =
          records.emplace_back(rec("m", "n" + std::to_string(i), i == 2 ? "stub" : "exact_equivalent"));
      record.informatica_detail["sql"] = std::string(c.long_detail, 'a' + static_cast<char>(i));
      if (c.columns_apart) {
        record.dbt_detail.erase("columns");
        record.output_columns = core::ColumnList{"OUT", "N" + std::to_string(i)};
      }
    }
    std::vector<std::string> trails;
    for (const bool written : {false, true}) {
      RunReportsWriter writer(dir / "unused", {.run_id = "R1", .run_warnings = {{"export", "a warning"}}});
      for (const auto& record : records) writer.add(record);
      // With false the trail is the first entry of files. With true it is absent there and
      // texts.trail is set instead, a function that writes it into an open descriptor and returns
      // whether that worked.
      RunReportTexts texts = writer.texts(written);
      std::vector<std::string_view> names;
      for (const auto& [name, text] : texts.files) names.push_back(name);
      if (!written) {
        EXPECT_FALSE(texts.trail);
        ASSERT_EQ(names.front(), kAuditTrailFile);
        trails.push_back(texts.files.front().second);
        continue;
      }
      EXPECT_EQ(std::find(names.begin(), names.end(), kAuditTrailFile), names.end());
      ASSERT_TRUE(texts.trail);
      const auto path = dir / (std::string(c.what) + ".json");
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      ASSERT_GE(fd, 0);
      EXPECT_TRUE(texts.trail(fd));
      ::close(fd);
      trails.push_back(support::read_text_file(path));
    }
    EXPECT_EQ(trails[1], trails[0]);
    const Json trail = support::parse_json(trails[1], "trail");
    ASSERT_EQ(trail["decisions"].size(), records.size());
    EXPECT_EQ(trail["decisions"][4], records[4].to_dict());
    EXPECT_EQ(trail["run_warnings"][0]["message"], "a warning");
  }
  RunReportsWriter writer(dir / "unused", {.run_id = "R2"});
  writer.add(rec("m", "n", "exact_equivalent"));
  RunReportTexts texts = writer.texts(true);
  // Writing to a descriptor opened for reading fails whatever the user's rights, so the check also
  // holds when the tests run as root.
  const int read_only = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(read_only, 0);
  EXPECT_FALSE(texts.trail(read_only));
  ::close(read_only);
}

}  // namespace
}  // namespace vz::reports
