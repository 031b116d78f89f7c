// The Joiner rule over small mappings: which side is the master, what each join type keeps, and the
// rows its SQL gives in DuckDB.
#include <gtest/gtest.h>

#include "dbt/rules/joiner_rule.hpp"
#include "dbt/rules/source_rule.hpp"
#include "rule_test_support.hpp"

namespace vz::dbt::rules {
namespace {

using test::expect_rows;
using vz::test::MappingXml;
using vz::test::PortSpec;
using Names = std::vector<std::string>;

// Rules for the nodes up to and including the joiner. None is listed for targets, as the tests
// read the joiner's own output and use a target only for its connectors.
core::RuleList joiner_rules() {
  return {std::make_shared<SourceRule>(), std::make_shared<test::QualifierStandIn>(),
          std::make_shared<JoinerRule>()};
}

// Key 1 is in both tables, 2 only in the detail, 3 only in the master, and each has a NULL key, so
// each of the four join types gives a different set of rows. OR REPLACE lets every case create the
// tables again on an engine that already has them.
const std::vector<std::string> kTables = {
    "CREATE OR REPLACE TABLE SRC_D AS SELECT * FROM (VALUES (1, 'd1'), (2, 'd2'), (NULL, 'dn')) t(A, B)",
    "CREATE OR REPLACE TABLE SRC_M AS SELECT * FROM (VALUES (1, 'm1'), (3, 'm3'), (NULL, 'mn')) t(A, B)"};

// SRC_D -> SQ_D and SRC_M -> SQ_M feed JNR, whose ports rename the qualifiers' columns. With `marked`
// the master's ports carry MASTER and the master is wired first, as real exports often do; without,
// connector order alone tells the sides (detail first).
MappingXml joiner_mapping(const std::vector<std::pair<std::string, std::string>>& attributes,
                          bool marked = true) {
  const std::string master_type = marked ? "INPUT/OUTPUT/MASTER" : "INPUT/OUTPUT";
  MappingXml m;
  // Both qualifiers give columns named A and B, so the join has to tell them apart by side and
  // give them out under the joiner's port names. The loop variable is a std::string because "SRC_"
  // + side would not compile with two character pointers.
  for (const std::string side : {"D", "M"}) {
    m.source("SRC_" + side, {"A", "B"})
        .transformation("SQ_" + side, "Source Qualifier", {{"A"}, {"B"}})
        .connect_all("SRC_" + side, "SQ_" + side, {"A", "B"});
  }
  m.transformation("JNR", "Joiner", {{"D_ID"}, {"D_VAL"}, {"M_ID", master_type}, {"M_VAL", master_type}},
                   attributes);
  // The two wiring orders are opposite on purpose: with marks the master comes first, so a rule
  // that went by connector order alone would swap the sides and fail the one-sided outer joins.
  if (marked) m.connect("SQ_M", "A", "JNR", "M_ID").connect("SQ_M", "B", "JNR", "M_VAL");
  m.connect("SQ_D", "A", "JNR", "D_ID").connect("SQ_D", "B", "JNR", "D_VAL");
  if (!marked) m.connect("SQ_M", "A", "JNR", "M_ID").connect("SQ_M", "B", "JNR", "M_VAL");
  return m;
}

struct JoinCase {
  std::string join_type;
  // Written as a DuckDB VALUES list, in the order of the joiner's output columns.
  std::string expected;  // rows of (D_ID, D_VAL, M_ID, M_VAL)
};

class JoinTypeTest : public ::testing::TestWithParam<JoinCase> {};

// Warnings and columns are checked before the engine is asked for, so they are tested even where
// DuckDB is absent.
TEST_P(JoinTypeTest, KeepsTheRowsTheExportMeans) {
  const auto loaded = vz::test::load(
      joiner_mapping({{"Join Type", GetParam().join_type}, {"Join Condition", "M_ID = D_ID"}}));
  auto context = test::dispatch(loaded, joiner_rules());
  // front() is evaluated only when the check fails, so it is never called on an empty list. The
  // check also holds for the unrecognised join type, which must fall back to a normal join without
  // a warning.
  EXPECT_TRUE(context.warnings.empty()) << context.warnings.front();
  const auto& out = *context.node_outputs.at("JNR");
  EXPECT_EQ(out.columns, (Names{"D_ID", "D_VAL", "M_ID", "M_VAL"}));
  auto* engine = test::engine();
  if (!engine) GTEST_SKIP() << "DuckDB's library is not installed (scripts/setup installs it)";
  expect_rows(*engine, kTables, out.sql_expr, GetParam().expected);
}

// NULL keys never join; master outer keeps every detail row, detail outer every master row.
INSTANTIATE_TEST_SUITE_P(
    JoinerRule, JoinTypeTest,
    ::testing::Values(JoinCase{"Normal Join", "VALUES (1, 'd1', 1, 'm1')"},
                      JoinCase{"Master Outer Join",
                               "VALUES (1, 'd1', 1, 'm1'), (2, 'd2', NULL, NULL), (NULL, 'dn', NULL, NULL)"},
                      JoinCase{"Detail Outer Join",
                               "VALUES (1, 'd1', 1, 'm1'), (NULL, NULL, 3, 'm3'), (NULL, NULL, NULL, 'mn')"},
                      JoinCase{"Full Outer Join",
                               "VALUES (1, 'd1', 1, 'm1'), (2, 'd2', NULL, NULL), (NULL, 'dn', NULL, NULL), "
                               "(NULL, NULL, 3, 'm3'), (NULL, NULL, NULL, 'mn')"},
                      // Short forms mean the same; a text the tool does not write is a normal join.
                      JoinCase{"Master Outer",
                               "VALUES (1, 'd1', 1, 'm1'), (2, 'd2', NULL, NULL), (NULL, 'dn', NULL, NULL)"},
                      JoinCase{"master outer join", "VALUES (1, 'd1', 1, 'm1')"}));

// An outer join is needed to see the sides: with them swapped, the rows with m3 and mn would be
// kept in place of those with d2 and dn, while a normal join would give the same row either way.
TEST(JoinerRuleTest, WithoutMasterMarksTheFirstWiredInstanceIsTheDetail) {
  const auto loaded = vz::test::load(
      joiner_mapping({{"Join Type", "Master Outer Join"}, {"Join Condition", "M_ID = D_ID"}}, false));
  auto context = test::dispatch(loaded, joiner_rules());
  auto* engine = test::engine();
  if (!engine) GTEST_SKIP() << "DuckDB's library is not installed (scripts/setup installs it)";
  expect_rows(*engine, kTables, context.node_outputs.at("JNR")->sql_expr,
              "VALUES (1, 'd1', 1, 'm1'), (2, 'd2', NULL, NULL), (NULL, 'dn', NULL, NULL)");
}

// With no Join Type given, the rows must be those of a normal join: only key 1 matches, and 'm1'
// <> 'd1' holds, which leaves ('m1', 1).
TEST(JoinerRuleTest, SeveralConditionsAndOnlyTheWiredPorts) {
  auto mapping = joiner_mapping({{"Join Condition", "M_ID = D_ID AND M_VAL <> D_VAL"}})
                     .target("TGT", {"X", "Y"})
                     .connect("JNR", "M_VAL", "TGT", "X")
                     .connect("JNR", "D_ID", "TGT", "Y");
  const auto loaded = vz::test::load(mapping);
  auto context = test::dispatch(loaded, joiner_rules());
  const auto& out = *context.node_outputs.at("JNR");
  // The columns follow the order of the connectors to the target, not that of the ports, where
  // D_ID comes before M_VAL.
  EXPECT_EQ(out.columns, (Names{"M_VAL", "D_ID"}));
  auto* engine = test::engine();
  if (!engine) GTEST_SKIP() << "DuckDB's library is not installed (scripts/setup installs it)";
  expect_rows(*engine, kTables, out.sql_expr, "VALUES ('m1', 1)");
}

TEST(JoinerRuleTest, SelfJoinOfOnePipelineReadsItOnce) {
  MappingXml m;
  m.source("SRC_D", {"A", "B"})
      .transformation("SQ_D", "Source Qualifier", {{"A"}, {"B"}})
      .connect_all("SRC_D", "SQ_D", {"A", "B"})
      .transformation("JNR", "Joiner",
                      {{"D_ID"}, {"M_ID", "INPUT/OUTPUT/MASTER"}, {"M_VAL", "INPUT/OUTPUT/MASTER"}},
                      {{"Join Condition", "M_ID = D_ID"}})
      .connect("SQ_D", "A", "JNR", "D_ID")
      .connect("SQ_D", "A", "JNR", "M_ID")
      .connect("SQ_D", "B", "JNR", "M_VAL");
  const auto loaded = vz::test::load(m);
  auto context = test::dispatch(loaded, joiner_rules());
  // One instance feeding both sides is one upstream.
  ASSERT_EQ(context.warnings, (Names{"Joiner 'JNR' has 1 upstream(s), expected 2"}));
  // An output is stored even though nothing was joined, as at() would throw without one. It has no
  // columns and a null expression, so a reader has to test sql_expr before using it.
  EXPECT_TRUE(context.node_outputs.at("JNR")->columns.empty());
  EXPECT_FALSE(context.node_outputs.at("JNR")->sql_expr);
}

struct ConditionCase {
  std::vector<std::pair<std::string, std::string>> attributes;
  // Full text of the last warning, compared exactly.
  std::string warning;
};

class JoinConditionTest : public ::testing::TestWithParam<ConditionCase> {};

// A joiner without a usable condition still gives a select over its inputs; the loss shows in the
// warning and in a confidence below an exact match.
TEST_P(JoinConditionTest, MissingOrBrokenConditionIsWarnedAndTheJoinHasNoOn) {
  const auto loaded = vz::test::load(joiner_mapping(GetParam().attributes));
  auto context = test::dispatch(loaded, joiner_rules());
  ASSERT_FALSE(context.warnings.empty());
  EXPECT_EQ(context.warnings.back(), GetParam().warning);
  const auto* select = sql::main_select(context.node_outputs.at("JNR")->sql_expr);
  ASSERT_TRUE(select);
  EXPECT_EQ(sql::render(context.node_outputs.at("JNR")->sql_expr).find(" ON "), std::string::npos);
  // The last audit record is taken to be the joiner's, which relies on the mapping having no node
  // after JNR.
  EXPECT_NE(context.audit.to_list().back()["confidence"], core::kExactEquivalent);
}

// A condition of blanks only counts as missing and gives the same warning as no attribute at all.
// One that does not parse is quoted in its warning together with the reason.
INSTANTIATE_TEST_SUITE_P(
    JoinerRule, JoinConditionTest,
    ::testing::Values(ConditionCase{{}, "Joiner 'JNR': no join condition found"},
                      ConditionCase{{{"Join Condition", "   "}}, "Joiner 'JNR': no join condition found"},
                      ConditionCase{{{"Join Condition", "M_ID = = D_ID"}},
                                    "Joiner 'JNR': failed to parse condition 'M_ID = = D_ID': not a valid "
                                    "expression"}));

}  // namespace
}  // namespace vz::dbt::rules
