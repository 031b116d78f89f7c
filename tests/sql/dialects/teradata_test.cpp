/*
 * Teradata SQL is checked here against the DuckDB text it should become, along with the messages
 * that go with it. Two tests hand tables of input and expected output to expect_transpiles, and a
 * third hands expect_rejects inputs paired with an error text. Some rows add a flag and a fragment
 * of a message, mostly about a dropped clause or about collation.
 */
#include <gtest/gtest.h>

#include "sql_test_support.hpp"

namespace vz::sql {
namespace {

TEST(TeradataTest, ReadsTeradataFormsAndWritesDuckdb) {
  // SAMPLE means two things depending on its number: 10 is a row count, while .25 is a fraction
  // and becomes 25 PERCENT. LIKE ANY expands to a chain of OR and LIKE ALL to a chain of AND, each
  // in parentheses so that the surrounding AND cannot regroup it. The descending sort states NULLS
  // LAST because Teradata ranks nulls lowest.
  testing::expect_transpiles(
      "teradata",
      {
          {"SEL a, b FROM t", "SELECT a, b FROM t"},
          {"SELECT TOP 3 a FROM t", "SELECT a FROM t LIMIT 3"},
          {"SEL a FROM t QUALIFY ROW_NUMBER() OVER (PARTITION BY b ORDER BY c DESC) = 1",
           "SELECT a FROM t QUALIFY ROW_NUMBER() OVER (PARTITION BY b ORDER BY c DESC NULLS LAST) = 1"},
          {"SELECT a FROM t WHERE b > 0 SAMPLE 10", "SELECT a FROM t WHERE b > 0 USING SAMPLE 10 ROWS"},
          {"SELECT a FROM t SAMPLE .25", "SELECT a FROM t USING SAMPLE 25 PERCENT"},
          {"SELECT a FROM t MINUS SELECT a FROM u", "SELECT a FROM t EXCEPT SELECT a FROM u"},
          {"SELECT CAST(a AS BYTEINT), CAST(b AS VARBYTE(10)), CAST(c AS CLOB) FROM t",
           "SELECT CAST(a AS TINYINT), CAST(b AS BLOB), CAST(c AS TEXT) FROM t"},
          {"SEL ZEROIFNULL(a), NULLIFZERO(b), INDEX(s, 'x'), CHARACTERS(s), CHARACTER_LENGTH(s) FROM t",
           "SELECT COALESCE(a, 0), NULLIF(b, 0), INSTR(s, 'x'), LENGTH(s), LENGTH(s) FROM t", true,
           "Comparison with 'x' depends on collation: Teradata's default session"},
          {"SELECT a MOD b, a ** 2 FROM t WHERE a NE 1 AND b GT 2 AND c LE 3 AND c GE 1 AND a EQ b AND c LT "
           "9",
           "SELECT a % b, POWER(a, 2) FROM t WHERE a <> 1 AND b > 2 AND c <= 3 AND c >= 1 AND a = b AND c < "
           "9"},
          {"SELECT a FROM t WHERE s LIKE ANY ('a%', 'b%') AND s NOT LIKE ALL ('x%', 'y%') AND s LIKE ALL "
           "('%a%', "
           "'%b%')",
           "SELECT a FROM t WHERE (s LIKE 'a%' OR s LIKE 'b%') AND (s NOT LIKE 'x%' AND s NOT LIKE 'y%') AND "
           "(s LIKE "
           "'%a%' AND s LIKE '%b%')",
           true, "Comparison with 'a%' depends on collation"},
          {"SELECT POSITION('a' IN s), SUBSTRING(s FROM 2 FOR 3), SUBSTRING(s FROM 2) FROM t",
           "SELECT INSTR(s, 'a'), SUBSTRING(s, 2, 3), SUBSTRING(s, 2) FROM t", true,
           "Comparison with 'a' depends on collation"},
      });
}

// Teradata's own functions, those it shares with Oracle, FORMAT phrases and table definitions.
TEST(TeradataTest, FunctionsPhrasesAndTables) {
  // RANDOM(1, 6) includes both bounds: RANDOM() stays below 1, so FLOOR(RANDOM() * 6) is 0 to 5,
  // and adding 1 gives 1 to 6. STRTOK matches runs of non-delimiters, so two adjacent spaces
  // produce no empty token. A FORMAT phrase parses when the target is a date and prints when the
  // value is cast to CHAR, where LEFT applies the length.
  testing::expect_transpiles(
      "teradata",
      {
          {"SEL NVL(a, 0), ADD_MONTHS(d, 1), OREPLACE(s, ','), STRTOK(s, ' ', 2), CSUM(a, b), RANDOM(1, 6) "
           "FROM t",
           "SELECT COALESCE(a, 0), DATE_ADD(d, INTERVAL 1 MONTH), REPLACE(s, ',', ''), "
           "LIST_EXTRACT(REGEXP_EXTRACT_ALL(s, '[^ ]+'), 2), SUM(a) OVER (ORDER BY b ROWS BETWEEN UNBOUNDED "
           "PRECEDING "
           "AND CURRENT ROW), 1 + CAST(FLOOR(RANDOM() * (6 - 1 + 1)) AS BIGINT) FROM t"},
          {"SEL CAST(s AS DATE FORMAT 'YYYY-MM-DD'), s (DATE, FORMAT 'YYYYMMDD'), d (FORMAT 'DD.MM.YYYY') "
           "(CHAR(10)), "
           "a (NAMED b), DATE, TIME FROM t",
           "SELECT CAST(STRPTIME(s, '%Y-%m-%d') AS DATE), CAST(STRPTIME(s, '%Y%m%d') AS DATE), "
           "LEFT(STRFTIME(d, "
           "'%d.%m.%Y'), 10), a AS b, CURRENT_DATE, CURRENT_TIME FROM t"},
          {"CREATE VOLATILE TABLE vt AS (SEL a FROM t) WITH DATA ON COMMIT PRESERVE ROWS",
           "CREATE TEMPORARY TABLE vt AS SELECT a FROM t", true, "ON COMMIT PRESERVE ROWS dropped"},
          {"CREATE MULTISET TABLE z, NO FALLBACK (a INTEGER, b VARCHAR(10) CHARACTER SET LATIN CASESPECIFIC "
           "FORMAT "
           "'X(10)') UNIQUE PRIMARY INDEX (a)",
           "CREATE TABLE z (a INTEGER, b VARCHAR(10))", true, "Table options NO FALLBACK dropped"},
          {"LOCKING ROW FOR ACCESS SEL a FROM t", "SELECT a FROM t", true, "LOCKING ROW FOR ACCESS dropped"},
          {"SEL CAST(n AS DECIMAL(10, 2) FORMAT 'ZZZ9.99') FROM t", "SELECT CAST(n AS DECIMAL(10, 2)) FROM t",
           true, "FORMAT 'ZZZ9.99' dropped"},
      });
}

TEST(TeradataTest, RejectsWhatItCannotCarry) {
  // Ties are defined by the sort key, so WITH TIES has no meaning without an ORDER BY. The
  // template braces fail while the text is split into tokens.
  testing::expect_rejects("teradata",
                          {
                              {"SEL TOP 10 WITH TIES a FROM t", "TOP ... WITH TIES needs an ORDER BY"},
                              {"SELECT a FROM t WHERE x = {{ y }}", "Unexpected character '{'"},
                          });
}

}  // namespace
}  // namespace vz::sql
