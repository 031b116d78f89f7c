// Hand-written SQL of the source databases, read in its dialect, written for DuckDB and run by a real
// DuckDB over small tables: the values must be those the source database computes.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "duckdb_engine.hpp"
#include "sql/api.hpp"

namespace vz::sql {
namespace {

using testing::DuckdbEngine;

// Rows as text, "NULL" for a null value.
using Rows = std::vector<std::vector<std::string>>;

// Small tables in the shape of the classic employee schema, with NULLs where joins and sorts care.
void create_tables(DuckdbEngine& engine) {
  static const bool created = [&engine] {
    const char* statements[] = {
        "CREATE TABLE emp (empno INTEGER, ename VARCHAR, deptno INTEGER, mgr INTEGER, hiredate TIMESTAMP, "
        "sal DECIMAL(10, 2), comm DECIMAL(10, 2))",
        "INSERT INTO emp VALUES (1, 'KING', 10, NULL, TIMESTAMP '2001-11-17 09:30:00', 5000, NULL), "
        "(2, 'BLAKE', 30, 1, TIMESTAMP '2001-05-01 00:00:00', 2850, NULL), "
        "(3, 'ALLEN', 30, 2, TIMESTAMP '2001-02-20 15:00:00', 1600, 300), "
        "(4, 'SMITH', 20, 2, TIMESTAMP '2000-12-17 00:00:00', 800, 0)",
        "CREATE TABLE dept (deptno INTEGER, dname VARCHAR)",
        "INSERT INTO dept VALUES (10, 'ACCOUNTING'), (20, 'RESEARCH'), (30, 'SALES'), (40, 'OPERATIONS')",
        "CREATE TABLE bonus (deptno INTEGER, kind VARCHAR, amount INTEGER)",
        "INSERT INTO bonus VALUES (10, 'X', 100), (20, 'Y', 200), (30, 'X', 300)",
    };
    for (const char* statement : statements) EXPECT_EQ(engine.execute(statement), "") << statement;
    return true;
  }();
  (void)created;
}

struct Case {
  const char* dialect;
  const char* sql;  ///< a script: every statement but the last runs first, the last is queried
  Rows rows;
};

Rows text_rows(const std::vector<testing::Row>& rows) {
  Rows out;
  for (const auto& row : rows) {
    std::vector<std::string> values;
    for (const auto& value : row) values.push_back(value ? *value : "NULL");
    out.push_back(std::move(values));
  }
  return out;
}

// The statements of a script in DuckDB's SQL, flat or pretty; soft problems (a dropped hint, a renamed
// temporary table) are read past, the values must hold.
std::vector<std::string> to_duckdb(const char* sql, const char* dialect, bool pretty, const Schema* schema) {
  std::vector<ParseProblem> problems;
  std::vector<std::string> out;
  for (const auto& tree : parse(sql, dialect, problems, schema))
    if (tree) out.push_back(render(tree, "duckdb", pretty));
  return out;
}

// Runs each case's script; with a schema, its column references are typed by it.
void expect_values(const std::vector<Case>& cases, const Schema* schema = nullptr) {
  VZ_REQUIRE_DUCKDB(engine);
  create_tables(*engine);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.dialect) + ": " + c.sql);
    std::vector<std::string> statements;
    try {
      statements = to_duckdb(c.sql, c.dialect, false, schema);
    } catch (const std::exception& e) {
      ADD_FAILURE() << "does not read: " << e.what();
      continue;
    }
    ASSERT_FALSE(statements.empty());
    for (std::size_t i = 0; i + 1 < statements.size(); ++i) {
      EXPECT_EQ(engine->execute(statements[i]), "") << statements[i];
    }
    const auto result = engine->query(statements.back());
    EXPECT_EQ(result.error, "") << statements.back();
    EXPECT_EQ(text_rows(result.rows), c.rows) << statements.back();
    // Models are written pretty: that layout must bind too.
    const std::string pretty = to_duckdb(c.sql, c.dialect, true, schema).back();
    EXPECT_EQ(engine->prepare(pretty), "") << pretty;
  }
}

TEST(OverrideValuesTest, OracleDatesAndConversions) {
  expect_values({
      // date +/- a number of days, fractions of a day included
      {"oracle",
       "SELECT COUNT(*) FROM emp WHERE hiredate > SYSDATE - 365000 AND hiredate < SYSTIMESTAMP + 1",
       {{"4"}}},
      {"oracle",
       "SELECT TO_DATE('2020-01-01 00:00', 'YYYY-MM-DD HH24:MI') + 0.5, DATE '2020-03-01' - 1 FROM dual",
       {{"2020-01-01 12:00:00", "2020-02-29 00:00:00"}}},
      {"oracle", "SELECT 1 + TO_DATE('2020-02-28', 'YYYY-MM-DD') FROM dual", {{"2020-02-29 00:00:00"}}},
      {"oracle",
       "SELECT ename FROM emp WHERE hiredate < TO_DATE('2001-02-21', 'YYYY-MM-DD') - 1 ORDER BY 1",
       {{"SMITH"}}},
      // a date minus a date is a number of days; TRUNC(x) compared with a date truncates a date
      {"oracle",
       "SELECT TO_DATE('2020-01-02 12:00', 'YYYY-MM-DD HH24:MI') - TO_DATE('2020-01-01', 'YYYY-MM-DD'), "
       "COUNT(*) FROM emp WHERE TRUNC(hiredate) = TO_DATE('2001-02-20', 'YYYY-MM-DD')",
       {{"1.5", "1"}}},
      // TRUNC of a date (to the day or a unit) and of a number
      {"oracle",
       "SELECT TRUNC(TO_DATE('2020-05-17 13:45', 'YYYY-MM-DD HH24:MI')), "
       "TRUNC(TO_TIMESTAMP('2020-05-17 13:45', 'YYYY-MM-DD HH24:MI'), 'MM'), TRUNC(hiredate, 'YYYY'), "
       "TRUNC(12.345, 1) FROM emp WHERE empno = 1",
       {{"2020-05-17 00:00:00", "2020-05-01 00:00:00", "2001-01-01 00:00:00", "12.3"}}},
      // TO_CHAR of dates and numbers, TO_NUMBER with a format, TO_TIMESTAMP with a format
      {"oracle",
       "SELECT TO_CHAR(hiredate, 'YYYY-MM-DD HH24:MI'), TO_CHAR(sal, 'FM99990.00'), TO_CHAR(sal, '9999.9'), "
       "TO_CHAR(empno), TO_CHAR(hiredate, 'DD-MON-YYYY'), TO_CHAR(hiredate, 'Mon DD') FROM emp WHERE empno = "
       "3",
       {{"2001-02-20 15:00", "1600.00", " 1600.0", "3", "20-FEB-2001", "Feb 20"}}},
      // the quarter, the ISO week, weeks from January 1st and from the month's first day, the day of the
      // week from Sunday
      {"oracle",
       "SELECT ename, TO_CHAR(hiredate, 'YYYY\"Q\"Q-IW-WW-W-D'), TO_CHAR(hiredate, 'DD.MM \"Day\" D'), "
       "TO_CHAR(CAST(NULL AS DATE), 'Q') FROM emp WHERE empno IN (1, 4) ORDER BY empno",
       {{"KING", "2001Q4-46-46-3-7", "17.11 Day 7", "NULL"},
        {"SMITH", "2000Q4-50-51-3-1", "17.12 Day 1", "NULL"}}},
      {"oracle",
       "SELECT TO_NUMBER('1,234.50', '9G999D99') * 2, TO_NUMBER('7.25') + 1, "
       "TO_TIMESTAMP('2020-01-02 03:04:05', 'YYYY-MM-DD HH24:MI:SS') FROM dual",
       {{"2469.0", "8.25", "2020-01-02 03:04:05"}}},
      // the override clean-up writes TO_NUMBER(x) as CAST(x AS DECIMAL): no digit may be lost
      {"oracle",
       "SELECT CAST('3.14159' AS DECIMAL), CAST('2.5' AS DECIMAL(5, 1)), CAST(7 AS NUMERIC(3)) FROM dual",
       {{"3.14159", "2.5", "7"}}},
      // MONTHS_BETWEEN: whole months for equal days and for month ends, else days / 31
      {"oracle",
       "SELECT MONTHS_BETWEEN(DATE '2020-03-31', DATE '2020-02-29'), "
       "ROUND(MONTHS_BETWEEN(DATE '2020-03-15', DATE '2020-02-01'), 4), "
       "MONTHS_BETWEEN(DATE '2019-01-10', DATE '2020-03-10') FROM dual",
       {{"1.0", "1.4516", "-14.0"}}},
  });
}

