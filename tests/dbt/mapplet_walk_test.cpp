// The walk over a mapplet's inside: each branch's fragment and warnings, and whole macros expanded over
// a few input rows and run on DuckDB.
#include <gtest/gtest.h>

#include <algorithm>

#include "dbt/mapplet_macro.hpp"
#include "dbt/template_text.hpp"
#include "mapplet_fixture.hpp"
#include "sql/duckdb_engine.hpp"

namespace vz::dbt {
namespace {

using vz::test::link;
using vz::test::MappingXml;
using vz::test::mapplet_of;
using vz::test::port;
using vz::test::PortSpec;
using vz::test::tx;
using Rows = std::vector<sql::testing::Row>;

// A mapplet read from export text, so that its port expressions carry parse trees.
struct ReadMapplet {
  vz::test::LoadedMapping loaded;
  // The reference points into the loaded mapping, so a ReadMapplet has to be kept in a local
  // variable for as long as its mapplet is used.
  const inf::model::Mapplet& mapplet() const { return loaded.folder().mapplets.at(0); }
};

// The mapping with the single source S is there because a mapplet is loaded together with a
// mapping; the tests look at the mapplet alone.
ReadMapplet read(const MappingXml& inside) {
  return {vz::test::load_with_mapplets(MappingXml("m_unused").source("S", {"A"}), {inside})};
}

// The macro expanded with `arguments` over `input` (a VALUES list with its column names), sorted rows.
Rows run(sql::testing::DuckdbEngine& engine, const MacroOutput& macro,
         const std::vector<std::string>& arguments, const std::string& input) {
  // The macro body reads from _mplt_input, so that name has to exist around it as a common table
  // expression. SQL promises no row order, and ORDER BY ALL makes the result comparable with a
  // fixed list.
  const std::string sql = "WITH _mplt_input AS (" + input + ")\nSELECT * FROM (\n" +
                          vz::test::expand_body(macro, arguments) + "\n) AS r ORDER BY ALL";
  auto result = engine.query(sql);
  // ASSERT_EQ cannot be used in a function that returns a value, so after a failed query the text
  // is reported and the caller compares whatever rows there are.
  EXPECT_EQ(result.error, "") << sql;
  return result.rows;
}

// Gives a braced list a definite type, so that texts and std::nullopt, which stands for NULL, can
// be mixed in one row.
sql::testing::Row row(std::vector<std::optional<std::string>> values) { return values; }

// The parameters appear only where the caller's rows are read; later layers name the internal ports.
TEST(MappletWalkTest, FilterAndAggregatorReadTheInputLayerOnce) {
  const auto read_mapplet = read(vz::test::count_mapplet());
  const MacroOutput macro = translate_mapplet_to_sql(read_mapplet.mapplet(), nullptr);
  EXPECT_FALSE(macro.is_passthrough);
  EXPECT_EQ(macro.warnings, std::vector<std::string>{});
  // Read from the inside out: the input layer names the parameter col1, the filter keeps the rows
  // with COL1 <> 0, the aggregator groups them, and the Output transformation picks the columns.
  // Only the innermost layer holds a {{ }} reference, since beyond it the caller's column name no
  // longer exists.
  EXPECT_EQ(
      template_text(macro.sql_body),
      "SELECT col1 AS col1, cnt AS cnt FROM (SELECT COL1 AS col1, COUNT(COL1) AS cnt FROM (SELECT * FROM "
      "(SELECT {{ col1 }} AS col1 FROM _mplt_input) AS _flt WHERE COL1 <> 0) AS _agg GROUP BY COL1) AS _src");
  VZ_REQUIRE_DUCKDB(engine);
  // The caller's column is called month, not col1, so a parameter used in a later layer would fail
  // here. The filter removes 0; of the rest, 1 is counted twice and 2 once.
  EXPECT_EQ(run(*engine, macro, {"month"}, "SELECT * FROM (VALUES (1), (1), (2), (0)) AS t(month)"),
            (Rows{row({"1", "2"}), row({"2", "1"})}));
}

// The master side is the upstream feeding the ports marked MASTER, whatever the connector order; a
// master outer join keeps every detail row.
TEST(MappletWalkTest, JoinerSidesFollowTheMasterMarks) {
  // INPUT is read on two paths: through FIL and AGG to the master ports K_M and TOTAL_M, and
  // directly to the detail ports K_D and V_D. Both sides therefore contain the input layer, and
  // the join needs them under separate aliases.
  MappingXml m("M_SHARE");
  m.transformation("INPUT", "Input Transformation", {{"K", "OUTPUT"}, {"V", "OUTPUT"}})
      .transformation("FIL", "Filter", {{"K"}, {"V"}}, {{"Filter Condition", "V > 6"}})
      .transformation("AGG", "Aggregator",
                      {{"K", "INPUT/OUTPUT", "K", "EXPRESSIONTYPE =\"GROUPBY\""},
                       {"TOTAL", "OUTPUT", "SUM(V)", "EXPRESSIONTYPE =\"GENERAL\""},
                       {"V", "INPUT", "", "EXPRESSIONTYPE =\"GENERAL\""}})
      .transformation("JNR", "Joiner",
                      {{"K_M", "INPUT/OUTPUT/MASTER"}, {"TOTAL_M", "INPUT/OUTPUT/MASTER"}, {"K_D"}, {"V_D"}},
                      {{"Join Condition", "K_D = K_M"}, {"Join Type", "Master Outer Join"}})
      .transformation("OUTPUT", "Output Transformation", {{"K", "INPUT"}, {"V", "INPUT"}, {"TOTAL", "INPUT"}})
      .connect_all("INPUT", "FIL", {"K", "V"})
      .connect_all("FIL", "AGG", {"K", "V"})
      .connect("AGG", "K", "JNR", "K_M")
      .connect("AGG", "TOTAL", "JNR", "TOTAL_M")
      .connect("INPUT", "K", "JNR", "K_D")
      .connect("INPUT", "V", "JNR", "V_D")
      .connect("JNR", "K_D", "OUTPUT", "K")
      .connect("JNR", "V_D", "OUTPUT", "V")
      .connect("JNR", "TOTAL_M", "OUTPUT", "TOTAL");
  const auto read_mapplet = read(m);
  const MacroOutput macro = translate_mapplet_to_sql(read_mapplet.mapplet(), nullptr);
  EXPECT_FALSE(macro.is_passthrough);
  // The detail side has to stand on the left of the LEFT JOIN: Informatica's master outer join
  // keeps the detail rows, not those of the master.
  EXPECT_NE(macro.sql_body.find(") AS _det LEFT JOIN ("), std::string::npos) << macro.sql_body;
  VZ_REQUIRE_DUCKDB(engine);
  // The filter V > 6 drops (2, 5) before the sum, so the master side holds only key 1 with 10 + 30
  // = 40. Both detail rows of key 1 get that 40, while the detail row of key 2 stays and has NULL
  // for its total.
  EXPECT_EQ(
      run(*engine, macro, {"grp", "val"}, "SELECT * FROM (VALUES (1, 10), (1, 30), (2, 5)) AS t(grp, val)"),
      (Rows{row({"1", "10", "40"}), row({"1", "30", "40"}), row({"2", "5", std::nullopt})}));
}

// A rank marked by its ports (RANKPORT, GROUPBY, RANKINDEX) keeps the top row of each group with its rank.
TEST(MappletWalkTest, RankByPortMarksBehindExpressionAndSorter) {
  // The rank has no attribute naming its field or its groups; S2 and G are found by the expression
  // type on their ports. S2 is computed in EXP, so the rank can only work on a layer above that
  // one.
  MappingXml m("M_TOP");
  m.transformation("INPUT", "Input Transformation", {{"G", "OUTPUT"}, {"S", "OUTPUT"}})
      .transformation("EXP", "Expression", {{"G"}, {"S"}, {"S2", "OUTPUT", "S * 2"}})
      .transformation("SRT", "Sorter", {{"G"}, {"S2"}})
      .transformation("RNK", "Rank",
                      {{"G", "INPUT/OUTPUT", "", "EXPRESSIONTYPE =\"GROUPBY\""},
                       {"S2", "INPUT/OUTPUT", "", "EXPRESSIONTYPE =\"RANKPORT\""},
                       {"RANKINDEX", "OUTPUT", "", "EXPRESSIONTYPE =\"RANKINDEX\""}},
                      {{"Top/Bottom", "Top"}, {"Number of Ranks", "1"}})
      .transformation("OUTPUT", "Output Transformation",
                      {{"G", "INPUT"}, {"BEST", "INPUT"}, {"RANKINDEX", "INPUT"}})
      .connect_all("INPUT", "EXP", {"G", "S"})
      .connect_all("EXP", "SRT", {"G", "S2"})
      .connect_all("SRT", "RNK", {"G", "S2"})
      .connect("RNK", "G", "OUTPUT", "G")
      .connect("RNK", "S2", "OUTPUT", "BEST")
      .connect("RNK", "RANKINDEX", "OUTPUT", "RANKINDEX");
  const auto read_mapplet = read(m);
  const MacroOutput macro = translate_mapplet_to_sql(read_mapplet.mapplet(), nullptr);
  // The sorter is the one step here that is not carried over: an ORDER BY inside a subquery does
  // not bind the query around it. Its rows pass through and the rank orders them by its own port.
  EXPECT_EQ(macro.warnings,
            std::vector<std::string>{
                "Mapplet internal Sorter 'SRT': ORDER BY not guaranteed in CTE — passthrough"});
  VZ_REQUIRE_DUCKDB(engine);
  // Scores double in EXP first: group a has 2 and 6 and keeps 6, group b has only 4. With one rank
  // per group, each kept row has rank 1.
  EXPECT_EQ(run(*engine, macro, {"grp", "score"},
                "SELECT * FROM (VALUES ('a', 1), ('a', 3), ('b', 2)) AS t(grp, score)"),
            (Rows{row({"a", "6", "1"}), row({"b", "4", "1"})}));
}

// A Sequence Generator inside a mapplet numbers from its current value (else its start value) by its
// increment, as the one in a mapping does.
TEST(MappletWalkTest, SequenceNumbersFromItsCurrentValueByItsIncrement) {
  // The settings go into the Sequence Generator as its attributes; the numbers are texts because
  // query results are compared as text.
  struct Case {
    std::vector<std::pair<std::string, std::string>> settings;
    std::vector<std::string> numbers;
  };
  // Without settings the numbering starts at 1 and goes up by 1. A start of 5 with an increment of
  // 10 gives 5, 15, 25. When a current value of 100 is set as well, it takes the place of the
  // start value, which gives 100, 110, 120.
  const std::vector<Case> cases = {
      {{}, {"1", "2", "3"}},
      {{{"Start Value", "5"}, {"Increment By", "10"}}, {"5", "15", "25"}},
      {{{"Start Value", "5"}, {"Current Value", "100"}, {"Increment By", "10"}}, {"100", "110", "120"}},
  };
  VZ_REQUIRE_DUCKDB(engine);
  for (const auto& c : cases) {
    MappingXml m("M_SEQ");
    m.transformation("INPUT", "Input Transformation", {{"K", "OUTPUT"}})
        .transformation("SEQ", "Sequence Generator", {{"K"}, {"NEXTVAL", "OUTPUT"}}, c.settings)
        .transformation("OUTPUT", "Output Transformation", {{"K", "INPUT"}, {"ID", "INPUT"}})
        .connect("INPUT", "K", "SEQ", "K")
        .connect("SEQ", "K", "OUTPUT", "K")
        .connect("SEQ", "NEXTVAL", "OUTPUT", "ID");
    const auto read_mapplet = read(m);
    const MacroOutput macro = translate_mapplet_to_sql(read_mapplet.mapplet(), nullptr);
    std::vector<std::string> numbers;
    // Column 1 is ID, the second port of the Output transformation. A NULL is turned into a
    // visible word, on which the numeric sort below would throw instead of letting it pass as a
    // number.
    for (const auto& r : run(*engine, macro, {"k"}, "SELECT * FROM (VALUES (1), (2), (3)) AS t(k)"))
      numbers.push_back(r.at(1).value_or("NULL"));
    // Which input row receives which number is not what is tested, so the numbers are compared as
    // a set in numeric order. As text, "15" would come before "5".
    std::sort(numbers.begin(), numbers.end(),
              [](const auto& a, const auto& b) { return std::stol(a) < std::stol(b); });
    EXPECT_EQ(numbers, c.numbers) << template_text(macro.sql_body);
  }
}

// A lookup inside a mapplet joins as the Lookup rule does: a NULL key matches a NULL key, and of several
// matches the policy keeps the first or the last in the lookup's cache order (among the lookup's rows when
// the condition only compares keys, else among the matches of each input row).
TEST(MappletWalkTest, LookupKeepsOneMatchByItsPolicyAndMatchesNullKeys) {
  // Each case pairs a policy with a condition, since the two together decide where the single
  // match is picked.
  struct Case {
    std::string policy;
    std::string condition;
    Rows expected;
  };
  // Key 1 has the matches 'a' and 'b': the first value is 'a' and the last is 'b'. The NULL key
  // finds 'n', and key 2 finds nothing but keeps its input row with a NULL name. Adding NAME >=
  // 'a' excludes no row of the table, so the results stay the same; it only makes the condition
  // more than a key comparison, and the match is then picked for each input row.
  const std::vector<Case> cases = {
      {"Use First Value", "K = IN_K", Rows{row({"x", "a"}), row({"y", "n"}), row({"z", std::nullopt})}},
      {"Use Last Value", "K = IN_K", Rows{row({"x", "b"}), row({"y", "n"}), row({"z", std::nullopt})}},
      {"Use Last Value", "K = IN_K AND NAME >= 'a'",
       Rows{row({"x", "b"}), row({"y", "n"}), row({"z", std::nullopt})}},
      {"Use First Value", "K = IN_K AND NAME >= 'a'",
       Rows{row({"x", "a"}), row({"y", "n"}), row({"z", std::nullopt})}},
  };
  VZ_REQUIRE_DUCKDB(engine);
  // 'b' is stored before 'a', so a lookup that kept the rows in the order they were inserted would
  // give the wrong one under both policies. The assertion ends the test early, as each case below
  // reads this table.
  ASSERT_EQ(
      engine
          ->query("CREATE OR REPLACE TABLE LKP_T AS SELECT * FROM (VALUES (1, 'b'), (NULL, 'n'), (1, 'a')) "
                  "AS t(K, NAME)")
          .error,
      "");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.policy + ", " + c.condition);
    // IN_K serves the condition only and V travels through the lookup untouched, which lets the
    // result tell the three input rows apart even where the name is NULL.
    MappingXml m("M_LKP");
    m.transformation("INPUT", "Input Transformation", {{"K", "OUTPUT"}, {"V", "OUTPUT"}})
        .transformation(
            "LKP", "Lookup Procedure",
            {{"IN_K", "INPUT"}, {"V", "INPUT/OUTPUT"}, {"K", "LOOKUP/OUTPUT"}, {"NAME", "LOOKUP/OUTPUT"}},
            {{"Lookup table name", "LKP_T"},
             {"Lookup condition", c.condition},
             {"Lookup policy on multiple match", c.policy}})
        .transformation("OUTPUT", "Output Transformation", {{"V", "INPUT"}, {"NAME", "INPUT"}})
        .connect("INPUT", "K", "LKP", "IN_K")
        .connect("INPUT", "V", "LKP", "V")
        .connect_all("LKP", "OUTPUT", {"V", "NAME"});
    const auto read_mapplet = read(m);
    const MacroOutput macro = translate_mapplet_to_sql(read_mapplet.mapplet(), nullptr);
    // The table reference is reported even for a lookup that translates fully, because the table
    // still has to be declared as a source. The exact list also rules out a second warning about
    // the condition.
    EXPECT_EQ(macro.warnings,
              std::vector<std::string>{
                  "Mapplet internal Lookup 'LKP': references table 'LKP_T'. Configure as dbt source."});
    // The caller's NULL key in row 'y' checks the comparison itself: a plain K = IN_K is never
    // true for NULL in SQL, and the row would come back without its name.
    EXPECT_EQ(
        run(*engine, macro, {"k", "v"}, "SELECT * FROM (VALUES (1, 'x'), (NULL, 'y'), (2, 'z')) AS t(k, v)"),
        c.expected)
        << template_text(macro.sql_body);
  }
}

