/*
 * Checks the SQL that splits a model's rows when an update strategy rejects some of them. Two
 * builders wrap the same base query: one keeps the rows for which the reject condition is true and
 * adds a reason, the other keeps the rows for which it is not true, NULL included, so the two
 * results complement each other. Some tests compare the text and the helpers behind it, the others
 * run the queries in DuckDB, where NULL conditions and quotes show their effect.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dbt/update_strategy.hpp"
#include "sql/duckdb_engine.hpp"
#include "support/logging.hpp"

namespace vz::dbt {
namespace {

// Builds an analysis by hand, so the builders can be tested without parsing an expression. Each
// reason holds the original condition, its SQL form and the reason text, any of which may be
// missing.
UpdateStrategyAnalysis rejecting(std::optional<std::string> condition, std::vector<RejectReason> reasons) {
  UpdateStrategyAnalysis analysis;
  analysis.actions = {DmlAction::INSERT, DmlAction::REJECT};
  analysis.reject_condition = std::move(condition);
  analysis.reject_reasons = std::move(reasons);
  return analysis;
}

TEST(RejectSql, ReasonCodesOfConditions) {
  struct Row {
    std::string condition;
    std::string expected;
  };
  // A null test on a column gives NULL_ and its name, and a comparison of a column gives INVALID_
  // and its name, with the first part of an AND or OR deciding. With a qualified name the
  // qualifier is used, as in INVALID_LKP. ISNULL(1) has no column, and LENGTH(A) > 5 compares a
  // function, so both fall back to their sanitised text.
  const std::vector<Row> rows = {
      {"ISNULL(A)", "NULL_A"},
      {"isnull(cust_id)", "NULL_CUST_ID"},
      {"ISNULL(A) AND B > 0", "NULL_A"},
      {"A > 0", "INVALID_A"},
      {"(B < 0)", "INVALID_B"},
      {"A = 1 AND B = 2", "INVALID_A"},
      {"ISNULL(X) OR D > 0", "NULL_X"},
      {"LKP.ID = 1", "INVALID_LKP"},
      {"A IS NULL", "A_IS_NULL"},
      {"ISNULL(1)", "ISNULL1"},
      {"LENGTH(A) > 5", "LENGTHA_5"},
      {"NOT (A > 1) AND B < 2", "NOT_A_1"},
      {"FLAG", "FLAG"},
      // unparsable or empty: the text itself, sanitised
      {"", "UNKNOWN_REASON"},
      {"a-b.c d", "A_B_C_D"},
      {"((", "UNKNOWN_REASON"},
  };
  support::LogCapture quiet;
  for (const auto& row : rows)
    EXPECT_EQ(generate_reject_reason(row.condition), row.expected) << row.condition;
}

TEST(RejectSql, RejectModelKeepsRejectedRowsWithTheirReason) {
  const auto analysis = rejecting("cust_id IS NULL\n  OR amt < 0",
                                  {
                                      {"ISNULL(CUST_ID)", "cust_id IS NULL", "NULL_CUST_ID"},
                                      {std::nullopt, std::nullopt, "Bad row"},  // no SQL condition: no WHEN
                                      {"AMT < 0", "amt < 0", std::nullopt},     // no reason: UNKNOWN
                                  });
  // The WHEN branches follow the order of the reasons, so the first match names the reason. There
  // is no ELSE: a row rejected by a condition without a branch keeps a NULL reason. The final
  // newline of the base query is dropped, so no blank line precedes the closing bracket.
  EXPECT_EQ(build_reject_sql("SELECT a,\n  b\nFROM t\n", analysis),
            "SELECT\n"
            "  base.*,\n"
            "  CASE\n"
            "    WHEN cust_id IS NULL THEN 'NULL_CUST_ID'\n"
            "    WHEN amt < 0 THEN 'UNKNOWN'\n"
            "  END AS reject_reason\n"
            "FROM (\n"
            "  SELECT a,\n"
            "    b\n"
            "  FROM t\n"
            ") AS base\n"
            "WHERE (\n"
            "  cust_id IS NULL\n"
            "  OR amt < 0\n"
            ")");
}

TEST(RejectSql, MainModelDropsRejectedRowsAndKeepsUndecidedOnes) {
  const auto analysis = rejecting("amt < 0", {});
  // IS NOT TRUE keeps rows where the condition is false or NULL; a plain NOT would lose the NULL
  // ones. The blank line of the base query is indented as well and becomes two spaces.
  EXPECT_EQ(build_filtered_sql("SELECT *\n\nFROM t", analysis),
            "SELECT\n"
            "  *\n"
            "FROM (\n"
            "  SELECT *\n"
            "  \n"
            "  FROM t\n"
            ") AS base\n"
            "WHERE (\n"
            "  amt < 0\n"
            ") IS NOT TRUE");
}

TEST(RejectSql, BaseUnchangedWithoutRejects) {
  const std::string base = "SELECT 1";
  const RejectReason reason{"A", "a", "A"};
  // no reject condition: both builders leave the base alone
  for (const auto& condition : {std::optional<std::string>(), std::optional<std::string>("")}) {
    // A missing condition and an empty one are treated alike, even though a reason is present.
    const auto analysis = rejecting(condition, {reason});
    EXPECT_EQ(build_reject_sql(base, analysis), base);
    EXPECT_EQ(build_filtered_sql(base, analysis), base);
  }
  // a condition without reject entries: only the reject model needs the entries
  const auto analysis = rejecting("a", {});
  EXPECT_EQ(build_reject_sql(base, analysis), base);
  EXPECT_NE(build_filtered_sql(base, analysis), base);
}

TEST(RejectSql, IndentSplitsLinesLikePython) {
  struct Row {
    std::string text;
    int spaces;
    std::string expected;
  };
  // A final line break starts no further line, and CR LF counts as one break. The separators 0x1C
  // to 0x1E, vertical tab, form feed and the Unicode line breaks split too, and all are written
  // back as \n. Zero or negative widths add nothing. The literals are cut after each \x escape,
  // because a following b or c would be read as another hex digit.
  const std::vector<Row> rows = {
      {"", 2, ""},
      {"a", 2, "  a"},
      {"a\n", 2, "  a"},
      {"a\n\nb", 2, "  a\n  \n  b"},
      {"a\r\nb\rc\vd\fe", 1, " a\n b\n c\n d\n e"},
      {"a\x1c"
       "b\x1d"
       "c\x1e"
       "d",
       1, " a\n b\n c\n d"},
      {"a\u0085b\u2028c\u2029d", 1, " a\n b\n c\n d"},
      {"a\n\n", 2, "  a\n  "},
      {"a\nb", 0, "a\nb"},
      {"a\nb", -3, "a\nb"},
  };
  for (const auto& row : rows) EXPECT_EQ(detail::indent(row.text, row.spaces), row.expected) << row.text;
}

TEST(RejectSql, SanitizedReasons) {
  struct Row {
    std::string text;
    std::string expected;
  };
  // Brackets and operators are deleted, while spaces, dots and hyphens become underscores; runs
  // are merged and the ends trimmed. Upper-casing follows Unicode, so one letter may grow into
  // two, as in STRASSE, and digits of other scripts are kept.
  const std::vector<Row> rows = {
      {"a-b.c d", "A_B_C_D"}, {" -a-b.c d.", "A_B_C_D"},   {"LENGTH(A) > 5", "LENGTHA_5"},
      {"a  __ b", "A_B"},     {"stra\u00DFe", "STRASSE"},  {"\u00E9t\u00E9 \u0663", "\u00C9T\u00C9_\u0663"},
      {"", "UNKNOWN_REASON"}, {"()<>=", "UNKNOWN_REASON"}, {" _ ", "UNKNOWN_REASON"},
  };
  for (const auto& row : rows) EXPECT_EQ(detail::sanitize_reason(row.text), row.expected) << row.text;
}

// The tool's IIF takes the false branch for a NULL condition: such a row is inserted, not rejected.
TEST(RejectSql, RowWithNullConditionStaysInTheFilteredModel) {
  VZ_REQUIRE_DUCKDB(engine);
  const std::string base = "SELECT * FROM (VALUES (1, -1), (2, 5), (3, NULL)) AS t(id, amt)";
  const auto analysis = rejecting("amt < 0", {{"AMT < 0", "amt < 0", "INVALID_AMT"}});
  // LIST over no rows is NULL in DuckDB, so an empty result reads as "NULL" instead of failing on
  // a missing value. Ordering inside the list makes the text stable.
  const auto ids = [&](const std::string& sql) {
    const auto value = engine->query_value("SELECT CAST(LIST(id ORDER BY id) AS VARCHAR) FROM (" + sql + ")");
    EXPECT_EQ(value.error, "") << sql;
    return value.text.value_or("NULL");
  };
  // Row 3 has no amount, so amt < 0 is NULL for it; it must appear here and not among the rejected
  // rows.
  EXPECT_EQ(ids(build_filtered_sql(base, analysis)), "[2, 3]");
  EXPECT_EQ(ids(build_reject_sql(base, analysis)), "[1]");
}

// A NULL condition sends a row down the false branch, where a nested condition may still reject it.
TEST(RejectSql, NestedConditionsFollowTheFalseBranchOnNull) {
  VZ_REQUIRE_DUCKDB(engine);
  const std::string base =
      "SELECT * FROM (VALUES (1, 5, 5), (2, NULL, 1), (3, NULL, NULL), (4, 0, 5), (5, 0, 1)) AS t(id, a, b)";
  // Row 1 meets the outer condition. Row 2 has a NULL a, takes the false branch and is rejected
  // there because 1 < 2; joining the parts with a plain NOT (a > 1) would give NULL and lose it.
  // Row 5 takes the same branch with a = 0. Rows 3 and 4 fail both conditions and are inserted.
  const auto analysis = analyze_update_strategy("IIF(A > 1, DD_REJECT, IIF(B < 2, DD_REJECT, DD_INSERT))");
  const auto ids = [&](const std::string& sql) {
    const auto value = engine->query_value("SELECT CAST(LIST(id ORDER BY id) AS VARCHAR) FROM (" + sql + ")");
    EXPECT_EQ(value.error, "") << sql;
    return value.text.value_or("NULL");
  };
  EXPECT_EQ(ids(build_reject_sql(base, analysis)), "[1, 2, 5]");
  EXPECT_EQ(ids(build_filtered_sql(base, analysis)), "[3, 4]");
}

// An ERROR call's message is export text: its quotes reach the reject model as data, not as SQL.
TEST(RejectSql, ErrorMessagesWithQuotesAreLiterals) {
  VZ_REQUIRE_DUCKDB(engine);
  const std::string base = "SELECT * FROM (VALUES (1, -1), (2, 5)) AS t(id, amt)";
  // Inside the expression a doubled quote stands for one, so the message is amount's sign' OR 1=1
  // --. The builder has to double the quotes again, or the literal would end early and the rest
  // would be read as SQL.
  const auto analysis =
      analyze_update_strategy("IIF(AMT < 0, ERROR('amount''s sign'' OR 1=1 --'), DD_INSERT)");
  const auto value = engine->query_value("SELECT STRING_AGG(id || ':' || reject_reason, ',') FROM (" +
                                         build_reject_sql(base, analysis) + ")");
  EXPECT_EQ(value.error, "");
  // Only row 1 is rejected, and its reason comes back unchanged, character for character.
  EXPECT_EQ(value.text.value_or("NULL"), "1:amount's sign' OR 1=1 --");
}

}  // namespace
}  // namespace vz::dbt