TEST(OverrideValuesTest, OracleTextAndAggregates) {
  expect_values({
      // INSTR with a start and an occurrence
      {"oracle",
       "SELECT INSTR('abcabc', 'b', 3), INSTR('abcabc', 'b', 1, 2), INSTR('abcabc', 'x', 1, 2), "
       "INSTR('abcabc', 'c', 2, 1), INSTR('abcabc', 'b', 2, 2), INSTR(NULL, 'b', 1, 2) FROM dual",
       {{"5", "5", "0", "3", "5", "NULL"}}},
      {"oracle", "SELECT NVL2(comm, 'Y', 'N') FROM emp ORDER BY empno", {{"N"}, {"N"}, {"Y"}, {"Y"}}},
      // SUBSTR from 0 starts at the first character
      {"oracle",
       "SELECT SUBSTR(ename, 0, 2), SUBSTR(ename, empno - 3, 2), SUBSTR(ename, -2) FROM emp WHERE empno = 3",
       {{"AL", "AL", "EN"}}},
      // || treats NULL as empty text
      {"oracle", "SELECT ename || ' ' || comm || '!' FROM emp WHERE empno = 1", {{"KING !"}}},
      // LISTAGG: ordered, with and without a separator
      {"oracle",
       "SELECT deptno, LISTAGG(ename, ',') WITHIN GROUP (ORDER BY ename DESC), LISTAGG(ename) WITHIN "
       "GROUP (ORDER BY ename) FROM emp GROUP BY deptno ORDER BY deptno",
       {{"10", "KING", "KING"}, {"20", "SMITH", "SMITH"}, {"30", "BLAKE,ALLEN", "ALLENBLAKE"}}},
      // NULLs sort last ascending and first descending in Oracle
      {"oracle",
       "SELECT comm FROM emp ORDER BY comm DESC, empno",
       {{"NULL"}, {"NULL"}, {"300.00"}, {"0.00"}}},
      {"oracle",
       "SELECT ROW_NUMBER() OVER (ORDER BY comm, empno), empno FROM emp ORDER BY 1",
       {{"1", "4"}, {"2", "3"}, {"3", "1"}, {"4", "2"}}},
  });
}

// Oracle's functions that DuckDB spells otherwise, with the values Oracle's documentation gives.
TEST(OverrideValuesTest, OracleFunctions) {
  expect_values({
      {"oracle",
       "SELECT INITCAP('hello WORLD-foo bar2x'), INITCAP(NULL), REPLACE('banana', 'an'), LPAD('7', 3), "
       "RPAD('ab', 4) || '|', LENGTHB('ab'), TRANSLATE('abc', 'ab', 'x') FROM dual",
       {{"Hello World-Foo Bar2x", "NULL", "ba", "  7", "ab  |", "2", "xc"}}},
      {"oracle",
       "SELECT REGEXP_SUBSTR('a1b22c333', '[0-9]+', 1, 2), REGEXP_SUBSTR('abc', 'x'), REGEXP_SUBSTR('aBc', "
       "'b', 1, "
       "1, 'i'), REGEXP_INSTR('xxabcab', 'ab'), REGEXP_INSTR('xx', 'ab'), REGEXP_INSTR('abab', 'ab', 2), "
       "REGEXP_COUNT('abab', 'b'), REGEXP_REPLACE('aAa', 'a', 'x', 1, 1, 'i'), REGEXP_REPLACE('abcabc', 'b', "
       "'x', "
       "3), REGEXP_REPLACE('a1b2', '[0-9]') FROM dual",
       {{"22", "NULL", "B", "3", "0", "3", "2", "xAa", "abcaxc", "ab"}}},
      {"oracle",
       "SELECT COUNT(*) FROM emp WHERE REGEXP_LIKE(ename, '^k', 'i') OR REGEXP_LIKE(ename, 'ALL')",
       {{"2"}}},
      {"oracle",
       "SELECT INSTR('abcabc', 'bc', -1), INSTR('abc', 'x', -1), LNNVL(1 = 2), LNNVL(NULL = 1), "
       "REMAINDER(11, 4), "
       "REMAINDER(10, 4), WIDTH_BUCKET(55, 0, 100, 10), WIDTH_BUCKET(-1, 0, 100, 10), BITAND(12, 10), "
       "NANVL(CAST('NaN' AS BINARY_DOUBLE), 0) FROM dual",
       {{"5", "0", "true", "true", "-1.0", "2.0", "6", "0", "8", "0.0"}}},
      {"oracle",
       "SELECT NEXT_DAY(DATE '2020-01-01', 'MONDAY'), NEXT_DAY(DATE '2020-01-06', 'MON'), ROUND(TIMESTAMP "
       "'2020-01-16 10:00:00', 'MM'), ROUND(TIMESTAMP '2020-01-15 13:00:00'), ROUND(DATE '2020-06-30', "
       "'YYYY'), "
       "DATE '2020-01-01' + NUMTODSINTERVAL(1.5, 'DAY'), DATE '2020-01-31' + NUMTOYMINTERVAL(1, 'MONTH'), "
       "ROUND(2.5) FROM dual",
       {{"2020-01-06 00:00:00", "2020-01-13 00:00:00", "2020-02-01 00:00:00", "2020-01-16 00:00:00",
         "2020-01-01 00:00:00", "2020-01-02 12:00:00", "2020-02-29 00:00:00", "3"}}},
      {"oracle",
       "SELECT ename, ROUND(RATIO_TO_REPORT(sal) OVER (PARTITION BY deptno), 4) FROM emp WHERE deptno = 30 "
       "ORDER "
       "BY 1",
       {{"ALLEN", "0.3596"}, {"BLAKE", "0.6404"}}},
      {"oracle",
       "CREATE TABLE pairs (id INTEGER, a INTEGER, b INTEGER); INSERT INTO pairs VALUES (1, 0, 0); "
       "INSERT INTO pairs VALUES (2, 0, 0); UPDATE pairs SET (a, b) = (SELECT empno, deptno FROM emp WHERE "
       "emp.empno = pairs.id); SELECT id, a, b FROM pairs ORDER BY id",
       {{"1", "1", "10"}, {"2", "2", "30"}}},
      {"oracle",
       "SELECT ename FROM emp ORDER BY sal FETCH FIRST 30 PERCENT ROWS ONLY",
       {{"SMITH"}, {"ALLEN"}}},
      {"oracle", "SELECT deptno FROM emp ORDER BY deptno DESC FETCH FIRST 1 ROW WITH TIES", {{"30"}, {"30"}}},
  });
}

