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

void expect_values(const std::vector<Case>& cases) {
  VZ_REQUIRE_DUCKDB(engine);
  create_tables(*engine);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.dialect) + ": " + c.sql);
    std::vector<std::string> statements;
    try {
      statements = transpile(c.sql, c.dialect, "duckdb");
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
    const std::string pretty = transpile(c.sql, c.dialect, "duckdb", true).back();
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
       {{"2020-05-01 00:00:00", "2020-01-01 00:00:00", "2020-02-29 00:00:00", "1"}}},
      {"tsql",
       "SELECT CONVERT(VARCHAR(10), hiredate, 120), CONVERT(VARCHAR, hiredate, 112), CONVERT(INT, '42'), "
       "CONVERT(DATE, '17/05/2020', 103), CONVERT(NVARCHAR(8), hiredate, 108), TRY_CONVERT(INT, 'x') "
       "FROM emp WHERE empno = 3",
       {{"2001-02-20", "20010220", "42", "2020-05-17", "15:00:00", "NULL"}}},
      {"tsql", "SELECT TOP 2 ename FROM emp ORDER BY sal DESC", {{"KING"}, {"BLAKE"}}},
      {"tsql", "SELECT TOP 50 PERCENT ename FROM emp ORDER BY empno", {{"KING"}, {"BLAKE"}}},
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
      // temporary tables made by SELECT ... INTO
      {"tsql",
       "SELECT empno, ename INTO #high FROM emp WHERE sal > 2000; SELECT COUNT(*) FROM [#high]",
       {{"2"}}},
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
      {"db2", "SELECT comm FROM emp ORDER BY comm DESC, empno FETCH FIRST 1 ROWS ONLY", {{"NULL"}}},
      {"db2",
       "SELECT ename FROM emp WHERE hiredate > CURRENT DATE - 36500 DAYS AND hiredate < TIMESTAMP "
       "'2001-03-01 00:00:00' - (1 + 1) MONTHS ORDER BY empno",
       {{"SMITH"}}},
  });
}

// What has no DuckDB form is reported, never silently changed.
TEST(OverrideValuesTest, UnexpressibleFormsAreReported) {
  const char* cases[][2] = {
      {"oracle", "SELECT TRUNC(d, 'WW') FROM t"},
      {"oracle", "SELECT INSTR(s, 'a', -1) FROM t"},
      {"oracle", "SELECT a FROM t, u WHERE t.k(+) = u.k(+)"},
      {"oracle", "SELECT a FROM t, u WHERE t.k = x.k(+)"},
      {"tsql", "SELECT DATETRUNC(week, d) FROM t"},
      {"tsql", "SELECT CONVERT(VARCHAR, d, 999) FROM t"},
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