// Without any port mark every output port that aggregates nothing groups; an entry instance that is no
// Input transformation names its pure output ports as parameters and reads the caller's rows itself.
TEST(MappletWalkTest, UnmarkedAggregatorBehindAnEntryExpression) {
  // EXP_IN has no incoming connector and is therefore the entry, and its ports without an
  // expression read the parameters of the same name. AGG is the last step and there is no Output
  // transformation after it.
  MappingXml m("M_SUM");
  m.transformation("EXP_IN", "Expression", {{"DEPT", "OUTPUT"}, {"SAL", "OUTPUT"}})
      .transformation("AGG", "Aggregator", {{"DEPT"}, {"TOTAL", "OUTPUT", "SUM(SAL)"}, {"SAL", "INPUT"}})
      .connect_all("EXP_IN", "AGG", {"DEPT", "SAL"});
  const auto read_mapplet = read(m);
  const MacroOutput macro = translate_mapplet_to_sql(read_mapplet.mapplet(), nullptr);
  // TOTAL contains SUM and SAL is an input only, which leaves dept as the one grouping column.
  // Since AGG's fragment is itself the body, no outer SELECT with _src is put around it.
  EXPECT_EQ(template_text(macro.sql_body),
            "SELECT dept AS dept, SUM(SAL) AS total FROM (SELECT {{ dept }} AS dept, {{ sal }} AS sal FROM "
            "_mplt_input) AS _agg GROUP BY dept");
  VZ_REQUIRE_DUCKDB(engine);
  // The rows of x add up to 1 + 2 = 3, and y has the single 5.
  EXPECT_EQ(run(*engine, macro, {"d", "s"}, "SELECT * FROM (VALUES ('x', 1), ('x', 2), ('y', 5)) AS t(d, s)"),
            (Rows{row({"x", "3"}), row({"y", "5"})}));
}

