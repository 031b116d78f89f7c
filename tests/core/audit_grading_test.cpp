#include "core/audit_grading.hpp"

#include <gtest/gtest.h>

#include "core/mapping_context.hpp"
#include "sql/api.hpp"

namespace vz::core {
namespace {

// Every warning text the rules, the expression translator and the override clean-up write (with sample
// names in their slots), and the level each one stands for.
TEST(AuditGradingTest, EveryKnownWarningLandsOnItsLevel) {
  struct Row {
    const char* warning;
    std::string_view level;
  };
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
  for (const auto& row : rows) EXPECT_EQ(classify_warning(row.warning), row.level) << row.warning;
}

TEST(AuditGradingTest, UnknownWarningIsAnApproximationNeverExact) {
  EXPECT_EQ(classify_warning("something nobody wrote before"), kApproximation);
  EXPECT_EQ(classify_warning(""), kApproximation);
}

TEST(AuditGradingTest, ConfidenceIsTheWorstWarningWithinTheRuleFloor) {
  struct Row {
    const char* rule;
    std::vector<std::string> warnings;
    std::string_view level;
    std::string_view action;
  };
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
  for (const auto& row : rows) {
    const std::string level = assess_confidence(row.rule, row.warnings);
    EXPECT_EQ(level, row.level) << row.rule;
    EXPECT_EQ(determine_reviewer_action(level, row.warnings), row.action);
  }
}

TEST(AuditGradingTest, RanksOrderTheLevelsBestFirst) {
  EXPECT_LT(confidence_rank(kExactEquivalent), confidence_rank(kSemanticEquivalent));
  EXPECT_LT(confidence_rank(kSemanticEquivalent), confidence_rank(kBehavioralEquivalent));
  EXPECT_LT(confidence_rank(kBehavioralEquivalent), confidence_rank(kApproximation));
  EXPECT_LT(confidence_rank(kApproximation), confidence_rank(kStub));
  EXPECT_EQ(confidence_rank("no such level"), confidence_rank(kApproximation));
  EXPECT_FALSE(COMPILER_VERSION.empty());
}

TEST(AuditGradingTest, OutputSnapshotAndRecordKeys) {
  NodeOutput output{
      .columns = {"A", "B"}, .sql_expr = sql::parse_one("SELECT A, B FROM t"), .source_table = {}};
  const auto snapshot = snapshot_output(output);
  EXPECT_EQ(snapshot.dump(),
            R"({"sql_fragment":"SELECT A, B FROM t","columns":["A","B"],"source_table":null})");

  AuditTrail trail;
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
  ASSERT_EQ(list.size(), 1u);
  std::vector<std::string> keys;
  for (const auto& [key, value] : list[0].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"node_name", "node_type", "mapping_name", "rule_name",
                                            "confidence", "informatica_detail", "dbt_detail", "warnings",
                                            "reviewer_action", "rule_source"}));
}

}  // namespace
}  // namespace vz::core