TEST(OverrideValuesTest, OracleOuterJoinsAndRownum) {
  expect_values({
      {"oracle",
       "SELECT d.dname, e.ename FROM dept d, emp e WHERE d.deptno = e.deptno(+) AND d.deptno >= 30 "
       "ORDER BY d.dname, e.ename",
       {{"OPERATIONS", "NULL"}, {"SALES", "ALLEN"}, {"SALES", "BLAKE"}}},
      // a filter on the outer table's column stays in the join: departments without an X bonus keep a row
      {"oracle",
       "SELECT d.dname, b.amount FROM dept d, bonus b WHERE d.deptno = b.deptno(+) AND b.kind(+) = 'X' "
       "ORDER BY d.deptno",
       {{"ACCOUNTING", "100"}, {"RESEARCH", "NULL"}, {"SALES", "300"}, {"OPERATIONS", "NULL"}}},
      // several conditions on one outer table, and several outer tables
      {"oracle",
       "SELECT e.ename, m.ename, d.dname FROM emp e, emp m, dept d WHERE e.mgr = m.empno(+) AND "
       "e.deptno = m.deptno(+) AND e.deptno = d.deptno(+) ORDER BY e.empno",
       {{"KING", "NULL", "ACCOUNTING"},
        {"BLAKE", "NULL", "SALES"},
        {"ALLEN", "BLAKE", "SALES"},
        {"SMITH", "NULL", "RESEARCH"}}},
      // the optional table first: the other table's rows are all kept
      {"oracle",
       "SELECT d.dname, e.ename FROM emp e, dept d WHERE e.deptno(+) = d.deptno AND d.deptno = 40",
       {{"OPERATIONS", "NULL"}}},
      // an inner condition between other tables stays in WHERE
      {"oracle",
       "SELECT e.ename, b.amount FROM emp e, dept d, bonus b WHERE e.deptno = d.deptno AND "
       "d.deptno = b.deptno(+) AND b.kind(+) = 'Y' ORDER BY e.empno",
       {{"KING", "NULL"}, {"BLAKE", "NULL"}, {"ALLEN", "NULL"}, {"SMITH", "200"}}},
      // ROWNUM limits, on a sorted subquery and on its own; ROWNUM in the select list numbers rows
      {"oracle",
       "SELECT ename FROM (SELECT ename FROM emp ORDER BY sal DESC) WHERE ROWNUM <= 2",
       {{"KING"}, {"BLAKE"}}},
      {"oracle",
       "SELECT ename FROM (SELECT ename FROM emp ORDER BY sal) WHERE ROWNUM < 3 AND ename <> 'X'",
       {{"SMITH"}, {"ALLEN"}}},
      {"oracle", "SELECT COUNT(*) FROM (SELECT empno FROM emp WHERE 1 = ROWNUM)", {{"1"}}},
      {"oracle",
       "SELECT ROWNUM, ename FROM (SELECT ename FROM emp ORDER BY ename) WHERE ROWNUM <= 2",
       {{"1", "ALLEN"}, {"2", "BLAKE"}}},
  });
}

TEST(OverrideValuesTest, TsqlForms) {
  expect_values({
      {"tsql",
       "SELECT ISNULL(comm, -1), COUNT_BIG(*) OVER (), LEN('ab  '), CAST(200 AS TINYINT) FROM emp WHERE "
       "empno = 1",
       {{"-1.00", "1", "2", "200"}}},
      {"tsql",
       "SELECT CASE WHEN GETDATE() > '2000-01-01' THEN 1 END, LEN(CAST(NEWID() AS VARCHAR(36))), "
       "EOMONTH(CAST('2020-01-31' AS DATE), 1), EOMONTH(CAST('2021-02-03' AS DATE))",
       {{"1", "36", "2020-02-29", "2021-02-28"}}},
      {"tsql",
       "SELECT DATETRUNC(month, CAST('2020-05-17 10:00' AS DATETIME)), DATETRUNC('year', "
       "CAST('2020-05-17' AS DATE)), DATEADD(day, 1, CAST('2020-02-28' AS DATE)), "
       "DATEDIFF(month, CAST('2020-01-31' AS DATE), CAST('2020-02-01' AS DATE))",
       {{"2020-05-01 00:00:00", "2020-01-01", "2020-02-29 00:00:00", "1"}}},
      {"tsql",
       "SELECT CONVERT(VARCHAR(10), hiredate, 120), CONVERT(VARCHAR, hiredate, 112), CONVERT(INT, '42'), "
       "CONVERT(DATE, '17/05/2020', 103), CONVERT(NVARCHAR(8), hiredate, 108), TRY_CONVERT(INT, 'x') "
       "FROM emp WHERE empno = 3",
       {{"2001-02-20", "20010220", "42", "2020-05-17", "15:00:00", "NULL"}}},
      {"tsql", "SELECT TOP 2 ename FROM emp ORDER BY sal DESC", {{"KING"}, {"BLAKE"}}},
      {"tsql", "SELECT TOP 50 PERCENT ename FROM emp ORDER BY empno", {{"KING"}, {"BLAKE"}}},
      // a share of the rows rounds up: 30 percent of 4 rows is 2, 10 percent 1
      {"tsql", "SELECT TOP 30 PERCENT ename FROM emp ORDER BY empno", {{"KING"}, {"BLAKE"}}},
      {"tsql", "SELECT TOP (10) PERCENT ename FROM emp ORDER BY empno DESC", {{"SMITH"}}},
      {"tsql", "SELECT TOP 30 PERCENT WITH TIES deptno FROM emp ORDER BY deptno DESC", {{"30"}, {"30"}}},
      {"teradata", "SEL TOP 30 PERCENT ename FROM emp ORDER BY empno", {{"KING"}, {"BLAKE"}}},
      {"tsql", "SELECT TOP 1 WITH TIES ename FROM emp ORDER BY comm, ename", {{"BLAKE"}}},
      {"tsql", "SELECT TOP 1 WITH TIES ename FROM emp ORDER BY comm DESC", {{"ALLEN"}}},
      {"teradata", "SEL TOP 2 WITH TIES ename FROM emp ORDER BY comm DESC", {{"ALLEN"}, {"SMITH"}}},
      {"tsql", "SELECT COUNT(*) FROM (SELECT TOP 1 WITH TIES deptno FROM emp ORDER BY comm) AS t", {{"2"}}},
      {"tsql", "SELECT COUNT(*) FROM (SELECT TOP 100 PERCENT ename FROM emp ORDER BY empno) AS t", {{"4"}}},
      // + concatenates text
      {"tsql",
       "SELECT ename + ' (' + CAST(deptno AS VARCHAR(10)) + ')', sal + 1 FROM emp WHERE empno = 1",
       {{"KING (10)", "5001.00"}}},
      // NULLs sort first ascending and last descending in T-SQL
      {"tsql", "SELECT comm FROM emp ORDER BY comm, empno", {{"NULL"}, {"NULL"}, {"0.00"}, {"300.00"}}},
      {"tsql", "SELECT comm FROM emp ORDER BY comm DESC, empno", {{"300.00"}, {"0.00"}, {"NULL"}, {"NULL"}}},
      // alias = value names the value, which a query over it reads
      {"tsql",
       "SELECT doubled FROM (SELECT doubled = empno * 2, ename FROM emp) AS t WHERE ename = 'KING'",
       {{"2"}}},
      // temporary tables made by SELECT ... INTO
      {"tsql",
       "SELECT empno, ename INTO #high FROM emp WHERE sal > 2000; SELECT COUNT(*) FROM [#high]",
       {{"2"}}},
  });
}

