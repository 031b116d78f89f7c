// Tests of the string, binary and conversion function handlers of the expression translator.
#include <gtest/gtest.h>

#include "translation_cases.hpp"

namespace vz::dbt {
namespace {

using test::expect_translations;

std::string instr_warning(int count) {
  return "INSTR with " + std::to_string(count) + " args \u2014 emitted as-is, verify in target";
}

const std::string kBinaryCompare = "BINARY_COMPARE emitted as-is \u2014 DB-specific";
const std::string kToNumber = "TO_NUMBER: format argument dropped \u2014 emitted as CAST(\u2026 AS DECIMAL)";

TEST(ExprFuncsStringConversion, CallsByName) {
  expect_translations({
      {"ASCII(x)", "ASCII(x)"},
      {"CHR(10)", "CHR(10)"},
      {"CHRCODE(x)", "ASCII(x)"},
      {"CONCAT(a, b)", "CONCAT(a, b)"},
      {"INITCAP(a)", "INITCAP(a)"},
      {"LPAD(a, 5, '0')", "LPAD(a, 5, '0')"},
      {"LTRIM(a)", "LTRIM(a)"},
      {"RTRIM(FOLDER_NAME, ' ')", "RTRIM(FOLDER_NAME, ' ')"},
      {"RPAD(a, 5)", "RPAD(a, 5)"},
      {"REVERSE(a)", "REVERSE(a)"},
      {"SOUNDEX(a)", "SOUNDEX(a)"},
      {"SUBSTR(s, -3, 2)", "SUBSTRING(s, -3, 2)"},
      {"SUBSTR()", "SUBSTRING()"},
      {"BINARY_CONCAT(a, b)", "CONCAT(a, b)"},
      {"BINARY_LENGTH(b)", "OCTET_LENGTH(b)"},
      {"BINARY_SECTION(b, 1, 2)", "SUBSTRING(b, 1, 2)"},
      {"BINARY_COMPARE(a, b)", "BINARY_COMPARE(a, b)", {kBinaryCompare}},
      {"BINARY_COMPARE(a, b) = BINARY_COMPARE(b, a)",
       "BINARY_COMPARE(a, b) = BINARY_COMPARE(b, a)",
       {kBinaryCompare, kBinaryCompare}},
  });
}

TEST(ExprFuncsStringConversion, KnownOneArgumentFunctions) {
  expect_translations({
      {"LENGTH()", "LENGTH(NULL)"},
      {"LENGTH(a)", "LENGTH(a)"},
      {"UPPER(a, b)", "UPPER(a)"},
      {"lower(a)", "LOWER(a)"},
  });
}

TEST(ExprFuncsStringConversion, InstrAndReplacements) {
  expect_translations({
      {"INSTR(a, b)", "STRPOS(a, b)"},
      {"INSTR(a, b, 1)", "INSTR(a, b, 1)", {instr_warning(3)}},
      {"INSTR(a)", "INSTR(a)", {instr_warning(1)}},
      {"INSTR()", "INSTR()", {instr_warning(0)}},
      {"REPLACECHR(f, s, x, n)", "TRANSLATE(s, x, n)"},
      {"REPLACECHR(s, x, n)", "TRANSLATE(s, x, n)"},
      {"REPLACESTR(f, s, o1, o2, n)", "REPLACE(s, o1, o2, n)"},
      {"REPLACESTR(f, s, o, n)", "REPLACE(s, o, n)"},
      {"REPLACESTR(s, o)", "REPLACE(s, o)"},
  });
}

TEST(ExprFuncsStringConversion, Unsupported) {
  expect_translations({
      {"METAPHONE(a)",
       "NULL",
       {"Unsupported function 'METAPHONE': METAPHONE has no standard SQL equivalent"}},
  });
}

TEST(ExprFuncsStringConversion, Conversions) {
  expect_translations({
      {"TO_BIGINT(x)", "CAST(x AS BIGINT)"},
      {"TO_BIGINT()", "CAST(NULL AS BIGINT)"},
      {"TO_DECIMAL(x, 2)", "CAST(x AS DECIMAL)"},
      {"TO_INTEGER(x, f)", "CAST(x AS INT)"},
      {"TO_FLOAT(x)", "CAST(x AS DOUBLE)"},
      {"TO_CHAR(x)", "CAST(x AS VARCHAR)"},
      {"TO_CHAR()", "CAST(NULL AS VARCHAR)"},
      {"TO_CHAR(d, 'YYYYMMDD')", "TO_CHAR(d, 'YYYYMMDD')"},
      {"TO_DATE(s)", "TO_DATE(s)"},
      {"TO_DATE(s, 'DD-MM-YYYY')", "TO_DATE(s, 'DD-MM-YYYY')"},
      {"TO_NUMBER()", "NULL"},
      {"TO_NUMBER(s)", "CAST(s AS DECIMAL)"},
      {"TO_NUMBER(s, f)", "CAST(s AS DECIMAL)", {kToNumber}},
      {"TO_NUMBER(s, f, g)", "CAST(s AS DECIMAL)", {kToNumber}},
      {"TO_INTEGER(TO_CHAR(D, 'YYYY') || TO_CHAR(D, 'MM'))",
       "CAST(TO_CHAR(D, 'YYYY') || TO_CHAR(D, 'MM') AS INT)"},
  });
}

}  // namespace
}  // namespace vz::dbt
