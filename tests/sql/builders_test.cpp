/*
 * Builds trees with the builder functions and compares their text, mostly in the duckdb dialect.
 * rows is a table of trees and expected texts; one test renders each row and, where the row allows
 * it, sends it through render_round_trip in further dialects and layouts. The remaining tests take
 * the operations that extend a query, such as where_and, order_by_append and with_ctes, and check
 * where the addition lands, how it is grouped, that the argument stays as it was and which trees
 * are refused.
 */
#include "sql/builders.hpp"

#include <gtest/gtest.h>

#include "sql_test_support.hpp"

namespace vz::sql {
namespace {

using testing::render_round_trip;

// Takes the bare name and leaves quoting to the renderer: c("select") prints in double quotes
// because the word is reserved. A dot does not split the name, so c("A.B") is one quoted name, and
// a table prefix needs qualified_column.
NodeP c(const char* name) { return column(name); }
// Takes the value itself, not SQL text. The renderer doubles quotes, so it's becomes 'it''s', and
// a''b, which already holds two, becomes 'a''''b'; a backslash stays single.
NodeP s(const char* value) { return string(value); }
// The number is kept as text, so 007, 1.50 and 2E+3 print as given instead of being normalised.
NodeP n(const char* text) { return number(text); }
// For words of the grammar, such as the MONTH in INTERVAL 1 MONTH. s("MONTH") would print in
// quotes and c("MONTH") would be a column.
NodeP kw(const char* word) { return keyword(word); }

// Which round trips a row's text takes: verbatim text is not re-laid out, and text that is not SQL
// does not read back at all.
enum class Reads { Always, FlatOnly, Never };

struct Row {
  const char* duckdb;  // the exact flat duckdb text
  NodeP tree;
  // A row names this only where its tree holds verbatim text: the opaque body of lkp_x, which does
  // not parse, takes Never, and the raw select takes FlatOnly.
  Reads reads = Reads::Always;
};

// The body of the sq_orders CTE in one row, whose outer select then multiplies PRICE by QTY.
NodeP orders_select() { return select({c("ORDER_ID"), c("PRICE"), c("QTY")}, table("__SOURCE_ORDERS__")); }

// Trees as the expression translator and the translation rules build them, with the text each
// must render in "duckdb".
std::vector<Row> rows() {
  // Parentheses follow from nesting, so that the text reads back as the same tree: sub(sub(A, B),
  // C) prints A - B - C, but sub(A, sub(B, C)) prints A - (B - C), and even or_ keeps A OR (B OR
  // C). A minus before a minus is parted by parentheses or a space, since two dashes would start a
  // comment. A join given no condition prints CROSS JOIN for JoinType::Join and ON TRUE for the
  // outer and left ones. Names given to func print as written, so func("REGEXP_LIKE") is not
  // respelled as the typed regexp_like is.
  return {
      // Operators, comparisons and literals; grouping comes from the nesting alone.
      {"A <> B", neq(c("A"), c("B"))},
      {"(A + B) * C", mul(add(c("A"), c("B")), c("C"))},
      {"A - B - C", sub(sub(c("A"), c("B")), c("C"))},
      {"A - (B - C)", sub(c("A"), sub(c("B"), c("C")))},
      {"A / (B * C)", div(c("A"), mul(c("B"), c("C")))},
      {"A % B", mod(c("A"), c("B"))},
      {"(A + B) % C", mod(add(c("A"), c("B")), c("C"))},
      {"-5", neg(n("5"))},
      {"-(-X)", neg(neg(c("X")))},
      {"-(-1)", neg(n("-1"))},
      {"A - -B", sub(c("A"), neg(c("B")))},
      {"A - -1", sub(c("A"), n("-1"))},
      {"-(A + B)", neg(add(c("A"), c("B")))},
      {"'it''s'", s("it's")},
      {"''", s("")},
      {"'a''''b'", s("a''b")},
      {"'a\\b'", s("a\\b")},
      {"007", n("007")},
      {"1.50", n("1.50")},
      {"2E+3", n("2E+3")},
      {"X IN (1, 1, NULL)", in(c("X"), {n("1"), n("1"), null()})},
      {"NOT X IN (1, 2)", not_(in(c("X"), {n("1"), n("2")}))},
      {"NOT X IS NULL", not_(is_null(c("X")))},
      {"X IS NOT NULL", is_not_null(c("X"))},
      {"TRUE", boolean(true)},
      {"FALSE", boolean(false)},
      {"NULL", null()},
      {"CURRENT_TIMESTAMP", current_timestamp()},
      {"__PCVAR_Load_Date__", c("__PCVAR_Load_Date__")},
      {"(NOT A) = B", eq(not_(c("A")), c("B"))},
      {"NOT A = B", not_(eq(c("A"), c("B")))},
      {"NOT (A AND B)", not_(and_(c("A"), c("B")))},
      {"NOT NOT A", not_(not_(c("A")))},
      {"A AND B OR C", or_(and_(c("A"), c("B")), c("C"))},
      {"A AND (B OR C)", and_(c("A"), or_(c("B"), c("C")))},
      {"A OR (B OR C)", or_(c("A"), or_(c("B"), c("C")))},
      {"'a' || B || C", concat(concat(s("a"), c("B")), c("C"))},
      {"(A || B) + C", add(concat(c("A"), c("B")), c("C"))},
      {"A + B || C", concat(add(c("A"), c("B")), c("C"))},
      {"(A = B) = C", eq(eq(c("A"), c("B")), c("C"))},
      {"A + B IS NULL", is_null(add(c("A"), c("B")))},
      {"(NOT A) IS NULL", is_null(not_(c("A")))},
      {"(A OR B) IN (TRUE)", in(or_(c("A"), c("B")), {boolean(true)})},
      {"NOT A AND B", and_(not_(c("A")), c("B"))},
      {"NOT AMT < 0 AND STATUS = 'D'", and_(not_(lt(c("AMT"), n("0"))), eq(c("STATUS"), s("D")))},
      {"A <= 1 AND B >= 2 AND C < 3 AND D > 4",
       and_(and_(and_(lte(c("A"), n("1")), gte(c("B"), n("2"))), lt(c("C"), n("3"))), gt(c("D"), n("4")))},
      // Names: quoted only when not plain or reserved; case kept.
      {"\"order date\"", c("order date")},
      {"\"select\"", c("select")},
      {"\"Group\"", c("Group")},
      {"\"A.B\"", c("A.B")},
      {"\"1abc\"", c("1abc")},
      {"\"a\"\"b\"", c("a\"b")},
      {"\"ACCT$NO\"", c("ACCT$NO")},
      {"_rnk", c("_rnk")},
      {"__SOURCE_T__", c("__SOURCE_T__")},
      {"__JINJA_0__", c("__JINJA_0__")},
      {"CustName", c("CustName")},
      {"sq_orders.ORDER_ID", qualified_column("sq_orders", "ORDER_ID")},
      // Aggregates and windows.
      {"AVG(SAL)", avg(c("SAL"))},
      {"COUNT(*)", count(star())},
      {"SUM(*)", sum(star())},
      {"MIN(X) + MAX(X)", add(min(c("X")), max(c("X")))},
      {"STDDEV(X)", stddev(c("X"))},
      {"VARIANCE(X)", variance(c("X"))},
      {"FIRST_VALUE(NAME) OVER (ORDER BY 1)", window(func("FIRST_VALUE", {c("NAME")}), {n("1")})},
      {"LAST_VALUE(NULL) OVER (ORDER BY 1)", window(func("LAST_VALUE", {null()}), {n("1")})},
      {"MEDIAN(SAL)", func("MEDIAN", {c("SAL")})},
      {"PERCENTILE(SAL, 50, SAL > 0)", func("PERCENTILE", {c("SAL"), n("50"), gt(c("SAL"), n("0"))})},
      {"AVG(SAL) OVER (ORDER BY 1 ROWS BETWEEN 5 PRECEDING AND CURRENT ROW)",
       window(avg(c("SAL")), {n("1")}, {}, rows_preceding(n("5")))},
      {"SUM(SAL) OVER (ORDER BY 1 ROWS BETWEEN N PRECEDING AND CURRENT ROW)",
       window(sum(c("SAL")), {n("1")}, {}, rows_preceding(c("N")))},
      {"LAG(sales, 1, 0) OVER (ORDER BY 1)", window(func("LAG", {c("sales"), n("1"), n("0")}), {n("1")})},
      {"LEAD(x) OVER (ORDER BY 1)", window(func("LEAD", {c("x")}), {n("1")})},
      {"RANK() OVER (ORDER BY amount)", window(func("RANK"), {c("amount")})},
      {"RANK() OVER (PARTITION BY region, city ORDER BY amount)",
       window(func("RANK"), {c("amount")}, {c("region"), c("city")})},
      {"RANK() OVER (ORDER BY 1)", window(func("RANK"), {n("1")})},
      {"SUM(qty) OVER (ORDER BY 1 ROWS BETWEEN UNBOUNDED PRECEDING AND CURRENT ROW)",
       window(sum(c("qty")), {n("1")}, {}, rows_unbounded_preceding())},
      {"SUM(*) OVER (ORDER BY 1 ROWS BETWEEN UNBOUNDED PRECEDING AND CURRENT ROW)",
       window(sum(star()), {n("1")}, {}, rows_unbounded_preceding())},
      {"ROW_NUMBER() OVER (ORDER BY A ASC, B DESC)",
       window(func("ROW_NUMBER"), {ordered(c("A"), SortDir::Asc), ordered(c("B"), SortDir::Desc)})},
      // Choice and list functions.
      {"CASE WHEN I = 1 THEN 'a' WHEN I = 2 THEN 'b' END",
       case_when({{eq(c("I"), integer(1)), s("a")}, {eq(c("I"), integer(2)), s("b")}})},
      {"CASE WHEN CODE = 'x' THEN 1 WHEN CODE = 'y' THEN 2 END",
       case_when({{eq(c("CODE"), s("x")), integer(1)}, {eq(c("CODE"), s("y")), integer(2)}})},
      {"GREATEST(A)", greatest({c("A")})},
      {"LEAST(A, B, C)", least({c("A"), c("B"), c("C")})},
      {"X IN ('a', 'b', 0)", in(c("X"), {s("a"), s("b"), n("0")})},
      {"COALESCE(A, 0)", coalesce({c("A"), n("0")})},
      // Dates: typed nodes in DuckDB's spelling, anonymous fallbacks as written.
      {"DATE_ADD(D, INTERVAL 1 MONTH)", date_add(c("D"), n("1"), kw("MONTH"))},
      {"DATE_ADD(D, INTERVAL (-7) DAY)", date_add(c("D"), neg(n("7")), kw("DAY"))},
      {"DATE_ADD(D, INTERVAL (N + 1) HOUR)", date_add(c("D"), add(c("N"), n("1")), kw("HOUR"))},
      {"DATEADD(D, 'MM')", func("DATEADD", {c("D"), s("MM")})},
      {"DATE_DIFF('YEAR', D2, D1)", date_diff(c("D1"), c("D2"), kw("YEAR"))},
      {"CASE WHEN D1 < D2 THEN -1 WHEN D1 = D2 THEN 0 ELSE 1 END",
       case_when({{lt(c("D1"), c("D2")), n("-1")}, {eq(c("D1"), c("D2")), n("0")}}, n("1"))},
      {"EXTRACT(HOUR FROM D)", extract(kw("HOUR"), c("D"))},
      {"EXTRACT(D)", func("EXTRACT", {c("D")})},
      {"MAKE_DATE_TIME(2020, 1, 31)", func("MAKE_DATE_TIME", {n("2020"), n("1"), n("31")})},
      {"SET_DATE_PART(D, 'MM', 3)", func("SET_DATE_PART", {c("D"), s("MM"), n("3")})},
      {"LAST_DAY(D)", func("LAST_DAY", {c("D")})},
      // Strings.
      {"LENGTH(NULL)", length(null())},
      {"UPPER(a)", upper(c("a"))},
      {"LOWER(a)", lower(c("a"))},
      {"STRPOS(a, b)", func("STRPOS", {c("a"), c("b")})},
      {"INSTR(a, b, 1)", func("INSTR", {c("a"), c("b"), n("1")})},
      {"TRANSLATE(s, x, n)", func("TRANSLATE", {c("s"), c("x"), c("n")})},
      {"SUBSTRING(s, -2, l)", func("SUBSTRING", {c("s"), neg(n("2")), c("l")})},
      {"TRIM(x) = ''", eq(func("TRIM", {c("x")}), s(""))},
      // Conversions.
      {"CAST(x AS DECIMAL)", cast(c("x"), "DECIMAL")},
      {"CAST(x AS INT)", cast(c("x"), "INT")},
      {"CAST(NULL AS BIGINT)", cast(null(), "BIGINT")},
      {"CAST(x AS DOUBLE)", cast(c("x"), "DOUBLE")},
      {"CAST(x AS VARCHAR)", cast(c("x"), "VARCHAR")},
      {"CAST(x AS DECIMAL(10, 2))", cast(c("x"), "DECIMAL", {"10", "2"})},
      {"TO_CHAR(d, f)", func("TO_CHAR", {c("d"), c("f")})},
      {"TO_DATE(s, f)", func("TO_DATE", {c("s"), c("f")})},
      // Encoding and hashing.
      {"CONV(v, a, b)", func("CONV", {c("v"), c("a"), c("b")})},
      {"BASE64_ENCODE(x)", func("BASE64_ENCODE", {c("x")})},
      {"MD5()", func("MD5")},
      // Numeric.
      {"ABS(x)", abs(c("x"))},
      {"CEIL(NULL)", ceil(null())},
      {"FLOOR(x) + EXP(x) + LN(x) + SQRT(x)",
       add(add(add(floor(c("x")), exp(c("x"))), ln(c("x"))), sqrt(c("x")))},
      {"MOD(a)", func("MOD", {c("a")})},
      {"POWER(2, 3)", power(n("2"), n("3"))},
      {"POWER(2)", func("POWER", {n("2")})},
      {"LOG(2, 8)", log(n("2"), n("8"))},
      {"LOG(x)", log(c("x"))},
      {"ROUND(x)", round(c("x"))},
      {"ROUND(x, 2)", round(c("x"), n("2"))},
      {"ROUND(d, 'MM')", round(c("d"), s("MM"))},
      {"TRUNC(d, 'MM')", func("TRUNC", {c("d"), s("MM")})},
      {"PMT(r, n, p)", func("PMT", {c("r"), c("n"), c("p")})},
      // Conditional, tests and regular expressions.
      {"CASE WHEN a THEN b ELSE NULL END", case_when({{c("a"), c("b")}}, null())},
      {"CASE WHEN x = 1 THEN 'one' ELSE 'other' END",
       case_when({{eq(c("x"), n("1")), s("one")}}, s("other"))},
      {"a IS NULL", is_null(c("a"))},
      {"REGEXP_MATCHES(s, '^[0-9]+$')", regexp_like(c("s"), s("^[0-9]+$"))},
      {"REGEXP_LIKE(s)", func("REGEXP_LIKE", {c("s")})},
      {"REGEXP_FULL_MATCH(s, '[0-9]+')", regexp_full_match(c("s"), s("[0-9]+"))},
      {"REGEXP_REPLACE(s, 'a', 'b', 'g')", regexp_replace(c("s"), s("a"), s("b"))},
      {"TRY_TO_DATE(d, 'YYYYMMDD')", func("TRY_TO_DATE", {c("d"), s("YYYYMMDD")})},
      // Queries of the translation rules.
      {"SELECT ID, NAME FROM __SOURCE_CUSTOMERS__",
       select({c("ID"), c("NAME")}, table("__SOURCE_CUSTOMERS__"))},
      {"SELECT ID FROM __SOURCE_C__ WHERE ID > __PCVAR_MIN_ID__",
       where_and(select({c("ID")}, table("__SOURCE_C__")), gt(c("ID"), c("__PCVAR_MIN_ID__")))},
      {"SELECT FROM __SOURCE_EMPTY__", select({}, table("__SOURCE_EMPTY__"))},
      {"WITH sq_orders AS (SELECT ORDER_ID, PRICE, QTY FROM __SOURCE_ORDERS__) "
       "SELECT ORDER_ID AS ORDER_ID, PRICE * QTY AS TOTAL FROM sq_orders",
       with({cte("sq_orders", orders_select())},
            select({alias(c("ORDER_ID"), "ORDER_ID"), alias(mul(c("PRICE"), c("QTY")), "TOTAL")},
                   table("sq_orders")))},
      {"WITH exp_a AS (SELECT ID, NAME FROM a), sq_b AS (SELECT ID, NAME FROM b) "
       "SELECT ID, NAME FROM exp_a UNION ALL SELECT ID, NAME FROM sq_b UNION ALL SELECT ID, NAME FROM src_c",
       union_all({with({cte("exp_a", select({c("ID"), c("NAME")}, table("a"))),
                        cte("sq_b", select({c("ID"), c("NAME")}, table("b")))},
                       select({c("ID"), c("NAME")}, table("exp_a"))),
                  select({c("ID"), c("NAME")}, table("sq_b")),
                  select({c("ID"), c("NAME")}, table("src_c"))})},
      {"SELECT ACCOUNT_ID, AMOUNT_in AS AMOUNT FROM (SELECT ACCOUNT_ID, AMOUNT_in FROM t) AS _nrm",
       select({c("ACCOUNT_ID"), alias(c("AMOUNT_in"), "AMOUNT")},
              derived(select({c("ACCOUNT_ID"), c("AMOUNT_in")}, table("t")), "_nrm"))},
      {"WITH sq_orders AS (SELECT ORDER_ID FROM o), sq_customers AS (SELECT CUST_ID FROM c) "
       "SELECT sq_orders.ORDER_ID, sq_customers.NAME, CUST_ID1 FROM sq_orders "
       "LEFT OUTER JOIN sq_customers ON CUST_ID = CUST_ID1",
       with({cte("sq_orders", select({c("ORDER_ID")}, table("o"))),
             cte("sq_customers", select({c("CUST_ID")}, table("c")))},
            select({qualified_column("sq_orders", "ORDER_ID"), qualified_column("sq_customers", "NAME"),
                    c("CUST_ID1")},
                   table("sq_orders"),
                   {join(JoinType::LeftOuter, table("sq_customers"), eq(c("CUST_ID"), c("CUST_ID1")))}))},
      {"SELECT a.X FROM a JOIN b ON a.K = b.K RIGHT OUTER JOIN c ON TRUE FULL OUTER JOIN d ON TRUE",
       select({qualified_column("a", "X")}, table("a"),
              {join(JoinType::Join, table("b"), eq(qualified_column("a", "K"), qualified_column("b", "K"))),
               join(JoinType::RightOuter, table("c")), join(JoinType::FullOuter, table("d"))})},
      {"SELECT X FROM a CROSS JOIN b LEFT JOIN lkp ON TRUE",
       select({c("X")}, table("a"), {join(JoinType::Join, table("b")), join(JoinType::Left, table("lkp"))})},
      {"WITH sq_orders AS (SELECT ORDER_ID FROM o), lkp_lkp_customer AS (SELECT CUSTOMER_ID, CUSTOMER_NAME "
       "FROM CUSTOMERS) SELECT sq_orders.ORDER_ID, lkp_lkp_customer.CUSTOMER_NAME FROM sq_orders LEFT JOIN "
       "lkp_lkp_customer ON CUSTOMER_ID = IN_CUSTOMER_ID",
       with({cte("sq_orders", select({c("ORDER_ID")}, table("o"))),
             cte("lkp_lkp_customer", parse_one("SELECT CUSTOMER_ID, CUSTOMER_NAME FROM CUSTOMERS"))},
            select({qualified_column("sq_orders", "ORDER_ID"),
                    qualified_column("lkp_lkp_customer", "CUSTOMER_NAME")},
                   table("sq_orders"),
                   {join(JoinType::Left, table("lkp_lkp_customer"),
                         eq(c("CUSTOMER_ID"), c("IN_CUSTOMER_ID")))}))},
      {"WITH lkp_x AS (SELECT * FROM T WHERE ~~ broken) SELECT A FROM up LEFT JOIN lkp_x ON TRUE",
       with({cte("lkp_x", opaque("SELECT * FROM T WHERE ~~ broken"))},
            select({c("A")}, table("up"), {join(JoinType::Left, table("lkp_x"))})),
       Reads::Never},
      {"WITH sq_orders AS (SELECT CUSTOMER_ID, AMOUNT FROM o) "
       "SELECT CUSTOMER_ID, SUM(AMOUNT) AS TOTAL_AMOUNT, UPPER(NAME) AS UPPER_NAME FROM sq_orders "
       "GROUP BY CUSTOMER_ID, UPPER_NAME",
       with_group_by(with({cte("sq_orders", select({c("CUSTOMER_ID"), c("AMOUNT")}, table("o")))},
                          select({c("CUSTOMER_ID"), alias(sum(c("AMOUNT")), "TOTAL_AMOUNT"),
                                  alias(upper(c("NAME")), "UPPER_NAME")},
                                 table("sq_orders"))),
                     {c("CUSTOMER_ID"), c("UPPER_NAME")})},
      {"WITH sq_orders AS (SELECT ID FROM o) SELECT ROW_NUMBER() OVER (ORDER BY 1) AS NEXTVAL FROM sq_orders",
       with({cte("sq_orders", select({c("ID")}, table("o")))},
            select({alias(window(func("ROW_NUMBER"), {n("1")}), "NEXTVAL")}, table("sq_orders")))},
      {"WITH m AS (SELECT A FROM x) SELECT A FROM m ORDER BY ORDER_DATE ASC, ID DESC",
       order_by_append(with({cte("m", select({c("A")}, table("x")))}, select({c("A")}, table("m"))),
                       {ordered(c("ORDER_DATE"), SortDir::Asc), ordered(c("ID"), SortDir::Desc)})},
      {"WITH m AS (SELECT A FROM x) SELECT A FROM m",
       with({cte("m", raw("SELECT A FROM x"))}, select({c("A")}, table("m"))), Reads::FlatOnly},
  };
}

TEST(BuildersTest, TreesRenderInDuckdbAndReadBack) {
  for (const auto& row : rows()) {
    // Adds the expected text to failures below, including those raised inside the helper, where
    // the position alone would not tell the row.
    SCOPED_TRACE(row.duckdb);
    // Text such as WHERE ~~ broken cannot be parsed again, so the row is checked by rendering
    // alone.
    if (row.reads == Reads::Never) {
      EXPECT_EQ(render(row.tree, "duckdb"), row.duckdb);
      continue;
    }
    EXPECT_EQ(render_round_trip(row.tree, "duckdb"), row.duckdb);
    // A row states no generic text, so the result is not compared here; the call is made for the
    // checks of the round trip itself.
    render_round_trip(row.tree, "");
    // true asks for the laid-out form. The FlatOnly row is left out because its raw text stays on
    // one line, while the same select read as a tree would be broken into several.
    if (row.reads == Reads::Always) render_round_trip(row.tree, "duckdb", true);
  }
}

TEST(BuildersTest, TypedFunctionsAreSpelledPerDialect) {
  struct Case {
    NodeP tree;
    const char* generic;
    const char* duckdb;
  };
  // DuckDB's REGEXP_REPLACE changes just the first match without the 'g' option, so the typed node
  // adds it there. ToDate depends on the number of arguments: with a format it becomes STRPTIME
  // and the format is rewritten, YYYY-MM-DD to %Y-%m-%d; without one it becomes a cast to DATE.
  // The DATE_ADD row is the same in both dialects. The generic text keeps a JOIN without a
  // condition, which duckdb gets as CROSS JOIN.
  const std::vector<Case> cases = {
      {regexp_like(c("s"), s("x")), "REGEXP_LIKE(s, 'x')", "REGEXP_MATCHES(s, 'x')"},
      {regexp_replace(c("s"), s("x"), s("y")), "REGEXP_REPLACE(s, 'x', 'y')",
       "REGEXP_REPLACE(s, 'x', 'y', 'g')"},
      {date_add(c("D"), n("1"), kw("MONTH")), "DATE_ADD(D, INTERVAL 1 MONTH)",
       "DATE_ADD(D, INTERVAL 1 MONTH)"},
      {call(Kind::ToDate, {c("s"), s("YYYY-MM-DD")}), "TO_DATE(s, 'YYYY-MM-DD')", "STRPTIME(s, '%Y-%m-%d')"},
      {call(Kind::ToDate, {c("s")}), "TO_DATE(s)", "CAST(s AS DATE)"},
      {select({c("A")}, table("t"), {join(JoinType::Join, table("u"))}), "SELECT A FROM t JOIN u",
       "SELECT A FROM t CROSS JOIN u"},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(render(k.tree, ""), k.generic);
    EXPECT_EQ(render(k.tree, "duckdb"), k.duckdb);
  }
}

TEST(BuildersTest, DerivedTreesLeaveTheirArgumentUnchanged) {
  // upstream is used three times below: as the argument of where_and, as that of order_by_append
  // and as the body of a CTE. Copies of a NodeP refer to the same node, so a builder that changed
  // its argument would show up in the later results.
  NodeP upstream = where_and(select({c("A")}, table("t")), gt(c("A"), n("1")));
  std::string before = render(upstream);

  // The new condition is joined by AND, which binds tighter than OR, so the OR has to be put in
  // parentheses; otherwise the text would mean (A > 1 AND B = 2) OR C = 3.
  NodeP filtered = where_and(upstream, or_(eq(c("B"), n("2")), eq(c("C"), n("3"))));
  EXPECT_EQ(render(filtered), "SELECT A FROM t WHERE A > 1 AND (B = 2 OR C = 3)");
  // The same on the other side: here the condition already in the query is the OR, and adding Z
  // has to group it.
  NodeP from_or = where_and(where_and(select({c("A")}, table("t")), or_(c("X"), c("Y"))), c("Z"));
  EXPECT_EQ(render(from_or), "SELECT A FROM t WHERE (X OR Y) AND Z");
  // Starts from upstream again, not from filtered. The expected text lacks the B and C conditions,
  // which holds only if the earlier where_and left upstream alone.
  NodeP sorted = order_by_append(upstream, {ordered(c("A"), SortDir::Desc)});
  EXPECT_EQ(render(sorted), "SELECT A FROM t WHERE A > 1 ORDER BY A DESC");
  EXPECT_EQ(render(upstream), before);

  NodeP nested = with({cte("u", upstream)}, select({c("A")}, table("u")));
  // A condition given as text is parsed first. It lands in the outer select, over u, and leaves
  // the WHERE inside the CTE as it is.
  NodeP nested_filtered = where_and(nested, "B = 'x'");
  EXPECT_EQ(render(nested_filtered), "WITH u AS (SELECT A FROM t WHERE A > 1) SELECT A FROM u WHERE B = 'x'");
  // The WITH tree is unchanged too, which covers a select nested inside another node.
  EXPECT_EQ(render(nested), "WITH u AS (SELECT A FROM t WHERE A > 1) SELECT A FROM u");
}

TEST(BuildersTest, TextConditionThatDoesNotReadIsKeptVerbatimAndGrouped) {
  NodeP q = where_and(select({c("A")}, table("t")), gt(c("A"), n("1")));
  // B =! 2 OR C does not parse, so it is carried over word for word. It is put in parentheses,
  // which here keep the OR from taking A > 1 AND B =! 2 as its left side.
  EXPECT_EQ(render(where_and(q, "B =! 2 OR C")), "SELECT A FROM t WHERE A > 1 AND (B =! 2 OR C)");
  // As the sole condition it has no AND beside it and needs no parentheses.
  EXPECT_EQ(render(where_and(select({c("A")}, table("t")), "B =! 2")), "SELECT A FROM t WHERE B =! 2");
}

TEST(BuildersTest, OperationsRefuseTreesWithoutASelect) {
  // A union has two selects of equal standing, so there is no main one to extend: main_select
  // answers null, and where_and throws instead of picking a branch.
  NodeP u = union_all({select({c("A")}, table("a")), select({c("A")}, table("b"))});
  EXPECT_EQ(main_select(u), nullptr);
  EXPECT_THROW(where_and(u, c("X")), std::invalid_argument);
  // raw holds text, not a tree, so no select is found in it even though the text is one.
  EXPECT_THROW(order_by_append(raw("SELECT 1"), {c("X")}), std::invalid_argument);
  // A WITH is looked through: the select after the CTEs is the main one, the same place where the
  // filter on nested lands in the test above.
  EXPECT_NE(main_select(with({cte("a", select({c("A")}, table("t")))}, select({c("A")}, table("a")))),
            nullptr);
  // as_select is stricter and does not look through a WITH, not even one with an empty CTE list.
  EXPECT_EQ(as_select(with({}, select({c("A")}, table("a")))), nullptr);
}

TEST(BuildersTest, WithCtesPutsNewCtesBeforeExistingOnes) {
  // b does not use a here, but the order matters in general: without RECURSIVE a CTE can refer
  // only to those listed before it, so new ones put in front are visible to those already there.
  // The two lists are merged into one WITH, and the final select stays.
  NodeP inner = with({cte("b", select({c("X")}, table("t")))}, select({c("X")}, table("b")));
  EXPECT_EQ(render(with_ctes(inner, {cte("a", select({c("Y")}, table("s")))})),
            "WITH a AS (SELECT Y FROM s), b AS (SELECT X FROM t) SELECT X FROM b");
}

}  // namespace
}  // namespace vz::sql
