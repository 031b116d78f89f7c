/*
 * Reads DB2 statements and checks the DuckDB text written for them, with one table of accepted
 * forms and one of forms that must fail with a given message.
 */
#include <gtest/gtest.h>

#include "sql_test_support.hpp"

namespace vz::sql {
namespace {

TEST(Db2Test, ReadsDb2FormsAndWritesDuckdb) {
  testing::expect_transpiles(
      "db2", {
                 {"SELECT a FROM t FETCH FIRST 10 ROWS ONLY", "SELECT a FROM t LIMIT 10"},
                 {"SELECT a FROM t WHERE b = 1 WITH UR", "SELECT a FROM t WHERE b = 1"},
                 {"SELECT a FROM t FOR READ ONLY WITH CS", "SELECT a FROM t"},
                 {"SELECT CURRENT DATE, CURRENT TIMESTAMP, CURRENT TIME, CURRENT_DATE FROM SYSIBM.SYSDUMMY1",
                  "SELECT CURRENT_DATE, CURRENT_TIMESTAMP, CURRENT_TIME, CURRENT_DATE FROM SYSIBM.SYSDUMMY1"},
             });
}

TEST(Db2Test, RejectsWhatItCannotCarry) {
  // The second message names FOR, not OPTIMIZE: the parser has already consumed OPTIMIZE when it
  // stops.
  testing::expect_rejects(
      "db2", {
                 {"SELECT a FROM t FETCH FIRST 5 ROWS WITH TIES", "FETCH ... WITH TIES"},
                 {"SELECT a FROM t OPTIMIZE FOR 10 ROWS", "Expected end of statement but found 'FOR'"},
             });
}

}  // namespace
}  // namespace vz::sql