// Ports named like reserved words are quoted wherever they stand as columns.
TEST(MappletWalkTest, ReservedWordPortsAreQuoted) {
  // ORDER, GROUP and SELECT each stand as a column alias, inside an expression or as a reference
  // to the layer below, so one unquoted use anywhere makes the query fail to parse.
  MappingXml m("M_WORDS");
  m.transformation("INPUT", "Input Transformation", {{"ORDER", "OUTPUT"}})
      .transformation("EXP", "Expression", {{"ORDER"}, {"GROUP", "OUTPUT", "ORDER + 1"}})
      .transformation("OUTPUT", "Output Transformation", {{"GROUP", "INPUT"}, {"SELECT", "INPUT"}})
      .connect("INPUT", "ORDER", "EXP", "ORDER")
      .connect("EXP", "GROUP", "OUTPUT", "GROUP")
      .connect("EXP", "ORDER", "OUTPUT", "SELECT");
  const auto read_mapplet = read(m);
  const MacroOutput macro = translate_mapplet_to_sql(read_mapplet.mapplet(), nullptr);
  VZ_REQUIRE_DUCKDB(engine);
  // The argument is handed over with its quotes because the caller's own column is a reserved word
  // too, and it is placed into the body as text. GROUP is ORDER + 1, so 1 gives (2, 1) and 5 gives
  // (6, 5).
  EXPECT_EQ(run(*engine, macro, {"\"from\""}, "SELECT * FROM (VALUES (1), (5)) AS t(\"from\")"),
            (Rows{row({"2", "1"}), row({"6", "5"})}));
}

