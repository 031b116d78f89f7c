// The Rank rule over small mappings: the rows each end and grouping keep in DuckDB, the rank number on
// its own port, and the pass-through cases.
#include <gtest/gtest.h>

#include "special_rules_fixture.hpp"

namespace vz::dbt::rules {
namespace {

using test::expect_rows;
using vz::test::MappingXml;
using vz::test::PortSpec;

// No salary repeats here, so ranks are plain 1, 2, 3. Both salaries of department 20 lie below all
// three of department 10, which keeps the ungrouped cases telling: the top two rows both come from
// 10 and the bottom two both from 20, a result that a grouped query could not give.
const std::string kSrc =
    "CREATE OR REPLACE TABLE SRC AS SELECT * FROM (VALUES (10, 100, 'a'), (10, 200, 'b'), (10, 300, 'c'), "
    "(20, 50, 'd'), (20, 60, 'e')) t(DEPT, SAL, NAME)";

// SQ -> RNK with ports D, S, N (fed by DEPT, SAL, NAME) and RANKINDEX, marked as real exports mark them;
// RNK -> TGT (DEPT, SAL, NAME, RNK_NO).
MappingXml rank_mapping(const std::string& top_bottom, bool grouped,
                        std::vector<std::pair<std::string, std::string>> extra_attributes = {}) {
  // The count of two is smaller than department 10's three rows, so a grouped run has to drop one
  // of them, while department 20 keeps both of its rows.
  std::vector<std::pair<std::string, std::string>> attributes = {{"Top/Bottom", top_bottom},
                                                                 {"Number of Ranks", "2"}};
  // Extra attributes go behind the defaults and do not replace them, so a repeated name is in the
  // list twice. The ties test relies on the later entry winning: it adds a second "Number of
  // Ranks" of 3 and expects three rows, although 2 stands first.
  attributes.insert(attributes.end(), extra_attributes.begin(), extra_attributes.end());
  // Grouping hangs on the mark of port D alone; ungrouped, the port stays and is still wired, only
  // its mark is empty. RANKINDEX is declared first, and the column check below expects that same
  // port order.
  return test::with_source({"DEPT", "SAL", "NAME"})
      .transformation("RNK", "Rank",
                      {{"RANKINDEX", "OUTPUT", "RANKINDEX", "EXPRESSIONTYPE =\"RANKINDEX\""},
                       {"D", "INPUT/OUTPUT", "", grouped ? "EXPRESSIONTYPE =\"GROUPBY\"" : ""},
                       {"S", "INPUT/OUTPUT", "S", "EXPRESSIONTYPE =\"RANKPORT\""},
                       {"N"}},
                      attributes)
      .connect("SQ", "DEPT", "RNK", "D")
      .connect("SQ", "SAL", "RNK", "S")
      .connect("SQ", "NAME", "RNK", "N")
      .target("TGT", {"DEPT", "SAL", "NAME", "RNK_NO"})
      .connect("RNK", "D", "TGT", "DEPT")
      .connect("RNK", "S", "TGT", "SAL")
      .connect("RNK", "N", "TGT", "NAME")
      .connect("RNK", "RANKINDEX", "TGT", "RNK_NO");
}

// Rank numbers count from the chosen end: in department 10, 300 is number 1 for Top and 100 is
// number 1 for Bottom. The upper-case BOTTOM shows that the end is recognised whatever its case.
TEST(RankRuleTest, KeepsTheTopOrBottomRowsOfEachGroupWithTheirRankNumber) {
  struct Case {
    std::string top_bottom;
    bool grouped;
    std::string rows;
  };
  const std::vector<Case> cases = {
      {"Top", true, "VALUES (10, 300, 'c', 1), (10, 200, 'b', 2), (20, 60, 'e', 1), (20, 50, 'd', 2)"},
      {"BOTTOM", true, "VALUES (10, 100, 'a', 1), (10, 200, 'b', 2), (20, 50, 'd', 1), (20, 60, 'e', 2)"},
      {"Top", false, "VALUES (10, 300, 'c', 1), (10, 200, 'b', 2)"},
      {"Bottom", false, "VALUES (20, 50, 'd', 1), (20, 60, 'e', 2)"},
  };
  auto* engine = test::engine();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.top_bottom + (c.grouped ? " grouped" : ""));
    const auto loaded = vz::test::load(rank_mapping(c.top_bottom, c.grouped));
    auto context = test::dispatch(loaded, test::special_rules(), "TGT");
    // The streamed message is evaluated only when the expectation fails, so front() is not called
    // on an empty list.
    EXPECT_TRUE(context.warnings.empty()) << context.warnings.front();
    EXPECT_EQ(context.node_outputs.at("RNK")->columns,
              (std::vector<std::string>{"RANKINDEX", "D", "S", "N"}));
    // Without an engine the loop goes on, so warnings and columns are still checked for each case;
    // only the comparison of rows is left out.
    if (!engine) continue;
    expect_rows(*engine, {kSrc}, context.node_outputs.at("TGT")->sql_expr, c.rows);
  }
  // GTEST_SKIP returns from the test, so it has to come after the loop or the checks that need no
  // engine would be lost.
  if (!engine) GTEST_SKIP() << "DuckDB's library is not installed (scripts/setup installs it)";
}

