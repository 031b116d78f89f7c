/*
 * T-SQL statements are checked here against the DuckDB SQL they should become, including the
 * warnings and errors that go with them. Most tests pass a table of rows to expect_transpiles:
 * input, expected text, and where needed a flag and a fragment of a message. One test also passes
 * a Schema, so that operators can be chosen by column type. Inputs that must be refused go to
 * expect_rejects, and the last test calls parse_one and render directly for statements that are
 * carried through as plain text.
 */
#include <gtest/gtest.h>

#include "duckdb_engine.hpp"
#include "sql_test_support.hpp"

namespace vz::sql {
namespace {

// For 25 rows, TOP 10 PERCENT gives CEIL(25 * 10 / 100.0) = 3, where LIMIT 10 PERCENT would give
// 2. WITH TIES swaps ROW_NUMBER for RANK, so rows with equal keys share a rank and pass the limit
// together. A DISTINCT query keeps LIMIT and gets a warning, because a window function numbers
// rows before duplicates are removed. Sort directions spell out their null order, since SQL Server
// treats nulls as the lowest values.
TEST(TsqlTest, ReadsTsqlFormsAndWritesDuckdb) {
  // Parentheses appear just where the two grammars group differently. With a = 6, b = 3 and c = 1,
  // T-SQL reads a & b + c as (6 & 3) + 1 = 3; DuckDB without parentheses would compute 6 & 4 = 4.
  // The text a + b & c needs none, as both add first. XOR replaces ^ because that sign is a power
  // in DuckDB. DIVIDE is written when both operands are known to be integers, so 7 / 2 stays 3
  // instead of becoming 3.5.
  testing::expect_transpiles(
      "tsql",
      {
          {"SELECT [Order Id], [a]]b] FROM [dbo].[Orders]", "SELECT \"Order Id\", \"a]b\" FROM dbo.Orders"},
          {"SELECT TOP (10) a FROM t ORDER BY a", "SELECT a FROM t ORDER BY a NULLS FIRST LIMIT 10"},
          // TOP p PERCENT rounds up; DuckDB's LIMIT p PERCENT rounds down.
          {"SELECT TOP 10 PERCENT a FROM t ORDER BY a DESC",
           "SELECT a FROM t QUALIFY ROW_NUMBER() OVER (ORDER BY a DESC NULLS LAST) <= CEIL(COUNT(*) OVER () "
           "* 10 / "
           "100.0) ORDER BY a DESC NULLS LAST"},
          {"SELECT TOP 10 PERCENT WITH TIES a FROM t ORDER BY a",
           "SELECT a FROM t QUALIFY RANK() OVER (ORDER BY a NULLS FIRST) <= CEIL(COUNT(*) OVER () * 10 / "
           "100.0) "
           "ORDER BY a NULLS FIRST"},
          {"SELECT TOP 10 PERCENT a FROM t UNION ALL SELECT b FROM u",
           "SELECT a FROM t QUALIFY ROW_NUMBER() OVER () <= CEIL(COUNT(*) OVER () * 10 / 100.0) UNION ALL "
           "SELECT b "
           "FROM u"},
          {"SELECT DISTINCT TOP 10 PERCENT a FROM t", "SELECT DISTINCT a FROM t LIMIT 10 PERCENT", true,
           "TOP 10 PERCENT of a DISTINCT query rounds down in DuckDB"},
          {"SELECT DISTINCT TOP 5 a FROM t", "SELECT DISTINCT a FROM t LIMIT 5"},
          {"SELECT N'caf\xc3\xa9' AS n, @day AS d FROM t", "SELECT 'caf\xc3\xa9' AS n, @day AS d FROM t",
           false},
          // LOG(x, base) is DuckDB's LOG(base, x).
          {"SELECT LOG(x, 2), COALESCE(a, 0), CURRENT_TIMESTAMP FROM t",
           "SELECT LOG(2, x), COALESCE(a, 0), CURRENT_TIMESTAMP FROM t"},
          {"SELECT LEFT(name, 3) + '-' + RIGHT(name, 2) FROM t",
           "SELECT LEFT(name, 3) || '-' || RIGHT(name, 2) FROM t"},
          {"SELECT IIF(a > 1, 'x', 'y') FROM t", "SELECT CASE WHEN a > 1 THEN 'x' ELSE 'y' END FROM t"},
          // alias = value names the value; a variable's assignment and a comparison elsewhere stay.
          {"SELECT n = a + 1, [Total Sum] = SUM(b), 'Label' = c, t.e FROM t WHERE a = 1 GROUP BY a",
           "SELECT a + 1 AS n, SUM(b) AS \"Total Sum\", c AS Label, t.e FROM t WHERE a = 1 GROUP BY a"},
          {"SELECT @v = d FROM t", "SELECT @v = d FROM t", false},
          {"SELECT a FROM t WHERE EXISTS (SELECT x = 1 FROM u WHERE u.k = t.k)",
           "SELECT a FROM t WHERE EXISTS (SELECT 1 AS x FROM u WHERE u.k = t.k)"},
          // & | ^ bind as + and - do; ^ is an exclusive or; !< and !> are >= and <=.
          {"SELECT a & b, a | b, a ^ b, ~a, a & b + c, a + b & c, $1.50 FROM t WHERE a !< 2 AND a !> 3",
           "SELECT a & b, a | b, XOR(a, b), ~a, (a & b) + c, a + b & c, 1.50 FROM t WHERE a >= 2 AND a <= 3"},
          {"SELECT PARSE(s AS DATE), TRY_PARSE(s AS INT USING 'en-US') FROM t",
           "SELECT CAST(s AS DATE), TRY_CAST(s AS INT) FROM t"},
          // Integers divide without a remainder; a decimal operand keeps it.
          {"SELECT 7 / 2, -7 / 2, LEN(s) / 2, CAST(a AS INT) / (2 * 3), 7.0 / 2, COUNT(*) / 2 FROM t",
           "SELECT DIVIDE(7, 2), DIVIDE(-7, 2), DIVIDE(LENGTH(RTRIM(s)), 2), DIVIDE(CAST(a AS INT), (2 * "
           "3)), "
           "7.0 / 2, DIVIDE(COUNT(*), 2) FROM t"},
          // Case is settled by UPPER or LOWER, absent from the literal, or unknown (a parameter's
          // placeholder): no collation warning.
          {"SELECT a FROM t WHERE UPPER(name) = 'SMITH' AND LOWER(c) <> 'x' AND code = '01' AND d = "
           "'__PCVAR_DAY__'",
           "SELECT a FROM t WHERE UPPER(name) = 'SMITH' AND LOWER(c) <> 'x' AND code = '01' AND d = "
           "'__PCVAR_DAY__'"},
      });
}

// With the column types of the tables read, operators and conversions follow SQL Server's rules for
// those types: integers divide without a remainder, texts join, a text added to a number is converted to
// it, a datetime plus a number counts days, LEN and date functions convert their arguments.
TEST(TsqlTest, ReadsOperandsByTheSchemasColumnTypes) {
  // The schema is filled before the call and passed by address as its last argument. It is what
  // lets i / j become DIVIDE: in the rows where a column's type cannot be found, the plain slash
  // stays and a warning is expected.
  Schema schema;
  // The types cover each branch of the operator rules: integers that divide whole, money and float
  // that keep the fraction, texts that join, and a datetime that counts days. The entry "bigint
  // identity" carries a column property after the type and must still count as an integer.
  for (const auto& [column, type] : std::vector<std::pair<const char*, const char*>>{{"i", "int"},
                                                                                     {"j", "bigint identity"},
                                                                                     {"s", "nvarchar(20)"},
                                                                                     {"c", "char(3)"},
                                                                                     {"m", "money"},
                                                                                     {"d", "datetime"},
                                                                                     {"f", "float"}}) {
    // The last argument names the dialect in which the type is written; words such as money and
    // nvarchar are T-SQL's.
    schema.add("t", column, type, "tsql");
  }
  // The column k is registered under dbo.u, yet rows below reach it as dbo.u, as [dbo].[u] and as
  // plain u. Each spelling must find the same integer type, or q.n / 2 would not become DIVIDE.
  schema.add("dbo.u", "k", "int", "tsql");
  // This second column goes in under the name without a schema, and must not hide the k added
  // above.
  schema.add("u", "name", "varchar(10)", "tsql");
  // A whole number added to a datetime becomes an INTERVAL in days, while 0.5 becomes 0.5 * 86400
  // = 43200 seconds. Types follow columns through aliases, derived tables and CTEs; in c (a, b)
  // the names map by position, so a takes the type of i and b that of the cast. In the UNION ALL
  // row one branch supplies an int and the other a float, so k has no single type and its division
  // is reported instead of rewritten.
  testing::expect_transpiles(
      "tsql",
      {
          {"SELECT i / j, i / 2, m / 2, f / i, -i / (j + 1) FROM t",
           "SELECT DIVIDE(i, j), DIVIDE(i, 2), m / 2, f / i, DIVIDE(-i, (j + 1)) FROM t"},
          {"SELECT s + c, s + '-' + c, i + '5', '5' + i, i + s FROM t",
           "SELECT s || c, s || '-' || c, i + CAST('5' AS INT), CAST('5' AS INT) + i, i + CAST(s AS INT) "
           "FROM "
           "t"},
          {"SELECT LEN(i), LEN(d), LEN(s) FROM t",
           "SELECT LENGTH(RTRIM(CAST(i AS VARCHAR))), LENGTH(RTRIM(CAST(d AS VARCHAR))), LENGTH(RTRIM(s)) "
           "FROM "
           "t"},
          {"SELECT d + 1, d - 0.5, GETDATE() + 2 FROM t",
           "SELECT d + INTERVAL 1 DAY, d - TO_SECONDS(0.5 * 86400), CURRENT_TIMESTAMP + INTERVAL 2 DAY FROM "
           "t"},
          {"SELECT DATEADD(day, 1, s), DATEDIFF(day, s, d) FROM t",
           "SELECT DATE_ADD(CAST(s AS TIMESTAMP), INTERVAL 1 DAY), DATE_DIFF('DAY', CAST(s AS TIMESTAMP), d) "
           "FROM t"},
          // Qualified by an alias or a schema, in a correlated subquery, through a derived table or CTE.
          {"SELECT x.i / y.k, (SELECT MAX(k) FROM dbo.u WHERE u.k / x.i > 1) FROM t x JOIN [dbo].[u] y ON "
           "x.i = "
           "y.k",
           "SELECT DIVIDE(x.i, y.k), (SELECT MAX(k) FROM dbo.u WHERE DIVIDE(u.k, x.i) > 1) FROM t AS x JOIN "
           "dbo.u AS y ON x.i = y.k"},
          {"WITH c (a, b) AS (SELECT i, CAST(f AS INT) FROM t) SELECT a / b, q.n / 2, s2.i / 2 FROM c, "
           "(SELECT "
           "k AS n FROM u) q, (SELECT * FROM t) s2",
           "WITH c (a, b) AS (SELECT i, CAST(f AS INT) FROM t) SELECT DIVIDE(a, b), DIVIDE(q.n, 2), "
           "DIVIDE(s2.i, "
           "2) FROM c, (SELECT k AS n FROM u) AS q, (SELECT * FROM t) AS s2"},
          {"UPDATE t SET i = j / 2 WHERE d > 'Jan 1 2020'",
           "UPDATE t SET i = DIVIDE(j, 2) WHERE d > 'Jan 1 2020'"},
          // A table whose columns are not known may hold the column; one that is known holds it alone.
          {"SELECT i / 2 FROM t JOIN v ON t.i = v.i", "SELECT DIVIDE(i, 2) FROM t JOIN v ON t.i = v.i"},
          {"SELECT z / 2 FROM t JOIN v ON t.i = v.i", "SELECT z / 2 FROM t JOIN v ON t.i = v.i", true,
           "Division of values whose types are not known here"},
          {"SELECT k / 2 FROM (SELECT k FROM u UNION ALL SELECT f FROM t) w",
           "SELECT k / 2 FROM (SELECT k FROM u UNION ALL SELECT f FROM t) AS w", true,
           "Division of values whose types are not known here"},
          {"SELECT z + '5' FROM v", "SELECT z || '5' FROM v", true, "Addition of '5' to a value whose type"},
      },
      &schema);
}

// MERGE, UPDATE and DELETE over joins, APPLY and STRING_SPLIT as DuckDB writes them.
TEST(TsqlTest, ChangesOverJoinsAndApply) {
  // An UPDATE or DELETE over an inner join loses its target from FROM: the alias moves to the
  // UPDATE itself, and the ON condition joins WHERE through AND. That folding is wrong for a LEFT
  // JOIN, because x.id = u.id in WHERE would discard the unmatched rows that u.id IS NULL looks
  // for, so that row keeps its join and expects a message. CROSS APPLY drops rows for which the
  // subquery returns nothing, while OUTER APPLY keeps them, hence LEFT JOIN LATERAL with ON TRUE.
  testing::expect_transpiles(
      "tsql",
      {
          {"MERGE t AS tgt USING u AS src ON tgt.id = src.id WHEN MATCHED AND src.a > 0 THEN UPDATE SET "
           "tgt.a = "
           "src.a WHEN NOT MATCHED BY TARGET THEN INSERT (id, a) VALUES (src.id, src.a) WHEN NOT MATCHED BY "
           "SOURCE "
           "THEN DELETE;",
           "MERGE INTO t AS tgt USING u AS src ON tgt.id = src.id WHEN MATCHED AND src.a > 0 THEN UPDATE SET "
           "a = "
           "src.a WHEN NOT MATCHED THEN INSERT (id, a) VALUES (src.id, src.a) WHEN NOT MATCHED BY SOURCE "
           "THEN "
           "DELETE"},
          {"MERGE INTO t USING (VALUES (1, 2)) AS s (id, a) ON t.id = s.id WHEN NOT MATCHED THEN INSERT "
           "VALUES "
           "(s.id, s.a)",
           "MERGE INTO t USING (VALUES (1, 2)) AS s (id, a) ON t.id = s.id WHEN NOT MATCHED THEN INSERT "
           "VALUES "
           "(s.id, s.a)"},
          {"UPDATE x SET x.a = u.a FROM t x INNER JOIN u ON x.id = u.id WHERE u.b > 0",
           "UPDATE t AS x SET a = u.a FROM u WHERE x.id = u.id AND u.b > 0"},
          {"UPDATE t SET a = 1 FROM u JOIN t ON t.id = u.id", "UPDATE t SET a = 1 FROM u WHERE t.id = u.id"},
          {"UPDATE t SET a = 1 FROM u WHERE t.id = u.id", "UPDATE t SET a = 1 FROM u WHERE t.id = u.id"},
          {"DELETE t FROM t JOIN u ON t.id = u.id", "DELETE FROM t USING u WHERE t.id = u.id"},
          {"DELETE FROM x FROM t x LEFT JOIN u ON x.id = u.id WHERE u.id IS NULL",
           "DELETE FROM x USING t AS x LEFT JOIN u ON x.id = u.id WHERE u.id IS NULL", false,
           "The table an UPDATE or DELETE changes is outer-joined"},
          {"SELECT t.a, x.b FROM t CROSS APPLY (SELECT TOP 1 b FROM u WHERE u.id = t.id ORDER BY b) x",
           "SELECT t.a, x.b FROM t CROSS JOIN LATERAL (SELECT b FROM u WHERE u.id = t.id ORDER BY b NULLS "
           "FIRST "
           "LIMIT 1) AS x"},
          {"SELECT t.a, x.b FROM t OUTER APPLY (SELECT MAX(b) AS b FROM u WHERE u.id = t.id) x",
           "SELECT t.a, x.b FROM t LEFT JOIN LATERAL (SELECT MAX(b) AS b FROM u WHERE u.id = t.id) AS x ON "
           "TRUE"},
          {"SELECT t.id, s.value FROM t CROSS APPLY STRING_SPLIT(t.s, ',') s",
           "SELECT t.id, s.value FROM t CROSS JOIN LATERAL (SELECT UNNEST(STRING_SPLIT(t.s, ',')) AS value) "
           "AS s"},
      });
  // OUTPUT makes the statement return rows, so leaving it out would change the result; the input
  // is refused instead.
  testing::expect_rejects("tsql",
                          {{"MERGE t USING u ON t.id = u.id WHEN MATCHED THEN DELETE OUTPUT deleted.id",
                            "MERGE ... OUTPUT is not supported"}});
}

// T-SQL's functions as DuckDB writes them.
TEST(TsqlTest, FunctionsBecomeDuckdbForms) {
  // LIKE with a character class becomes a full-match regular expression, since LIKE covers the
  // whole string; (?s:.) lets a wildcard match a newline too. DAYOFWEEK counts Sunday as 0, so 1
  // is added to reach SQL Server's default of Sunday as 1. A nonzero third argument makes ROUND
  // truncate: 2.567 gives 2.56. CHOOSE has no ELSE, so an index outside the list yields NULL.
  // QUOTENAME doubles closing brackets, turning a]b into [a]]b]. CHARINDEX and INSTR take their
  // arguments in opposite order.
  testing::expect_transpiles(
      "tsql",
      {
          {"SELECT REPLICATE(s, 2), SPACE(n), QUOTENAME(s), CHAR(n), STR(x, 6, 1), DATALENGTH(s) FROM t",
           "SELECT REPEAT(s, 2), REPEAT(' ', n), CONCAT('[', REPLACE(s, ']', ']]'), ']'), CHR(n), "
           "LPAD(PRINTF('%.1f', "
           "CAST(x AS DOUBLE)), 6, ' '), STRLEN(s) FROM t"},
          {"SELECT CHOOSE(i, 'a', 'b'), ISNUMERIC(s), ISDATE(s), ROUND(x, 2, 1), SQUARE(x), LOG(x), LOG(x, "
           "2), RAND() "
           "FROM t",
           "SELECT CASE i WHEN 1 THEN 'a' WHEN 2 THEN 'b' END, CASE WHEN TRY_CAST(s AS DOUBLE) IS NOT NULL "
           "THEN 1 "
           "ELSE 0 END, CASE WHEN TRY_CAST(s AS TIMESTAMP) IS NOT NULL THEN 1 ELSE 0 END, TRUNC(x, 2), "
           "POWER(x, 2), "
           "LN(x), LOG(2, x), RANDOM() FROM t"},
          {"SELECT DATEPART(yy, d), DATEPART(dw, d), DATENAME(mm, d), DATENAME(dd, d), GETUTCDATE() FROM t",
           "SELECT YEAR(d), DAYOFWEEK(d) + 1, STRFTIME(d, '%B'), CAST(DAY(d) AS VARCHAR), TIMEZONE('UTC', "
           "CURRENT_TIMESTAMP) FROM t"},
          {"SELECT FORMAT(d, 'yyyy-MM-dd'), FORMAT(x, 'N0') FROM t",
           "SELECT STRFTIME(d, '%Y-%m-%d'), FORMAT('{:,.0f}', CAST(x AS DOUBLE)) FROM t"},
          {"SELECT STDEV(x), STDEVP(x), VAR(x), VARP(x) FROM t",
           "SELECT STDDEV(x), STDDEV_POP(x), VARIANCE(x), VAR_POP(x) FROM t"},
          {"SELECT a FROM t WHERE code LIKE '[0-9]_%' AND code NOT LIKE '%[^0-9]%'",
           "SELECT a FROM t WHERE REGEXP_FULL_MATCH(code, '[0-9](?s:.)(?s:.)*') AND NOT "
           "REGEXP_FULL_MATCH(code, "
           "'(?s:.)*[^0-9](?s:.)*')"},
          {"SELECT CHARINDEX('b', s) FROM t", "SELECT INSTR(s, 'b') FROM t", true,
           "Comparison with 'b' depends on collation"},
          {"SELECT FORMAT(d, 'yyyy', 'de-DE') FROM t", "SELECT FORMAT(d, 'yyyy', 'de-DE') FROM t", true,
           "FORMAT with a format that is not a literal or a culture other than en-US"},
      });
}

// The # or ## mark is what makes a table temporary, so it turns into the TEMPORARY keyword at
// creation and vanishes from later references. Definition and uses must agree on the new name
// across the whole script: because orders is also read there, #orders becomes tmp_orders in both
// statements.
TEST(TsqlTest, TemporaryTablesBecomeDuckdbTemporaryTables) {
  // SELECT ... INTO turns into CREATE TABLE AS, and a leading WITH then moves behind AS, whereas
  // an INSERT keeps its WITH in front. A DROP of several tables is split into one statement for
  // each. The IF OBJECT_ID guard collapses into DROP TABLE IF EXISTS when it tests the same table
  // that it drops. The constraint's name and CLUSTERED disappear without a message, but IDENTITY
  // is reported, because the new table no longer numbers its rows.
  testing::expect_transpiles(
      "tsql",
      {
          {"CREATE TABLE #t (id INT NOT NULL PRIMARY KEY, name NVARCHAR(50) NULL, amount MONEY DEFAULT 0)",
           "CREATE TEMPORARY TABLE t (id INT NOT NULL PRIMARY KEY, name VARCHAR(50), amount DECIMAL(19, 4) "
           "DEFAULT 0)"},
          {"CREATE TABLE [##totals] ([dept] [int], [total] [decimal](12, 2), CONSTRAINT pk PRIMARY KEY "
           "CLUSTERED ([dept]), CHECK (total >= 0))",
           "CREATE TEMPORARY TABLE totals (dept INT, total DECIMAL(12, 2), PRIMARY KEY (dept), CHECK (total "
           ">= "
           "0))"},
          {"CREATE TABLE dbo.kept (id INT)", "CREATE TABLE dbo.kept (id INT)"},
          {"SELECT a INTO #t FROM u", "CREATE TEMPORARY TABLE t AS SELECT a FROM u"},
          {"SELECT a INTO #t FROM u ORDER BY a",
           "CREATE TEMPORARY TABLE t AS SELECT a FROM u ORDER BY a NULLS FIRST"},
          {"WITH c AS (SELECT a FROM u) SELECT a INTO #t FROM c",
           "CREATE TEMPORARY TABLE t AS WITH c AS (SELECT a FROM u) SELECT a FROM c"},
          {"SELECT a INTO dbo.t2 FROM u UNION ALL SELECT b FROM v",
           "CREATE TABLE dbo.t2 AS SELECT a FROM u UNION ALL SELECT b FROM v"},
          {"INSERT INTO #t (a) SELECT a FROM u", "INSERT INTO t (a) SELECT a FROM u"},
          {"WITH c AS (SELECT 1 AS a) INSERT #t SELECT a FROM c",
           "WITH c AS (SELECT 1 AS a) INSERT INTO t SELECT a FROM c"},
          {"SELECT #t.a, x.* FROM [#t] JOIN ##x x ON #t.k = x.k",
           "SELECT t.a, x.* FROM t JOIN x AS x ON t.k = x.k"},
          {"UPDATE #t SET a = 1; DELETE FROM #t WHERE a = 2; TRUNCATE TABLE #t",
           "UPDATE t SET a = 1; DELETE FROM t WHERE a = 2; TRUNCATE TABLE t"},
          {"DROP TABLE #t", "DROP TABLE t"},
          {"DROP TABLE IF EXISTS #a, #b", "DROP TABLE IF EXISTS a; DROP TABLE IF EXISTS b"},
          {"IF OBJECT_ID('tempdb..#t') IS NOT NULL DROP TABLE #t", "DROP TABLE IF EXISTS t"},
          {"IF OBJECT_ID('dbo.stage', 'U') IS NOT NULL BEGIN DROP TABLE dbo.stage; END",
           "DROP TABLE IF EXISTS dbo.stage"},
          // The plain name is another table of the script: the temporary table gets a distinct one.
          {"SELECT * INTO #orders FROM orders WHERE 1 = 0; SELECT COUNT(*) FROM #orders",
           "CREATE TEMPORARY TABLE tmp_orders AS SELECT * FROM orders WHERE 1 = 0; SELECT COUNT(*) FROM "
           "tmp_orders",
           true, "Temporary table #orders is named tmp_orders in DuckDB"},
          {"CREATE TABLE #t (id INT IDENTITY(1, 1), code VARCHAR(3))",
           "CREATE TEMPORARY TABLE t (id INT, code VARCHAR(3))", true, "IDENTITY of column id"},
      });
}

// DATETIME ticks in 1/300 of a second, which ROUND(ms * 0.3) / 300.0 reproduces: 5 ms gives 1.5,
// rounded to 2, and 2 / 300 is about 0.0067 s. In the other constructors the last argument scales
// the fraction, so 50 with precision 2 is 50 / 100.0, half a second. A zero fraction adds no term.
// An offset is subtracted to reach UTC: 10:00 at +05:30 is 330 minutes less, 04:30.
TEST(TsqlTest, DatesAndTimesBecomeDuckdbFunctions) {
  // A CONVERT style matters when text meets a date. Style 101 on GETDATE() and style 120 on 'x'
  // therefore leave a plain CAST. Style 1 has a two-digit year, which T-SQL splits at 2049 by
  // default: '01/02/50' parses as 2050 and loses 100 years to become 1950, while 49 stays 2049.
  // Style 100 pads day and hour with a space to two places, as in 'Jan  2 2020  3:04AM'. DATETRUNC
  // of a DATE is cast back so that the result remains a DATE.
  testing::expect_transpiles(
      "tsql",
      {
          {"SELECT DATEFROMPARTS(2020, 2, 29), DATETIMEFROMPARTS(2020, 2, 29, 23, 59, 59, 0), "
           "DATETIMEFROMPARTS(y, m, d, h, n, s, ms) FROM t",
           "SELECT MAKE_DATE(2020, 2, 29), MAKE_TIMESTAMP(2020, 2, 29, 23, 59, 59), MAKE_TIMESTAMP(y, m, d, "
           "h, "
           "n, s + ROUND(ms * 0.3) / 300.0) FROM t"},
          {"SELECT DATETIME2FROMPARTS(2020, 1, 2, 3, 4, 5, 5, 1), SMALLDATETIMEFROMPARTS(2020, 1, 2, 3, 4), "
           "TIMEFROMPARTS(10, 11, 12, 50, 2), TIMEFROMPARTS(10, 11, 12, 0, 0)",
           "SELECT MAKE_TIMESTAMP(2020, 1, 2, 3, 4, 5 + 5 / 10.0), MAKE_TIMESTAMP(2020, 1, 2, 3, 4, 0), "
           "MAKE_TIME(10, 11, 12 + 50 / 100.0), MAKE_TIME(10, 11, 12)"},
          {"SELECT DATETIMEOFFSETFROMPARTS(2020, 1, 1, 10, 0, 0, 0, 5, 30, 0)",
           "SELECT MAKE_TIMESTAMPTZ(2020, 1, 1, 10, 0, 0, 'UTC') - INTERVAL (5 * 60 + 30) MINUTE"},
          {"SELECT EOMONTH(d), EOMONTH(d, -1), EOMONTH(CAST(x AS DATE)) FROM t",
           "SELECT LAST_DAY(CAST(d AS DATE)), LAST_DAY(DATE_ADD(CAST(d AS DATE), INTERVAL (-1) MONTH)), "
           "LAST_DAY(CAST(x AS DATE)) FROM t"},
          {"SELECT DATETRUNC(month, '2020-05-17'), DATETRUNC(year, CAST(d AS DATE)), DATETRUNC(hh, ts) FROM "
           "t",
           "SELECT DATE_TRUNC('month', CAST('2020-05-17' AS TIMESTAMP)), CAST(DATE_TRUNC('year', CAST(d AS "
           "DATE)) AS DATE), DATE_TRUNC('hour', ts) FROM t"},
          {"SELECT CONVERT(CHAR(8), d, 112), CONVERT(DATE, s, 103), CONVERT(DATETIME, s, 121), "
           "TRY_CONVERT(DATE, s, 23), CONVERT(DATE, GETDATE(), 101), CONVERT(NVARCHAR(20), 'x', 120) FROM t",
           "SELECT LEFT(STRFTIME(CAST(d AS TIMESTAMP), '%Y%m%d'), 8), CAST(STRPTIME(s, '%d/%m/%Y') AS DATE), "
           "CAST(s AS TIMESTAMP), CAST(TRY_CAST(s AS TIMESTAMP) AS DATE), CAST(CURRENT_TIMESTAMP AS DATE), "
           "CAST('x' AS VARCHAR(20)) FROM t"},
          {"SELECT CONVERT(DATETIME, s, 1) FROM t",
           "SELECT CASE WHEN YEAR(STRPTIME(s, '%m/%d/%y')) >= 2050 THEN STRPTIME(s, '%m/%d/%y') - INTERVAL "
           "100 "
           "YEAR ELSE STRPTIME(s, '%m/%d/%y') END FROM t"},
          {"SELECT CONVERT(VARCHAR(20), d, 100) FROM t",
           "SELECT LEFT(STRFTIME(CAST(d AS TIMESTAMP), '%b ') || LPAD(STRFTIME(CAST(d AS TIMESTAMP), '%-d'), "
           "2, "
           "' ') || STRFTIME(CAST(d AS TIMESTAMP), ' %Y ') || LPAD(STRFTIME(CAST(d AS TIMESTAMP), '%-I'), 2, "
           "' ') "
           "|| STRFTIME(CAST(d AS TIMESTAMP), ':%M%p'), 20) FROM t"},
      });
}

TEST(TsqlTest, TypesBecomeDuckdbTypes) {
  // Defaults that differ between the engines are written out. A bare DECIMAL is (18, 0) in SQL
  // Server but (18, 3) in DuckDB, and NUMERIC(9) gets its scale of 0. A bare FLOAT has 53 bits and
  // needs DOUBLE, as DuckDB's FLOAT is single precision; FLOAT(24) fits REAL. MONEY and SMALLMONEY
  // keep their four decimals through an explicit scale.
  testing::expect_transpiles(
      "tsql",
      {
          {"SELECT CAST(a AS UNIQUEIDENTIFIER), CAST(b AS VARBINARY(MAX)), CAST(c AS IMAGE), CAST(d AS "
           "BINARY(16)) FROM t",
           "SELECT CAST(a AS UUID), CAST(b AS BLOB), CAST(c AS BLOB), CAST(d AS BLOB) FROM t"},
          {"SELECT CAST(a AS MONEY), CAST(b AS SMALLMONEY), CAST(c AS DECIMAL), CAST(d AS NUMERIC(9)), "
           "CAST(e AS DECIMAL(10, 2)) FROM t",
           "SELECT CAST(a AS DECIMAL(19, 4)), CAST(b AS DECIMAL(10, 4)), CAST(c AS DECIMAL(18, 0)), CAST(d "
           "AS "
           "DECIMAL(9, 0)), CAST(e AS DECIMAL(10, 2)) FROM t"},
          {"SELECT CAST(a AS DATETIME2(3)), CAST(b AS DATETIMEOFFSET(7)), CAST(c AS TIME(0)), CAST(d AS "
           "SMALLDATETIME), CAST(e AS DATETIME) FROM t",
           "SELECT CAST(a AS TIMESTAMP), CAST(b AS TIMESTAMP WITH TIME ZONE), CAST(c AS TIME), CAST(d AS "
           "TIMESTAMP), CAST(e AS TIMESTAMP) FROM t"},
          {"SELECT CAST(a AS NVARCHAR(MAX)), CAST(b AS BIT), CAST(c AS FLOAT), CAST(d AS FLOAT(24)), CAST(e "
           "AS "
           "SYSNAME) FROM t",
           "SELECT CAST(a AS VARCHAR), CAST(b AS BOOLEAN), CAST(c AS DOUBLE), CAST(d AS REAL), CAST(e AS "
           "VARCHAR) FROM t"},
      });
}

// In the idiom, every value starts with its separator and STUFF cuts the first one off, so the
// length it removes must equal the separator's: 1 for ',' and 2 for ', '. That leading literal
// becomes STRING_AGG's separator, while a trailing '!' stays with the value. Without STUFF, the
// ';' belongs to each value and the separator is empty.
TEST(TsqlTest, ForXmlConcatenationBecomesStringAgg) {
  // FOR XML escapes markup characters, so the nested REPLACE calls do the same. The ampersand must
  // go first, or the & of a fresh &lt; would be escaped again into &amp;lt;. Reading the result
  // through TYPE and value undoes the escaping, so that row has none. An ordinary STUFF is cut by
  // position: 'abcdef' with 2, 3, 'xy' gives 'a', 'xy' and 'ef', that is 'axyef'. A start outside
  // the text matches no CASE branch and yields NULL, as in T-SQL.
  testing::expect_transpiles(
      "tsql",
      {
          {"SELECT d.id, STUFF((SELECT ',' + e.name FROM emp e WHERE e.dept = d.id ORDER BY e.name FOR XML "
           "PATH('')), 1, 1, '') AS names FROM dept d",
           "SELECT d.id, (SELECT STRING_AGG(REPLACE(REPLACE(REPLACE(REPLACE(e.name, '&', '&amp;'), '<', "
           "'&lt;'), "
           "'>', '&gt;'), CHR(13), '&#x0D;'), ',' ORDER BY e.name NULLS FIRST) FROM emp AS e WHERE e.dept = "
           "d.id) AS names FROM dept AS d"},
          {"SELECT STUFF((SELECT DISTINCT ', ' + name + '!' FROM t FOR XML PATH(''), TYPE).value('.', "
           "'NVARCHAR(MAX)'), 1, 2, '')",
           "SELECT (SELECT STRING_AGG(DISTINCT name || '!', ', ') FROM t)"},
          {"SELECT (SELECT name + ';' AS [text()] FROM t FOR XML PATH(''))",
           "SELECT (SELECT STRING_AGG(REPLACE(REPLACE(REPLACE(REPLACE(name || ';', '&', '&amp;'), '<', "
           "'&lt;'), '>', '&gt;'), CHR(13), '&#x0D;'), '') FROM t)"},
          {"SELECT STUFF(s, 1, 1, ''), STUFF(s, 2, 3, 'xy') FROM t",
           "SELECT CASE WHEN LENGTH(s) >= 1 THEN SUBSTRING(s, 2) END, CASE WHEN 2 >= 1 AND 2 <= LENGTH(s) "
           "AND 3 "
           ">= 0 THEN CONCAT(SUBSTRING(s, 1, 2 - 1), 'xy', SUBSTRING(s, 2 + 3)) END FROM t"},
      });
}

// Clauses that only steer SQL Server's plan are dropped with a warning; FOR XML and FOR JSON forms that
// have no DuckDB equivalent stay in the text, reported.
TEST(TsqlTest, ReportsWhatItDropsOrKeeps) {
  // Each message quotes the piece it concerns, so a reader of the output can find it in the
  // source. A literal is reported for collation when it contains letters: the message names
  // 'Smith', while '01' reads the same in either case. CONVERT styles without a counterpart fall
  // back to a plain CAST with a warning, and a style given as a variable is shown as a question
  // mark. In db..t the empty schema is filled in as dbo, which is an assumption about the user's
  // default and is therefore reported.
  testing::expect_transpiles(
      "tsql",
      {
          {"SELECT a FROM t WITH (NOLOCK) JOIN u x WITH (NOLOCK, INDEX(ix)) ON t.k = x.k",
           "SELECT a FROM t JOIN u AS x ON t.k = x.k", true, "Table hint WITH (NOLOCK) dropped"},
          {"SELECT a FROM t x (NOLOCK)", "SELECT a FROM t AS x", true, "Table hint (NOLOCK) dropped"},
          // Without an alias the hint is no table function's argument list.
          {"SELECT a FROM t (NOLOCK) JOIN u (NOLOCK, INDEX(ix)) ON t.k = u.k",
           "SELECT a FROM t JOIN u ON t.k = u.k", true, "Table hint (NOLOCK) dropped"},
          {"SELECT a FROM dbo.t (READUNCOMMITTED) WHERE k = 1", "SELECT a FROM dbo.t WHERE k = 1", true,
           "Table hint (READUNCOMMITTED) dropped"},
          {"SELECT a FROM t WHERE b / 2 > 1", "SELECT a FROM t WHERE b / 2 > 1", true,
           "Division of values whose types are not known here"},
          {"SELECT a FROM t WHERE name = 'Smith' OR city IN ('Oslo', '01')",
           "SELECT a FROM t WHERE name = 'Smith' OR city IN ('Oslo', '01')", true,
           "Comparison with 'Smith' depends on collation"},
          {"SELECT a FROM t WHERE name LIKE 'sm%'", "SELECT a FROM t WHERE name LIKE 'sm%'", true,
           "Comparison with 'sm%' depends on collation"},
          {"SELECT a FROM t OPTION (MAXDOP 1, RECOMPILE)", "SELECT a FROM t", true,
           "Query hint OPTION (MAXDOP 1, RECOMPILE) dropped"},
          {"UPDATE t SET a = 1 OPTION (RECOMPILE)", "UPDATE t SET a = 1", true,
           "Query hint OPTION (RECOMPILE)"},
          {"SELECT id, name FROM t FOR XML PATH('row'), ROOT('rows')",
           "SELECT id, name FROM t FOR XML PATH('row'), ROOT('rows')", false,
           "FOR XML PATH('row'), ROOT('rows') has no DuckDB equivalent"},
          {"SELECT (SELECT id FROM t FOR JSON AUTO) AS doc", "SELECT (SELECT id FROM t FOR JSON AUTO) AS doc",
           false, "FOR JSON AUTO has no DuckDB equivalent"},
          {"CREATE TABLE #t (code VARCHAR(3) COLLATE Latin1_General_CS_AS)",
           "CREATE TEMPORARY TABLE t (code VARCHAR(3))", true,
           "COLLATE Latin1_General_CS_AS of column code dropped"},
          {"SELECT CONVERT(VARCHAR, d, 130) FROM t", "SELECT CAST(d AS VARCHAR) FROM t", true,
           "CONVERT style 130 (the Hijri calendar) has no DuckDB equivalent"},
          {"SELECT CONVERT(VARCHAR, d, @style) FROM t", "SELECT CAST(d AS VARCHAR) FROM t", true,
           "CONVERT style ? has no DuckDB equivalent"},
          {"SELECT CONVERT(VARCHAR, CAST(f AS FLOAT), 2) FROM t",
           "SELECT CAST(CAST(f AS DOUBLE) AS VARCHAR) FROM t", true,
           "CONVERT style 2 of a float has no DuckDB equivalent"},
          {"SELECT a FROM db..t JOIN db.s.u ON t.k = u.k", "SELECT a FROM db.dbo.t JOIN db.s.u ON t.k = u.k",
           true, "Default schema of 'db..' read as dbo"},
      });
}

TEST(TsqlTest, RejectsWhatItCannotCarry) {
  // The percentage is written into a row-count formula as a number, so a column or expression
  // there is refused. INTO creates a table, which CREATE TABLE AS can express for the outermost
  // query but not inside a subquery or CTE. PIVOT is not read as part of a table source, so
  // parsing stops at it.
  testing::expect_rejects(
      "tsql", {
                  {"SELECT TOP (n) PERCENT a FROM t", "TOP with a PERCENT that is not a number"},
                  {"SELECT a FROM t PIVOT (SUM(b) FOR c IN ([1])) p", "Expected end of statement"},
                  {"SELECT * FROM (SELECT a INTO #t FROM u) AS s",
                   "SELECT ... INTO is only allowed in the outermost query"},
                  {"WITH c AS (SELECT a INTO #t FROM u) SELECT * FROM c",
                   "SELECT ... INTO is only allowed in the outermost query"},
                  {"SELECT a FROM t UNION SELECT b FROM u FOR XML PATH('')",
                   "FOR XML or FOR JSON after a set operation is not supported"},
              });
}

// Forms of other statements that are not tables' definitions stay verbatim commands.
TEST(TsqlTest, UnknownDefinitionsStayCommands) {
  // These inputs lie close to forms that are rewritten elsewhere in this suite, but each has a
  // part that the rewriting does not cover, such as a filegroup or a REFERENCES clause. The last
  // one tests #a and drops #b; folding it into DROP TABLE IF EXISTS would lose the condition on
  // the other table.
  for (const char* text : {"CREATE INDEX ix ON #t (a)", "CREATE TABLE t (a INT) ON [PRIMARY]",
                           "CREATE TABLE t (a INT REFERENCES u (a))", "DROP INDEX ix ON t",
                           "IF OBJECT_ID('tempdb..#a') IS NOT NULL DROP TABLE #b"}) {
    SCOPED_TRACE(text);
    NodeP tree = parse_one(text, "tsql");
    // A fatal assertion is needed here, because the next line dereferences the tree.
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->kind(), Kind::Command);
    // A Command is rendered as its source text even for DuckDB, so #t keeps its mark here, unlike
    // in the rewritten temporary tables.
    EXPECT_EQ(render(tree, "duckdb"), text);
  }
}

}  // namespace
}  // namespace vz::sql