// A variable port's expression stands in for it in the output ports after it.
TEST(MappletWalkTest, ExpressionVariablePortsAreInlined) {
  // V_DOUBLE is no output, so no layer offers it as a column. OUT_X has to contain the variable's
  // expression itself, or it would name a column that does not exist.
  MappingXml m("M_VAR");
  m.transformation("INPUT", "Input Transformation", {{"A", "OUTPUT"}})
      .transformation(
          "EXP", "Expression",
          {{"A", "INPUT"}, {"V_DOUBLE", "LOCAL VARIABLE", "A * 2"}, {"OUT_X", "OUTPUT", "V_DOUBLE + 1"}})
      .transformation("OUTPUT", "Output Transformation", {{"OUT_X", "INPUT"}})
      .connect("INPUT", "A", "EXP", "A")
      .connect("EXP", "OUT_X", "OUTPUT", "OUT_X");
  const auto read_mapplet = read(m);
  const MacroOutput macro = translate_mapplet_to_sql(read_mapplet.mapplet(), nullptr);
  VZ_REQUIRE_DUCKDB(engine);
  // A * 2 + 1 gives 3 for 1 and 11 for 5.
  EXPECT_EQ(run(*engine, macro, {"n"}, "SELECT * FROM (VALUES (1), (5)) AS t(n)"),
            (Rows{row({"3"}), row({"11"})}));
}

