/*
 * Pins how warning texts become a confidence level, how those levels and the rule's own floor
 * settle a node's confidence and reviewer action, and how records and their details come out as
 * JSON. The grading tests are tables: a row goes through classify_warning, or through
 * assess_confidence, whose result is then handed to determine_reviewer_action. The JSON tests
 * build NodeOutput and AuditRecord values by hand and compare dumped text or key lists, so member
 * order counts as much as content. The last test gives the same records to ModelAuditRecords with
 * and without the trail's index and expects the same worst record from both.
 */
#include "core/audit_grading.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/mapping_context.hpp"
#include "sql/api.hpp"
#include "support/json.hpp"

namespace vz::core {
namespace {

// Every warning text the rules, the expression translator and the override clean-up write (with sample
// names in their slots), and the level each one stands for.
TEST(AuditGradingTest, EveryKnownWarningLandsOnItsLevel) {
  struct Row {
    const char* warning;
    std::string_view level;
  };
  // Texts that look alike can land on different levels, so the rows guard the exact wording.
  // "Converted TO_NUMBER() → …" is semantic, but the same text with a dropped format is an
  // approximation. "has no SQL equivalent — emitting NULL" is a stub, while "no standard SQL
  // equivalent" for SET_DATE_PART is an approximation. A missing upstream is a stub, a missing
  // filter condition an approximation. A new warning needs its own row: without one it may drop to
  // kApproximation and no test would notice.
  const Row rows[] = {
      // expression translator
      {"AES_DECRYPT emitted as-is — dialect-specific", kApproximation},
      {"AES_ENCRYPT emitted as-is — dialect-specific", kApproximation},
      {"BINARY_COMPARE emitted as-is — DB-specific", kApproximation},
      {"CUME emitted as cumulative SUM — ORDER BY 1 is non-deterministic, verify in target", kApproximation},
      {"Complex aggregate 'PERCENTILE' requires manual review", kStub},
      {"FIRST emitted as FIRST_VALUE — ORDER BY 1 is non-deterministic, verify in target", kApproximation},
      {"Financial function 'PMT' requires a UDF in the target database", kStub},
      {"INSTR with 4 args — emitted as-is, verify in target", kApproximation},
      {"IS_DATE translated to TRY_TO_DATE — Snowflake-specific, may need dialect adjustment", kApproximation},
      {"IS_NUMBER translated to TRY_TO_NUMERIC — Snowflake-specific, may need dialect adjustment",
       kApproximation},
      {"LAG emitted with OVER — ORDER BY 1 is non-deterministic, verify in target", kApproximation},
      {"LAST emitted as LAST_VALUE — ORDER BY 1 is non-deterministic, verify in target", kApproximation},
      {"LEAD emitted with OVER — ORDER BY 1 is non-deterministic, verify in target", kApproximation},
      {"LOOKUP function deferred to Lookup rule (Sprint 7+)", kStub},
      {"MAKE_DATE_TIME emitted as-is — dialect-dependent", kApproximation},
      {"MOVINGAVG emitted as AVG with window frame — ORDER BY 1 is non-deterministic, verify in target",
       kApproximation},
      {"MOVINGSUM emitted as SUM with window frame — ORDER BY 1 is non-deterministic, verify in target",
       kApproximation},
      {"Mapping parameter '$$RUN_DATE' -> dbt var('RUN_DATE')", kSemanticEquivalent},
      {"Mapping parameter '$$X' has no SQL equivalent — emitting NULL", kStub},
      {"RANK translated to SQL window function", kBehavioralEquivalent},
      {"SETVARIABLE side effect cannot be represented in SQL — emitting expression only", kStub},
      {"SETMAXVARIABLE side effect cannot be represented in SQL — emitting expression only", kStub},
      {"SET_DATE_PART emitted as-is — no standard SQL equivalent", kApproximation},
      {"TO_NUMBER: format argument dropped — emitted as CAST(… AS DECIMAL)", kApproximation},
      {"Unconnected port call ':LKP.LKP_X' — emitting NULL", kStub},
      {"Unexpected token type 'NUMBER': 1", kApproximation},
      {"Unexpected tree node 'arg_list' — attempting child translation", kApproximation},
      {"Unknown Informatica function 'FOO' — emitted as-is. Verify in target.", kApproximation},
      {"Unknown comparison operator '=='", kApproximation},
      {"Unsupported function 'COMPRESS': no SQL form", kStub},
      {"Session variable '$Source' has no SQL equivalent — emitting NULL", kStub},
      {"Runtime variable '$PMSessionName' has no SQL equivalent — emitting NULL", kStub},
      {"Date unit 'X' of ADD_TO_DATE is not a plain word — emitted as-is, verify in target", kApproximation},
      {"Unsupported function 'ABORT': ABORT has no SQL equivalent — runtime control flow", kStub},
      {"Unsupported function 'COMPRESS': COMPRESS is runtime only — no SQL equivalent", kStub},
      {"CONVERT_BASE has no DuckDB function — emitted as CONV, verify in target", kApproximation},
      {"SOUNDEX has no DuckDB function — emitted as-is, verify in target", kApproximation},
      {"RAND seed dropped — DuckDB's RANDOM takes none, verify in target", kApproximation},
      {"SUM over SUM — SQL cannot nest aggregates, needs a second grouping, verify in target",
       kApproximation},
      {"DATE_DIFF in MONTH counts whole units where the tool gives a fraction — verify in target",
       kApproximation},
      {"REPLACESTR with search texts that are not literals replaced one after the other, case kept",
       kApproximation},
      // override clean-up and update strategy analysis
      {"Stripped Oracle hints: ['/*+ PARALLEL */']", kSemanticEquivalent},
      {"Converted NVL() -> COALESCE()", kSemanticEquivalent},
      {"Converted SYSDATE -> CURRENT_TIMESTAMP", kSemanticEquivalent},
      {"Converted ^= -> <> (Oracle not-equal operator)", kSemanticEquivalent},
      {"Converted TO_NUMBER() → CAST(… AS DECIMAL)", kSemanticEquivalent},
      {"Converted TO_NUMBER(…, format) → CAST(… AS DECIMAL) — format dropped", kApproximation},
      {"TO_DATE() present — will be transpiled to target dialect", kSemanticEquivalent},
      {"ADD_MONTHS() present — will be transpiled to target dialect", kSemanticEquivalent},
      {"SQL override uses variables: ['X']. Ensure these are defined in dbt_project.yml vars.",
       kSemanticEquivalent},
      {"Failed to parse Update Strategy expression: bad", kApproximation},
      {"Failed to analyze Update Strategy expression: bad", kApproximation},
      {"Could not extract DML actions from Update Strategy expression", kApproximation},
      // rules
      {"SQ SQ_A: SQL override could not be parsed by vz::sql — embedded as raw SQL", kApproximation},
      {"SQ SQ_A: no upstream source found", kStub},
      {"SQ SQ_A: Source Filter applied as WHERE clause — verify syntax", kApproximation},
      {"SQ SQ_A: Source Filter could not be parsed — embedded as raw SQL", kApproximation},
      {"SQ SQ_A: User Defined Join could not be parsed — embedded as raw SQL", kApproximation},
      {"SQ SQ_A: SQL override selects 2 columns for 3 ports — matched by position, verify", kApproximation},
      {"SQ SQ_A: SQL override's columns could not be matched to the ports by position — verify",
       kApproximation},
      {"SQ SQ_A: no user-defined join and no declared key between 'B' and the sources before it — cross "
       "join, verify",
       kApproximation},
      {"SQ SQ_A: sessions of mapping 'm' set different values of 'Source Filter' — the mapping's value is "
       "used, verify",
       kApproximation},
      {"Expression 'EXP': no upstream found", kStub},
      {"Expression 'EXP': variable port 'v' reads 'w' of the previous row — emitted as LAG over the "
       "upstream's row "
       "order, verify",
       kApproximation},
      {"Expression 'EXP': variable port 'v' keeps state across rows through 'v' — not supported, emitted as "
       "NULL",
       kStub},
      {"Router 'RTR': no upstream found", kStub},
      {"Router 'RTR': failed to parse group condition 'A >>> 1': the expression does not parse. Passing "
       "through without "
       "WHERE.",
       kApproximation},
      {"Filter 'FIL': no upstream found", kStub},
      {"Filter 'FIL': no condition found, treating as passthrough", kApproximation},
      {"Filter 'FIL': upstream 'SRC' has no SQL — condition not applied", kStub},
      {"Union 'UN': expected 2+ upstreams, got 1. Treating as passthrough.", kApproximation},
      {"Union 'UN': port 'A1' of group 'G1' is fed from 'X', not from the group's upstream 'Y' — emitted as "
       "NULL",
       kStub},
      {"Normalizer 'NRM': no upstream — cannot project columns", kStub},
      {"Normalizer 'NRM': no output columns found in upstream — passing through unchanged", kApproximation},
      {"Normalizer 'NRM': upstream 'SRC' has no SQL — occurrences not applied", kStub},
      {"Normalizer 'NRM': generated key 'GK_A' restarts at 1 on every run; the tool continues across runs",
       kBehavioralEquivalent},
      {"Target 'TGT': input port 'A' is fed by 'X.A', which the data upstream 'Y' does not carry — emitted "
       "as NULL",
       kStub},
      {"No translation rule for 'Java' (instance 'J'). Passing through upstream.", kStub},
  };
  // EXPECT lets the loop go on after a mismatch, so one run lists every row on the wrong level.
  // The warning is printed because the two levels alone would not tell which row failed.
  for (const auto& row : rows) EXPECT_EQ(classify_warning(row.warning), row.level) << row.warning;
}

// The fallback is kApproximation, for the empty text too. A warning that matches nothing therefore
// still lowers the confidence of an otherwise exact node instead of passing unnoticed.
TEST(AuditGradingTest, UnknownWarningIsAnApproximationNeverExact) {
  EXPECT_EQ(classify_warning("something nobody wrote before"), kApproximation);
  EXPECT_EQ(classify_warning(""), kApproximation);
}

// The result is the worse of the rule's floor and its worst warning. With no warnings FilterRule
// gives exact, SequenceGeneratorRule behavioral and StoredProcedureRule stub. A warning below the
// floor still counts: a LAG warning takes SequenceGeneratorRule from behavioral down to
// approximation.
TEST(AuditGradingTest, ConfidenceIsTheWorstWarningWithinTheRuleFloor) {
  struct Row {
    const char* rule;
    std::vector<std::string> warnings;
    std::string_view level;
    std::string_view action;
  };
  // The worst warning stands last in the NVL and RANK row but first in the LAG and NVL row, so
  // code that took merely the first or the last warning's level would fail one of them.
  const Row rows[] = {
      {"FilterRule", {}, kExactEquivalent, "none_required"},
      {"FilterRule", {"Converted NVL() -> COALESCE()"}, kSemanticEquivalent, "spot_check"},
      {"FilterRule",
       {"Converted NVL() -> COALESCE()", "RANK translated to SQL window function"},
       kBehavioralEquivalent,
       "verify_behavior"},
      {"FilterRule",
       {"LAG emitted with OVER — verify", "Converted NVL() -> COALESCE()"},
       kApproximation,
       "review_logic"},
      {"FilterRule",
       {"Unsupported function 'X': y", "Converted NVL() -> COALESCE()"},
       kStub,
       "implement_manually"},
      {"SequenceGeneratorRule", {}, kBehavioralEquivalent, "verify_behavior"},
      {"SequenceGeneratorRule", {"LAG emitted with OVER — verify"}, kApproximation, "review_logic"},
      {"StoredProcedureRule", {}, kStub, "implement_manually"},
  };
  // The computed level, not the row's, goes on to determine_reviewer_action, so the two calls are
  // checked as the chain they form. Each of the five levels has its own action text, and all five
  // occur in the table.
  for (const auto& row : rows) {
    const std::string level = assess_confidence(row.rule, row.warnings);
    EXPECT_EQ(level, row.level) << row.rule;
    EXPECT_EQ(determine_reviewer_action(level, row.warnings), row.action);
  }
}

// A lower rank is better, so the worst of several levels is the one with the highest rank. The
// four strict comparisons of neighbours are enough to order all five levels without ties.
TEST(AuditGradingTest, RanksOrderTheLevelsBestFirst) {
  EXPECT_LT(confidence_rank(kExactEquivalent), confidence_rank(kSemanticEquivalent));
  EXPECT_LT(confidence_rank(kSemanticEquivalent), confidence_rank(kBehavioralEquivalent));
  EXPECT_LT(confidence_rank(kBehavioralEquivalent), confidence_rank(kApproximation));
  EXPECT_LT(confidence_rank(kApproximation), confidence_rank(kStub));
  // An unknown level name ranks level with kApproximation, in line with how an unknown warning is
  // graded. It thus loses to a stub but beats anything behavioral or better when the worst is
  // sought.
  EXPECT_EQ(confidence_rank("no such level"), confidence_rank(kApproximation));
  // Only asks that there is a version text. Its value is left open so that a version change does
  // not break this test.
  EXPECT_FALSE(COMPILER_VERSION.empty());
}

// A source_table left as {} must come out as null, not as an empty string, and the fragment is the
// SQL text written back from the parsed tree.
TEST(AuditGradingTest, OutputSnapshotAndRecordKeys) {
  NodeOutput output{
      .columns = {"A", "B"}, .sql_expr = sql::parse_one("SELECT A, B FROM t"), .source_table = {}};
  const auto snapshot = snapshot_output(output);
  // Comparing the dump rather than single members also fixes their order, with columns between the
  // fragment and the source table. The details that hold their columns apart must reproduce this
  // same place.
  EXPECT_EQ(snapshot.dump(),
            R"({"sql_fragment":"SELECT A, B FROM t","columns":["A","B"],"source_table":null})");

  AuditTrail trail;
  // This detail already has its columns among its members, so output_columns is not set.
  // Designated initializers have to follow the order of declaration, so moving a field in
  // AuditRecord means moving it here as well.
  trail.record({.node_name = "N",
                .node_type = "Filter",
                .mapping_name = "m",
                .rule_name = "FilterRule",
                .confidence = "exact_equivalent",
                .informatica_detail = {},
                .dbt_detail = snapshot,
                .warnings = {},
                .reviewer_action = "none_required",
                .rule_source = "builtin"});
  const auto list = trail.to_list();
  // ASSERT ends the test on a wrong count, because the loop below reads element 0.
  ASSERT_EQ(list.size(), 1u);
  std::vector<std::string> keys;
  // The expected key order is not alphabetical, so it holds only while to_list() builds a JSON
  // type that keeps insertion order. The default nlohmann::json type would sort the keys and put
  // confidence first.
  for (const auto& [key, value] : list[0].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"node_name", "node_type", "mapping_name", "rule_name",
                                            "confidence", "informatica_detail", "dbt_detail", "warnings",
                                            "reviewer_action", "rule_source"}));
}

