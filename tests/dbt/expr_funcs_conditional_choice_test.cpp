// Tests of the choice, list, conditional, test, lookup, regular-expression and variable function handlers.
#include <gtest/gtest.h>

#include "translation_cases.hpp"

namespace vz::dbt {
namespace {

using test::expect_translations;
using test::expect_values;
using test::Warns;

// Gives the warning expected when a variable setter is reduced to the value it would have stored.
std::string side_effect(std::string_view name) {
  return std::string(name) + " side effect cannot be represented in SQL \u2014 emitting expression only";
}

// Expected when the type of the true value cannot be told, so that neither 0 nor empty text can be
// chosen for the missing false value.
const std::string kIifUnknownType =
    "IIF without a false value and of unknown type \u2014 NULL emitted where the tool gives 0 or empty text, "
    "verify in target";
// The setters leave $$V out of their SQL, yet this warning is still expected, because the
// reference is translated before it is dropped.
const std::string kParamV = "Mapping parameter '$$V' -> dbt var('V')";
const std::string kUnknownFoo = "Unknown Informatica function 'FOO' \u2014 emitted as-is. Verify in target.";

// CHOOSE and INDEXOF count from 1 and have no ELSE, so an index out of range or a value not in the
// list gives NULL. CHOOSE(2, 'a', 'b', 'c') picks 'b'. With 'a' listed twice, INDEXOF returns 1,
// as CASE stops at the first match. Calls with too few arguments become NULL.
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

// A missing false value follows the type of the true one: '' for text, 0 for numbers (DD_REJECT
// counts, being 3), NULL for dates, and NULL with a warning for an untyped column. DECODE reads
// search and result pairs after its first argument, and a leftover last argument is the ELSE. A
// NULL search needs IS NULL because x = NULL is never true. FOO(x) is repeated in the SQL but
// warns once, so the operand is translated a single time.
TEST(ExprFuncsConditionalChoice, IifAndDecode) {
  expect_translations({
      {"IIF()", "NULL"},
      {"IIF(a)", "NULL"},
      {"IIF(a, b)", "CASE WHEN a THEN b ELSE NULL END", {kIifUnknownType}},
      {"IIF(a, 'b')", "CASE WHEN a THEN 'b' ELSE '' END"},
      {"IIF(a, 1.5)", "CASE WHEN a THEN 1.5 ELSE 0 END"},
      {"IIF(a, DD_REJECT)", "CASE WHEN a THEN 3 ELSE 0 END"},
      {"IIF(a, SYSDATE)", "CASE WHEN a THEN CURRENT_TIMESTAMP ELSE NULL END"},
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

// TRY_STRPTIME returns NULL for text that does not parse, so IS NOT NULL turns it into a yes or
// no; the CASE in front keeps a NULL input NULL instead of FALSE. A literal format is rewritten,
// 'YYYYMMDD' to '%Y%m%d', which cannot be done for a format held in a column. The IS_NUMBER
// pattern wants a digit on at least one side of the point: "5." and ".5" match, "." does not.
TEST(ExprFuncsConditionalChoice, TestsAndLookups) {
  expect_translations({
      {"ISNULL()", "NULL"},
      {"ISNULL(a)", "a IS NULL"},
      {"ISNULL(a, b)", "a IS NULL"},
      {"IS_SPACES()", "NULL"},
      {"IS_SPACES(name)", "REGEXP_FULL_MATCH(name, '[ \\t\\n\\r\\f\\v]+')"},
      {"IS_DATE(d, 'YYYYMMDD')",
       "CASE WHEN d IS NULL THEN NULL ELSE TRY_STRPTIME(d, '%Y%m%d') IS NOT NULL END"},
      {"IS_DATE(d, f)",
       "CASE WHEN d IS NULL THEN NULL ELSE TRY_STRPTIME(d, f) IS NOT NULL END",
       {"IS_DATE with a format that is not a literal \u2014 emitted as-is, verify in target"}},
      {"IS_NUMBER(x)", "REGEXP_FULL_MATCH(x, '\\s*[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?\\s*')"},
      {"LOOKUP(a, b, c)", "LOOKUP(a, b, c)", {"LOOKUP function deferred to Lookup rule (Sprint 7+)"}},
  });
}

// REG_MATCH has to cover the whole text, so 'a12' does not match '[0-9]+'. The 'g' option is
// needed because DuckDB's REGEXP_REPLACE otherwise changes the first match alone: with 'a+' and
// 'b', 'xaya' becomes 'xbyb' and not 'xbya'. Calls with too few arguments keep them as they are,
// without the option.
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

// A setter is replaced by its second argument, or by NULL if there is none. Arguments are
// translated before the function itself, so the parameter warning precedes the side-effect one,
// and FOO still warns although ABORT discards it. The reason is a block comment because SQL can
// follow it on the same line, like the END after ABORT; a line comment would swallow that END.
TEST(ExprFuncsConditionalChoice, VariableAndControlFunctions) {
  expect_translations({
      {"SETVARIABLE($$V, amount)", "amount", {kParamV, side_effect("SETVARIABLE")}},
      {"SETMAXVARIABLE($$V, OrderDate)", "OrderDate", {kParamV, side_effect("SETMAXVARIABLE")}},
      {"SETMINVARIABLE($$V, a, b)", "a", {kParamV, side_effect("SETMINVARIABLE")}},
      {"SETCOUNTVARIABLE($$V)", "NULL", {kParamV, side_effect("SETCOUNTVARIABLE")}},
      {"SETVARIABLE()", "NULL", {side_effect("SETVARIABLE")}},
      {"ERROR('bad row')",
       "NULL /* ERROR has no SQL equivalent \u2014 runtime control flow */",
       {"Unsupported function 'ERROR': ERROR has no SQL equivalent \u2014 runtime control flow"}},
      {"IIF(A > 0, A, ABORT(FOO(A)))",
       "CASE WHEN A > 0 THEN A ELSE NULL /* ABORT has no SQL equivalent \u2014 runtime control flow */ END",
       {kUnknownFoo,
        "Unsupported function 'ABORT': ABORT has no SQL equivalent \u2014 runtime control flow"}},
  });
}

// IIF without a false value gives the empty value of the true value's type.
TEST(ExprFuncsConditionalChoice, TwoArgumentIifValues) {
  VZ_REQUIRE_DUCKDB(engine);
  // Each row holds an expression, the select list that supplies its inputs, and the expected text;
  // std::nullopt stands for SQL NULL, which is distinct from the empty text "". The map at the end
  // gives the port types that let n fall back to 0 and name to ''. As y is not in it, that row
  // expects NULL and a warning.
  expect_values(
      {
          {"IIF(x > 0, 'pos')", "-1 AS x", ""},
          {"IIF(x > 0, 'pos')", "1 AS x", "pos"},
          {"IIF(x > 0, 5)", "-1 AS x", "0"},
          {"IIF(x > 0, 2.5)", "-1 AS x", "0.0"},
          {"IIF(x > 0, SYSDATE)", "-1 AS x", std::nullopt},
          {"IIF(x > 0, TO_DATE(s, 'YYYYMMDD'))", "-1 AS x, '20240101' AS s", std::nullopt},
          {"IIF(x > 0, n)", "-1 AS x, 7 AS n", "0"},                       // n is an integer port
          {"IIF(x > 0, name)", "-1 AS x, 'a' AS name", ""},                // name is a string port
          {"IIF(x > 0, y)", "-1 AS x, 3 AS y", std::nullopt, Warns::yes},  // y's type is not known
          {"IIF(x > 0, DD_REJECT)", "NULL::INT AS x", "0"},                // NULL takes the false branch
      },
      {{"n", "integer"}, {"name", "string"}});
}

}  // namespace
}  // namespace vz::dbt
