/*
 * Feeds Oracle statements through the reader and compares the DuckDB text written for them, form
 * by form. Most tests hand a table of input and expected output to a shared helper; a row may also
 * carry the message reported for a form DuckDB lacks, which is then kept as written. Statements
 * that cannot be carried at all go to a second helper that expects an error. One test renders
 * without a dialect to show that date rewriting belongs to the DuckDB side, and another supplies a
 * schema, because some rewrites depend on column types.
 */
#include <gtest/gtest.h>

#include "sql_test_support.hpp"

namespace vz::sql {
namespace {

// For a format with punctuation, each run of other characters in the text becomes one blank and
// the format is spaced to match, so '2020/05/17' and '2020-05-17' both read as '2020 05 17' by '%Y
// %m %d'. A 24-hour time of day adds a list of ever shorter formats, which STRPTIME tries in
// order, so text that stops after the date still parses. The result is cast to DATE just when the
// format has no time elements; otherwise the cast would lose the time.
TEST(OracleTest, ReadsOracleFormsAndWritesDuckdb) {
  // ADD_MONTHS keeps a month's last day last: 2023-02-28 plus one month is first 2023-03-28, then
  // 31 - 28 = 3 more days give 2023-03-31. For FROM LAST, every sort key flips along with its
  // NULLS placement, and the frame's ends swap sides, so 1 FOLLOWING turns into 1 PRECEDING. Where
  // the query gives no frame, one must be written out, since the default frame would cover the
  // wrong side of the reversed order. DUAL disappears when it is the sole source, but stays beside
  // another table.
  testing::expect_transpiles(
      "oracle",
      {
          {"SELECT NVL(a, 0) FROM t", "SELECT COALESCE(a, 0) FROM t"},
          {"SELECT nvl2(a, 'y', 'n') FROM t", "SELECT CASE WHEN a IS NOT NULL THEN 'y' ELSE 'n' END FROM t"},
          {"SELECT DECODE(a, 1, 'one', 2, 'two', 'other') FROM t",
           "SELECT CASE WHEN a = 1 THEN 'one' WHEN a = 2 THEN 'two' ELSE 'other' END FROM t"},
          {"SELECT DECODE(a, NULL, 'none', 'x', 'ex') FROM t",
           "SELECT CASE WHEN a IS NULL THEN 'none' WHEN a = 'x' THEN 'ex' END FROM t"},
          // Oracle takes any punctuation where the format has some, and text that ends before the time of
          // day.
          {"SELECT TO_DATE(s, 'YYYY-MM-DD HH24:MI:SS') FROM t",
           "SELECT STRPTIME(TRIM(REGEXP_REPLACE(s, '[^0-9\\pL]+', ' ', 'g')), LIST_VALUE('%Y %m %d %H %M "
           "%S', '%Y "
           "%m %d %H %M', '%Y %m %d %H', '%Y %m %d')) FROM t"},
          {"SELECT TO_DATE(s, 'DD-MON-YYYY') FROM t",
           "SELECT CAST(STRPTIME(TRIM(REGEXP_REPLACE(s, '[^0-9\\pL]+', ' ', 'g')), '%d %b %Y') AS DATE) FROM "
           "t"},
          {"SELECT TO_DATE(s, 'mm/dd/yy hh:mi:ss am') FROM t",
           "SELECT STRPTIME(TRIM(REGEXP_REPLACE(s, '[^0-9\\pL]+', ' ', 'g')), '%m %d %y %I %M %S %p') FROM "
           "t"},
          // Quoted text, A.M. and FX are matched as written.
          {"SELECT TO_DATE(s, 'FXDD-MM-YYYY'), TO_DATE(s, 'HH:MI A.M.') FROM t",
           "SELECT CAST(STRPTIME(s, '%d-%m-%Y') AS DATE), STRPTIME(s, '%I:%M %p') FROM t"},
          {"SELECT TO_DATE(s, 'YYYYMMDD\"T\"HH24MISS') FROM t", "SELECT STRPTIME(s, '%Y%m%dT%H%M%S') FROM t"},
          {"SELECT TO_DATE(s, 'FXDD Month YYYY') FROM t",
           "SELECT CAST(STRPTIME(s, '%d %B %Y') AS DATE) FROM t"},
          {"SELECT TO_DATE(s, 'YYYY-MM-DD\"T\"HH24') FROM t", "SELECT STRPTIME(s, '%Y-%m-%dT%H') FROM t"},
          {"SELECT TO_DATE(s, 'YYYY-MM-DD \"at\" \"MI\"') FROM t",
           "SELECT CAST(STRPTIME(s, '%Y-%m-%d at MI') AS DATE) FROM t"},
          {"SELECT TO_DATE(s) FROM t", "SELECT CAST(s AS DATE) FROM t"},
          {"SELECT TO_DATE(s, fmt) FROM t", "SELECT STRPTIME(s, fmt) FROM t"},
          {"SELECT ADD_MONTHS(d, n * 12) FROM t",
           "SELECT CASE WHEN CAST(d AS DATE) = LAST_DAY(d) THEN DATE_ADD(DATE_ADD(d, INTERVAL (n * 12) "
           "MONTH), "
           "INTERVAL (LAST_DAY(DATE_ADD(d, INTERVAL (n * 12) MONTH)) - CAST(DATE_ADD(d, INTERVAL (n * 12) "
           "MONTH) "
           "AS DATE)) DAY) ELSE DATE_ADD(d, INTERVAL (n * 12) MONTH) END FROM t"},
          {"SELECT q'[it's]', Q'{a}b}', nq'<x>', N'n' FROM dual", "SELECT 'it''s', 'a}b', 'x', 'n'"},
          {"SELECT acct$no, emp#id FROM t", "SELECT \"acct$no\", \"emp#id\" FROM t"},
          {"SELECT /*+ FULL(t) PARALLEL(4) */ a FROM t", "SELECT a FROM t"},
          {"SELECT a FROM t MINUS SELECT a FROM u", "SELECT a FROM t EXCEPT SELECT a FROM u"},
          {"SELECT SYSDATE, systimestamp FROM DUAL", "SELECT CURRENT_TIMESTAMP, CURRENT_TIMESTAMP"},
          {"SELECT 1 FROM DUAL, t", "SELECT 1 FROM DUAL, t"},
          {"SELECT a FROM s.t@remote.link x", "SELECT a FROM s.t@remote.link AS x"},
          {"SELECT a FROM t, u WHERE t.k = u.k(+)", "SELECT a FROM t LEFT JOIN u ON t.k = u.k"},
          {"SELECT LEVEL, ROWNUM FROM t WHERE ROWNUM <= 10",
           "SELECT LEVEL, ROW_NUMBER() OVER () FROM t LIMIT 10"},
          {"SELECT NTH_VALUE(sal, 2) FROM FIRST OVER (ORDER BY sal) FROM emp",
           "SELECT NTH_VALUE(sal, 2) OVER (ORDER BY sal NULLS LAST) FROM emp"},
          // FROM LAST counts from the frame's end: the same value counted from the start of the reversed
          // frame.
          {"SELECT NTH_VALUE(sal, 2) FROM LAST IGNORE NULLS OVER (PARTITION BY dept ORDER BY sal ROWS "
           "BETWEEN "
           "UNBOUNDED PRECEDING AND 1 FOLLOWING) FROM emp",
           "SELECT NTH_VALUE(sal, 2 IGNORE NULLS) OVER (PARTITION BY dept ORDER BY sal DESC NULLS FIRST ROWS "
           "BETWEEN 1 PRECEDING AND UNBOUNDED FOLLOWING) FROM emp"},
          {"SELECT NTH_VALUE(sal, 1) FROM LAST OVER (ORDER BY hired DESC, id) FROM emp",
           "SELECT NTH_VALUE(sal, 1) OVER (ORDER BY hired ASC NULLS LAST, id DESC NULLS FIRST RANGE BETWEEN "
           "CURRENT ROW AND UNBOUNDED FOLLOWING) FROM emp"},
          {"SELECT NTH_VALUE(sal, 3) FROM LAST OVER (ORDER BY id ROWS 2 PRECEDING) FROM emp",
           "SELECT NTH_VALUE(sal, 3) OVER (ORDER BY id DESC NULLS FIRST ROWS BETWEEN CURRENT ROW AND 2 "
           "FOLLOWING) FROM emp"},
          {"SELECT DBMS_RANDOM.VALUE, dbms_random.value(1, 10), DBMS_RANDOM.VALUE() FROM dual",
           "SELECT RANDOM(), 1 + RANDOM() * (10 - 1), RANDOM()"},
          {"SELECT LISTAGG(name, ',') WITHIN GROUP (ORDER BY name) FROM t",
           "SELECT STRING_AGG(name, ',' ORDER BY name NULLS LAST) FROM t"},
          {"SELECT MAX(sal) KEEP (DENSE_RANK LAST ORDER BY hired) OVER (PARTITION BY dept) FROM emp",
           "SELECT MAX(sal) KEEP (DENSE_RANK LAST ORDER BY hired NULLS LAST) OVER (PARTITION BY dept) FROM "
           "emp",
           true, "KEEP (DENSE_RANK FIRST|LAST ...) has no DuckDB equivalent"},
          {"SELECT a FROM t ORDER BY a FETCH FIRST 5 ROWS ONLY",
           "SELECT a FROM t ORDER BY a NULLS LAST LIMIT 5"},
          {"SELECT a FROM t WHERE b = 1 FOR UPDATE", "SELECT a FROM t WHERE b = 1"},
          {"SELECT a FROM t WHERE x ^= 1 AND y = :bind", "SELECT a FROM t WHERE x <> 1 AND y = :bind", false},
          {"SELECT CAST(a AS VARCHAR2(20 CHAR)), CAST(b AS NUMBER), CAST(c AS NUMBER(10)), CAST(d AS "
           "NUMBER(*, 2)) "
           "FROM t",
           "SELECT CAST(a AS VARCHAR(20)), CAST(b AS DOUBLE), CAST(c AS DECIMAL(10, 0)), CAST(d AS "
           "DECIMAL(38, 2)) "
           "FROM t"},
          {"SELECT SUBSTR(name, 1, 3) || '-' || INSTR(name, 'x') FROM t",
           "SELECT CONCAT(SUBSTR(name, 1, 3), '-', INSTR(name, 'x')) FROM t"},
          {"SELECT TRIM(BOTH 'x' FROM s), TRIM(LEADING '0' FROM s), TRIM(TRAILING FROM s), TRIM(' ' FROM s), "
           "TRIM(s) FROM t",
           "SELECT TRIM(s, 'x'), LTRIM(s, '0'), RTRIM(s), TRIM(s, ' '), TRIM(s) FROM t"},
          {"SELECT e.* FROM emp e WHERE e.dept IN (SELECT d.id FROM dept d WHERE d.loc = 'X')",
           "SELECT e.* FROM emp AS e WHERE e.dept IN (SELECT d.id FROM dept AS d WHERE d.loc = 'X')"},
      });
}

// The generic writer keeps TO_DATE as written: reading its text the way Oracle does is each database
// writer's own.
TEST(OracleTest, GenericWriterKeepsToDateAsWritten) {
  for (const char* text :
       {"SELECT TO_DATE(s, 'DD-MM-YYYY HH24:MI') FROM t", "SELECT TO_DATE(s, 'YYYYMMDD') FROM t"}) {
    SCOPED_TRACE(text);
    // The dialect goes to parse_one alone; render gets none, which selects the generic writer.
    const std::string generic = render(parse_one(text, "oracle"));
    // The substring cuts out the call itself: 7 skips "SELECT ", and the length stops before "
    // FROM". For the second text " FROM" is at 29, so 22 characters remain, TO_DATE(s,
    // 'YYYYMMDD'). Searching for the call leaves the rest of the statement free to be written
    // differently.
    EXPECT_NE(generic.find(std::string(text).substr(7, std::string(text).find(" FROM") - 7)),
              std::string::npos)
        << generic;
  }
}

// Oracle holds the empty text as NULL, takes any punctuation in date text where its format has some, and
// limits an UPDATE or DELETE by ROWNUM.
TEST(OracleTest, OracleValueRulesBecomeDuckdbForms) {
  // The empty text stays '' inside REPLACE and concatenation: a NULL argument would make DuckDB's
  // REPLACE return NULL, where Oracle just removes the matches. Literal dates are adjusted during
  // translation, so '2020.05.17' takes the format's dashes and needs no REGEXP_REPLACE at run
  // time. A cut format still yields a timestamp, without the DATE cast, because the full format
  // had a time of day. ROWNUM < 10 is LIMIT 9. In the DELETE the filter x.b = 2 moves inside the
  // rowid subquery, so that the limit counts matching rows; outside, fewer than 5 might go.
  testing::expect_transpiles(
      "oracle",
      {
          {"SELECT a FROM t WHERE b = '' OR c IN ('', 'x') OR d LIKE ''",
           "SELECT a FROM t WHERE b = NULL OR c IN (NULL, 'x') OR d LIKE NULL"},
          {"SELECT '' AS e, '', CASE WHEN a = 1 THEN '' ELSE 'x' END, REPLACE(s, ' ', ''), s || '' FROM t",
           "SELECT NULL AS e, NULL, CASE WHEN a = 1 THEN NULL ELSE 'x' END, REPLACE(s, ' ', ''), CONCAT(s, "
           "'') "
           "FROM t"},
          {"INSERT INTO t (a, b) VALUES (1, '')", "INSERT INTO t (a, b) VALUES (1, NULL)"},
          {"UPDATE t SET b = '' WHERE a = 1", "UPDATE t SET b = NULL WHERE a = 1"},
          {"SELECT TO_DATE('01/01/1901 00:00:00', 'DD-MM-YYYY HH24:MI:SS'), TO_DATE('2020.05.17', "
           "'YYYY-MM-DD'), TO_DATE('20200517', 'YYYYMMDD'), TO_TIMESTAMP('17/05/2020 10:11', 'DD.MM.YYYY "
           "HH24:MI') FROM dual",
           "SELECT STRPTIME('01-01-1901 00:00:00', '%d-%m-%Y %H:%M:%S'), CAST(STRPTIME('2020-05-17', "
           "'%Y-%m-%d') AS DATE), CAST(STRPTIME('20200517', '%Y%m%d') AS DATE), STRPTIME('17.05.2020 10:11', "
           "'%d.%m.%Y %H:%M')"},
          // Text that ends before the format's time of day is read by the format cut where it ends; text
          // whose punctuation does not line up with the format's, or AM/PM, is left to STRPTIME.
          {"SELECT TO_DATE('1/1/1901', 'DD-MM-YYYY HH24:MI'), TO_DATE('01-01-2020 10.00 P.M.', "
           "'DD-MM-YYYY HH:MI A.M.'), TO_DATE('2020/1/1 1', 'YYYY-MM-DD HH24:MI:SS'), TO_DATE('1.1', "
           "'DD-MM-YYYY')",
           "SELECT STRPTIME('1-1-1901', '%d-%m-%Y'), STRPTIME('01-01-2020 10.00 P.M.', '%d-%m-%Y %I:%M "
           "%p'), STRPTIME('2020-1-1 1', '%Y-%m-%d %H'), CAST(STRPTIME('1.1', '%d-%m-%Y') AS DATE)"},
          {"UPDATE t SET a = 1 WHERE ROWNUM < 10",
           "UPDATE t SET a = 1 WHERE rowid IN (SELECT rowid FROM t LIMIT 9)"},
          {"DELETE FROM t x WHERE x.b = 2 AND ROWNUM <= 5",
           "DELETE FROM t AS x WHERE x.rowid IN (SELECT x.rowid FROM t AS x WHERE x.b = 2 LIMIT 5)"},
      });
}

// Oracle's text, regular-expression, number and date functions as DuckDB writes them.
TEST(OracleTest, FunctionsBecomeDuckdbForms) {
  // INITCAP splits text into runs of letters or digits and runs of the rest, so 'ab-CD' gives
  // 'ab', '-', 'CD' and joins to 'Ab-Cd'. REGEXP_INSTR measures the text before the first match:
  // in 'aabb' the prefix 'aa' has length 2, so b+ is at 3. No match gives 0, and a NULL s meets
  // neither WHEN and stays NULL. NULLIF turns an empty match into Oracle's NULL. The percentage
  // rounds up: 10 percent of 25 rows is 2.5, so 3 rows are kept. The row-valued UPDATE repeats its
  // subquery for each column.
  testing::expect_transpiles(
      "oracle",
      {
          {"SELECT INITCAP(s), REPLACE(s, 'a'), LPAD(s, 5), LENGTHB(s) FROM t",
           "SELECT ARRAY_TO_STRING(LIST_TRANSFORM(REGEXP_EXTRACT_ALL(s, '[0-9\\pL]+|[^0-9\\pL]+'), lambda w: "
           "CONCAT(UPPER(LEFT(w, 1)), LOWER(SUBSTRING(w, 2)))), ''), REPLACE(s, 'a', ''), LPAD(s, 5, ' '), "
           "STRLEN(s) FROM t"},
          {"SELECT REGEXP_LIKE(s, 'a', 'i'), REGEXP_SUBSTR(s, '[0-9]+', 1, 2), REGEXP_COUNT(s, 'a'), "
           "REGEXP_REPLACE(s, 'a', 'b', 1, 1) FROM t",
           "SELECT REGEXP_MATCHES(s, 'a', 'i'), NULLIF(LIST_EXTRACT(REGEXP_EXTRACT_ALL(s, '[0-9]+', 0), 2), "
           "''), "
           "LEN(REGEXP_EXTRACT_ALL(s, 'a', 0)), REGEXP_REPLACE(s, 'a', 'b', '') FROM t"},
          {"SELECT REGEXP_INSTR(s, 'b+') FROM t",
           "SELECT CASE WHEN REGEXP_MATCHES(s, 'b+') THEN LENGTH(REGEXP_EXTRACT(s, '^((?s:.)*?)(?:b+)', 1)) "
           "+ 1 WHEN "
           "s IS NOT NULL THEN 0 END FROM t"},
          {"SELECT LNNVL(a = 1), BITAND(a, 3), NUMTODSINTERVAL(n, 'HOUR'), SYS_GUID() FROM t",
           "SELECT (a = 1) IS NOT TRUE, a & 3, TO_SECONDS(n * 3600), REPLACE(UPPER(CAST(UUID() AS VARCHAR)), "
           "'-', "
           "'') FROM t"},
          {"SELECT RATIO_TO_REPORT(n) OVER (PARTITION BY a) FROM t",
           "SELECT n / SUM(n) OVER (PARTITION BY a) FROM t"},
          {"SELECT a FROM t ORDER BY a FETCH FIRST 10 PERCENT ROWS ONLY",
           "SELECT a FROM t QUALIFY ROW_NUMBER() OVER (ORDER BY a NULLS LAST) <= CEIL(COUNT(*) OVER () * 10 "
           "/ "
           "100.0) ORDER BY a NULLS LAST"},
          {"UPDATE t SET (a, b) = (SELECT x, y FROM u WHERE u.id = t.id)",
           "UPDATE t SET a = (SELECT x FROM u WHERE u.id = t.id), b = (SELECT y FROM u WHERE u.id = t.id)"},
          {"SELECT REGEXP_LIKE(s, 'a', 'x') FROM t", "SELECT REGEXP_LIKE(s, 'a', 'x') FROM t", false,
           "REGEXP_LIKE match flag 'x' has no DuckDB equivalent"},
      });
}

// MERGE with Oracle's WHERE on its actions, LATERAL, and UPDATE of a row of values.
TEST(OracleTest, MergeAndLateral) {
  // Oracle's WHERE on an action moves into the WHEN condition, so a matched row with s.a = 0 is
  // neither updated nor inserted. The SET target drops its t. qualifier, while the value keeps s.,
  // since both sides have a column a. The LATERAL source follows t in the join because its
  // subquery reads t.id.
  testing::expect_transpiles(
      "oracle",
      {
          {"MERGE INTO t USING (SELECT id, a FROM u) s ON (t.id = s.id) WHEN MATCHED THEN UPDATE SET t.a = "
           "s.a "
           "WHERE s.a > 0 WHEN NOT MATCHED THEN INSERT (id, a) VALUES (s.id, s.a) WHERE s.a IS NOT NULL",
           "MERGE INTO t USING (SELECT id, a FROM u) AS s ON (t.id = s.id) WHEN MATCHED AND s.a > 0 THEN "
           "UPDATE SET "
           "a = s.a WHEN NOT MATCHED AND s.a IS NOT NULL THEN INSERT (id, a) VALUES (s.id, s.a)"},
          {"SELECT t.a, x.b FROM t, LATERAL (SELECT b FROM u WHERE u.id = t.id) x",
           "SELECT t.a, x.b FROM t CROSS JOIN LATERAL (SELECT b FROM u WHERE u.id = t.id) AS x"},
      });
  // Leaving the DELETE out silently would keep rows in t that Oracle removes, so the whole
  // statement is refused.
  testing::expect_rejects("oracle",
                          {{"MERGE INTO t USING u ON (t.id = u.id) WHEN MATCHED THEN UPDATE SET a = 1 "
                            "DELETE WHERE a = 0",
                            "MERGE ... DELETE WHERE is not supported"}});
}

// INSERT ALL and INSERT FIRST become one INSERT per table.
TEST(OracleTest, MultiTableInsertsBecomeOneInsertPerTable) {
  // With FIRST a row goes to the first branch it meets, so each later INSERT repeats the earlier
  // conditions negated: sal 3500 goes to hi alone, 2000 to mid. The negation is IS NOT TRUE rather
  // than NOT, because a NULL sal makes both comparisons NULL; NOT would lose that row, while here
  // it reaches lo as Oracle's ELSE requires. ALL has no such exclusion. Over dual the values are
  // selected directly, with no derived table.
  testing::expect_transpiles(
      "oracle", {
                    {"INSERT ALL INTO t (a) VALUES (1) INTO u (a, b) VALUES (2, 3) SELECT * FROM dual",
                     "INSERT INTO t (a) SELECT 1; INSERT INTO u (a, b) SELECT 2, 3"},
                    {"INSERT FIRST WHEN sal > 3000 THEN INTO hi (n) VALUES (ename) WHEN sal > 1000 THEN INTO "
                     "mid (n) VALUES "
                     "(ename) ELSE INTO lo SELECT ename, sal FROM emp",
                     "INSERT INTO hi (n) SELECT ename FROM (SELECT ename, sal FROM emp) AS insert_all_rows "
                     "WHERE sal > 3000; "
                     "INSERT INTO mid (n) SELECT ename FROM (SELECT ename, sal FROM emp) AS insert_all_rows "
                     "WHERE (sal > 3000) "
                     "IS NOT TRUE AND sal > 1000; INSERT INTO lo SELECT * FROM (SELECT ename, sal FROM emp) "
                     "AS insert_all_rows "
                     "WHERE (sal > 3000) IS NOT TRUE AND (sal > 1000) IS NOT TRUE"},
                });
}

// Hierarchical queries become recursive CTEs; forms that have none stay as written, reported.
TEST(OracleTest, HierarchicalQueriesBecomeRecursiveCtes) {
  // connect_by_keys holds the keys from the root down to the row. It stops cycles, since a key
  // already in the list is not joined again, and it gives depth-first order: [1] sorts before [1,
  // 2], which sorts before [3]. ORDER SIBLINGS BY sorts by a parallel list of names instead. The
  // CTE is read under the old table name so that qualified columns still resolve, and e.* must
  // exclude the helper columns. The LEVEL generator has no key and stops by its bound: at level 3,
  // 3 + 1 <= 3 fails. A condition such as 1 = 1 would never end the recursion.
  testing::expect_transpiles(
      "oracle",
      {
          {"SELECT id, LEVEL FROM emp CONNECT BY NOCYCLE PRIOR id = mgr START WITH mgr IS NULL",
           "WITH RECURSIVE connect_by AS (SELECT emp.*, 1 AS connect_by_level, LIST_VALUE(emp.id) AS "
           "connect_by_keys FROM emp WHERE mgr IS NULL UNION ALL SELECT emp.*, "
           "connect_by_parent.connect_by_level "
           "+ 1, LIST_APPEND(connect_by_parent.connect_by_keys, emp.id) FROM emp JOIN connect_by AS "
           "connect_by_parent ON connect_by_parent.id = emp.mgr AND "
           "LIST_CONTAINS(connect_by_parent.connect_by_keys, "
           "emp.id) IS NOT TRUE) SELECT id, connect_by_level AS LEVEL FROM connect_by AS emp ORDER BY "
           "connect_by_keys"},
          {"SELECT e.*, SYS_CONNECT_BY_PATH(e.name, '/') p FROM emp e START WITH e.id = 1 CONNECT BY e.mgr = "
           "PRIOR e.id ORDER SIBLINGS BY e.name",
           "WITH RECURSIVE connect_by AS (SELECT e.*, 1 AS connect_by_level, '/' || COALESCE(CAST(e.name AS "
           "VARCHAR), '') AS connect_by_path_1, LIST_VALUE(e.id) AS connect_by_keys, LIST_VALUE(e.name) AS "
           "connect_by_order FROM emp AS e WHERE e.id = 1 UNION ALL SELECT e.*, "
           "connect_by_parent.connect_by_level "
           "+ 1, connect_by_parent.connect_by_path_1 || '/' || COALESCE(CAST(e.name AS VARCHAR), ''), "
           "LIST_APPEND(connect_by_parent.connect_by_keys, e.id), "
           "LIST_APPEND(connect_by_parent.connect_by_order, "
           "e.name) FROM emp AS e JOIN connect_by AS connect_by_parent ON e.mgr = connect_by_parent.id AND "
           "LIST_CONTAINS(connect_by_parent.connect_by_keys, e.id) IS NOT TRUE) SELECT e.* EXCLUDE "
           "(connect_by_level, connect_by_path_1, connect_by_keys, connect_by_order), connect_by_path_1 AS p "
           "FROM "
           "connect_by AS e ORDER BY connect_by_order"},
          {"SELECT LEVEL n FROM dual CONNECT BY LEVEL <= 3",
           "WITH RECURSIVE connect_by AS (SELECT 1 AS connect_by_level UNION ALL SELECT "
           "connect_by_parent.connect_by_level + 1 FROM connect_by AS connect_by_parent WHERE "
           "connect_by_parent.connect_by_level + 1 <= 3) SELECT connect_by_level AS n FROM connect_by AS "
           "dual ORDER "
           "BY connect_by_level"},
          {"SELECT a.id FROM emp a, dept d START WITH a.mgr IS NULL CONNECT BY PRIOR a.id = a.mgr",
           "SELECT a.id FROM emp AS a, dept AS d START WITH a.mgr IS NULL CONNECT BY PRIOR a.id = a.mgr",
           false, "CONNECT BY with a join has no DuckDB equivalent"},
          {"SELECT id, CONNECT_BY_ISCYCLE FROM emp CONNECT BY NOCYCLE PRIOR id = mgr",
           "SELECT id, CONNECT_BY_ISCYCLE FROM emp CONNECT BY NOCYCLE PRIOR id = mgr", false,
           "CONNECT BY with CONNECT_BY_ISCYCLE has no DuckDB equivalent"},
          {"SELECT id FROM t CONNECT BY 1 = 1", "SELECT id FROM t CONNECT BY 1 = 1", false,
           "CONNECT BY with a condition without PRIOR that does not bound LEVEL"},
          {"SELECT PRIOR id FROM emp CONNECT BY PRIOR id = mgr",
           "SELECT PRIOR id FROM emp CONNECT BY PRIOR id = mgr", false,
           "CONNECT BY with PRIOR outside CONNECT BY"},
      });
}

// A column that the schema types as a date takes Oracle's date arithmetic and TRUNC.
TEST(OracleTest, ReadsDateColumnsByTheSchema) {
  Schema schema;
  schema.add("t", "d", "DATE", "oracle");
  // The precision here is letters, not digits, and the column must still count as a number.
  schema.add("t", "n", "number(p,s)", "oracle");
  schema.add("t", "s", "varchar2(10)", "oracle");
  // Without the schema, d + 1 could be plain number arithmetic. A literal whole number becomes an
  // interval of days, but the column n may hold a fraction, so it is turned into seconds: 0.5 *
  // 86400 is 43200, half a day. The difference of two dates is in days, fraction included, hence
  // EPOCH over 86400. TRUNC follows its argument's type, cutting d to the day and leaving n a
  // numeric TRUNC.
  testing::expect_transpiles("oracle",
                             {
                                 {"SELECT d + 1, d - n, n + d, TRUNC(d), d - d, s || 1, TRUNC(n) FROM t",
                                  "SELECT d + INTERVAL 1 DAY, d - TO_SECONDS(n * 86400), d + TO_SECONDS(n * "
                                  "86400), DATE_TRUNC('day', "
                                  "d), (EPOCH(d) - EPOCH(d)) / 86400, CONCAT(s, 1), TRUNC(n) FROM t"},
                             },
                             &schema);
}

TEST(OracleTest, RejectsWhatOracleReadingCannotCarry) {
  // The second text is part of the expected message, as "Expected FROM but found" shows by
  // stopping short. COUNT is refused because FROM LAST picks a row by position in the frame, which
  // has no meaning for a count. In the NTH_VALUE case the function is right, but OVER is followed
  // by a comparison instead of a window.
  testing::expect_rejects(
      "oracle",
      {
          {"SELECT a FROM {{ ref('x') }}", "Unexpected character '{'"},
          {"SELECT a FROM t WHERE x = 1 QUALIFY y", "Expected end of statement"},
          {"SELECT TRIM(BOTH ' ' a) FROM t", "Expected FROM but found"},
          {"SELECT NTH_VALUE(a, 2) FROM LAST OVER <> 1 FROM t", "FROM LAST needs a value function"},
          {"SELECT COUNT(a) FROM LAST OVER (ORDER BY a) FROM t", "FROM LAST needs a value function"},
      });
}

}  // namespace
}  // namespace vz::sql