// A detail that holds its columns apart gives the value and the text of the detail that holds them
// among its members, second, wherever its members leave room for them.
TEST(AuditGradingTest, DetailWithColumnsApartIsTheWholeDetail) {
  using Json = nlohmann::ordered_json;
  // An empty optional and an empty list mean different things. With std::nullopt nothing is added
  // and whole equals members; with an empty ColumnList the result still gets a "columns" member,
  // holding [].
  struct Case {
    const char* what;
    Json members;
    std::optional<ColumnList> columns;
    Json whole;
  };
  // Two members without columns. With ColumnList{"A", "B"} the list goes in after sql_fragment and
  // before source_table, so the result reads sql_fragment, columns, source_table.
  const Json step = {{"sql_fragment", "SELECT A FROM t"}, {"source_table", nullptr}};
  // The small cases cover the edges of "second": after a single member the columns come last, and
  // with no members they stand alone. Json::array() is spelled out because empty braces do not
  // make an empty array in this library.
  const std::vector<Case> cases = {
      {"a step",
       step,
       ColumnList{"A", "B"},
       {{"sql_fragment", "SELECT A FROM t"}, {"columns", {"A", "B"}}, {"source_table", nullptr}}},
      {"no columns",
       step,
       ColumnList{},
       {{"sql_fragment", "SELECT A FROM t"}, {"columns", Json::array()}, {"source_table", nullptr}}},
      {"a step with its ports' details",
       {{"sql_fragment", nullptr}, {"source_table", "S"}, {"expression_detail", {{{"port", "X"}}}}},
       ColumnList{"X"},
       {{"sql_fragment", nullptr},
        {"columns", {"X"}},
        {"source_table", "S"},
        {"expression_detail", {{{"port", "X"}}}}}},
      {"one member", {{"sql_fragment", "q"}}, ColumnList{"A"}, {{"sql_fragment", "q"}, {"columns", {"A"}}}},
      {"columns alone", Json::object(), ColumnList{"A"}, {{"columns", {"A"}}}},
      {"held whole", {{"generated_code", "x = 1"}}, std::nullopt, {{"generated_code", "x = 1"}}},
      {"nothing", Json::object(), std::nullopt, Json::object()},
  };
  for (const auto& c : cases) {
    // Adds the case's name to every failure in this pass, including those from the inner loop,
    // where the compared texts alone may not tell the cases apart.
    SCOPED_TRACE(c.what);
    const DbtDetailView detail{c.members, c.columns};
    EXPECT_EQ(detail.to_json().dump(), c.whole.dump());
    // Runs once with no indent and once with an indent of 2, since the separators and line breaks
    // around the inserted columns have to be right in both layouts.
    for (const std::optional<int> indent : {std::optional<int>(), std::optional<int>(2)}) {
      const support::JsonFormat format{.indent = indent, .ensure_ascii = true};
      std::string text;
      // Both writers get the same format and the same third argument, so a difference between the
      // texts can only come from detail.write() as against writing the whole value. The texts are
      // compared while the writers still exist, so nothing may be held back until a writer is
      // destroyed.
      support::JsonStreamWriter writer(text, format, 2);
      detail.write(writer);
      std::string expected;
      support::JsonStreamWriter whole(expected, format, 2);
      whole.value(c.whole);
      EXPECT_EQ(text, expected);
    }
  }
}

