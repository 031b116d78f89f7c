#include <gtest/gtest.h>

#include "sql_test_support.hpp"

namespace vz::sql {
namespace {

TEST(TsqlTest, ReadsTsqlFormsAndWritesDuckdb) {
  testing::expect_transpiles(
      "tsql",
      {
          {"SELECT [Order Id], [a]]b] FROM [dbo].[Orders]", "SELECT \"Order Id\", \"a]b\" FROM dbo.Orders"},
          {"SELECT TOP (10) a FROM t ORDER BY a", "SELECT a FROM t ORDER BY a NULLS FIRST LIMIT 10"},
          {"SELECT TOP 10 PERCENT a FROM t", "SELECT a FROM t LIMIT 10 PERCENT"},
          {"SELECT a INTO #t FROM u", "CREATE TEMPORARY TABLE \"#t\" AS SELECT a FROM u"},
          {"SELECT DISTINCT TOP 5 a FROM t", "SELECT DISTINCT a FROM t LIMIT 5"},
          {"SELECT a FROM t WITH (NOLOCK) JOIN u x WITH (NOLOCK, INDEX(ix)) ON t.k = x.k",
           "SELECT a FROM t JOIN u AS x ON t.k = x.k"},
          {"SELECT N'caf\xc3\xa9' AS n, @day AS d FROM #staging",
           "SELECT 'caf\xc3\xa9' AS n, @day AS d FROM \"#staging\"", false},
          {"SELECT CAST(a AS NVARCHAR(MAX)), CAST(b AS DATETIME), CAST(c AS BIT) FROM t",
           "SELECT CAST(a AS VARCHAR), CAST(b AS TIMESTAMP), CAST(c AS BOOLEAN) FROM t"},
          {"SELECT LOG(x, 2), COALESCE(a, 0), CURRENT_TIMESTAMP FROM t",
           "SELECT LOG(x, 2), COALESCE(a, 0), CURRENT_TIMESTAMP FROM t"},
          {"SELECT LEFT(name, 3) + '-' + RIGHT(name, 2) FROM t",
           "SELECT LEFT(name, 3) || '-' || RIGHT(name, 2) FROM t"},
      });
}

TEST(TsqlTest, RejectsWhatItCannotCarry) {
  testing::expect_rejects("tsql",
                          {
                              {"SELECT TOP (n) PERCENT a FROM t", "TOP with a PERCENT that is not a number"},
                              {"SELECT a FROM t CROSS APPLY f(t.x)", "Expected JOIN but found 'APPLY'"},
                          });
}

}  // namespace
}  // namespace vz::sql
