// Tests of the date function handlers of the expression translator and of the date-unit lookup.
#include <gtest/gtest.h>

#include "dbt/expr_funcs.hpp"
#include "inf/parser/expression_parser.hpp"
#include "translation_cases.hpp"

namespace vz::dbt {
namespace {

using test::expect_translations;

const std::string kMakeDateTime = "MAKE_DATE_TIME emitted as-is \u2014 dialect-dependent";
const std::string kSetDatePart = "SET_DATE_PART emitted as-is \u2014 no standard SQL equivalent";

std::string unit_not_a_word(std::string_view function, std::string_view unit) {
  return "Date unit '" + std::string(unit) + "' of " + std::string(function) +
         " is not a plain word \u2014 emitted as-is, verify in target";
}

TEST(ExprFuncsDate, AddToDateAndDateDiff) {
  expect_translations({
      {"ADD_TO_DATE(D, 'mm', 1)", "DATE_ADD(D, INTERVAL 1 MONTH)"},
      {"ADD_TO_DATE(D, 'DD', -7)", "DATE_ADD(D, INTERVAL (-7) DAY)"},
      {"ADD_TO_DATE(D, 'HH24', N * 2)", "DATE_ADD(D, INTERVAL (N * 2) HOUR)"},
      {"ADD_TO_DATE(D, 'MM')", "DATEADD(D, 'MM')"},
      // A token outside the unit table passes through as it is.
      {"ADD_TO_DATE(D, 'Q', 1)", "DATE_ADD(D, INTERVAL 1 Q)", {}, test::Duckdb::cannot_read},
      {"ADD_TO_DATE(D, 'SS', 1, 2)", "DATE_ADD(D, INTERVAL 1 SECOND)"},
      {"DATE_DIFF(D1, D2, 'YYYY')", "DATE_DIFF('YEAR', D2, D1)"},
      {"DATE_DIFF(D2, D1, 'YYYY')", "DATE_DIFF('YEAR', D1, D2)"},
      {"DATE_DIFF(D1, D2, 'mi')", "DATE_DIFF('MINUTE', D2, D1)"},
      {"DATE_DIFF(D1, D2)", "DATEDIFF(D1, D2)"},
  });
}

TEST(ExprFuncsDate, GetDatePartAndCompare) {
  expect_translations({
      {"GET_DATE_PART(D, 'HH24')", "EXTRACT(HOUR FROM D)"},
      {"GET_DATE_PART(D, 'y')", "EXTRACT(YEAR FROM D)"},
      {"GET_DATE_PART(D, 'YEAR')", "EXTRACT(YEAR FROM D)"},
      {"GET_DATE_PART(SYSDATE, 'YYY')", "EXTRACT(YYY FROM CURRENT_TIMESTAMP)"},
      {"GET_DATE_PART(D, FMT)", "EXTRACT(FMT FROM D)"},
      {"GET_DATE_PART(D)", "EXTRACT(D)", {}, test::Duckdb::cannot_read},
      {"DATE_COMPARE(D1)", "NULL"},
      // NULL when either date is NULL, like the source function.
      {"DATE_COMPARE(D1, D2)", "CASE WHEN D1 < D2 THEN -1 WHEN D1 = D2 THEN 0 WHEN D1 > D2 THEN 1 END"},
      {"DATE_COMPARE(D1, D2, X)", "CASE WHEN D1 < D2 THEN -1 WHEN D1 = D2 THEN 0 WHEN D1 > D2 THEN 1 END"},
  });
}

TEST(ExprFuncsDate, UnitThatIsNotAPlainWordIsNeverSplicedIntoTheSql) {
  expect_translations({
      {"GET_DATE_PART(D, 'DAY FROM X) OR (1')",
       "EXTRACT(D, 'DAY FROM X) OR (1')",
       {unit_not_a_word("GET_DATE_PART", "DAY FROM X) OR (1")},
       test::Duckdb::cannot_read},
      {"ADD_TO_DATE(D, ' MM', 1)", "DATEADD(D, ' MM', 1)", {unit_not_a_word("ADD_TO_DATE", " MM")}},
      {"DATE_DIFF(D1, D2, UPPER(F))",
       "DATEDIFF(D1, D2, UPPER(F))",
       {unit_not_a_word("DATE_DIFF", "UPPER(F)")}},
  });
}

TEST(ExprFuncsDate, OtherDateFunctions) {
  expect_translations({
      {"SYSTIMESTAMP()", "CURRENT_TIMESTAMP"},
      {"SYSTIMESTAMP('SS')", "CURRENT_TIMESTAMP"},
      {"LAST_DAY(D)", "LAST_DAY(D)"},
      {"MAKE_DATE_TIME(2020, 1, 31)", "MAKE_DATE_TIME(2020, 1, 31)", {kMakeDateTime}},
      {"SET_DATE_PART(D, 'MM', 3)", "SET_DATE_PART(D, 'MM', 3)", {kSetDatePart}},
  });
}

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
    ASSERT_TRUE(tree);
    ExprTranslator translator(PortColumns{{"QUOTED", "mm"}});
    EXPECT_EQ(detail::extract_unit_string(translator.translate(tree)), row.unit);
  }
}

}  // namespace
}  // namespace vz::dbt