// Values as SQL Server's documentation gives them: integer division truncates toward zero, LEN ignores
// trailing blanks, + joins text, MONEY keeps four decimals, and the old table hint reads no function.
TEST(OverrideValuesTest, TsqlValueRules) {
  expect_values({
      {"tsql",
       "SELECT 7 / 2, -7 / 2, 7 % 3, IIF(1 > 0, 'y', 'n'), LEN(' ab  '), 'a' + 'b', "
       "CAST(12.345678 AS MONEY)",
       {{"3", "-3", "1", "y", "3", "ab", "12.3457"}}},
      {"tsql",
       "SELECT ename, DATEDIFF(day, hiredate, '2001-12-01') FROM emp (NOLOCK) WHERE empno = 1 OPTION "
       "(RECOMPILE)",
       {{"KING", "14"}}},
      {"tsql",
       "SELECT DATEFROMPARTS(2020, 2, 29), EOMONTH(DATEFROMPARTS(2021, 2, 3)), DATEADD(month, 1, "
       "DATEFROMPARTS(2020, 1, 31)), DATEDIFF(day, '2019-12-31', '2020-01-01')",
       {{"2020-02-29", "2021-02-28", "2020-02-29 00:00:00", "1"}}},
      {"tsql",
       "SELECT COUNT(*) FROM emp WITH (NOLOCK) WHERE CAST('6F9619FF-8B86-D011-B42D-00C04FC964FF' AS "
       "UNIQUEIDENTIFIER) = CAST('6f9619ff-8b86-d011-b42d-00c04fc964ff' AS UNIQUEIDENTIFIER)",
       {{"4"}}},
  });
}

// Values as Oracle's documentation gives them: the empty text is NULL, so no row equals or differs from
// it; TO_DATE takes any punctuation where its format has some; ROWNUM limits an UPDATE.
TEST(OverrideValuesTest, OracleValueRules) {
  expect_values({
      {"oracle", "SELECT COUNT(*) FROM emp WHERE ename = '' OR ename <> ''", {{"0"}}},
      {"oracle", "SELECT COUNT(*) FROM emp WHERE NVL('', 'x') = 'x'", {{"4"}}},
      {"oracle", "SELECT REPLACE(ename, 'K', ''), ename || '' FROM emp WHERE empno = 1", {{"ING", "KING"}}},
      {"oracle",
       "SELECT TO_DATE('01/01/1901 00:00:00', 'DD-MM-YYYY HH24:MI:SS'), TO_DATE('2020.05.17', 'YYYY-MM-DD') "
       "FROM dual",
       {{"1901-01-01 00:00:00", "2020-05-17"}}},
      // TO_DATE and TO_TIMESTAMP of a column: any punctuation where the format has some, and text that
      // ends before the time of day
      {"oracle",
       "CREATE TABLE stamps (s VARCHAR2(30)); INSERT INTO stamps VALUES ('31/01/2020 10:11:12'); "
       "INSERT INTO stamps VALUES ('1.2.2020'); INSERT INTO stamps VALUES (' 03-04-2020 '); "
       "INSERT INTO stamps VALUES ('05-06-2020 7:08'); INSERT INTO stamps VALUES (NULL); "
       "SELECT TO_DATE(s, 'DD-MM-YYYY HH24:MI:SS'), TO_DATE(TRIM(SUBSTR(s, 1, 11)), 'DD.MM.YYYY') FROM "
       "stamps "
       "ORDER BY 1",
       {{"2020-01-31 10:11:12", "2020-01-31"},
        {"2020-02-01 00:00:00", "2020-02-01"},
        {"2020-04-03 00:00:00", "2020-04-03"},
        {"2020-06-05 07:08:00", "2020-06-05"},
        {"NULL", "NULL"}}},
      {"oracle",
       "SELECT TO_TIMESTAMP(s, 'YYYY-MM-DD HH24:MI:SS.FF') FROM (SELECT '2020/01/31 10:11:12,5' AS s FROM "
       "dual)",
       {{"2020-01-31 10:11:12.5"}}},
      {"oracle",
       "CREATE TABLE rownum_upd AS SELECT empno, 0 AS touched FROM emp; "
       "UPDATE rownum_upd SET touched = 1 WHERE empno > 1 AND ROWNUM < 3; "
       "DELETE FROM rownum_upd WHERE touched = 0 AND ROWNUM <= 1; "
       "SELECT SUM(touched), COUNT(*) FROM rownum_upd",
       {{"2", "3"}}},
  });
}

// Hierarchical queries as Oracle's documentation gives their rows: each row before its children, with
// its level, path and root; a leaf has no children (a row whose child is its ancestor has one); NOCYCLE
// ends a branch at a row that repeats an ancestor.
TEST(OverrideValuesTest, OracleHierarchicalQueries) {
  expect_values({
      {"oracle",
       "SELECT ename, LEVEL, SYS_CONNECT_BY_PATH(ename, '/'), CONNECT_BY_ROOT ename, CONNECT_BY_ISLEAF FROM "
       "emp "
       "START WITH mgr IS NULL CONNECT BY PRIOR empno = mgr ORDER SIBLINGS BY ename",
       {{"KING", "1", "/KING", "KING", "0"},
        {"BLAKE", "2", "/KING/BLAKE", "KING", "0"},
        {"ALLEN", "3", "/KING/BLAKE/ALLEN", "KING", "1"},
        {"SMITH", "3", "/KING/BLAKE/SMITH", "KING", "1"}}},
      // bottom up, filtered after the hierarchy is built, bounded by LEVEL, over a derived table
      {"oracle",
       "SELECT ename, LEVEL FROM emp START WITH ename = 'SMITH' CONNECT BY empno = PRIOR mgr",
       {{"SMITH", "1"}, {"BLAKE", "2"}, {"KING", "3"}}},
      {"oracle",
       "SELECT e.empno FROM emp e WHERE LEVEL > 2 OR e.deptno = 10 START WITH e.mgr IS NULL CONNECT BY PRIOR "
       "e.empno = e.mgr",
       {{"1"}, {"3"}, {"4"}}},
      {"oracle",
       "SELECT x.ename FROM (SELECT * FROM emp WHERE deptno <> 20) x START WITH x.mgr IS NULL CONNECT BY "
       "PRIOR "
       "x.empno = x.mgr AND LEVEL <= 2",
       {{"KING"}, {"BLAKE"}}},
      {"oracle", "SELECT COUNT(*), MAX(LEVEL) FROM emp CONNECT BY PRIOR empno = mgr", {{"9", "3"}}},
      {"oracle",
       "SELECT LEVEL, ROWNUM FROM dual CONNECT BY LEVEL <= 3",
       {{"1", "1"}, {"2", "2"}, {"3", "3"}}},
      {"oracle",
       "CREATE TABLE ring (a INTEGER, b INTEGER); INSERT INTO ring VALUES (1, 2), (2, 3), (3, 1); "
       "SELECT a, LEVEL, CONNECT_BY_ISLEAF FROM ring START WITH a = 1 CONNECT BY NOCYCLE PRIOR b = a",
       {{"1", "1", "0"}, {"2", "2", "0"}, {"3", "3", "0"}}},
  });
}

TEST(OverrideValuesTest, TsqlTemporaryTables) {
  expect_values({
      // created, filled after a WITH, selected INTO after a WITH, joined under a qualifier
      {"tsql",
       "IF OBJECT_ID('tempdb..#load') IS NOT NULL DROP TABLE #load; "
       "CREATE TABLE #load (id INT NOT NULL PRIMARY KEY, name NVARCHAR(20), pay MONEY DEFAULT 0); "
       "WITH s AS (SELECT empno, ename FROM emp WITH (NOLOCK) WHERE deptno = 30) "
       "INSERT INTO #load (id, name) SELECT empno, ename FROM s; "
       "WITH k AS (SELECT id FROM #load WHERE id > 2) SELECT id INTO ##keep FROM k; "
       "SELECT [#load].name, #load.pay FROM #load JOIN ##keep kept ON #load.id = kept.id",
       {{"ALLEN", "0.0000"}}},
      // a temporary table named like a permanent one of the script gets its own name
      {"tsql",
       "SELECT deptno, dname INTO #dept FROM dept WHERE deptno > 20; "
       "SELECT COUNT(*), (SELECT COUNT(*) FROM dept) FROM #dept",
       {{"2", "4"}}},
  });
}

