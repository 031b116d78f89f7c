/*
 * Checks the cleanup that turns raw override SQL into text the SQL parser can read. Literal tables
 * of input, expected text, variable names and warnings are run through the parser-bound route,
 * which puts sentinels where parameters stood, and through the direct route, which writes var
 * references at once. The TO_NUMBER conversion and the sentinel replacement are also tested alone.
 * The last test carries cleaned text on through an Oracle parse and a DuckDB rendering, then runs
 * it and compares values. Texts and warnings are compared exactly, so a change of spacing, wording
 * or note order fails here.
 */
#include "dbt/sql_override_cleanup.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sql/api.hpp"
#include "sql/duckdb_engine.hpp"

namespace vz::dbt {
namespace {

using Texts = std::vector<std::string>;

const std::string kToNumber = "Converted TO_NUMBER() \u2192 CAST(\u2026 AS DECIMAL)";
const std::string kToNumberFormat =
    "Converted TO_NUMBER(\u2026, format) \u2192 CAST(\u2026 AS DECIMAL) \u2014 format dropped";

// `names` must arrive already formatted as a bracketed, quoted list, such as "['Mode']", since it
// is pasted in unchanged.
std::string variables_note(const std::string& names) {
  return "SQL override uses variables: " + names + ". Ensure these are defined in dbt_project.yml vars.";
}

TEST(SqlOverrideCleanup, CleansOverridesForParsing) {
  struct Row {
    std::string raw;
    std::string sql;
    // One entry per occurrence in text order, so a parameter used twice is listed twice.
    Texts variables;
    Texts warnings;
  };
  // Decoding is a single pass: `&amp;amp;` becomes `&amp;`, not `&`. `$$1` and a bare `$$` stay
  // because neither is followed by a name that starts with a letter. Trailing blanks go only in
  // the row where a hint was removed, and a `*` inside the hint body leaves that hint in place.
  const std::vector<Row> rows = {
      {"", "", {}, {}},
      {"SELECT a,  b FROM t /* note */", "SELECT a,  b FROM t /* note */", {}, {}},
      // references are decoded once, without a note
      {"SELECT * FROM t WHERE a &gt; 1 AND b &lt;&gt; 'x&amp;amp;y'&#13;&#10;",
       "SELECT * FROM t WHERE a > 1 AND b <> 'x&amp;y'\r\n",
       {},
       {}},
      // parameters become sentinels, one name per occurrence, inside literals too
      {"SELECT * FROM t WHERE d = '$$Run_Date' AND e > $$Run_Date",
       "SELECT * FROM t WHERE d = '__PCVAR_Run_Date__' AND e > __PCVAR_Run_Date__",
       {"Run_Date", "Run_Date"},
       {variables_note("['Run_Date', 'Run_Date']")}},
      {"SELECT $$1, $$ FROM t", "SELECT $$1, $$ FROM t", {}, {}},
      // hints are removed with their blanks; other comments stay
      {"SELECT /*+ INDEX(t idx_a) */  a  FROM t  ",
       "SELECT a FROM t",
       {},
       {"Stripped Oracle hints: ['/*+ INDEX(t idx_a) */']"}},
      {"SELECT /*+ FIRST_ROWS */ /*+ PARALLEL(t, 4) */ a\tFROM t /* plain */",
       "SELECT a\tFROM t /* plain */",
       {},
       {"Stripped Oracle hints: ['/*+ FIRST_ROWS */', '/*+ PARALLEL(t, 4) */']"}},
      {"SELECT /*+ a*b */  x", "SELECT /*+ a*b */  x", {}, {}},
      {"SELECT /*+ 'q' */ x", "SELECT x", {}, {R"(Stripped Oracle hints: ["/*+ 'q' */"])"}},
      // Oracle forms, notes in step order, variables note last
      {"SELECT nvl (a, 0), NVL2(b, 1, 2), SYSDATE, sysdate_col FROM t WHERE c ^= $$Mode AND TO_DATE(d) < "
       "ADD_MONTHS(e, 1) AND to_number( f , '999.99') > 0",
       "SELECT COALESCE(a, 0), NVL2(b, 1, 2), CURRENT_TIMESTAMP, sysdate_col FROM t WHERE c <> "
       "__PCVAR_Mode__ "
       "AND TO_DATE(d) < ADD_MONTHS(e, 1) AND CAST(f AS DECIMAL) > 0",
       {"Mode"},
       {"Converted NVL() -> COALESCE()", "Converted SYSDATE -> CURRENT_TIMESTAMP",
        "Converted ^= -> <> (Oracle not-equal operator)", kToNumberFormat,
        "TO_DATE() present \u2014 will be transpiled to target dialect",
        "ADD_MONTHS() present \u2014 will be transpiled to target dialect", variables_note("['Mode']")}},
  };
  for (const auto& row : rows) {
    const OverrideResult result = process_sql_override_for_ast(row.raw);
    EXPECT_EQ(result.sql, row.sql) << row.raw;
    EXPECT_EQ(result.variables, row.variables) << row.raw;
    EXPECT_EQ(result.warnings, row.warnings) << row.raw;
  }
}

// The direct route reports the variables in its result but adds no warning about them, unlike the
// parser-bound route.
TEST(SqlOverrideCleanup, DirectFormWritesVarReferencesWithoutNote) {
  const OverrideResult result =
      process_sql_override("SELECT * FROM t WHERE d > $$Start AND NVL(x, 0) = $$N_1");
  EXPECT_EQ(result.sql, "SELECT * FROM t WHERE d > {{ var('Start') }} AND COALESCE(x, 0) = {{ var('N_1') }}");
  EXPECT_EQ(result.variables, (Texts{"Start", "N_1"}));
  EXPECT_EQ(result.warnings, Texts{"Converted NVL() -> COALESCE()"});

  // the sentinel route ends in the same text once the sentinels are replaced
  EXPECT_EQ(replace_var_sentinels(
                process_sql_override_for_ast("SELECT * FROM t WHERE d > $$Start AND NVL(x, 0) = $$N_1").sql),
            result.sql);
}

TEST(SqlOverrideCleanup, ToNumberBecomesCast) {
  struct Row {
    std::string sql;
    std::string expected;
    Texts warnings;
  };
  // Parentheses inside a literal do not count towards nesting: in `TO_NUMBER('(', ')')` the first
  // argument is `'('` and the call ends at the last parenthesis. In the unclosed call with a
  // format, ` FROM t` belongs to the second argument and goes with it.
  const std::vector<Row> rows = {
      {"TO_NUMBER(amount)", "CAST(amount AS DECIMAL)", {kToNumber}},
      {"to_number( amount , '999.99')", "CAST(amount AS DECIMAL)", {kToNumberFormat}},
      // commas inside literals and nested calls are not the first comma
      {"TO_NUMBER('1,234')", "CAST('1,234' AS DECIMAL)", {kToNumber}},
      {"TO_NUMBER(SUBSTR(a, 1, 3))", "CAST(SUBSTR(a, 1, 3) AS DECIMAL)", {kToNumber}},
      {"TO_NUMBER('(', ')')", "CAST('(' AS DECIMAL)", {kToNumberFormat}},
      {"TO_NUMBER()", "CAST( AS DECIMAL)", {kToNumber}},
      // an unclosed call takes the rest of the text, up to its first comma
      {"SELECT TO_NUMBER( a ", "SELECT CAST(a AS DECIMAL)", {kToNumber}},
      {"SELECT TO_NUMBER( a , 'f' FROM t", "SELECT CAST(a AS DECIMAL)", {kToNumberFormat}},
      {"TO_NUMBER('open", "CAST('open AS DECIMAL)", {kToNumber}},
      // a call inside the first argument of another stays as written
      {"TO_NUMBER(TO_NUMBER(x)) + 1", "CAST(TO_NUMBER(x) AS DECIMAL) + 1", {kToNumber}},
      {"TO_NUMBER(a) + TO_NUMBER (b, 'f') - c",
       "CAST(a AS DECIMAL) + CAST(b AS DECIMAL) - c",
       {kToNumber, kToNumberFormat}},
      {"MY_TO_NUMBER(a)", "MY_TO_NUMBER(a)", {}},
  };
  for (const auto& row : rows) {
    // Calling the conversion step directly keeps entity decoding, hints and parameters out of
    // these results.
    const auto [text, warnings] = convert_oracle_to_standard(row.sql);
    EXPECT_EQ(text, row.expected) << row.sql;
    EXPECT_EQ(warnings, row.warnings) << row.sql;
  }
}

TEST(SqlOverrideCleanup, SentinelsBecomeVarReferences) {
  struct Row {
    std::string rendered;
    std::string expected;
  };
  // In `__PCVAR_Last___` three underscores follow `Last`. Closing at the first two would give the
  // name `Last` and leave a stray `_`, so the last two close the sentinel and the name is `Last_`.
  // Double quotes around a sentinel are kept.
  const std::vector<Row> rows = {
      {"SELECT * FROM t WHERE d > __PCVAR_Run_Date__", "SELECT * FROM t WHERE d > {{ var('Run_Date') }}"},
      {"\"__PCVAR_A__\" = __PCVAR_B__", "\"{{ var('A') }}\" = {{ var('B') }}"},
      // a name that ends in an underscore comes back whole
      {"__PCVAR_Last___", "{{ var('Last_') }}"},
      // no closing "__": not a sentinel
      {"__PCVAR_Open_ x", "__PCVAR_Open_ x"},
      {"__PCVAR_Open", "__PCVAR_Open"},
      {"", ""},
  };
  for (const auto& row : rows) EXPECT_EQ(replace_var_sentinels(row.rendered), row.expected);
}

// A cleaned Oracle override, read as Oracle and rendered for DuckDB, computes what Oracle computes.
TEST(SqlOverrideCleanup, CleanedOracleOverridesKeepTheirValues) {
  VZ_REQUIRE_DUCKDB(engine);
  // Each value exposes a difference between the databases. A bare DECIMAL in DuckDB has three
  // decimals and would give 3.142. A half day rounded up to 1 would make the second comparison
  // false, and the CASE would yield NULL. Oracle joins NULL to text as if it were empty, while
  // `||` in DuckDB returns NULL.
  const struct {
    const char* raw;
    const char* value;
  } cases[] = {
      {"SELECT TO_NUMBER('3.14159') FROM dual", "3.14159"},
      {"SELECT CASE WHEN SYSDATE - 1 < SYSDATE AND SYSDATE - 0.5 > SYSDATE - 1 THEN 'y' END FROM dual", "y"},
      {"SELECT NVL(NULL, 'x') || NULL FROM dual", "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    const std::string cleaned = process_sql_override_for_ast(c.raw).sql;
    // The tree must be read as Oracle, because cleanup leaves `||` as written and only the dialect
    // tells the renderer how NULL behaves there.
    const std::string duckdb = sql::render(sql::parse_one(cleaned, "oracle"), "duckdb");
    const auto result = engine->query(duckdb);
    ASSERT_EQ(result.error, "") << duckdb;
    // Must stop the test on failure, since the next line indexes the first row.
    ASSERT_EQ(result.rows.size(), 1u) << duckdb;
    // A null result is compared as the text NULL, so it shows up as a mismatch.
    EXPECT_EQ(result.rows[0][0].value_or("NULL"), c.value) << duckdb;
  }
}

}  // namespace
}  // namespace vz::dbt
