/*
 * These tests pin down the exact Spark SQL that comes out of queries read in other dialects, and
 * how Spark text is read in. The first test runs a table of queries through transpile, compares
 * the text, then sends the same text through parse_one and render as Spark. The second goes the
 * other way, from Spark quoting and escapes to the default dialect.
 */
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
  // Backslashes are doubled twice, once for C++ and once for Spark, whose literals treat a
  // backslash as an escape. UTINYINT widens to SMALLINT because 0 to 255 does not fit a signed
  // TINYINT. LIMIT 25 PERCENT of 10 rows gives FLOOR(2.5) = 2, while TOP 10 PERCENT of 25 rows
  // gives CEIL(2.5) = 3. Spark truncates weeks to Monday, so a day is added first: Saturday to
  // Sunday then spans Mondays 7 days apart, and DIV 7 yields 1. In the hierarchy, connect_by_keys
  // holds the path of ids, which both stops cycles and sorts children after their parent.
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
      // Intervals of an expression, a share of the rows, boundaries of hours, quarters and Sunday weeks.
      {"",
       "SELECT d + INTERVAL (n) DAY, d - INTERVAL (n * 2) MONTH, d + INTERVAL 1 DAY, d + INTERVAL (n + 1) "
       "WEEK FROM t",
       "SELECT d + MAKE_DT_INTERVAL(n), d - MAKE_YM_INTERVAL(0, n * 2), d + INTERVAL 1 DAY, d + "
       "MAKE_DT_INTERVAL(7 * (n "
       "+ 1)) FROM t"},
      {"", "SELECT a FROM t ORDER BY a LIMIT 25 PERCENT",
       "SELECT a FROM t QUALIFY ROW_NUMBER() OVER (ORDER BY a) <= FLOOR(COUNT(*) OVER () * 25 / 100.0) ORDER "
       "BY a"},
      {"", "SELECT DATE_DIFF('hour', a, b), DATE_DIFF('quarter', a, b) FROM t",
       "SELECT TIMESTAMPDIFF(HOUR, DATE_TRUNC('HOUR', a), DATE_TRUNC('HOUR', b)), ((YEAR(b) - YEAR(a)) * 4 + "
       "QUARTER(b) - QUARTER(a)) FROM t"},
      {"tsql",
       "SELECT TOP 10 PERCENT DATEDIFF(week, a, b), CONVERT(VARCHAR, CAST(m AS MONEY), 1) FROM t ORDER BY a",
       "SELECT DATEDIFF(CAST(DATE_TRUNC('week', TIMESTAMPADD(DAY, 1, b)) AS DATE), CAST(DATE_TRUNC('week', "
       "TIMESTAMPADD(DAY, 1, a)) AS DATE)) DIV 7, FORMAT_NUMBER(CAST(m AS DECIMAL(19, 4)), 2) FROM t QUALIFY "
       "ROW_NUMBER() OVER (ORDER BY a NULLS FIRST) <= CEIL(COUNT(*) OVER () * 10 / 100.0) ORDER BY a NULLS "
       "FIRST"},
      // A hierarchy as a recursive CTE over arrays; Oracle's DUAL and a day's fraction.
      {"oracle", "SELECT t.*, LEVEL FROM t START WITH p IS NULL CONNECT BY PRIOR id = p",
       "WITH RECURSIVE connect_by AS (SELECT t.*, 1 AS connect_by_level, ARRAY(t.id) AS connect_by_keys FROM "
       "t WHERE p "
       "IS NULL UNION ALL SELECT t.*, connect_by_parent.connect_by_level + 1, "
       "ARRAY_APPEND(connect_by_parent.connect_by_keys, "
       "t.id) FROM t JOIN connect_by AS connect_by_parent ON connect_by_parent.id = t.p AND "
       "ARRAY_CONTAINS(connect_by_parent.connect_by_keys, t.id) IS NOT TRUE) SELECT t.* EXCEPT "
       "(connect_by_level, "
       "connect_by_keys), connect_by_level AS LEVEL FROM connect_by AS t ORDER BY connect_by_keys"},
      {"oracle", "SELECT SYSDATE + 0.5 FROM dual",
       "SELECT CURRENT_TIMESTAMP + MAKE_DT_INTERVAL(0, 0, 0, 0.5 * 86400)"},
  };
  for (const auto& row : rows) {
    // The rows share the same assertion lines, so the trace is what tells which query failed.
    SCOPED_TRACE(row.input);
    // Each input is one statement, so its text is the first element; at(0) throws if the result is
    // empty.
    const std::string spark = transpile(row.input, row.dialect, "spark", false, ErrorLevel::Ignore).at(0);
    EXPECT_EQ(spark, row.spark);
    // The produced text is read back, not row.spark, so this check still says something about the
    // real output when the comparison above has failed.
    EXPECT_EQ(render(parse_one(spark, "spark"), "spark"), spark);
  }
}

TEST(SparkTest, ReadsBacktickNamesAndEscapedStrings) {
  // After C++ unescaping the literal holds a backslash before the quote, two backslashes before z,
  // and a backslash followed by n.
  const NodeP tree = parse_one("SELECT `a``b`, 'x\\'y\\\\z\\n' FROM `db`.`t`", "spark");
  // The default dialect doubles the quote, writes one plain backslash and holds a real newline.
  // The backtick inside a`b forces quoting, while db and t need none.
  EXPECT_EQ(render(tree), "SELECT \"a`b\", 'x''y\\z\n' FROM db.t");
  // The backslash escapes the closing quote, so the literal has no end.
  EXPECT_THROW(parse_one("SELECT 'open\\'", "spark"), ParseError);
}

}  // namespace
}  // namespace vz::sql