TEST(OverrideValuesTest, TsqlDatesAndTimes) {
  expect_values({
      {"tsql",
       "SELECT DATEFROMPARTS(2020, 2, 29), DATETIMEFROMPARTS(2020, 2, 29, 23, 59, 59, 0), "
       "CAST(DATETIMEFROMPARTS(2020, 1, 1, 10, 0, 59, 2) AS VARCHAR(30)), DATETIMEFROMPARTS(2020, 1, 1, 10, "
       "0, "
       "59, 999), DATETIME2FROMPARTS(2020, 1, 2, 3, 4, 5, 25, 2), SMALLDATETIMEFROMPARTS(2020, 1, 2, 3, 4), "
       "TIMEFROMPARTS(10, 11, 12, 5, 1)",
       {{"2020-02-29", "2020-02-29 23:59:59", "2020-01-01 10:00:59.003333", "2020-01-01 10:01:00",
         "2020-01-02 03:04:05.25", "2020-01-02 03:04:00", "10:11:12.5"}}},
      // an offset names the instant: 10:00 at +05:30 is 04:30 UTC
      {"tsql",
       "SELECT DATEDIFF(minute, DATETIMEOFFSETFROMPARTS(2020, 1, 1, 4, 30, 0, 0, 0, 0, 0), "
       "DATETIMEOFFSETFROMPARTS(2020, 1, 1, 10, 0, 0, 0, 5, 30, 0)), "
       "DATEDIFF(minute, DATETIMEOFFSETFROMPARTS(2020, 1, 1, 0, 0, 0, 0, 0, 0, 0), "
       "DATETIMEOFFSETFROMPARTS(2019, 12, 31, 20, 0, 0, 0, -4, 0, 0))",
       {{"0", "0"}}},
      // DATEDIFF counts the Sundays that start weeks (Mondays for iso_week) between the two days
      {"tsql",
       "SELECT DATEDIFF(week, '2020-01-04', '2020-01-05'), DATEDIFF(wk, '2020-01-05', '2020-01-11 23:00'), "
       "DATEDIFF(ww, '2020-01-01', '2020-01-31'), DATEDIFF(week, '2020-01-31', '2020-01-01'), "
       "DATEDIFF(iso_week, '2020-01-05', '2020-01-06')",
       {{"1", "0", "4", "-4", "1"}}},
      // EOMONTH of a text, a datetime and a date, with and without months, is a date
      {"tsql",
       "SELECT EOMONTH('2020-01-31'), EOMONTH('2020-01-31', 1), EOMONTH(hiredate, -3), "
       "EOMONTH(CAST(hiredate AS DATE)) FROM emp WHERE empno = 3",
       {{"2020-01-31", "2020-02-29", "2000-11-30", "2001-02-28"}}},
      // DATETRUNC of a text is a datetime2, of a date a date
      {"tsql",
       "SELECT DATETRUNC(month, '2020-05-17 10:00'), DATETRUNC(quarter, CAST('2020-05-17' AS DATE)), "
       "DATETRUNC(hour, hiredate) FROM emp WHERE empno = 3",
       {{"2020-05-01 00:00:00", "2020-04-01", "2001-02-20 15:00:00"}}},
  });
}

// Operators SQL Server, Teradata and Oracle write their own way: bitwise and, or, exclusive or and not at
// the level of + and -, Teradata's MOD, ** and comparison words, LIKE ANY / ALL, TRIM's standard forms.
TEST(OverrideValuesTest, OperatorsAndStandardForms) {
  expect_values({
      {"tsql",
       "SELECT 12 & 10, 12 | 10, 12 ^ 10, ~12, 2 + 3 & 6, $1.50 * 2",
       {{"8", "14", "6", "-13", "4", "3.00"}}},
      {"teradata", "SEL 7 MOD 3, 2 ** 10 FROM emp WHERE empno EQ 1 AND deptno NE 20", {{"1", "1024.0"}}},
      {"teradata", "SEL ename FROM emp WHERE ename LIKE ANY ('K%', 'S%') ORDER BY 1", {{"KING"}, {"SMITH"}}},
      {"teradata",
       "SEL ename FROM emp WHERE ename NOT LIKE ALL ('K%', 'S%') ORDER BY 1",
       {{"ALLEN"}, {"BLAKE"}}},
      {"oracle",
       "SELECT TRIM(BOTH 'x' FROM 'xxaxx'), TRIM(LEADING '0' FROM '007'), TRIM(TRAILING FROM 'a  ') || '|', "
       "POSITION('b' IN 'abc'), SUBSTRING('abcdef' FROM 2 FOR 3) FROM dual",
       {{"a", "7", "a|", "2", "bcd"}}},
  });
}

// Statements that change tables by what other tables hold: MERGE, UPDATE and DELETE over joins, and
// APPLY's lateral joins, with the rows SQL Server's and Oracle's documentation gives.
TEST(OverrideValuesTest, MergeJoinedChangesAndApply) {
  expect_values({
      {"tsql",
       "CREATE TABLE m_t (id INT, a INT); INSERT INTO m_t VALUES (1, 1), (3, 3); "
       "CREATE TABLE m_s (id INT, a INT); INSERT INTO m_s VALUES (1, 10), (2, 20); "
       "MERGE m_t AS tgt USING m_s AS src ON tgt.id = src.id WHEN MATCHED THEN UPDATE SET tgt.a = src.a "
       "WHEN NOT MATCHED BY TARGET THEN INSERT (id, a) VALUES (src.id, src.a) WHEN NOT MATCHED BY SOURCE "
       "THEN "
       "DELETE; SELECT id, a FROM m_t ORDER BY id",
       {{"1", "10"}, {"2", "20"}}},
      {"oracle",
       "CREATE TABLE o_t (id INTEGER, a INTEGER); INSERT INTO o_t VALUES (1, 1); INSERT INTO o_t VALUES (2, "
       "2); "
       "MERGE INTO o_t USING (SELECT 1 AS id, 10 AS a FROM dual UNION ALL SELECT 2, 5 FROM dual UNION ALL "
       "SELECT 3, NULL FROM dual UNION ALL SELECT 4, 40 FROM dual) s ON (o_t.id = s.id) WHEN MATCHED THEN "
       "UPDATE SET o_t.a = s.a WHERE s.a > 6 WHEN NOT MATCHED THEN INSERT (id, a) VALUES (s.id, s.a) WHERE "
       "s.a IS NOT NULL; SELECT id, a FROM o_t ORDER BY id",
       {{"1", "10"}, {"2", "2"}, {"4", "40"}}},
      {"tsql",
       "SELECT empno, sal INTO #pay FROM emp; SELECT deptno, empno INTO #who FROM emp; "
       "UPDATE p SET p.sal = p.sal + b.amount FROM #pay p JOIN #who w ON w.empno = p.empno JOIN bonus b ON "
       "b.deptno = w.deptno WHERE b.kind = 'X'; DELETE p FROM #pay p INNER JOIN #who w ON w.empno = p.empno "
       "WHERE w.deptno = 20; SELECT empno, sal FROM #pay ORDER BY empno",
       {{"1", "5100.00"}, {"2", "3150.00"}, {"3", "1900.00"}}},
      {"tsql",
       "SELECT d.dname, x.ename FROM dept d CROSS APPLY (SELECT TOP 1 ename FROM emp e WHERE e.deptno = "
       "d.deptno ORDER BY sal DESC) x ORDER BY d.deptno",
       {{"ACCOUNTING", "KING"}, {"RESEARCH", "SMITH"}, {"SALES", "BLAKE"}}},
      {"tsql",
       "SELECT d.dname, x.n FROM dept d OUTER APPLY (SELECT COUNT(*) AS n FROM emp e WHERE e.deptno = "
       "d.deptno "
       "HAVING COUNT(*) > 1) x ORDER BY d.deptno",
       {{"ACCOUNTING", "NULL"}, {"RESEARCH", "NULL"}, {"SALES", "2"}, {"OPERATIONS", "NULL"}}},
      {"tsql", "SELECT value FROM STRING_SPLIT('a,b,,c', ',')", {{"a"}, {"b"}, {""}, {"c"}}},
      {"teradata",
       "CREATE TABLE td_t (a INTEGER); INS INTO td_t (a) VALUES (1); INS INTO td_t (a) VALUES (2); UPD td_t "
       "SET "
       "a = 3 WHERE a = 2; DEL FROM td_t WHERE a = 1; LOCKING ROW FOR ACCESS SEL a FROM td_t",
       {{"3"}}},
  });
}

