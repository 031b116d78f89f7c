// The Sequence Generator rule over small mappings: the numbers its ports give to the rows of the nodes
// that read them, in DuckDB, and the warnings a reviewer needs.
#include <gtest/gtest.h>

#include "special_rules_fixture.hpp"

namespace vz::dbt::rules {
namespace {

using test::expect_rows;
using vz::test::MappingXml;
using Attributes = std::vector<std::pair<std::string, std::string>>;

// Three distinct names: the row counts of 3, the text 'abc' and the expected numbers below all
// rest on them. CREATE OR REPLACE lets a test run this again on an engine that already holds SRC.
const std::string kSrc = "CREATE OR REPLACE TABLE SRC AS SELECT * FROM (VALUES ('a'), ('b'), ('c')) t(NAME)";
// The target before its first load: the numbers start at the generator's first value.
const std::string kEmptyTarget = "CREATE OR REPLACE TABLE TGT (ID BIGINT, CUR BIGINT, NAME VARCHAR)";

// SEQ (NEXTVAL, CURRVAL) without input, its ports wired straight to TGT beside SQ's NAME.
MappingXml generator_to_target(const Attributes& attributes, bool with_currval) {
  // SEQ always declares both ports, but CURRVAL is wired only on request, so CUR stays unconnected
  // otherwise. The rows come from SQ alone; SEQ adds only values to them.
  MappingXml m =
      test::with_source({"NAME"})
          .transformation("SEQ", "Sequence", {{"NEXTVAL", "OUTPUT"}, {"CURRVAL", "OUTPUT"}}, attributes)
          .target("TGT", {"ID", "CUR", "NAME"})
          .connect("SEQ", "NEXTVAL", "TGT", "ID")
          .connect("SQ", "NAME", "TGT", "NAME");
  if (with_currval) m.connect("SEQ", "CURRVAL", "TGT", "CUR");
  return m;
}

// Each case renders TGT's query and runs it over the three source rows. Rule outputs are checked
// even without DuckDB; only the row checks need the engine.
TEST(SequenceGeneratorRuleTest, NumbersRowsFromTheCurrentValueInStepsOfTheIncrement) {
  struct Case {
    std::string name;
    Attributes attributes;
    std::string ids;     // min, max, distinct count of ID over three rows
    std::string stored;  // the IDs the target holds from earlier runs (a VALUES list), none when empty
  };
  // With nothing stored, the first number is the current value, else the start value, else 1:
  // start 100 and step 10 give 100, 110, 120, and 0 with step -2 gives 0, -2, -4. Stored keys move
  // the start one step past the furthest one: the highest of 1, 61, 11 gives 71, 81, 91, and the
  // lowest of 0, -4 gives -6, -8, -10. With Reset on, stored keys are ignored, so 5, 6, 7 come
  // again.
  const std::vector<Case> cases = {
      {"current value after earlier runs",
       {{"Start Value", "0"}, {"Increment By", "1"}, {"Current Value", "4212"}, {"Reset", "NO"}},
       "VALUES (4212, 4214, 3)"},
      {"start value and increment, no current value",
       {{"Start Value", "100"}, {"Increment By", "10"}},
       "VALUES (100, 120, 3)"},
      {"no settings", {}, "VALUES (1, 3, 3)"},
      {"negative step", {{"Current Value", "0"}, {"Increment By", "-2"}}, "VALUES (-4, 0, 3)"},
      {"going on from the highest stored key",
       {{"Current Value", "1"}, {"Increment By", "10"}},
       "VALUES (71, 91, 3)",
       "VALUES (1), (61), (11)"},
      {"going down from the lowest stored key",
       {{"Current Value", "0"}, {"Increment By", "-2"}},
       "VALUES (-10, -6, 3)",
       "VALUES (0), (-4)"},
      {"numbering again on every run",
       {{"Current Value", "5"}, {"Reset", "YES"}},
       "VALUES (5, 7, 3)",
       "VALUES (5), (6), (7)"},
  };
  auto* engine = test::engine();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto loaded = vz::test::load(generator_to_target(c.attributes, false));
    auto context = test::dispatch(loaded, test::special_rules(), "TGT");
    const auto& seq = *context.node_outputs.at("SEQ");
    EXPECT_EQ(seq.columns, (std::vector<std::string>{"NEXTVAL", "CURRVAL"}));
    // Without input the generator has no query of its own; its numbers are worked out inside the
    // select of the node that reads them.
    EXPECT_FALSE(seq.sql_expr);
    if (!engine) continue;
    const std::string model = sql::render(context.node_outputs.at("TGT")->sql_expr, "duckdb");
    // Both tables are made anew for each case, or keys stored for one case would shift the first
    // number of the next.
    std::vector<std::string> setup = {kSrc, kEmptyTarget};
    if (!c.stored.empty()) setup.push_back("INSERT INTO TGT (ID) " + c.stored);
    // No order is set on the source, so which name gets which number is open; the check therefore
    // looks at aggregates of ID and not at name and number pairs.
    expect_rows(*engine, setup, "SELECT min(ID), max(ID), count(DISTINCT ID) FROM (" + model + ")", c.ids);
    // The empty setup keeps the tables of the call above. The joined names show that each source
    // row reaches the target exactly once: a lost or repeated row would change 'abc'.
    expect_rows(*engine, {}, "SELECT string_agg(NAME, '' ORDER BY NAME) FROM (" + model + ")",
                "VALUES ('abc')");
  }
  // Skipping waits until after the loop so that the checks on columns and on the absent query have
  // run for every case.
  if (!engine) GTEST_SKIP() << "DuckDB's library is not installed (scripts/setup installs it)";
}

TEST(SequenceGeneratorRuleTest, CurrvalIsNextvalPlusTheIncrement) {
  const auto loaded =
      vz::test::load(generator_to_target({{"Current Value", "50"}, {"Increment By", "5"}}, true));
  auto context = test::dispatch(loaded, test::special_rules(), "TGT");
  auto* engine = test::engine();
  if (!engine) GTEST_SKIP() << "DuckDB's library is not installed (scripts/setup installs it)";
  const std::string model = sql::render(context.node_outputs.at("TGT")->sql_expr, "duckdb");
  // The IDs are 50, 55, 60, so CUR must be 55, 60, 65; bool_and fails if a single row breaks the
  // relation.
  expect_rows(*engine, {kSrc, kEmptyTarget},
              "SELECT min(ID), max(ID), bool_and(CUR = ID + 5) FROM (" + model + ")",
              "VALUES (50, 60, true)");
}

// NEXTVAL is left unwired here, so nothing advances from row to row: CURRVAL stays at 7 + 2 = 9
// throughout.
TEST(SequenceGeneratorRuleTest, CurrvalAloneIsOneValueForEveryRow) {
  const auto loaded =
      vz::test::load(test::with_source({"NAME"})
                         .transformation("SEQ", "Sequence", {{"NEXTVAL", "OUTPUT"}, {"CURRVAL", "OUTPUT"}},
                                         {{"Current Value", "7"}, {"Increment By", "2"}})
                         .target("TGT", {"CUR", "NAME"})
                         .connect("SEQ", "CURRVAL", "TGT", "CUR")
                         .connect("SQ", "NAME", "TGT", "NAME"));
  auto context = test::dispatch(loaded, test::special_rules(), "TGT");
  auto* engine = test::engine();
  if (!engine) GTEST_SKIP() << "DuckDB's library is not installed (scripts/setup installs it)";
  expect_rows(*engine, {kSrc}, context.node_outputs.at("TGT")->sql_expr,
              "VALUES (9, 'a'), (9, 'b'), (9, 'c')");
}

// Needs no DuckDB, since only the warnings of the dispatch are read.
TEST(SequenceGeneratorRuleTest, WarningsSayWhatTheModelCannotKeep) {
  struct Case {
    std::string name;
    Attributes attributes;
    bool two_targets;
    std::vector<std::string> fragments;  // one per expected warning after the first
  };
  // The blank after YES adds no warning. In the last case the dispatch is for TGT alone, yet the
  // warning names both readers of NEXTVAL.
  const std::vector<Case> cases = {
      {"reset each run", {{"Reset", "YES "}}, false, {}},
      {"continues across runs from the key the target stores",
       {{"Current Value", "4212"}, {"Reset", "NO"}},
       false,
       {}},
      {"not a number",
       {{"Current Value", "12a"}, {"Reset", "YES"}},
       false,
       {"'Current Value' value '12a' is not a whole number — 1 assumed"}},
      {"two consumers", {{"Reset", "YES"}}, true, {"NEXTVAL feeds TGT, TGT2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MappingXml m = generator_to_target(c.attributes, false);
    if (c.two_targets) m.target("TGT2", {"ID"}).connect("SEQ", "NEXTVAL", "TGT2", "ID");
    const auto loaded = vz::test::load(m);
    auto context = test::dispatch(loaded, test::special_rules(), "TGT");
    const auto seq_warnings = test::node_warnings(context, "SEQ");
    // The exact count makes an unexpected extra warning fail too; the one added is the standalone
    // warning that every case gives.
    ASSERT_EQ(seq_warnings.size(), c.fragments.size() + 1);
    // Searched for anywhere in the list, so the order of the warnings is free.
    EXPECT_TRUE(std::any_of(seq_warnings.begin(), seq_warnings.end(), [](const std::string& warning) {
      return warning.starts_with(
          "Sequence Generator 'SEQ': standalone source (no upstream) — translated to SQL window function");
    }));
    for (const auto& fragment : c.fragments) {
      bool found = false;
      for (const auto& warning : seq_warnings) found = found || warning.find(fragment) != std::string::npos;
      EXPECT_TRUE(found) << fragment;
    }
  }
}

// SEQ passes NAME through here, so it has an upstream query to number. SRC lists a, b, c, so
// numbering in arrival order would give 'a' the 10 and fail.
TEST(SequenceGeneratorRuleTest, OverAnUpstreamItNumbersInTheUpstreamsSortOrder) {
  // SQ -> SRT (key NAME descending) -> SEQ -> TGT: the numbers follow the sorter's order.
  const auto loaded = vz::test::load(
      test::with_source({"NAME"})
          .transformation("SRT", "Sorter",
                          {{"NAME", "INPUT/OUTPUT", "", "ISSORTKEY =\"YES\" SORTDIRECTION =\"DESCENDING\""}})
          .connect_all("SQ", "SRT", {"NAME"})
          .transformation("SEQ", "Sequence", {{"NAME", "INPUT/OUTPUT"}, {"NEXTVAL", "OUTPUT"}},
                          {{"Current Value", "10"}, {"Increment By", "10"}})
          .connect_all("SRT", "SEQ", {"NAME"})
          .target("TGT", {"NAME", "NEXTVAL"})
          .connect_all("SEQ", "TGT", {"NAME", "NEXTVAL"}));
  auto context = test::dispatch(loaded, test::special_rules(), "TGT");
  EXPECT_EQ(context.node_outputs.at("SEQ")->columns, (std::vector<std::string>{"NAME", "NEXTVAL"}));
  auto* engine = test::engine();
  if (!engine) GTEST_SKIP() << "DuckDB's library is not installed (scripts/setup installs it)";
  // TGT is created empty with a NEXTVAL column, so no stored key moves the start from 10. Since
  // the sort order fixes which name gets which number, whole rows can be compared.
  expect_rows(*engine, {kSrc, "CREATE OR REPLACE TABLE TGT (NAME VARCHAR, NEXTVAL BIGINT)"},
              context.node_outputs.at("TGT")->sql_expr, "VALUES ('c', 10), ('b', 20), ('a', 30)");
}

}  // namespace
}  // namespace vz::dbt::rules
