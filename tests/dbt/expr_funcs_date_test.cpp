// Tests of the date function handlers of the expression translator and of the date-unit lookup.
#include <gtest/gtest.h>

#include "dbt/expr_funcs.hpp"
#include "inf/parser/expression_parser.hpp"
#include "translation_cases.hpp"

namespace vz::dbt {
namespace {

using test::expect_translations;
using test::expect_values;
using test::Warns;

// Years vary in length, so the difference cannot be seconds divided by a constant. DuckDB's
// DATE_DIFF counts the year boundaries crossed: from 2023-12-31 to 2024-01-01 is 1.
const std::string kWholeYears =
    "DATE_DIFF in YEAR counts whole units where the tool gives a fraction \u2014 verify in target";

// The unit is the normalized name, not always the text as written: 'NS' is reported as NANOSECOND.
std::string unit_not_known(std::string_view function, std::string_view unit) {
  return "Date unit '" + std::string(unit) + "' of " + std::string(function) +
         " is not a known unit \u2014 emitted as-is, verify in target";
}

// Expected when the unit comes from a column or a function call, whose value is not known at
// translation time.
std::string unit_not_literal(std::string_view function) {
  return "Date unit of " + std::string(function) + " is not a literal \u2014 emitted as-is, verify in target";
}

// An amount other than a plain literal is put in parentheses after INTERVAL, as in (-7) and (N *
// 2). DATE_DIFF means first minus second, while DuckDB's function takes the start before the end,
// hence the swapped operands for YEAR. Units of fixed length divide the difference in seconds
// instead and so keep the fraction: 90 seconds in 'mi' is 90 / 60.0 = 1.5. Calls that lack an
// argument fall back to DATEADD or DATEDIFF with the arguments unchanged.
TEST(ExprFuncsDate, AddToDateAndDateDiff) {
  expect_translations({
      {"ADD_TO_DATE(D, 'mm', 1)", "DATE_ADD(D, INTERVAL 1 MONTH)"},
      {"ADD_TO_DATE(D, 'DD', -7)", "DATE_ADD(D, INTERVAL (-7) DAY)"},
      {"ADD_TO_DATE(D, 'HH24', N * 2)", "DATE_ADD(D, INTERVAL (N * 2) HOUR)"},
      {"ADD_TO_DATE(D, 'MM')", "DATEADD(D, 'MM')"},

      {"ADD_TO_DATE(D, 'SS', 1, 2)", "DATE_ADD(D, INTERVAL 1 SECOND)"},
      {"DATE_DIFF(D1, D2, 'YYYY')", "DATE_DIFF('YEAR', D2, D1)", {kWholeYears}},
      {"DATE_DIFF(D2, D1, 'YYYY')", "DATE_DIFF('YEAR', D1, D2)", {kWholeYears}},
      {"DATE_DIFF(D1, D2, 'mi')", "(EPOCH(D1) - EPOCH(D2)) / 60.0"},
      {"DATE_DIFF(D1, D2, 'DD')", "(EPOCH(D1) - EPOCH(D2)) / 86400.0"},
      {"DATE_DIFF(D1, D2, 'SS')", "EPOCH(D1) - EPOCH(D2)"},
      {"DATE_DIFF(D1, D2, 'MS')", "(EPOCH(D1) - EPOCH(D2)) / 0.001"},
      {"DATE_DIFF(D1, D2)", "DATEDIFF(D1, D2)"},
  });
}

// EXTRACT takes its unit as a keyword, so it is used for known units; otherwise DATE_PART receives
// the unit as an ordinary argument, placed before the date. DATE_COMPARE spells out all three
// outcomes because an ELSE 1 would return 1 for a NULL date.
TEST(ExprFuncsDate, GetDatePartAndCompare) {
  expect_translations({
      {"GET_DATE_PART(D, 'HH24')", "EXTRACT(HOUR FROM D)"},
      {"GET_DATE_PART(D, 'y')", "EXTRACT(YEAR FROM D)"},
      {"GET_DATE_PART(D, 'YEAR')", "EXTRACT(YEAR FROM D)"},
      {"GET_DATE_PART(SYSDATE, 'YYY')", "EXTRACT(YEAR FROM CURRENT_TIMESTAMP)"},
      {"GET_DATE_PART(SYSDATE, 'RR')",
       "DATE_PART('RR', CURRENT_TIMESTAMP)",
       {unit_not_known("GET_DATE_PART", "RR")}},
      {"GET_DATE_PART(D, FMT)", "DATE_PART(FMT, D)", {unit_not_literal("GET_DATE_PART")}},
      {"GET_DATE_PART(D)", "DATE_PART(D)"},
      {"DATE_COMPARE(D1)", "NULL"},
      // NULL when either date is NULL, like the source function.
      {"DATE_COMPARE(D1, D2)", "CASE WHEN D1 < D2 THEN -1 WHEN D1 = D2 THEN 0 WHEN D1 > D2 THEN 1 END"},
      {"DATE_COMPARE(D1, D2, X)", "CASE WHEN D1 < D2 THEN -1 WHEN D1 = D2 THEN 0 WHEN D1 > D2 THEN 1 END"},
  });
}

// EXTRACT and INTERVAL take the unit as bare SQL, so a text that is not a known unit must stay a
// quoted string argument of the fallback call. Blanks are not trimmed: ' MM' is a different text
// from 'MM' and is reported as unknown.
TEST(ExprFuncsDate, UnitThatIsNotAPlainWordIsNeverSplicedIntoTheSql) {
  expect_translations({
      {"GET_DATE_PART(D, 'DAY FROM X) OR (1')",
       "DATE_PART('DAY FROM X) OR (1', D)",
       {unit_not_known("GET_DATE_PART", "DAY FROM X) OR (1")}},
      {"ADD_TO_DATE(D, ' MM', 1)", "DATEADD(D, ' MM', 1)", {unit_not_known("ADD_TO_DATE", " MM")}},
      {"DATE_DIFF(D1, D2, UPPER(F))", "DATEDIFF(D1, D2, UPPER(F))", {unit_not_literal("DATE_DIFF")}},
  });
}

// MAKE_DATE_TIME fills missing time fields with 0. SET_DATE_PART rebuilds the timestamp from six
// fields and swaps in the new one. Seconds come from MICROSECOND because DuckDB's SECOND drops the
// fraction: 12.5 seconds are 12500000 microseconds, and dividing by 1000000.0 restores 12.5. ROUND
// to a month goes up from day 16.
TEST(ExprFuncsDate, OtherDateFunctions) {
  expect_translations({
      {"SYSTIMESTAMP()", "CURRENT_TIMESTAMP"},
      {"SYSTIMESTAMP('SS')", "CURRENT_TIMESTAMP"},
      {"LAST_DAY(D)", "LAST_DAY(D)"},
      {"MAKE_DATE_TIME(2020, 1, 31)", "MAKE_TIMESTAMP(2020, 1, 31, 0, 0, 0)"},
      {"SET_DATE_PART(D, 'MM', 3)",
       "MAKE_TIMESTAMP(EXTRACT(YEAR FROM D), 3, EXTRACT(DAY FROM D), EXTRACT(HOUR FROM D), "
       "EXTRACT(MINUTE FROM D), EXTRACT(MICROSECOND FROM D) / 1000000.0)"},
      {"TRUNC(D, 'MM')", "DATE_TRUNC('month', D)"},
      {"TRUNC(SYSDATE)", "DATE_TRUNC('day', CURRENT_TIMESTAMP)"},
      {"ROUND(D, 'MM')",
       "CASE WHEN EXTRACT(DAY FROM D) >= 16 THEN DATE_ADD(DATE_TRUNC('month', D), INTERVAL 1 MONTH) "
       "ELSE DATE_TRUNC('month', D) END"},
  });
}

// The helper works on translated SQL text: it strips quotes, ignores case and maps aliases, while
// an unknown unit comes back in upper case. It does not tell a literal from a column, since 'mm'
// and a bare MM both give MONTH. The handlers have to make that distinction themselves, as the
// last test of this file expects.
TEST(ExprFuncsDate, ExtractUnitString) {
  struct Row {
    std::string_view informatica;
    std::string unit;
  };
  const std::vector<Row> rows = {
      {"'yyyy'", "YEAR"},      {"'mm'", "MONTH"},      {"'MON'", "MONTH"}, {"'ddd'", "DAY"},
      {"'hh12'", "HOUR"},      {"'MI'", "MINUTE"},     {"'ss'", "SECOND"}, {"'ms'", "MILLISECOND"},
      {"'us'", "MICROSECOND"}, {"'NS'", "NANOSECOND"}, {"'DY'", "DY"},     {"'Q'", "Q"},
      {"' MM'", " MM"},        {"MM", "MONTH"},        {"FMT", "FMT"},     {"UPPER(x)", "UPPER(X)"},
      {"QUOTED", "MONTH"},  // a column whose name renders in double quotes
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.informatica);
    const auto tree = inf::parser::parse_expression(row.informatica);
    // Stops the test before a tree that failed to parse reaches the translator; the rows after it
    // are then not run.
    ASSERT_TRUE(tree);
    // The port QUOTED maps to a column named mm, which lets the last row check that double quotes
    // are stripped as well. A new translator for each row keeps state from passing between rows.
    ExprTranslator translator(PortColumns{{"QUOTED", "mm"}});
    EXPECT_EQ(detail::extract_unit_string(translator.translate(tree)), row.unit);
  }
}

TEST(ExprFuncsDate, DateValues) {
  VZ_REQUIRE_DUCKDB(engine);
  // The two stamps are 12 hours apart, so the same pair gives 0.5 days, 12 hours, 720 minutes and
  // 43200 seconds.
  const std::string_view noon =
      "TIMESTAMP '2024-01-02 12:00:00' AS d1, TIMESTAMP '2024-01-02 00:00:00' AS d2";
  // Day 17 lies just past the middle of the month, so ROUND and TRUNC to 'MM' differ, and the half
  // second shows whether a fraction survives.
  const std::string_view stamp = "TIMESTAMP '2024-03-17 10:11:12.5' AS d";
  // MS is counted within the second, so 12.5 seconds give 500 and not 12500. Setting SS to 5
  // replaces the fraction too. Going back 17 days from 17 March lands on 29 February, as 2024 is a
  // leap year. Years round up from 1 July. The port type given for d is what makes TRUNC(d) and
  // ROUND(d) date functions without a unit; x has no type, so ROUND(x, 1) stays numeric.
  expect_values(
      {
          // DATE_DIFF is d1 - d2 in the unit, with its fraction.
          {"DATE_DIFF(d1, d2, 'DD')", noon, "0.5"},
          {"DATE_DIFF(d1, d2, 'HH')", noon, "12.0"},
          {"DATE_DIFF(d2, d1, 'MI')", noon, "-720.0"},
          {"DATE_DIFF(d1, d2, 'SS')", noon, "43200.0"},
          {"DATE_DIFF(d1, d2, 'DD')", "NULL::TIMESTAMP AS d1, TIMESTAMP '2024-01-01' AS d2", std::nullopt},
          {"ADD_TO_DATE(d, 'MM', 1)", stamp, "2024-04-17 10:11:12.5"},
          {"ADD_TO_DATE(d, 'DD', -17)", stamp, "2024-02-29 10:11:12.5"},
          {"GET_DATE_PART(d, 'DD')", stamp, "17"},
          {"GET_DATE_PART(d, 'MS')", stamp, "500"},
          {"GET_DATE_PART(d, 'SS')", stamp, "12"},
          {"GET_DATE_PART(d, 'YYY')", stamp, "2024"},
          // TRUNC cuts to the start of the unit (of the day without one).
          {"TRUNC(d, 'MM')", stamp, "2024-03-01 00:00:00"},
          {"TRUNC(d, 'YYYY')", stamp, "2024-01-01 00:00:00"},
          {"TRUNC(d, 'HH24')", stamp, "2024-03-17 10:00:00"},
          {"TRUNC(d)", stamp, "2024-03-17 00:00:00"},
          // ROUND goes to the next unit from its middle on.
          {"ROUND(d, 'MM')", stamp, "2024-04-01 00:00:00"},
          {"ROUND(d, 'MM')", "TIMESTAMP '2024-02-15 23:59:59' AS d", "2024-02-01 00:00:00"},
          {"ROUND(d, 'YY')", "TIMESTAMP '2024-07-01 00:00:00' AS d", "2025-01-01 00:00:00"},
          {"ROUND(d, 'YY')", "TIMESTAMP '2024-06-30 23:59:59' AS d", "2024-01-01 00:00:00"},
          {"ROUND(d, 'DD')", "TIMESTAMP '2024-12-31 12:00:00' AS d", "2025-01-01 00:00:00"},
          {"ROUND(d, 'HH')", "TIMESTAMP '2024-03-17 10:29:59' AS d", "2024-03-17 10:00:00"},
          {"ROUND(d, 'MI')", "TIMESTAMP '2024-03-17 10:11:30' AS d", "2024-03-17 10:12:00"},
          {"ROUND(d)", stamp, "2024-03-17 00:00:00"},
          {"ROUND(x, 1)", "2.25 AS x", "2.3"},
          // MAKE_DATE_TIME and SET_DATE_PART.
          {"MAKE_DATE_TIME(2024, 3, 5, 10, 11, 12)", "1 AS x", "2024-03-05 10:11:12"},
          {"MAKE_DATE_TIME(2024, 3, 5)", "1 AS x", "2024-03-05 00:00:00"},
          {"MAKE_DATE_TIME(2024, 3, 5, 10, 11, 12, 500000000)", "1 AS x", "2024-03-05 10:11:12.5"},
          {"SET_DATE_PART(d, 'MM', 7)", stamp, "2024-07-17 10:11:12.5"},
          {"SET_DATE_PART(d, 'YYYY', 2020)", stamp, "2020-03-17 10:11:12.5"},
          {"SET_DATE_PART(d, 'HH24', 23)", stamp, "2024-03-17 23:11:12.5"},
          {"SET_DATE_PART(d, 'SS', 5)", stamp, "2024-03-17 10:11:05"},
      },
      {{"d", "date/time"}});
}

// A bare MM is a column here, although its name reads like a unit, so it warns as not literal.
// 'NS' has a normalized name, yet ADD_TO_DATE does not accept it as a unit. In these fallbacks the
// arguments keep their written form, and only the warning shows the normalized unit. Months, like
// years, have no fixed length and are counted whole.
TEST(ExprFuncsDate, UnitsOutsideTheTableOrGivenAsPortsWarn) {
  const auto not_known = [](std::string_view function, std::string_view unit) {
    return "Date unit '" + std::string(unit) + "' of " + std::string(function) +
           " is not a known unit \u2014 emitted as-is, verify in target";
  };
  const auto not_literal = [](std::string_view function) {
    return "Date unit of " + std::string(function) +
           " is not a literal \u2014 emitted as-is, verify in target";
  };
  expect_translations({
      {"ADD_TO_DATE(d, u, 1)", "DATEADD(d, u, 1)", {not_literal("ADD_TO_DATE")}},
      {"ADD_TO_DATE(d, MM, 1)", "DATEADD(d, MM, 1)", {not_literal("ADD_TO_DATE")}},
      {"ADD_TO_DATE(d, 'Q', 1)", "DATEADD(d, 'Q', 1)", {not_known("ADD_TO_DATE", "Q")}},
      {"ADD_TO_DATE(d, 'NS', 1)", "DATEADD(d, 'NS', 1)", {not_known("ADD_TO_DATE", "NANOSECOND")}},
      {"DATE_DIFF(a, b, 'DY')", "DATEDIFF(a, b, 'DY')", {not_known("DATE_DIFF", "DY")}},
      {"GET_DATE_PART(d, 'HH; DROP')", "DATE_PART('HH; DROP', d)", {not_known("GET_DATE_PART", "HH; DROP")}},
      {"TRUNC(SYSDATE, u)", "TRUNC(CURRENT_TIMESTAMP, u)", {not_literal("TRUNC")}},
      {"ROUND(SYSDATE, 'Q')", "ROUND(CURRENT_TIMESTAMP, 'Q')", {not_known("ROUND", "Q")}},
      {"DATE_DIFF(a, b, 'MM')",
       "DATE_DIFF('MONTH', b, a)",
       {"DATE_DIFF in MONTH counts whole units where the tool gives a fraction \u2014 verify in target"}},
  });
}

}  // namespace
}  // namespace vz::dbt
