// Tests of the aggregate and window function handlers of the expression translator.
#include <gtest/gtest.h>

#include "translation_cases.hpp"

namespace vz::dbt {
namespace {

using test::expect_translations;

// Gives the warning expected when an aggregate is passed through unchanged. The tests below use it
// for MEDIAN, PERCENTILE, and MOVINGAVG or MOVINGSUM called without a row count.
std::string complex_aggregate(std::string_view name) {
  return "Complex aggregate '" + std::string(name) + "' requires manual review";
}

// Inside OVER, ORDER BY 1 sorts by the constant 1 and not by the first column. All rows tie, so
// the engine is free to choose their order, which is what these warnings tell the user to check.
const std::string kFirst =
    "FIRST emitted as FIRST_VALUE \u2014 ORDER BY 1 is non-deterministic, verify in target";
const std::string kLast =
    "LAST emitted as LAST_VALUE \u2014 ORDER BY 1 is non-deterministic, verify in target";
const std::string kMovingAvg =
    "MOVINGAVG emitted as AVG with window frame \u2014 ORDER BY 1 is non-deterministic, verify in target";
const std::string kMovingSum =
    "MOVINGSUM emitted as SUM with window frame \u2014 ORDER BY 1 is non-deterministic, verify in target";
const std::string kLag = "LAG emitted with OVER \u2014 ORDER BY 1 is non-deterministic, verify in target";
const std::string kLead = "LEAD emitted with OVER \u2014 ORDER BY 1 is non-deterministic, verify in target";
// Has no ordering caveat because RANK sorts by its own first argument. RANK() without arguments
// expects the same text although it falls back to ORDER BY 1.
const std::string kRank = "RANK translated to SQL window function";
const std::string kCume =
    "CUME emitted as cumulative SUM \u2014 ORDER BY 1 is non-deterministic, verify in target";

// A second argument is a filter and becomes a CASE without ELSE: rows that fail it yield NULL,
// which the aggregate skips. With SAL values 10, -4 and 20, AVG(SAL, SAL > 0) averages 10 and 20
// to 15. The parentheses around 3*STDDEV(IN_COL) can go because the product binds tighter than the
// minus.
TEST(ExprFuncsAggregateWindow, PlainAggregatesUseTheFirstArgumentOrTheStar) {
  expect_translations({
      {"AVG(SAL)", "AVG(SAL)"},
      {"AVG(SAL, SAL > 0)", "AVG(CASE WHEN SAL > 0 THEN SAL END)"},
      {"COUNT(*)", "COUNT(*)"},
      {"COUNT()", "COUNT(*)"},
      {"count(A)", "COUNT(A)"},
      {"SUM()", "SUM(*)"},
      {"SUM(Price, Price > 100)", "SUM(CASE WHEN Price > 100 THEN Price END)"},
      // The ETL tool nests aggregates over groups; SQL cannot.
      {"MAX(COUNT(Item_Desc))",
       "MAX(COUNT(Item_Desc))",
       {"Nested aggregate in MAX \u2014 SQL cannot nest aggregates, needs a second grouping, verify in "
        "target"}},
      {"SUM(ABS(X))", "SUM(ABS(X))"},
      {"MIN(A)", "MIN(A)"},
      {"STDDEV(A)", "STDDEV(A)"},
      {"VARIANCE(A)", "VARIANCE(A)"},
      {"AVG(IN_COL)-(3*STDDEV(IN_COL))", "AVG(IN_COL) - 3 * STDDEV(IN_COL)"},
  });
}

// In SQL, FIRST_VALUE and LAST_VALUE are window functions and need an OVER clause, so a bare call
// cannot be emitted. A missing argument is filled with NULL.
TEST(ExprFuncsAggregateWindow, FirstAndLastBecomeWindows) {
  expect_translations({
      {"FIRST(NAME)", "FIRST_VALUE(NAME) OVER (ORDER BY 1)", {kFirst}},
      {"FIRST()", "FIRST_VALUE(NULL) OVER (ORDER BY 1)", {kFirst}},
      {"LAST(NAME, NAME IS NOT NULL)", "LAST_VALUE(NAME) OVER (ORDER BY 1)", {kLast}},
  });
}

// The row count decides the path: without it the call stays as written with a review warning, with
// it the call becomes a window frame. The frame includes the current row, so 5 rows means 4
// PRECEDING; a count held in a column is subtracted in SQL as (N - 1). COUNT(*) counts rows, not
// values, so a NULL in SAL still helps to fill the window. Two MEDIAN calls give two warnings.
TEST(ExprFuncsAggregateWindow, ComplexAndMovingAggregates) {
  expect_translations({
      {"MEDIAN(SAL)", "MEDIAN(SAL)", {complex_aggregate("MEDIAN")}},
      {"MEDIAN(SAL) + MEDIAN(SAL)",
       "MEDIAN(SAL) + MEDIAN(SAL)",
       {complex_aggregate("MEDIAN"), complex_aggregate("MEDIAN")}},
      {"PERCENTILE(SAL, 50, SAL > 0)", "PERCENTILE(SAL, 50, SAL > 0)", {complex_aggregate("PERCENTILE")}},
      {"MOVINGAVG(SAL)", "MOVINGAVG(SAL)", {complex_aggregate("MOVINGAVG")}},
      {"MOVINGSUM()", "MOVINGSUM()", {complex_aggregate("MOVINGSUM")}},
      {"MOVINGAVG(SAL, 5)",
       "CASE WHEN COUNT(*) OVER (ORDER BY 1 ROWS BETWEEN 4 PRECEDING AND CURRENT ROW) < 5 THEN NULL "
       "ELSE AVG(SAL) OVER (ORDER BY 1 ROWS BETWEEN 4 PRECEDING AND CURRENT ROW) END",
       {kMovingAvg}},
      {"MOVINGSUM(SAL, 3, SAL > 0)",
       "CASE WHEN COUNT(*) OVER (ORDER BY 1 ROWS BETWEEN 2 PRECEDING AND CURRENT ROW) < 3 THEN NULL "
       "ELSE SUM(SAL) OVER (ORDER BY 1 ROWS BETWEEN 2 PRECEDING AND CURRENT ROW) END",
       {kMovingSum}},
      {"MOVINGAVG(SAL, N)",
       "CASE WHEN COUNT(*) OVER (ORDER BY 1 ROWS BETWEEN (N - 1) PRECEDING AND CURRENT ROW) < N THEN NULL "
       "ELSE AVG(SAL) OVER (ORDER BY 1 ROWS BETWEEN (N - 1) PRECEDING AND CURRENT ROW) END",
       {kMovingAvg}},
  });
}

// LAG and LEAD keep their arguments and gain an OVER for each call. RANK moves its first argument
// to ORDER BY and the others, in order, to PARTITION BY. CUME needs the explicit ROWS frame: under
// ORDER BY 1 all rows are peers, so the default RANGE frame would give the grand total on each row
// instead of a running sum.
TEST(ExprFuncsAggregateWindow, RowRelativeFunctions) {
  expect_translations({
      {"LAG(sales, 1, 0)", "LAG(sales, 1, 0) OVER (ORDER BY 1)", {kLag}},
      {"LAG(a) - LAG(b)", "LAG(a) OVER (ORDER BY 1) - LAG(b) OVER (ORDER BY 1)", {kLag, kLag}},
      {"LEAD(x)", "LEAD(x) OVER (ORDER BY 1)", {kLead}},
      {"LEAD()", "LEAD() OVER (ORDER BY 1)", {kLead}},
      {"RANK(amount)", "RANK() OVER (ORDER BY amount)", {kRank}},
      {"RANK(amount, region, city)", "RANK() OVER (PARTITION BY region, city ORDER BY amount)", {kRank}},
      {"RANK()", "RANK() OVER (ORDER BY 1)", {kRank}},
      {"CUME(qty)", "SUM(qty) OVER (ORDER BY 1 ROWS BETWEEN UNBOUNDED PRECEDING AND CURRENT ROW)", {kCume}},
      {"CUME(qty, x)",
       "SUM(qty) OVER (ORDER BY 1 ROWS BETWEEN UNBOUNDED PRECEDING AND CURRENT ROW)",
       {kCume}},
      {"CUME()", "SUM(*) OVER (ORDER BY 1 ROWS BETWEEN UNBOUNDED PRECEDING AND CURRENT ROW)", {kCume}},
  });
}

// The values of a window expression over the rows 1, 2, ..., in row order, as DuckDB lists them.
std::string window_values(std::string_view informatica, std::string_view rows) {
  const std::string sql = test::translate_to_duckdb(informatica);
  // The engine is used here without a check, so a calling test must run VZ_REQUIRE_DUCKDB first.
  // ROW_NUMBER() numbers the rows, and LIST folds the results in that order into one text such as
  // "[NULL, 3, 5, 7, 9]". The expression must name its input x, the only column of t.
  const auto value = sql::testing::DuckdbEngine::instance()->query_value(
      "SELECT CAST(LIST(v ORDER BY i) AS VARCHAR) FROM (SELECT ROW_NUMBER() OVER () AS i, " + sql +
      " AS v FROM (VALUES " + std::string(rows) + ") AS t(x))");
  // EXPECT rather than ASSERT, because gtest's fatal assertions cannot be used in a function that
  // returns a value. The generated SQL is printed on failure.
  EXPECT_EQ(value.error, "") << sql;
  return value.text.value_or("NULL");
}

// Runs the generated SQL, since comparing text cannot show that the frames compute the right rows.
// The expected lists rely on ORDER BY 1 leaving the rows in VALUES order.
TEST(ExprFuncsAggregateWindow, MovingAndCumulativeValues) {
  VZ_REQUIRE_DUCKDB(engine);
  struct Row {
    std::string_view informatica;
    // The body of a VALUES clause, with each row in its own parentheses.
    std::string_view rows;
    // The list as DuckDB prints it: AVG gives a floating-point value such as 2.0, while a sum of
    // integers has no decimal point.
    std::string_view expected;
  };
  // MOVINGAVG(x, 3) first has three rows at x = 3, giving (1 + 2 + 3) / 3 = 2.0. A window of 5
  // over three rows never fills, so all results are NULL, and a window of 1 returns the input.
  const std::vector<Row> rows = {
      // n rows, NULL until n rows have been seen.
      {"MOVINGAVG(x, 3)", "(1), (2), (3), (4), (5)", "[NULL, NULL, 2.0, 3.0, 4.0]"},
      {"MOVINGSUM(x, 2)", "(1), (2), (3), (4), (5)", "[NULL, 3, 5, 7, 9]"},
      {"MOVINGSUM(x, 1)", "(1), (2), (3)", "[1, 2, 3]"},
      {"MOVINGSUM(x, 5)", "(1), (2), (3)", "[NULL, NULL, NULL]"},
      // A running sum; a NULL adds nothing.
      {"CUME(x)", "(1), (2), (NULL), (4)", "[1, 3, 3, 7]"},
  };
  for (const auto& row : rows)
    EXPECT_EQ(window_values(row.informatica, row.rows), row.expected) << row.informatica;
}

}  // namespace
}  // namespace vz::dbt