// T-SQL's functions that DuckDB spells otherwise, with the values SQL Server's documentation gives.
TEST(OverrideValuesTest, TsqlFunctions) {
  expect_values({
      {"tsql",
       "SELECT REPLICATE('ab', 3), '[' + SPACE(2) + ']', QUOTENAME('a]b'), QUOTENAME('x', '\"'), CHAR(65), "
       "STR(123.456, 8, 2), STR(12), CHARINDEX('b', 'abcb'), CHARINDEX('b', 'abcb', 3), PATINDEX('%[0-9]%', "
       "'ab3d'), PATINDEX('%z%', 'ab'), DATALENGTH('abc')",
       {{"ababab", "[  ]", "[a]]b]", "\"x\"", "A", "  123.46", "        12", "2", "4", "3", "0", "3"}}},
      {"tsql",
       "SELECT FORMAT(CAST('2020-03-01 14:05:06' AS DATETIME), 'yyyy-MM-dd HH:mm:ss'), "
       "FORMAT(CAST('2020-03-01' AS "
       "DATE), 'dd/MM/yyyy'), FORMAT(CAST('2020-03-01' AS DATE), 'MMMM d, yyyy'), FORMAT(1234567.891, 'N2'), "
       "FORMAT(3.14159, 'F3'), FORMAT(42, 'D5'), CHOOSE(2, 'a', 'b', 'c'), CHOOSE(4, 'a', 'b'), "
       "ISNUMERIC('12.5'), "
       "ISNUMERIC('x'), ISDATE('2020-02-30'), ISDATE('2020-02-28')",
       {{"2020-03-01 14:05:06", "01/03/2020", "March 1, 2020", "1,234,567.89", "3.142", "00042", "b", "NULL",
         "1", "0", "0", "1"}}},
      {"tsql",
       "SELECT ROUND(123.456, 1, 1), ROUND(123.456, 1), SQUARE(3), LOG(EXP(2)), LOG(8, 2), STDEV(sal) > "
       "VAR(0), "
       "ROUND(STDEVP(empno), 4), VARP(empno) FROM emp WHERE deptno > 0 GROUP BY deptno HAVING deptno = 30",
       {{"123.4", "123.5", "9.0", "2.0", "3.0", "true", "0.5", "0.25"}}},
      // weeks start on Sunday, which is day 1; 0 as a date is 1900-01-01
      {"tsql",
       "SELECT DATEPART(week, '2020-01-04'), DATEPART(week, '2020-01-05'), DATEPART(dw, '2020-01-05'), "
       "DATEPART(ms, "
       "CAST('2020-01-01 10:00:01.250' AS DATETIME2)), DATEPART(quarter, '2020-05-01'), DATENAME(month, "
       "'2020-03-01'), DATENAME(dw, '2020-03-01'), DATENAME(year, '2020-03-01'), DATEADD(day, DATEDIFF(day, "
       "0, "
       "'2020-03-01 10:00'), 0), CAST(0 AS DATETIME), CAST(1 AS DATE)",
       {{"1", "2", "1", "250", "2", "March", "Sunday", "2020", "2020-03-01 00:00:00", "1900-01-01 00:00:00",
         "1900-01-02"}}},
      {"tsql",
       "SELECT ename FROM emp WHERE ename LIKE '[A-B]%' OR ename LIKE 'K[^A-H]NG' ORDER BY 1",
       {{"ALLEN"}, {"BLAKE"}, {"KING"}}},
      {"tsql",
       "SELECT deptno, PERCENTILE_CONT(0.5) WITHIN GROUP (ORDER BY sal) OVER (PARTITION BY deptno), "
       "PERCENTILE_DISC(0.5) WITHIN GROUP (ORDER BY sal DESC) OVER (PARTITION BY deptno) FROM emp WHERE "
       "deptno = 30",
       {{"30", "2225.00", "2850.00"}, {"30", "2225.00", "2850.00"}}},
  });
}

// Teradata's functions and phrases, with the values Teradata's documentation gives.
TEST(OverrideValuesTest, TeradataFunctionsAndFormats) {
  expect_values({
      {"teradata",
       "SEL OREPLACE('banana', 'an'), OTRANSLATE('abc', 'ab', 'x'), STRTOK('a,b,,c', ',', 3), INITCAP('hi "
       "there'), "
       "EDITDISTANCE('kitten', 'sitting'), TD_MONTH_BEGIN(DATE '2020-02-15'), TD_MONTH_END(DATE "
       "'2020-02-15'), "
       "DAYNUMBER_OF_WEEK(DATE '2020-03-01'), ADD_MONTHS(DATE '2020-01-31', 1), NVL(NULL, 2), DECODE(1, 1, "
       "'y', 'n')",
       {{"ba", "xc", "c", "Hi There", "3", "2020-02-01", "2020-02-29", "1", "2020-02-29 00:00:00", "2",
         "y"}}},
      {"teradata",
       "SEL CAST('20200131' AS DATE FORMAT 'YYYYMMDD'), CAST(DATE '2020-01-31' AS CHAR(10) FORMAT "
       "'DD/MM/YYYY'), "
       "'2020/01/31' (DATE, FORMAT 'YYYY/MM/DD'), DATE '2020-01-31' (FORMAT 'MMMBDD,BYYYY') (CHAR(12)), "
       "DATE = CURRENT_DATE, 7 (NAMED seven) (TITLE 'Seven')",
       {{"2020-01-31", "31/01/2020", "2020-01-31", "Jan 31, 2020", "true", "7"}}},
      {"teradata",
       "SEL empno, CSUM(sal, empno), MAVG(sal, 2, empno), MDIFF(sal, 1, empno) FROM emp ORDER BY empno",
       {{"1", "5000.00", "5000.0", "NULL"},
        {"2", "7850.00", "3925.0", "-2150.00"},
        {"3", "9450.00", "2225.0", "-1250.00"},
        {"4", "10250.00", "1200.0", "-800.00"}}},
      {"teradata",
       "CREATE VOLATILE MULTISET TABLE vt, NO LOG AS (SEL empno, ename FROM emp) WITH NO DATA PRIMARY INDEX "
       "(empno) ON COMMIT PRESERVE ROWS; INS INTO vt (empno, ename) VALUES (9, 'X'); SEL COUNT(*) FROM vt",
       {{"1"}}},
  });
}

TEST(OverrideValuesTest, TsqlTypes) {
  expect_values({
      // money styles; a style on another number changes nothing
      {"tsql",
       "SELECT CONVERT(VARCHAR, CAST(1234567.5 AS MONEY), 1), CONVERT(VARCHAR, CAST(-2.5 AS MONEY), 0), "
       "CONVERT(VARCHAR(20), CAST(2.5 AS SMALLMONEY), 2), CONVERT(VARCHAR, 42, 101), CONVERT(VARCHAR(3), "
       "CAST(1234.5 AS MONEY), 126)",
       {{"1,234,567.50", "-2.50", "2.5000", "42", "123"}}},
      // DECIMAL without a scale rounds to whole numbers; MONEY keeps four decimals; FLOAT is a double
      {"tsql",
       "SELECT CAST('2.5' AS DECIMAL), CAST(1.23456 AS MONEY), CAST(1.5 AS SMALLMONEY), "
       "CAST(16777217 AS FLOAT), CAST(16777217 AS FLOAT(24)), CAST(200 AS TINYINT), "
       "CAST('6F9619FF-8B86-D011-B42D-00C04FC964FF' AS UNIQUEIDENTIFIER) IS NOT NULL",
       {{"3", "1.2346", "1.5000", "16777217.0", "16777216.0", "200", "true"}}},
  });
}

