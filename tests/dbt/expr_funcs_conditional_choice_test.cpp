// Tests of the choice, list, conditional, test, lookup, regular-expression and variable function handlers.
#include <gtest/gtest.h>

#include "translation_cases.hpp"

namespace vz::dbt {
namespace {

using test::expect_translations;

std::string side_effect(std::string_view name) {
  return std::string(name) + " side effect cannot be represented in SQL \u2014 emitting expression only";
}

const std::string kParamV = "Mapping parameter '$$V' -> dbt var('V')";
const std::string kUnknownFoo = "Unknown Informatica function 'FOO' \u2014 emitted as-is. Verify in target.";

TEST(ExprFuncsConditionalChoice, ChoiceAndListFunctions) {
  expect_translations({
      {"CHOOSE()", "NULL"},
      {"CHOOSE(I)", "NULL"},
      {"CHOOSE(I, A)", "CASE WHEN I = 1 THEN A END"},
      {"CHOOSE(2, 'a', 'b', 'c')", "CASE WHEN 2 = 1 THEN 'a' WHEN 2 = 2 THEN 'b' WHEN 2 = 3 THEN 'c' END"},
      {"INDEXOF(CODE)", "NULL"},
      {"INDEXOF(CODE, 'z')", "CASE WHEN CODE = 'z' THEN 1 END"},
      {"INDEXOF(CODE, 'a', 'b', 'a')",
       "CASE WHEN CODE = 'a' THEN 1 WHEN CODE = 'b' THEN 2 WHEN CODE = 'a' THEN 3 END"},
      {"GREATEST()", "NULL"},
      {"GREATEST(A)", "GREATEST(A)"},
      {"LEAST(A, B, C)", "LEAST(A, B, C)"},
      {"IN(X)", "NULL"},
      {"IN(X, 1)", "X IN (1)"},
      {"IN(X, 'a', 'b', 0)", "X IN ('a', 'b', 0)"},
      {"ISNULL(P) OR IN(P, 1, 2, 0)", "P IS NULL OR P IN (1, 2, 0)"},
  });
}

TEST(ExprFuncsConditionalChoice, IifAndDecode) {
  expect_translations({
      {"IIF()", "NULL"},
      {"IIF(a)", "NULL"},
      {"IIF(a, b)", "CASE WHEN a THEN b ELSE NULL END"},
      {"IIF(a, b, c)", "CASE WHEN a THEN b ELSE c END"},
      {"IIF(a, b, c, d)", "CASE WHEN a THEN b ELSE c END"},
      {"IIF(ISNULL(K), FALSE, TRUE)", "CASE WHEN K IS NULL THEN FALSE ELSE TRUE END"},
      {"IIF(A > 1, IIF(B, 'x', 'y'), 'z')",
       "CASE WHEN A > 1 THEN CASE WHEN B THEN 'x' ELSE 'y' END ELSE 'z' END"},
      {"DECODE(x, 1)", "NULL"},
      {"DECODE(x, 1, 'one')", "CASE WHEN x = 1 THEN 'one' END"},
      {"decode(x, 1, 'one', 'other')", "CASE WHEN x = 1 THEN 'one' ELSE 'other' END"},
      {"DECODE(x, 1, 'one', 2, 'two')", "CASE WHEN x = 1 THEN 'one' WHEN x = 2 THEN 'two' END"},
      {"DECODE(TRUE, c1, r1, c2, r2, d)", "CASE WHEN TRUE = c1 THEN r1 WHEN TRUE = c2 THEN r2 ELSE d END"},
      // A NULL search value matches a NULL value under test.
      {"DECODE(x, NULL, 'none', 'some')", "CASE WHEN x IS NULL THEN 'none' ELSE 'some' END"},
      {"DECODE(FOO(x), 'a', 1, 'b', 2)",
       "CASE WHEN FOO(x) = 'a' THEN 1 WHEN FOO(x) = 'b' THEN 2 END",
       {kUnknownFoo}},
  });
}

TEST(ExprFuncsConditionalChoice, TestsAndLookups) {
  expect_translations({
      {"ISNULL()", "NULL"},
      {"ISNULL(a)", "a IS NULL"},
      {"ISNULL(a, b)", "a IS NULL"},
      {"IS_SPACES()", "NULL"},
      {"IS_SPACES(name)", "TRIM(name) = ''"},
      {"IS_DATE(d, 'YYYYMMDD')",
       "TRY_TO_DATE(d, 'YYYYMMDD')",
       {"IS_DATE translated to TRY_TO_DATE \u2014 Snowflake-specific, may need dialect adjustment"}},
      {"IS_NUMBER(x)",
       "TRY_TO_NUMERIC(x)",
       {"IS_NUMBER translated to TRY_TO_NUMERIC \u2014 Snowflake-specific, may need dialect adjustment"}},
      {"LOOKUP(a, b, c)", "LOOKUP(a, b, c)", {"LOOKUP function deferred to Lookup rule (Sprint 7+)"}},
  });
}

TEST(ExprFuncsConditionalChoice, RegularExpressions) {
  expect_translations({
      {"REG_EXTRACT(s, '(\\d+)', 1)", "REGEXP_EXTRACT(s, '(\\d+)', 1)"},
      {"REG_MATCH(s, '[0-9]+')", "REGEXP_FULL_MATCH(s, '[0-9]+')"},
      {"REG_MATCH(s, '[0-9]+', x)", "REGEXP_FULL_MATCH(s, '[0-9]+')"},
      {"REG_MATCH(s)", "REGEXP_LIKE(s)"},
      {"REG_MATCH()", "REGEXP_LIKE()"},
      {"REG_REPLACE(s, 'a+', 'b')", "REGEXP_REPLACE(s, 'a+', 'b', 'g')"},
      {"REG_REPLACE(s, 'a+', 'b', 2)", "REGEXP_REPLACE(s, 'a+', 'b', 'g')"},
      {"REG_REPLACE(s, 'a+')", "REGEXP_REPLACE(s, 'a+')"},
  });
}

TEST(ExprFuncsConditionalChoice, VariableAndControlFunctions) {
  expect_translations({
      {"SETVARIABLE($$V, amount)", "amount", {kParamV, side_effect("SETVARIABLE")}},
      {"SETMAXVARIABLE($$V, OrderDate)", "OrderDate", {kParamV, side_effect("SETMAXVARIABLE")}},
      {"SETMINVARIABLE($$V, a, b)", "a", {kParamV, side_effect("SETMINVARIABLE")}},
      {"SETCOUNTVARIABLE($$V)", "NULL", {kParamV, side_effect("SETCOUNTVARIABLE")}},
      {"SETVARIABLE()", "NULL", {side_effect("SETVARIABLE")}},
      {"ERROR('bad row')",
       "NULL",
       {"Unsupported function 'ERROR': ERROR has no SQL equivalent \u2014 runtime control flow"}},
      {"IIF(A > 0, A, ABORT(FOO(A)))",
       "CASE WHEN A > 0 THEN A ELSE NULL END",
       {kUnknownFoo,
        "Unsupported function 'ABORT': ABORT has no SQL equivalent \u2014 runtime control flow"}},
  });
}

}  // namespace
}  // namespace vz::dbt
