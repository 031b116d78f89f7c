#include <gtest/gtest.h>

#include "sql/api.hpp"

namespace vz::sql {
namespace {

// SQL read in one dialect and written as Spark SQL; the Spark text reads back as Spark SQL to itself.
TEST(SparkTest, WritesSparkSql) {
  struct Row {
    const char* dialect;
    const char* input;
    const char* spark;
  };
  const Row rows[] = {
      {"", "SELECT \"order id\", \"it's\" FROM t WHERE s = 'it''s a\\b'",
       "SELECT `order id`, `it's` FROM t WHERE s = 'it\\'s a\\\\b'"},
      {"", "SELECT CAST(a AS VARCHAR(10)), CAST(b AS TEXT), CAST(c AS BLOB), CAST(d AS UTINYINT) FROM t",
       "SELECT CAST(a AS STRING), CAST(b AS STRING), CAST(c AS BINARY), CAST(d AS SMALLINT) FROM t"},
      {"oracle", "SELECT TO_DATE(s, 'YYYY-MM-DD HH24:MI:SS'), TO_DATE('01/01/1901', 'DD-MM-YYYY') FROM t",
       "SELECT COALESCE(TRY_TO_TIMESTAMP(TRIM(REGEXP_REPLACE(s, '[^0-9\\\\pL]+', ' ')), 'yyyy MM dd HH mm "
       "ss'), "
       "TRY_TO_TIMESTAMP(TRIM(REGEXP_REPLACE(s, '[^0-9\\\\pL]+', ' ')), 'yyyy MM dd HH mm'), "
       "TRY_TO_TIMESTAMP(TRIM(REGEXP_REPLACE(s, '[^0-9\\\\pL]+', ' ')), 'yyyy MM dd HH'), "
       "TO_TIMESTAMP(TRIM(REGEXP_REPLACE(s, '[^0-9\\\\pL]+', ' ')), 'yyyy MM dd')), "
       "CAST(TO_TIMESTAMP('01-01-1901', 'dd-MM-yyyy') AS DATE) FROM t"},
      {"oracle", "SELECT TO_DATE(s, 'YYYYMMDD\"T\"HH24MISS') FROM t",
       "SELECT TO_TIMESTAMP(s, 'yyyyMMdd\\'T\\'HHmmss') FROM t"},
      {"tsql", "SELECT TOP 5 x, 7 / 2, DATEADD(day, 3, d), DATEDIFF(day, a, b), DATEDIFF(month, a, b) FROM t",
       "SELECT x, 7 DIV 2, TIMESTAMPADD(DAY, 3, d), DATEDIFF(CAST(b AS DATE), CAST(a AS DATE)), ((YEAR(b) - "
       "YEAR(a)) * 12 + MONTH(b) - MONTH(a)) FROM t LIMIT 5"},
      {"tsql", "SELECT CONVERT(VARCHAR(8), d, 112), CONVERT(DATE, s, 103) FROM t",
       "SELECT LEFT(DATE_FORMAT(CAST(d AS TIMESTAMP), 'yyyyMMdd'), 8), CAST(TO_TIMESTAMP(s, 'dd/MM/yyyy') AS "
       "DATE) FROM t"},
      {"", "SELECT a FROM t WHERE REGEXP_MATCHES(a, '^x') AND REGEXP_FULL_MATCH(b, 'y+')",
       "SELECT a FROM t WHERE a RLIKE '^x' AND b RLIKE CONCAT('^(?:', 'y+', ')$')"},
      {"", "SELECT STDDEV(a), VARIANCE(a), \"select\" FROM t",
       "SELECT STDDEV_SAMP(a), VAR_SAMP(a), `select` FROM t"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.input);
    const std::string spark = transpile(row.input, row.dialect, "spark", false, ErrorLevel::Ignore).at(0);
    EXPECT_EQ(spark, row.spark);
    EXPECT_EQ(render(parse_one(spark, "spark"), "spark"), spark);
  }
}

TEST(SparkTest, ReadsBacktickNamesAndEscapedStrings) {
  const NodeP tree = parse_one("SELECT `a``b`, 'x\\'y\\\\z\\n' FROM `db`.`t`", "spark");
  EXPECT_EQ(render(tree), "SELECT \"a`b\", 'x''y\\z\n' FROM db.t");
  EXPECT_THROW(parse_one("SELECT 'open\\'", "spark"), ParseError);
}

}  // namespace
}  // namespace vz::sql
