// Tests of the string, binary and conversion function handlers of the expression translator.
#include <gtest/gtest.h>

#include "sql/api.hpp"
#include "translation_cases.hpp"

namespace vz::dbt {
namespace {

using test::expect_translations;
using test::expect_values;
using test::Warns;

// The count is the number of arguments written in the source call, so INSTR(a) expects "INSTR with
// 1 args" and INSTR() expects "INSTR with 0 args". The wording has no singular form.
std::string instr_warning(int count) {
  return "INSTR with " + std::to_string(count) + " args \u2014 emitted as-is, verify in target";
}

// Expected once for each call, not once for each expression: the row with a BINARY_COMPARE on both
// sides of "=" lists it twice.
const std::string kBinaryCompare = "BINARY_COMPARE emitted as-is \u2014 DB-specific";
// Expected as soon as TO_NUMBER has a second argument. A third argument does not add another
// warning, and the call with one argument has none.
const std::string kToNumber = "TO_NUMBER: format argument dropped \u2014 emitted as CAST(\u2026 AS DECIMAL)";

// Each row holds the source expression, the expected duckdb text and, where there are any, the
// expected warnings. Handlers settle at translation time what a literal already decides and leave
// the rest to a CASE: the literal start 0 in SUBSTR becomes 1, while a port p needs "CASE WHEN p =
// 0" and a port length needs a guard against negative values. In the same way CONCAT of two ports
// needs the all-NULL test, because DuckDB's CONCAT skips NULLs and would give an empty text. With
// the literal 'x' the operands can't all be NULL, so the plain call is enough.
TEST(ExprFuncsStringConversion, CallsByName) {
  expect_translations({
      {"ASCII(x)", "ASCII(x)"},
      {"CHR(10)", "CHR(10)"},
      {"CHRCODE(x)", "ASCII(x)"},
      {"CONCAT(a, b)", "CASE WHEN a IS NULL AND b IS NULL THEN NULL ELSE CONCAT(a, b) END"},
      {"CONCAT('x', b)", "CONCAT('x', b)"},
      {"LPAD(a, 5, '0')", "LPAD(a, 5, '0')"},
      {"LTRIM(a)", "LTRIM(a)"},
      {"RTRIM(FOLDER_NAME, ' ')", "RTRIM(FOLDER_NAME, ' ')"},
      {"RPAD(a, 5)", "RPAD(a, 5, ' ')"},
      {"REVERSE(a)", "REVERSE(a)"},
      {"SOUNDEX(a)", "SOUNDEX(a)", {"SOUNDEX has no DuckDB function \u2014 emitted as-is, verify in target"}},
      {"SUBSTR(s, -3, 2)", "SUBSTRING(s, -3, 2)"},
      {"SUBSTR(s, 0, 2)", "SUBSTRING(s, 1, 2)"},
      {"SUBSTR(s, p, n)",
       "SUBSTRING(s, CASE WHEN p = 0 THEN 1 ELSE p END, CASE WHEN n < 0 THEN 0 ELSE n END)"},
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

// These functions come out with exactly one argument whatever the source wrote: a missing one is
// filled with NULL, and those after the first are dropped without a warning. The name is matched
// without regard to case and written in upper case.
TEST(ExprFuncsStringConversion, KnownOneArgumentFunctions) {
  expect_translations({
      {"LENGTH()", "LENGTH(NULL)"},
      {"LENGTH(a)", "LENGTH(a)"},
      {"UPPER(a, b)", "UPPER(a)"},
      {"lower(a)", "LOWER(a)"},
  });
}

// A literal INSTR start cuts the text first, so a hit has to be shifted back: with start 3,
// position 1 of the cut text is position 3 of the whole, hence "+ 2". The CASE keeps a miss at 0,
// which the shift would otherwise turn into 2. A start taken from a port is not rewritten and
// warns.
TEST(ExprFuncsStringConversion, InstrAndReplacements) {
  // TRANSLATE pairs characters by position and deletes those without a partner, so REPLACECHR
  // repeats its replacement once per search character: 'ab' with '-' needs '--'. Flag 0 adds the
  // other case, giving 'abAB' and '----', and a port as flag selects between both forms at run
  // time. Several literal search texts in REPLACESTR become one regular expression, which replaces
  // in a single pass. Search texts from ports fall back to nested REPLACE calls, where the second
  // also sees what the first has put in, hence the warning.
  expect_translations({
      {"INSTR(a, b)", "STRPOS(a, b)"},
      {"INSTR(a, b, 1)", "STRPOS(a, b)"},
      {"INSTR(a, b, 3)",
       "CASE WHEN STRPOS(SUBSTRING(a, 3), b) = 0 THEN 0 ELSE STRPOS(SUBSTRING(a, 3), b) + 2 END"},
      {"INSTR(a, b, p)", "INSTR(a, b, p)", {instr_warning(3)}},
      {"INSTR(a)", "INSTR(a)", {instr_warning(1)}},
      {"INSTR()", "INSTR()", {instr_warning(0)}},
      {"REPLACECHR(1, s, x, n)",
       "TRANSLATE(s, COALESCE(x, ''), REPEAT(LEFT(COALESCE(n, ''), 1), LENGTH(COALESCE(x, ''))))"},
      {"REPLACECHR(1, s, 'ab', '-')", "TRANSLATE(s, 'ab', '--')"},
      {"REPLACECHR(0, s, 'ab', '-')", "TRANSLATE(s, 'abAB', '----')"},
      {"REPLACECHR(f, s, 'a', '-')",
       "CASE WHEN f = 0 THEN TRANSLATE(s, 'aA', '--') ELSE TRANSLATE(s, 'a', '-') END"},
      {"REPLACECHR(s, x, n)", "TRANSLATE(s, x, n)"},
      {"REPLACESTR(1, s, 'a', '-')", "REPLACE(s, 'a', '-')"},
      {"REPLACESTR(1, s, o, n)", "REPLACE(s, o, COALESCE(n, ''))"},
      {"REPLACESTR(0, s, 'a', 'b', '-')", "REGEXP_REPLACE(s, 'a|b', '-', 'gi')"},
      {"REPLACESTR(1, s, o1, o2, n)",
       "REPLACE(REPLACE(s, o1, COALESCE(n, '')), o2, COALESCE(n, ''))",
       {"REPLACESTR with search texts that are not literals replaced one after the other, case kept \u2014 "
        "emitted as-is, verify in target"}},
      {"REPLACESTR(s, o)", "REPLACE(s, o)"},
  });
}

// An unsupported call becomes NULL with the reason in a SQL comment, so the expression around it
// can still be read as SQL. The same reason is repeated in the warning.
TEST(ExprFuncsStringConversion, Unsupported) {
  expect_translations({
      {"METAPHONE(a)",
       "NULL /* METAPHONE has no standard SQL equivalent */",
       {"Unsupported function 'METAPHONE': METAPHONE has no standard SQL equivalent"}},
  });
}

// The integer conversions go through DECIMAL(38, 9) and an explicit ROUND or TRUNC, so the
// rounding rule is stated in the SQL and not left to the integer cast. A literal flag picks one of
// the two, and a port flag yields a CASE with both. TO_CHAR without a format depends on the type
// of its argument: x has no known type here and is cast, whereas SYSDATE is known to be a date and
// gets the default date format.
TEST(ExprFuncsStringConversion, Conversions) {
  expect_translations({
      {"TO_BIGINT(x)", "CAST(ROUND(CAST(x AS DECIMAL(38, 9))) AS BIGINT)"},
      {"TO_BIGINT()", "CAST(NULL AS BIGINT)"},
      {"TO_DECIMAL(x, 2)", "CAST(x AS DECIMAL(38, 2))"},
      {"TO_DECIMAL(x)", "CAST(x AS DECIMAL)"},
      {"TO_INTEGER(x, TRUE)", "CAST(TRUNC(CAST(x AS DECIMAL(38, 9))) AS INT)"},
      {"TO_INTEGER(x, f)",
       "CASE WHEN f THEN CAST(TRUNC(CAST(x AS DECIMAL(38, 9))) AS INT) "
       "ELSE CAST(ROUND(CAST(x AS DECIMAL(38, 9))) AS INT) END"},
      {"TO_FLOAT(x)", "CAST(x AS DOUBLE)"},
      {"TO_CHAR(x)", "CAST(x AS VARCHAR)"},
      {"TO_CHAR()", "CAST(NULL AS VARCHAR)"},
      {"TO_CHAR(d, 'YYYYMMDD')", "STRFTIME(d, '%Y%m%d')"},
      {"TO_CHAR(SYSDATE)", "STRFTIME(CURRENT_TIMESTAMP, '%m/%d/%Y %H:%M:%S')"},
      {"TO_DATE(s)", "STRPTIME(s, '%m/%d/%Y %H:%M:%S')"},
      {"TO_DATE(s, 'DD-MM-YYYY')", "STRPTIME(s, '%d-%m-%Y')"},
      {"TO_NUMBER()", "NULL"},
      {"TO_NUMBER(s)", "CAST(s AS DECIMAL)"},
      {"TO_NUMBER(s, f)", "CAST(s AS DECIMAL)", {kToNumber}},
      {"TO_NUMBER(s, f, g)", "CAST(s AS DECIMAL)", {kToNumber}},
      {"TO_INTEGER(TO_CHAR(D, 'YYYY') || TO_CHAR(D, 'MM'))",
       "CAST(ROUND(CAST(CASE WHEN STRFTIME(D, '%Y') IS NULL AND STRFTIME(D, '%m') IS NULL THEN NULL "
       "ELSE CONCAT(STRFTIME(D, '%Y'), STRFTIME(D, '%m')) END AS DECIMAL(38, 9))) AS INT)"},
  });
}

// Values as the ETL tool computes them, run on DuckDB.
TEST(ExprFuncsStringConversion, StringValues) {
  // Here the translated text is also executed, which shows mistakes that a comparison of SQL text
  // can't, such as a wrong offset or a wrong result for NULL.
  VZ_REQUIRE_DUCKDB(engine);
  // The inputs are select items that define the ports an expression reads. This text has six
  // characters, so a start of -3 is the fourth, and SUBSTR(s, -3, 2) gives "de".
  const std::string_view abcdef = "'abcdef' AS s";
  // The cast makes s a text column that holds NULL. Rows that expect NULL use std::nullopt, which
  // keeps it apart from the empty text "": SUBSTR(s, 2, 0) gives the latter, SUBSTR of a NULL the
  // former.
  const std::string_view null_text = "NULL::VARCHAR AS s";
  // A backward INSTR accepts a match that begins at or before the start. In 'CORPORATE FLOOR' the
  // text 'OR' begins at 2, 5 and 14. Start -3 is position 13, so the first hit is 5 and the second
  // 2, while start -1 reaches 14. For REPLACESTR the order of the search texts matters: on
  // 'abcab', 'abc' before 'ab' gives "**", but 'ab' first gives "*c*". Search and replacement
  // texts stay literal even when a regular expression does the work: the dot in 'a.' matches only
  // a dot, and '\1' is inserted as two characters.
  expect_values({
      // SUBSTR: start 0 counts as 1; a length below 1 gives the empty text.
      {"SUBSTR(s, 0, 3)", abcdef, "abc"},
      {"SUBSTR(s, 1, 3)", abcdef, "abc"},
      {"SUBSTR(s, -3, 2)", abcdef, "de"},
      {"SUBSTR(s, 3)", abcdef, "cdef"},
      {"SUBSTR(s, 2, 0)", abcdef, ""},
      {"SUBSTR(s, 2, -1)", abcdef, ""},
      {"SUBSTR(s, p, n)", "'abcdef' AS s, 0 AS p, 2 AS n", "ab"},
      {"SUBSTR(s, p, n)", "'abcdef' AS s, 2 AS p, -2 AS n", ""},
      {"SUBSTR(s, 2)", null_text, std::nullopt},
      // INSTR with a start and an occurrence.
      {"INSTR(s, 'b')", "'abcabc' AS s", "2"},
      {"INSTR(s, 'b', 0)", "'abcabc' AS s", "2"},
      {"INSTR(s, 'b', 3)", "'abcabc' AS s", "5"},
      {"INSTR(s, 'x', 2)", "'abcabc' AS s", "0"},
      {"INSTR(s, 'b', 1, 2)", "'abcabc' AS s", "5"},
      {"INSTR(s, 'bc', 3, 1)", "'abcabc' AS s", "5"},
      {"INSTR(s, 'b', 2, 2)", "'abcabcabc' AS s", "5"},
      {"INSTR(s, 'b', 1, 3)", "'abcabc' AS s", "0"},
      {"INSTR(s, '.', 1, 2)", "'a.b.c' AS s", "4"},
      {"INSTR(s, 'b', 1, 2)", null_text, std::nullopt},
      // A negative start counts from the end and searches backwards.
      {"INSTR(s, 'b', -1)", "'abcabc' AS s", "5"},
      {"INSTR(s, 'b', -2)", "'abcabc' AS s", "5"},
      {"INSTR(s, 'b', -3)", "'abcabc' AS s", "2"},
      {"INSTR(s, 'b', -1, 2)", "'abcabc' AS s", "2"},
      {"INSTR(s, 'b', -1, 3)", "'abcabc' AS s", "0"},
      {"INSTR(s, 'OR', -3, 2)", "'CORPORATE FLOOR' AS s", "2"},
      {"INSTR(s, 'OR', -1, 1)", "'CORPORATE FLOOR' AS s", "14"},
      {"INSTR(s, ' ', -1)", "'a b c' AS s", "4"},
      // LPAD / RPAD pad with blanks by default and cut a longer text to the length.
      {"LPAD(s, 5)", "'ab' AS s", "   ab"},
      {"RPAD(s, 5)", "'ab' AS s", "ab   "},
      {"LPAD(s, 3)", abcdef, "abc"},
      {"RPAD(s, 3, '*')", abcdef, "abc"},
      {"LPAD(s, 5, '*')", "'ab' AS s", "***ab"},
      // REPLACECHR: every character of the set; a zero flag ignores case.
      {"REPLACECHR(1, s, 'ab', 'x')", "'abcABC' AS s", "xxcABC"},
      {"REPLACECHR(0, s, 'ab', 'x')", "'abcABC' AS s", "xxcxxC"},
      {"REPLACECHR(1, s, 'ab', 'xyz')", "'abcABC' AS s", "xxcABC"},
      {"REPLACECHR(1, s, 'ab', NULL)", "'abcABC' AS s", "cABC"},
      {"REPLACECHR(1, s, 'ab', '')", "'abcABC' AS s", "cABC"},
      {"REPLACECHR(1, s, NULL, 'x')", "'abc' AS s", "abc"},
      {"REPLACECHR(f, s, c, n)", "0 AS f, 'abcABC' AS s, 'ab' AS c, 'x' AS n", "xxcxxC"},
      {"REPLACECHR(f, s, c, n)", "1 AS f, 'abcABC' AS s, 'ab' AS c, 'x' AS n", "xxcABC"},
      // REPLACESTR: one pass, the first listed search text wins at a position.
      {"REPLACESTR(1, s, 'ab', 'x')", "'abcABc' AS s", "xcABc"},
      {"REPLACESTR(0, s, 'ab', 'x')", "'abcABc' AS s", "xcxc"},
      {"REPLACESTR(1, s, 'abc', 'ab', '*')", "'abcab' AS s", "**"},
      {"REPLACESTR(1, s, 'ab', 'abc', '*')", "'abcab' AS s", "*c*"},
      {"REPLACESTR(1, s, 'a.', 'b', '-')", "'a.ab' AS s", "-a-"},
      {"REPLACESTR(1, s, 'a', NULL)", "'banana' AS s", "bnn"},
      {"REPLACESTR(1, s, NULL, '', 'x')", "'banana' AS s", "banana"},
      {"REPLACESTR(1, s, 'n', 'a', '\\1')", "'banana' AS s", "b\\1\\1\\1\\1\\1"},
      {"REPLACESTR(f, s, 'A', 'n', '-')", "0 AS f, 'banana' AS s", "b-----"},
      // Concatenation: NULL counts as empty text, all NULL gives NULL.
      {"CONCAT(a, b)", "'x' AS a, NULL::VARCHAR AS b", "x"},
      {"CONCAT(a, b)", "NULL::VARCHAR AS a, NULL::VARCHAR AS b", std::nullopt},
      {"a || b || c", "'x' AS a, NULL::VARCHAR AS b, 'z' AS c", "xz"},
      {"a || (b || c)", "'x' AS a, NULL::VARCHAR AS b, NULL::VARCHAR AS c", "x"},
      {"a || b", "NULL::VARCHAR AS a, NULL::VARCHAR AS b", std::nullopt},
      {"'n=' || n", "5 AS n", "n=5"},
      // Tests.
      {"IS_SPACES(s)", "' ' || CHR(9) || CHR(10) || ' ' AS s", "true"},
      {"IS_SPACES(s)", "'' AS s", "false"},
      {"IS_SPACES(s)", "' a ' AS s", "false"},
      {"IS_SPACES(s)", null_text, std::nullopt},
      {"IS_NUMBER(s)", "' +3.45e-32 ' AS s", "true"},
      {"IS_NUMBER(s)", "'12' AS s", "true"},
      {"IS_NUMBER(s)", "'-.5' AS s", "true"},
      {"IS_NUMBER(s)", "'1.' AS s", "true"},
      {"IS_NUMBER(s)", "'$3' AS s", "false"},
      {"IS_NUMBER(s)", "'' AS s", "false"},
      {"IS_NUMBER(s)", "'1e' AS s", "false"},
      {"IS_NUMBER(s)", "'inf' AS s", "false"},
      {"IS_NUMBER(s)", null_text, std::nullopt},
      {"IS_DATE(s, 'YYYY-MM-DD')", "'2024-02-29' AS s", "true"},
      {"IS_DATE(s, 'YYYY-MM-DD')", "'2023-02-29' AS s", "false"},
      {"IS_DATE(s)", "'03/05/2024 10:11:12' AS s", "true"},
      {"IS_DATE(s)", "'2024-03-05' AS s", "false"},
      {"IS_DATE(s, 'YYYY-MM-DD')", null_text, std::nullopt},
      // INITCAP: words are runs of letters and digits.
      {"INITCAP(s)", "'hello wORLD  o''neil x1y' AS s", "Hello World  O'Neil X1y"},
      {"INITCAP(s)", "'\u00e9t\u00c9 \u00e0-la-carte' AS s", "\u00c9t\u00e9 \u00c0-La-Carte"},
      {"INITCAP(s)", "'' AS s", ""},
      {"INITCAP(s)", null_text, std::nullopt},
      // Base64 of the text's UTF-8 bytes.
      {"ENC_BASE64(s)", "'h\u00e9llo' AS s", "aMOpbGxv"},
      {"DEC_BASE64(s)", "'aMOpbGxv' AS s", "h\u00e9llo"},
      {"DEC_BASE64(ENC_BASE64(s))", "'abc' AS s", "abc"},
  });
}

TEST(ExprFuncsStringConversion, ConversionValues) {
  VZ_REQUIRE_DUCKDB(engine);
  // An afternoon hour and different values for month and minute keep the format codes apart. With
  // 'YYMMDDHHMMSS' the hour 14 appears as 02 on the 12-hour clock, and the second MM gives the
  // month 03 again, not the minute 07.
  const std::string_view stamp = "TIMESTAMP '2024-03-05 14:07:09' AS d";
  // The last argument gives port datatypes. They decide what TO_CHAR without a format does: d as
  // date/time is formatted as a date, n as integer is simply cast. The large TO_BIGINT values are
  // just above 2 to the power 53, where a DOUBLE no longer holds each integer: 9007199254740993.7
  // must truncate to an odd number that a detour through DOUBLE would lose.
  expect_values(
      {
          {"TO_CHAR(d, 'YYYY-MM-DD HH24:MI:SS')", stamp, "2024-03-05 14:07:09"},
          {"TO_CHAR(d, 'DD/MM/YY')", stamp, "05/03/24"},
          {"TO_CHAR(d, 'HH24MISS')", stamp, "140709"},
          {"TO_CHAR(d, 'YYMMDDHHMMSS')", stamp, "240305020309"},  // MM is the month
          {"TO_CHAR(e, 'hh24:mi:ss.ms')", "TIMESTAMP '2024-03-05 14:07:09.123' AS e", "14:07:09.123"},
          {"TO_CHAR(d)", stamp, "03/05/2024 14:07:09"},  // a date port: the default format
          {"TO_CHAR(TO_DATE(s, 'YYYYMMDD'))", "'20240305' AS s", "03/05/2024 00:00:00"},
          {"TO_CHAR(n)", "12 AS n", "12"},
          {"TO_DATE(s, 'YYYY-MM-DD')", "'2024-03-05' AS s", "2024-03-05 00:00:00"},
          {"TO_DATE(s, 'DD/MM/YYYY HH24:MI')", "'05/03/2024 10:11' AS s", "2024-03-05 10:11:00"},
          {"TO_DATE(s)", "'03/05/2024 10:11:12' AS s", "2024-03-05 10:11:12"},
          {"TO_DATE(s, 'YYYY-MM-DD')", "NULL::VARCHAR AS s", std::nullopt},
          // TO_INTEGER and TO_BIGINT round half away from zero, or truncate when the flag is true.
          {"TO_INTEGER(x)", "12.5 AS x", "13"},
          {"TO_INTEGER(x)", "-12.5 AS x", "-13"},
          {"TO_INTEGER(x)", "'12.7' AS x", "13"},
          {"TO_INTEGER(x, TRUE)", "12.9 AS x", "12"},
          {"TO_INTEGER(x, 1)", "-12.9 AS x", "-12"},
          {"TO_INTEGER(x, FALSE)", "12.5::DOUBLE AS x", "13"},
          {"TO_INTEGER(x, f)", "12.9 AS x, TRUE AS f", "12"},
          {"TO_INTEGER(x)", "NULL::VARCHAR AS x", std::nullopt},
          {"TO_BIGINT(x, TRUE)", "'9007199254740993.7' AS x", "9007199254740993"},
          {"TO_BIGINT(x)", "'9007199254740993.5' AS x", "9007199254740994"},
          // TO_DECIMAL keeps its scale.
          {"TO_DECIMAL(x, 2)", "'15.6789' AS x", "15.68"},
          {"TO_DECIMAL(x, 4)", "1.5 AS x", "1.5000"},
          {"TO_DECIMAL(x, 0)", "2.5 AS x", "3"},
      },
      {{"d", "date/time"}, {"n", "integer"}});
}

// INITCAP has no DuckDB function: it becomes a subquery over the pieces of the text, which the SQL layer
// also reads back, so the model can still move to other dialects.
TEST(ExprFuncsStringConversion, InitcapIsASubqueryOverThePiecesOfTheText) {
  // The pattern cuts the text into alternating runs of letters or digits and of everything else,
  // so no character is lost when the pieces are joined again: 'hello wORLD' gives 'hello', ' ' and
  // 'wORLD', then "Hello World". Runs of blanks or punctuation pass through UPPER and LOWER
  // unchanged. An empty text has no pieces, and STRING_AGG over no rows is NULL, so COALESCE falls
  // back to a itself. That returns the empty text for an empty input and NULL for NULL.
  const std::string initcap =
      "(SELECT COALESCE(STRING_AGG(UPPER(LEFT(__initcap_piece, 1)) || LOWER(SUBSTRING(__initcap_piece, 2)), "
      "''), "
      "a) FROM (SELECT UNNEST(REGEXP_EXTRACT_ALL(a, '[\\pL\\pN]+|[^\\pL\\pN]+')) AS __initcap_piece) AS "
      "pieces)";
  expect_translations({{"INITCAP(a)", initcap}});
  // Parsing the text and rendering it again must reproduce it character for character. A construct
  // that the SQL layer read only in part, or wrote in another form, would show up as a difference
  // here.
  EXPECT_EQ(sql::render(sql::parse_one("SELECT " + initcap, "duckdb"), "duckdb"), "SELECT " + initcap);
}

// These calls still produce SQL text, but the warning tells the user that it needs checking. A
// format held in a port is known only at run time, so its codes can't be rewritten into the %
// codes of STRFTIME and f is passed on as it is. INSTR with an occurrence warns here with the
// search text in a port t; the value tests above use literal search texts.
TEST(ExprFuncsStringConversion, WhatDuckdbCannotComputeWarns) {
  expect_translations({
      {"INITCAP(a, b)", "INITCAP(a, b)", {"INITCAP with 2 args \u2014 emitted as-is, verify in target"}},
      {"INSTR(s, t, -1, 2)", "INSTR(s, t, -1, 2)", {instr_warning(4)}},
      {"INSTR(s, t, 1, 2)", "INSTR(s, t, 1, 2)", {instr_warning(4)}},
      {"TO_CHAR(d, f)",
       "STRFTIME(d, f)",
       {"TO_CHAR with a format that is not a literal \u2014 emitted as-is, verify in target"}},
  });
}

}  // namespace
}  // namespace vz::dbt