TEST(OverrideValuesTest, TsqlStringAggregation) {
  expect_values({
      {"tsql",
       "SELECT d.dname, STUFF((SELECT ', ' + e.ename FROM emp e WHERE e.deptno = d.deptno ORDER BY e.ename "
       "FOR XML PATH('')), 1, 2, '') FROM dept d ORDER BY d.deptno",
       {{"ACCOUNTING", "KING"}, {"RESEARCH", "SMITH"}, {"SALES", "ALLEN, BLAKE"}, {"OPERATIONS", "NULL"}}},
      // FOR XML writes &, < and > as entities; TYPE with .value('.') gives the text as it is
      {"tsql",
       "SELECT STUFF((SELECT ';' + v FROM (SELECT 'a&b' AS v UNION ALL SELECT '<c>') AS x ORDER BY v FOR XML "
       "PATH('')), 1, 1, ''), STUFF((SELECT ';' + v FROM (SELECT 'a&b' AS v UNION ALL SELECT '<c>') AS x "
       "ORDER BY v FOR XML PATH(''), TYPE).value('.', 'VARCHAR(MAX)'), 1, 1, ''), (SELECT ename + '/' FROM "
       "emp "
       "WHERE deptno = 30 ORDER BY 1 FOR XML PATH(''))",
       {{"&lt;c&gt;;a&amp;b", "<c>;a&b", "ALLEN/BLAKE/"}}},
      // STUFF of any text: a start outside the text or a negative length gives NULL
      {"tsql",
       "SELECT STUFF('abcdef', 2, 3, 'XY'), STUFF('abc', 5, 1, 'x'), STUFF('abc', 2, 10, NULL), "
       "STUFF('abc', 1, -1, 'x'), STUFF('', 1, 1, '')",
       {{"aXYef", "NULL", "a", "NULL", "NULL"}}},
  });
}

// Every date style SQL Server documents for CONVERT, written from a datetime and read back.
TEST(OverrideValuesTest, TsqlConvertStyles) {
  VZ_REQUIRE_DUCKDB(engine);
  struct Style {
    int style;
    const char* written;  ///< CONVERT(VARCHAR(40), datetime '2001-02-03 04:05:06.123', style)
    const char* read;     ///< CONVERT(DATETIME, written, style)
  };
  const Style styles[] = {
      {0, "Feb  3 2001  4:05AM", "2001-02-03 04:05:00"},
      {100, "Feb  3 2001  4:05AM", "2001-02-03 04:05:00"},
      {1, "02/03/01", "2001-02-03 00:00:00"},
      {101, "02/03/2001", "2001-02-03 00:00:00"},
      {2, "01.02.03", "2001-02-03 00:00:00"},
      {102, "2001.02.03", "2001-02-03 00:00:00"},
      {3, "03/02/01", "2001-02-03 00:00:00"},
      {103, "03/02/2001", "2001-02-03 00:00:00"},
      {4, "03.02.01", "2001-02-03 00:00:00"},
      {104, "03.02.2001", "2001-02-03 00:00:00"},
      {5, "03-02-01", "2001-02-03 00:00:00"},
      {105, "03-02-2001", "2001-02-03 00:00:00"},
      {6, "03 Feb 01", "2001-02-03 00:00:00"},
      {106, "03 Feb 2001", "2001-02-03 00:00:00"},
      {7, "Feb 03, 01", "2001-02-03 00:00:00"},
      {107, "Feb 03, 2001", "2001-02-03 00:00:00"},
      {8, "04:05:06", "1900-01-01 04:05:06"},
      {24, "04:05:06", "1900-01-01 04:05:06"},
      {108, "04:05:06", "1900-01-01 04:05:06"},
      {9, "Feb  3 2001  4:05:06:123AM", "2001-02-03 04:05:06.123"},
      {109, "Feb  3 2001  4:05:06:123AM", "2001-02-03 04:05:06.123"},
      {10, "02-03-01", "2001-02-03 00:00:00"},
      {110, "02-03-2001", "2001-02-03 00:00:00"},
      {11, "01/02/03", "2001-02-03 00:00:00"},
      {111, "2001/02/03", "2001-02-03 00:00:00"},
      {12, "010203", "2001-02-03 00:00:00"},
      {112, "20010203", "2001-02-03 00:00:00"},
      {13, "03 Feb 2001 04:05:06:123", "2001-02-03 04:05:06.123"},
      {113, "03 Feb 2001 04:05:06:123", "2001-02-03 04:05:06.123"},
      {14, "04:05:06:123", "1900-01-01 04:05:06.123"},
      {114, "04:05:06:123", "1900-01-01 04:05:06.123"},
      {20, "2001-02-03 04:05:06", "2001-02-03 04:05:06"},
      {120, "2001-02-03 04:05:06", "2001-02-03 04:05:06"},
      {21, "2001-02-03 04:05:06.123", "2001-02-03 04:05:06.123"},
      {25, "2001-02-03 04:05:06.123", "2001-02-03 04:05:06.123"},
      {121, "2001-02-03 04:05:06.123", "2001-02-03 04:05:06.123"},
      {22, "02/03/01  4:05:06 AM", "2001-02-03 04:05:06"},
      {23, "2001-02-03", "2001-02-03 00:00:00"},
      {126, "2001-02-03T04:05:06.123", "2001-02-03 04:05:06.123"},
      {127, "2001-02-03T04:05:06.123", "2001-02-03 04:05:06.123"},
  };
  for (const auto& s : styles) {
    SCOPED_TRACE(s.style);
    const std::string write =
        transpile("SELECT CONVERT(VARCHAR(40), CAST('2001-02-03 04:05:06.123' AS DATETIME), " +
                      std::to_string(s.style) + ")",
                  "tsql", "duckdb")[0];
    EXPECT_EQ(engine->query_value(write).text.value_or("NULL"), s.written) << write;
    const std::string read = transpile(
        "SELECT CONVERT(DATETIME, '" + std::string(s.written) + "', " + std::to_string(s.style) + ")", "tsql",
        "duckdb")[0];
    EXPECT_EQ(engine->query_value(read).text.value_or("NULL"), s.read) << read;
  }
  // ISO 8601 without milliseconds; two-digit years from 50 are 19xx; afternoon hours; a failed read.
  const std::pair<const char*, const char*> more[] = {
      {"CONVERT(VARCHAR(30), CAST('2001-02-03 14:05:06' AS DATETIME), 126)", "2001-02-03T14:05:06"},
      {"CONVERT(VARCHAR(30), CAST('2001-12-13 14:05:06' AS DATETIME), 100)", "Dec 13 2001  2:05PM"},
      {"CONVERT(VARCHAR(30), CAST('2001-12-13 12:05:06' AS DATETIME), 22)", "12/13/01 12:05:06 PM"},
      {"CONVERT(VARCHAR(8), CAST('2001-12-13 14:05:06' AS DATETIME), 120)", "2001-12-"},
      {"CONVERT(DATE, '02/03/51', 1)", "1951-02-03"},
      {"CONVERT(DATE, '02/03/49', 1)", "2049-02-03"},
      {"CONVERT(DATE, '2001-02-03 04:05:06', 120)", "2001-02-03"},
      {"CONVERT(TIME, '04:05:06', 108)", "04:05:06"},
      {"TRY_CONVERT(DATE, '31/02/2001', 103)", "NULL"},
  };
  for (const auto& [tsql, expected] : more) {
    SCOPED_TRACE(tsql);
    const std::string sql = transpile(std::string("SELECT ") + tsql, "tsql", "duckdb")[0];
    EXPECT_EQ(engine->query_value(sql).text.value_or("NULL"), expected) << sql;
  }
}

