#include <gtest/gtest.h>

#include "sql_test_support.hpp"

namespace vz::sql {
namespace {

TEST(TeradataTest, ReadsTeradataFormsAndWritesDuckdb) {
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
           "SELECT COALESCE(a, 0), NULLIF(b, 0), INSTR(s, 'x'), LENGTH(s), LENGTH(s) FROM t"},
          {"SELECT a MOD b, a ** 2 FROM t WHERE a NE 1 AND b GT 2 AND c LE 3 AND c GE 1 AND a EQ b AND c LT "
           "9",
           "SELECT a % b, POWER(a, 2) FROM t WHERE a <> 1 AND b > 2 AND c <= 3 AND c >= 1 AND a = b AND c < "
           "9"},
          {"SELECT a FROM t WHERE s LIKE ANY ('a%', 'b%') AND s NOT LIKE ALL ('x%', 'y%') AND s LIKE ALL "
           "('%a%', "
           "'%b%')",
           "SELECT a FROM t WHERE (s LIKE 'a%' OR s LIKE 'b%') AND (s NOT LIKE 'x%' AND s NOT LIKE 'y%') AND "
           "(s LIKE "
           "'%a%' AND s LIKE '%b%')"},
          {"SELECT POSITION('a' IN s), SUBSTRING(s FROM 2 FOR 3), SUBSTRING(s FROM 2) FROM t",
           "SELECT INSTR(s, 'a'), SUBSTRING(s, 2, 3), SUBSTRING(s, 2) FROM t"},
      });
}

TEST(TeradataTest, RejectsWhatItCannotCarry) {
  testing::expect_rejects("teradata",
                          {
                              {"SEL TOP 10 WITH TIES a FROM t", "TOP ... WITH TIES needs an ORDER BY"},
                              {"SELECT a FROM t WHERE x = {{ y }}", "Unexpected character '{'"},
                          });
}

}  // namespace
}  // namespace vz::sql