// Branches that cannot be expressed pass their upstream on with one warning each; the text shows where
// each fragment sits.
TEST(MappletWalkTest, BranchFragmentsAndWarnings) {
  // The entry, the exit and port A are the same throughout, and only the step between them
  // changes. A difference in the body is therefore the work of that one step.
  const auto entry = tx("IN", "Input Transformation", {port("A", "OUTPUT")});
  const auto out = tx("OUT", "Output Transformation", {port("A", "INPUT")});
  // The input layer, which each expected body below contains as its innermost SELECT.
  const std::string in_sql = "SELECT {{ a }} AS a FROM _mplt_input";
  struct Case {
    const char* label;
    inf::model::Transformation middle;
    std::string body;
    std::vector<std::string> warnings;
  };
  // A step that passes its upstream on adds no layer: the Output transformation reads the input
  // layer as though the step were not there.
  const std::string pass = "SELECT a AS a FROM (" + in_sql + ") AS _src";
  // A filter without a condition passes on silently, and a lookup with a table but no condition
  // warns twice. Attribute names match in any case, as LOOKUP CONDITION shows. In the rank case D,
  // an input other than the rank port, becomes the partition; with no number of ranks set one row
  // is kept, and the arrival number decides between equal values so that exactly one remains. The
  // procedure's output R becomes NULL. The sequence carries A along although it does not declare
  // it, and recognises nextval in lower case.
  const std::vector<Case> cases = {
      {"router",
       tx("X", "Router", {port("A")}),
       pass,
       {"Mapplet internal Router 'X': fan-out semantics cannot be represented as a single SQL output — "
        "passthrough "
        "approximation"}},
      {"update strategy",
       tx("X", "Update Strategy", {port("A")}),
       pass,
       {"Mapplet internal Update Strategy 'X': materialization strategy not translated — passthrough"}},
      {"unsupported",
       tx("X", "Source Qualifier", {port("A")}),
       pass,
       {"Mapplet internal transformation 'X' (type 'Source Qualifier'): unsupported — passthrough "
        "approximation"}},
      {"filter without condition", tx("X", "Filter", {port("A")}), pass, {}},
      {"joiner with one upstream",
       tx("X", "Joiner", {port("A")}),
       "SELECT a AS a FROM (" + in_sql + ") AS _src",
       {"Mapplet internal Joiner 'X': fewer than 2 upstreams — passthrough"}},
      {"lookup without condition",
       tx("X", "Lookup Procedure", {port("A")}, {{"Lookup table name", "T"}}),
       pass,
       {"Mapplet internal Lookup 'X': references table 'T'. Configure as dbt source.",
        "Mapplet internal Lookup 'X': missing condition or table — passthrough"}},
      {"lookup",
       tx("X", "Lookup Procedure", {port("A")}, {{"Lookup table name", "T"}, {"LOOKUP CONDITION", "ID = A"}}),
       "SELECT a AS a FROM (SELECT _src.*, _lkp.* FROM (" + in_sql +
           ") AS _src LEFT JOIN (SELECT * FROM T) AS _lkp ON ID = A) AS _src",
       {"Mapplet internal Lookup 'X': references table 'T'. Configure as dbt source."}},
      {"rank without a rank field",
       tx("X", "Rank", {port("A")}),
       pass,
       {"Mapplet internal Rank 'X': no Rank Field attribute — passthrough"}},
      {"rank at the bottom",
       tx("X", "Rank", {port("A"), port("D", "INPUT")}, {{"Rank Port", "A"}, {"Top/Bottom", "Bottom"}}),
       "SELECT a AS a FROM (SELECT * FROM (SELECT *, RANK() OVER (PARTITION BY d ORDER BY a ASC) AS _rnk, "
       "ROW_NUMBER() OVER (PARTITION BY d ORDER BY a ASC, _rank_arrival) AS _rank_row FROM (SELECT *, "
       "ROW_NUMBER() OVER () AS _rank_arrival FROM (" +
           in_sql + ") AS _rank_input) AS _rank_src) AS _ranked WHERE _rank_row <= 1) AS _src",
       {}},
      {"stored procedure",
       tx("X", "Stored Procedure", {port("A"), port("R", "OUTPUT")}, {{"Stored Procedure Name", "SP_1"}}),
       "SELECT a AS a FROM (SELECT *, NULL AS r FROM (" + in_sql + ") AS _sp) AS _src",
       {"Mapplet internal Stored Procedure 'SP_1': cannot automate — NULL placeholders for output columns"}},
      {"normalizer",
       tx("X", "Normalizer", {port("A", "OUTPUT")}),
       "SELECT a AS a FROM (SELECT a FROM (" + in_sql + ") AS _nrm) AS _src",
       {"Mapplet internal Normalizer 'X': verify row-multiplication semantics if OCCURS > 1"}},
      {"sequence",
       tx("X", "Sequence Generator", {port("nextval", "OUTPUT")}),
       "SELECT a AS a FROM (SELECT a AS a, ROW_NUMBER() OVER (ORDER BY 1) AS nextval FROM (" + in_sql +
           ") AS _seq) AS _src",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The connectors make one line, IN to X to OUT, over port A, so the step under test has a
    // single upstream.
    const auto mapplet =
        mapplet_of("M", {entry, c.middle, out}, {link("IN", "X", "A"), link("X", "OUT", "A")});
    const MacroOutput macro = translate_mapplet_to_sql(mapplet, nullptr);
    EXPECT_FALSE(macro.is_passthrough);
    EXPECT_EQ(template_text(macro.sql_body), c.body);
    // The whole list is compared, so the order of two warnings matters and an extra one fails the
    // case.
    EXPECT_EQ(macro.warnings, c.warnings);
  }
}

// Three instances feed the union, but E has an unsupported type and no upstream, so it has no
// fragment. It is left out instead of adding an empty branch, which would not be valid SQL. No
// input groups are declared here, so the fragments are joined as they stand.
TEST(MappletWalkTest, UnionJoinsTheFragmentsOfItsUpstreams) {
  const auto mapplet =
      mapplet_of("M",
                 {tx("IN", "Input Transformation", {port("A", "OUTPUT")}), tx("P", "Expression", {port("A")}),
                  tx("E", "Custom"), tx("Q", "Expression", {port("A")}), tx("U", "Union", {port("A")})},
                 {link("IN", "P", "A"), link("IN", "Q", "A"), link("P", "U", "A"), link("E", "U", "A"),
                  link("Q", "U", "A")});
  std::vector<std::string> warnings;
  const auto body = detail::attempt_internal_walk(extract_mapplet_internals(mapplet), warnings);
  // P and Q have the same port over the same input, so both branches have the same text. It must
  // still appear twice, since UNION ALL keeps repeated rows.
  const std::string branch = "SELECT a AS a FROM (SELECT {{ a }} AS a FROM _mplt_input) AS _src";
  // The optional is asserted before it is read; dereferencing an empty one is undefined behaviour.
  ASSERT_TRUE(body);
  EXPECT_EQ(template_text(*body), "(" + branch + ") UNION ALL (" + branch + ")");
}

// A union with declared input groups lines each group's ports up with its output ports.
TEST(MappletWalkTest, UnionLinesGroupsUpWithItsOutputPorts) {
  // The union's outputs VAL and TAG match neither the upstream columns A and TAG_A nor B and TAG_B
  // by name, so only the place within each group can join them. EXP_A connects its tag before its
  // value to show that connector order plays no part. The input row ('1', '2') splits into one row
  // for each branch: '1' with tag 'a' and '2' with tag 'b'.
  MappingXml m("M_BOTH");
  m.transformation("INPUT", "Input Transformation", {{"A", "OUTPUT"}, {"B", "OUTPUT"}})
      .transformation("EXP_A", "Expression", {{"A"}, {"TAG_A", "OUTPUT", "'a'"}})
      .transformation("EXP_B", "Expression", {{"B"}, {"TAG_B", "OUTPUT", "'b'"}})
      .transformation(
          "UNI", "Union",
          {{"VAL", "OUTPUT", "", "GROUP =\"OUTPUT\""},
           {"TAG", "OUTPUT", "", "GROUP =\"OUTPUT\""},
           {"VAL1", "INPUT", "", "GROUP =\"G1\""},
           {"TAG1", "INPUT", "", "GROUP =\"G1\""},
           {"VAL2", "INPUT", "", "GROUP =\"G2\""},
           {"TAG2", "INPUT", "", "GROUP =\"G2\""}},
          {},
          "<GROUP NAME =\"OUTPUT\" ORDER =\"1\" TYPE =\"OUTPUT\"/>\n<GROUP NAME =\"G1\" ORDER =\"2\" "
          "TYPE =\"INPUT\"/>\n<GROUP NAME =\"G2\" ORDER =\"3\" TYPE =\"INPUT\"/>\n")
      .transformation("OUTPUT", "Output Transformation", {{"VAL", "INPUT"}, {"TAG", "INPUT"}})
      .connect("INPUT", "A", "EXP_A", "A")
      .connect("INPUT", "B", "EXP_B", "B")
      .connect("EXP_A", "TAG_A", "UNI", "TAG1")
      .connect("EXP_A", "A", "UNI", "VAL1")
      .connect("EXP_B", "B", "UNI", "VAL2")
      .connect("EXP_B", "TAG_B", "UNI", "TAG2")
      .connect_all("UNI", "OUTPUT", {"VAL", "TAG"});
  const auto read_mapplet = read(m);
  const MacroOutput macro = translate_mapplet_to_sql(read_mapplet.mapplet(), nullptr);
  VZ_REQUIRE_DUCKDB(engine);
  // Ports line up by their place in the group, whatever order the connectors come in.
  EXPECT_EQ(run(*engine, macro, {"x", "y"}, "SELECT * FROM (VALUES ('1', '2')) AS t(x, y)"),
            (Rows{row({"1", "a"}), row({"2", "b"})}));
}

// The fragments of a long chain are let go once read, and the body is still the last step's whole text:
// the Output transformation's, or the last fragment without one, or that of the Output's feeder that has
// one when its first feeder has none.
TEST(MappletWalkTest, ALongChainGivesTheWholeTextOfItsLastStep) {
  constexpr int kSteps = 40;
  // Starts as the input layer and is wrapped once for each step in the loop, so the expected text
  // grows together with the chain.
  std::string nested = "SELECT {{ a }} AS a FROM _mplt_input";
  std::vector<inf::model::Transformation> chain{tx("IN", "Input Transformation", {port("A", "OUTPUT")})};
  std::vector<inf::model::Connector> links;
  for (int i = 1; i <= kSteps; ++i) {
    const std::string name = "X" + std::to_string(i);
    chain.push_back(tx(name, "Expression", {port("A")}));
    // The first step hangs on IN and each later one on the step before it, so a fragment within
    // the chain has a single reader and can be released after that.
    links.push_back(link(i == 1 ? "IN" : "X" + std::to_string(i - 1), name, "A"));
    nested = "SELECT a AS a FROM (" + nested + ") AS _src";
  }
  // The extra links of the cases below attach here, to the step that holds the complete nested
  // text.
  const std::string last = "X" + std::to_string(kSteps);
  struct Case {
    const char* label;
    std::vector<inf::model::Transformation> more;
    std::vector<inf::model::Connector> more_links;
    std::string body;
  };
  // Without an Output transformation the last fragment is the body, and with one it gets a further
  // layer. When E, the first feeder, has no fragment, the Output transformation yields none
  // either, and the body is that of its other feeder, without the further layer. In the last case
  // Y reads that feeder as well and has a fragment of its own; the body must still be the feeder's
  // text, so it may not be released after its readers are done.
  const std::vector<Case> cases = {
      {"no Output transformation", {}, {}, nested},
      {"into the Output transformation",
       {tx("OUT", "Output Transformation", {port("A", "INPUT")})},
       {link(last, "OUT", "A")},
       "SELECT a AS a FROM (" + nested + ") AS _src"},
      {"the Output's first feeder without a fragment",
       {tx("E", "Custom"), tx("OUT", "Output Transformation", {port("A", "INPUT")})},
       {link("E", "OUT", "A"), link(last, "OUT", "A")},
       nested},
      {"that feeder read by another step too",
       {tx("E", "Custom"), tx("OUT", "Output Transformation", {port("A", "INPUT")}),
        tx("Y", "Expression", {port("A")})},
       {link("E", "OUT", "A"), link(last, "OUT", "A"), link(last, "Y", "A")},
       nested},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case works on its own copy of the chain, so that additions from one do not reach the
    // next.
    auto transformations = chain;
    transformations.insert(transformations.end(), c.more.begin(), c.more.end());
    auto all_links = links;
    all_links.insert(all_links.end(), c.more_links.begin(), c.more_links.end());
    const auto mapplet = mapplet_of("M", transformations, all_links);
    std::vector<std::string> warnings;
    const auto body = detail::attempt_internal_walk(extract_mapplet_internals(mapplet), warnings);
    ASSERT_TRUE(body);
    EXPECT_EQ(template_text(*body), c.body);
  }
}

// The result is nullopt and not an empty text, which is how the caller knows to build the
// pass-through macro instead. The three mapplets share one list of warnings, which has to stay
// empty to the end.
TEST(MappletWalkTest, NoGraphGivesNoBody) {
  std::vector<std::string> warnings;
  // There is a usable entry here, but without a single connector the walk does not begin.
  const auto no_connectors = mapplet_of("M", {tx("IN", "Input Transformation", {port("A", "OUTPUT")})});
  EXPECT_EQ(detail::attempt_internal_walk(extract_mapplet_internals(no_connectors), warnings), std::nullopt);
  // Each instance waits for the other, so the internal order is empty and no fragment is ever
  // built.
  const auto cycle =
      mapplet_of("M", {tx("A", "Expression"), tx("B", "Expression")}, {link("A", "B"), link("B", "A")});
  EXPECT_EQ(detail::attempt_internal_walk(extract_mapplet_internals(cycle), warnings), std::nullopt);
  // An instance without a definition yields nothing; the filter below it has nothing to pass on.
  auto orphan = mapplet_of("M", {tx("F", "Filter", {port("A")}, {{"Filter Condition", "A > 1"}})},
                           {link("GHOST", "F", "A")});
  // GHOST is added as an instance by hand because it has no transformation. It is known to the
  // internal order, so F still comes after it, but it gives F no upstream fragment to filter.
  orphan.instances.push_back({.name = "GHOST"});
  EXPECT_EQ(detail::attempt_internal_walk(extract_mapplet_internals(orphan), warnings), std::nullopt);
  EXPECT_TRUE(warnings.empty());
}

}  // namespace
}  // namespace vz::dbt