// A record made by the dispatcher holds its node output's list: its dict is the one whose "dbt_detail" is
// the output's snapshot.
TEST(AuditGradingTest, RecordWithColumnsApartGivesTheSnapshot) {
  // Here source_table is set, so the joined detail is also checked with a real name in that
  // member, where the snapshot test above covers null.
  NodeOutput output{
      .columns = {"A", "B"}, .sql_expr = sql::parse_one("SELECT A, B FROM t"), .source_table = "t"};
  // The detail comes from snapshot_step() and the list travels in output_columns; to_dict() has to
  // join the two into what snapshot_output() gives in one piece.
  AuditRecord record{.node_name = "N",
                     .node_type = "Filter",
                     .mapping_name = "m",
                     .rule_name = "FilterRule",
                     .confidence = "exact_equivalent",
                     .informatica_detail = {},
                     .dbt_detail = snapshot_step(output),
                     .warnings = {},
                     .reviewer_action = "none_required",
                     .rule_source = "builtin",
                     .output_columns = output.columns};
  // Makes sure the list is not held twice. Were it still inside dbt_detail, the comparison below
  // might pass without to_dict() joining anything.
  EXPECT_FALSE(record.dbt_detail.contains("columns"));
  EXPECT_EQ(record.to_dict()["dbt_detail"].dump(), snapshot_output(output).dump());
}