TEST(OverrideValuesTest, OracleValueFunctionsAndDates) {
  expect_values({
      // NTH_VALUE from the first or the last row of the frame
      {"oracle",
       "SELECT empno, NTH_VALUE(ename, 2) FROM FIRST OVER (ORDER BY empno ROWS BETWEEN UNBOUNDED PRECEDING "
       "AND "
       "UNBOUNDED FOLLOWING), NTH_VALUE(ename, 2) FROM LAST OVER (ORDER BY empno ROWS BETWEEN UNBOUNDED "
       "PRECEDING AND UNBOUNDED FOLLOWING), NTH_VALUE(ename, 1) FROM LAST OVER (ORDER BY empno), "
       "NTH_VALUE(comm, 1) FROM LAST IGNORE NULLS OVER (ORDER BY empno ROWS BETWEEN UNBOUNDED PRECEDING AND "
       "CURRENT ROW) FROM emp ORDER BY empno",
       {{"1", "BLAKE", "ALLEN", "KING", "NULL"},
        {"2", "BLAKE", "ALLEN", "BLAKE", "NULL"},
        {"3", "BLAKE", "ALLEN", "ALLEN", "300.00"},
        {"4", "BLAKE", "ALLEN", "SMITH", "0.00"}}},
      // TO_DATE reads a date when its format has no time of day, else a timestamp
      {"oracle",
       "SELECT TO_DATE('2020-02-29', 'YYYY-MM-DD'), TO_DATE('2020-02-29 10:30', 'YYYY-MM-DD HH24:MI'), "
       "TO_DATE('2020-03-01', 'YYYY-MM-DD') - TO_DATE('2020-02-28', 'YYYY-MM-DD') FROM dual",
       {{"2020-02-29", "2020-02-29 10:30:00", "2"}}},
      {"oracle",
       "SELECT COUNT(*) FROM emp WHERE DBMS_RANDOM.VALUE(5, 6) >= 5 AND DBMS_RANDOM.VALUE(5, 6) < 6 AND "
       "DBMS_RANDOM.VALUE < 1",
       {{"4"}}},
  });
}

TEST(OverrideValuesTest, AggregateFiltersAndNullTreatment) {
  expect_values({
      {"",
       "SELECT COUNT(*) FILTER (WHERE sal > 1000), SUM(sal) FILTER (WHERE deptno = 30) FROM emp",
       {{"3", "4450.00"}}},
      {"oracle",
       "SELECT empno, FIRST_VALUE(comm IGNORE NULLS) OVER (ORDER BY empno DESC), LAST_VALUE(comm) IGNORE "
       "NULLS "
       "OVER (ORDER BY empno ROWS BETWEEN UNBOUNDED PRECEDING AND CURRENT ROW) FROM emp ORDER BY empno",
       {{"1", "0.00", "NULL"}, {"2", "0.00", "NULL"}, {"3", "0.00", "300.00"}, {"4", "0.00", "0.00"}}},
      {"teradata", "SEL comm FROM emp ORDER BY comm DESC, empno", {{"300.00"}, {"0.00"}, {"NULL"}, {"NULL"}}},
      {"teradata",
       "SEL ZEROIFNULL(comm), NULLIFZERO(0), INDEX(ename, 'NG'), INDEX(ename, 'x'), CHARACTERS(ename) FROM "
       "emp "
       "WHERE empno = 1",
       {{"0.00", "NULL", "3", "0", "4"}}},
      {"db2", "SELECT comm FROM emp ORDER BY comm DESC, empno FETCH FIRST 1 ROWS ONLY", {{"NULL"}}},
      {"db2",
       "SELECT ename FROM emp WHERE hiredate > CURRENT DATE - 36500 DAYS AND hiredate < TIMESTAMP "
       "'2001-03-01 00:00:00' - (1 + 1) MONTHS ORDER BY empno",
       {{"SMITH"}}},
  });
}

// The employee table as SQL Server and Oracle sources declare it.
Schema employee_schema(std::string_view dialect) {
  Schema schema;
  const bool tsql = dialect == "tsql";
  for (const auto& [column, type] :
       std::vector<std::pair<const char*, const char*>>{{"empno", tsql ? "int" : "number(p,s)"},
                                                        {"ename", tsql ? "nvarchar(10)" : "varchar2(10)"},
                                                        {"deptno", tsql ? "int" : "number(p,s)"},
                                                        {"mgr", tsql ? "int" : "number(p,s)"},
                                                        {"hiredate", tsql ? "datetime" : "date"},
                                                        {"sal", tsql ? "money" : "number(p,s)"},
                                                        {"comm", tsql ? "money" : "number(p,s)"}}) {
    schema.add("emp", column, type, dialect);
  }
  return schema;
}

// Columns typed by the source's declared types compute as SQL Server and Oracle compute them.
TEST(OverrideValuesTest, ColumnsTypedByTheSchema) {
  const Schema tsql = employee_schema("tsql");
  expect_values(
      {
          {"tsql",
           "SELECT empno / 2, deptno / empno, -deptno / (empno + 1), ename + '/' + ename, empno + '5', "
           "LEN(empno * 100), LEN(ename + '  '), hiredate + 1, hiredate - 0.25 FROM emp WHERE empno = 3",
           {{"1", "10", "-7", "ALLEN/ALLEN", "8", "3", "5", "2001-02-21 15:00:00", "2001-02-20 09:00:00"}}},
          {"tsql",
           "SELECT e.ename + m.ename, (SELECT COUNT(*) FROM emp x WHERE x.deptno / e.empno = 10) FROM emp e "
           "JOIN (SELECT empno, ename FROM emp) m ON e.mgr = m.empno WHERE e.empno = 3",
           {{"ALLENBLAKE", "2"}}},
      },
      &tsql);
  const Schema oracle = employee_schema("oracle");
  expect_values(
      {
          {"oracle",
           "SELECT hiredate + 1, TRUNC(hiredate), hiredate - hiredate, hiredate - empno / 2 FROM emp WHERE "
           "empno "
           "= 3",
           {{"2001-02-21 15:00:00", "2001-02-20 00:00:00", "0.0", "2001-02-19 03:00:00"}}},
      },
      &oracle);
}

// What has no DuckDB form is reported, never silently changed.
TEST(OverrideValuesTest, UnexpressibleFormsAreReported) {
  const char* cases[][2] = {
      {"oracle", "SELECT TRUNC(d, 'WW') FROM t"},
      {"oracle", "SELECT INSTR(s, 'a', -2) FROM t"},
      {"oracle", "SELECT a FROM t, u WHERE t.k(+) = u.k(+)"},
      {"oracle", "SELECT a FROM t, u WHERE t.k = x.k(+)"},
      {"tsql", "SELECT DATETRUNC(week, d) FROM t"},
      {"tsql", "SELECT CONVERT(VARCHAR, d, 999) FROM t"},
      {"tsql", "SELECT CONVERT(VARCHAR, d, 131) FROM t"},
      {"tsql", "SELECT a FROM t WITH (NOLOCK)"},
      {"tsql", "SELECT id FROM t FOR JSON PATH"},
      {"teradata", "UPDATE t SET a = 1 WHERE k = 2 ELSE INSERT INTO t VALUES (2, 1)"},
      {"", "UPSERT t VALUES (2, 1) WITH PRIMARY KEY"},
  };
  for (const auto& [dialect, sql] : cases) {
    SCOPED_TRACE(sql);
    EXPECT_THROW(parse_one(sql, dialect, ErrorLevel::Raise), ParseError);
    EXPECT_NO_THROW(parse_one(sql, dialect, ErrorLevel::Ignore));
  }
}

}  // namespace
}  // namespace vz::sql