// The salaries 70, 70, 60, 60, 10 get the ranks 1, 1, 3, 3, 5. With three ranks asked for, a
// condition of rank <= 3 alone would keep four rows; the expected three show that the number also
// limits the row count. Of the two rows with 60, 'e' stays because it arrives before 'f'.
TEST(RankRuleTest, AtMostTheNumberOfRanksWithTiesCutInArrivalOrder) {
  // Equal values share a rank index and the next one is skipped; ties at the last place are cut in the
  // order the rows arrive.
  struct Case {
    std::string ranks;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"2", "VALUES (20, 70, 'g', 1), (20, 70, 'i', 1)"},
      {"3", "VALUES (20, 70, 'g', 1), (20, 70, 'i', 1), (20, 60, 'e', 3)"},
      {"4", "VALUES (20, 70, 'g', 1), (20, 70, 'i', 1), (20, 60, 'e', 3), (20, 60, 'f', 3)"},
  };
  // The equal values are kept apart in the list, so arrival order is not simply the order of
  // neighbouring rows. Row 'h' has rank 5 and stays out even with the largest count, 4.
  const std::string ties =
      "CREATE OR REPLACE TABLE SRC AS SELECT * FROM (VALUES (20, 70, 'g'), (20, 60, 'e'), (20, 70, 'i'), "
      "(20, 60, 'f'), (20, 10, 'h')) t(DEPT, SAL, NAME)";
  auto* engine = test::engine();
  // Each check of this test compares rows, so it can be skipped before any mapping is loaded.
  if (!engine) GTEST_SKIP() << "DuckDB's library is not installed (scripts/setup installs it)";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ranks);
    const auto loaded = vz::test::load(rank_mapping("Top", true, {{"Number of Ranks", c.ranks}}));
    auto context = test::dispatch(loaded, test::special_rules(), "TGT");
    expect_rows(*engine, {ties}, context.node_outputs.at("TGT")->sql_expr, c.expected);
  }
}

// Port D is input-only: it groups the rows but is no output column, which leaves S and N. One rank
// per group gives 300 for department 10 and 60 for department 20; if D were not taken as a group,
// only the 300 row would remain. The lower-case "number of ranks" must be found as well.
TEST(RankRuleTest, WithoutMarksTheRankFieldAndInputOnlyPortsDecide) {
  // Exports without port marks: "Rank Field" names the rank column and input-only ports are the groups.
  const auto loaded = vz::test::load(test::with_source({"DEPT", "SAL", "NAME"})
                                         .transformation("RNK", "Rank", {{"D", "INPUT"}, {"S"}, {"N"}},
                                                         {{"Rank Field", "S"}, {"number of ranks", "1"}})
                                         .connect("SQ", "DEPT", "RNK", "D")
                                         .connect("SQ", "SAL", "RNK", "S")
                                         .connect("SQ", "NAME", "RNK", "N")
                                         .target("TGT", {"S", "N"})
                                         .connect_all("RNK", "TGT", {"S", "N"}));
  auto context = test::dispatch(loaded, test::special_rules(), "TGT");
  EXPECT_EQ(context.node_outputs.at("RNK")->columns, (std::vector<std::string>{"S", "N"}));
  auto* engine = test::engine();
  if (!engine) GTEST_SKIP() << "DuckDB's library is not installed (scripts/setup installs it)";
  expect_rows(*engine, {kSrc}, context.node_outputs.at("TGT")->sql_expr, "VALUES (300, 'c'), (60, 'e')");
}

// A Rank that cannot be built must not lose rows, so its query equals that of the qualifier before
// it. The second count begins with a valid digit: reading just the leading 1 would accept it, so
// the whole text has to be a number before it may go into SQL.
TEST(RankRuleTest, WhatItCannotRankPassesThroughWithAWarning) {
  struct Case {
    std::string name;
    std::vector<PortSpec> ports;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::string warning;
  };
  const std::vector<Case> cases = {
      {"no rank port", {{"S"}}, {}, "Rank 'RNK': no 'Rank Field' attribute or RANKPORT — passthrough"},
      {"number of ranks is not a number",
       {{"S"}},
       {{"Rank Field", "S"}, {"Number of Ranks", "1; DROP TABLE SRC"}},
       "Rank 'RNK': could not build RANK() SQL — passthrough (number of ranks '1; DROP TABLE SRC' is not a "
       "whole number)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto loaded = vz::test::load(test::with_source({"S"})
                                           .transformation("RNK", "Rank", c.ports, c.attributes)
                                           .connect_all("SQ", "RNK", {"S"}));
    auto context = test::dispatch(loaded, test::special_rules());
    // The whole list is compared, so a second warning would fail the test as well as a changed
    // text.
    EXPECT_EQ(context.warnings, (std::vector<std::string>{c.warning}));
    EXPECT_EQ(context.node_outputs.at("RNK")->sql_expr, context.node_outputs.at("SQ")->sql_expr);
  }
}

// With nothing to read from there is no query to pass on. The node still gets an output entry,
// which at() needs since it throws on a missing key, but the entry's SQL is empty.
TEST(RankRuleTest, WithoutUpstreamNothing) {
  const auto loaded =
      vz::test::load(MappingXml().transformation("RNK", "Rank", {{"S"}}, {{"Rank Field", "S"}}));
  auto context = test::dispatch(loaded, test::special_rules());
  EXPECT_EQ(context.warnings, (std::vector<std::string>{"Rank 'RNK': no upstream — cannot translate"}));
  EXPECT_FALSE(context.node_outputs.at("RNK")->sql_expr);
}

}  // namespace
}  // namespace vz::dbt::rules