// The worst record of a model's records: the first of the worst level in their order, where the model's
// own records stand in for the shared records of the same nodes and the others come last. Worked out
// through the shared trail's index, it is the record a walk over every record finds.
TEST(AuditGradingTest, WorstRecordThroughTheIndexIsTheOneAWalkFinds) {
  struct Case {
    const char* what;
    std::vector<std::string> shared;  // the levels of the shared records, nodes S0, S1, ...
    std::vector<std::pair<std::string, std::optional<std::size_t>>> own;  // level, shared record replaced
    std::string worst;                                                    // the node of the worst record
  };
  // In the third case O0 takes the place of S1, the only stub, which leaves S0 and O0 both exact,
  // and S0 wins by coming first. In the fifth, O0 stands in S0's place and so precedes S1 at the
  // same level. In the last, both stubs are replaced while the shared trail still holds two, so
  // the search has to go on to the next level, where S1 is behavioral and O1 only semantic.
  const std::vector<Case> cases = {
      {"no records", {}, {}, ""},
      {"shared only", {"exact_equivalent", "approximation", "stub", "stub"}, {}, "S2"},
      {"own replaces the worst shared record", {"exact_equivalent", "stub"}, {{"exact_equivalent", 1}}, "S0"},
      {"own replaces it and a later one is as bad",
       {"stub", "semantic_equivalent", "stub"},
       {{"exact_equivalent", 0}},
       "S2"},
      {"an own record in a shared place comes first on a tie",
       {"approximation", "approximation"},
       {{"approximation", 0}},
       "O0"},
      {"an added record comes after the shared ones",
       {"approximation"},
       {{"approximation", std::nullopt}},
       "S0"},
      {"an added record that is worse wins", {"approximation"}, {{"stub", std::nullopt}}, "O0"},
      {"a level no one knows ranks as an approximation",
       {"exact_equivalent", "made up", "approximation"},
       {},
       "S1"},
      {"every shared record of the worst level replaced",
       {"stub", "behavioral_equivalent", "stub"},
       {{"exact_equivalent", 0}, {"semantic_equivalent", 2}},
       "S1"},
  };
  // Only the level, which decides the result, and the node name, which tells which record was
  // found, are set. The other fields keep their defaults.
  const auto record = [](std::string node, std::string level) {
    AuditRecord made;
    made.node_name = std::move(node);
    made.confidence = std::move(level);
    return made;
  };
  for (const auto& c : cases) {
    AuditTrail trail;
    // The number in the name is the record's position in the trail, so {"stub", 1} in a case's own
    // list refers to the node S1.
    for (std::size_t i = 0; i < c.shared.size(); ++i)
      trail.record(record("S" + std::to_string(i), c.shared[i]));
    // These two lists run in parallel: replaced[j] is the position of the shared record that
    // own[j] stands in for, or empty when own[j] is an added record. They must keep the same
    // length and order.
    std::vector<AuditRecord> own;
    std::vector<std::optional<std::size_t>> replaced;
    for (std::size_t j = 0; j < c.own.size(); ++j) {
      own.push_back(record("O" + std::to_string(j), c.own[j].first));
      replaced.push_back(c.own[j].second);
    }
    // Built only after the last record() call, so the shared records and the index describe the
    // same, finished trail. Apart from the index the arguments are equal, so a difference in the
    // result comes from the way of searching.
    const ModelAuditRecords walked(trail.shared(), own, replaced);
    const ModelAuditRecords indexed(trail.shared(), own, replaced, trail.index());
    for (const auto* records : {&walked, &indexed}) {
      // With no records at all worst() gives a null pointer, which the comparison turns into "".
      // That cannot be mistaken for a record, since every node here is named S or O with a number.
      const AuditRecord* worst = records->worst();
      EXPECT_EQ(worst ? worst->node_name : "", c.worst)
          << c.what << (records == &indexed ? " (indexed)" : "");
    }
  }
}

}  // namespace
}  // namespace vz::core
