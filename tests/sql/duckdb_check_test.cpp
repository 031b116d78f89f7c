// Rendered DuckDB text of the shapes the translator and the rules build, checked by a real DuckDB.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "duckdb_engine.hpp"
#include "sql/api.hpp"

namespace vz::sql {
namespace {

using testing::DuckdbEngine;

// These builders make the leaves of the trees below. The text goes into the tree unchanged, so a
// case picks the exact name, literal or unit it wants rendered.
NodeP c(const char* name) { return column(name); }
// The number is given as text and not as a C++ value, so spellings such as 007, 1.50 and 2E+3 can
// be put to DuckDB.
NodeP n(const char* text) { return number(text); }
NodeP s(const char* value) { return string(value); }
NodeP kw(const char* word) { return keyword(word); }

// Empty tables with the columns the checked SQL names, the source placeholders among them.
void create_tables(DuckdbEngine& engine) {
  // The static initializer runs the lambda once per process. The tests share one engine and so one
  // database, where a second CREATE TABLE of the same name would fail. Each test still calls this
  // function, because any of them may be the first or only one to run.
  static const bool created = [&engine] {
    // The four tables get the same columns, so a query can move between them without binding
    // errors. "order date" and "select" are quoted because a name with a space and a reserved word
    // cannot stand bare in SQL.
    const char* columns =
        "(ORDER_ID INTEGER, CUST_ID INTEGER, CUST_ID1 INTEGER, PRICE DECIMAL(10, 2), QTY INTEGER, AMOUNT "
        "DECIMAL(12, 2), ORDER_DATE DATE, D TIMESTAMP, STATUS VARCHAR, NAME VARCHAR, SAL DOUBLE, FLAG "
        "BOOLEAN, "
        "\"order date\" DATE, \"select\" INTEGER)";
    for (const char* table : {"orders", "customers", "__SOURCE_ORDERS__", "__SOURCE_CUSTOMERS__"}) {
      std::string error = engine.execute(std::string("CREATE TABLE \"") + table + "\" " + columns);
      // A failed creation is reported in the test that happens to run first. The loop goes on and
      // the flag still becomes true, so later tests do not try again.
      EXPECT_EQ(error, "") << table;
    }
    return true;
  }();
  (void)created;
}

// Checks one tree in both the compact and the pretty layout. Preparing binds names and types
// against the catalog, so create_tables must have run on the same engine. No rows are read, so a
// wrong result would not show here.
void expect_prepares(DuckdbEngine& engine, const NodeP& tree) {
  for (bool pretty : {false, true}) {
    std::string text = render(tree, "duckdb", pretty);
    EXPECT_EQ(engine.prepare(text), "") << text;
  }
}

TEST(DuckdbCheckTest, TranslatedExpressionsPrepare) {
  VZ_REQUIRE_DUCKDB(engine);
  create_tables(*engine);
  // Each entry must bind as well as parse, so operands use columns of a fitting type, such as
  // ORDER_DATE for date arithmetic and SAL for ln and sqrt. Edge cases are mixed in: a repeated
  // value and a NULL inside IN, a double negation, a quote inside a string, and greatest with a
  // single argument.
  const std::vector<NodeP> expressions = {
      neq(c("QTY"), c("ORDER_ID")),
      mul(add(c("PRICE"), c("QTY")), c("AMOUNT")),
      sub(c("QTY"), sub(c("ORDER_ID"), neg(n("1")))),
      neg(neg(c("QTY"))),
      s("it's"),
      n("007"),
      n("1.50"),
      n("2E+3"),
      in(c("QTY"), {n("1"), n("1"), null()}),
      not_(in(c("QTY"), {n("1"), n("2")})),
      not_(is_null(c("NAME"))),
      eq(not_(c("FLAG")), boolean(false)),
      concat(concat(s("a"), c("NAME")), c("STATUS")),
      concat(add(c("QTY"), n("1")), c("NAME")),
      c("order date"),
      c("select"),
      case_when({{c("FLAG"), s("y")}}, null()),
      case_when({{eq(c("STATUS"), s("A")), s("Active")}, {is_null(c("STATUS")), s("None")}}, s("Other")),
      case_when(
          {{lt(c("ORDER_DATE"), c("ORDER_DATE")), n("-1")}, {eq(c("ORDER_DATE"), c("ORDER_DATE")), n("0")}},
          n("1")),
      coalesce({c("AMOUNT"), n("0")}),
      greatest({c("QTY")}),
      least({c("QTY"), c("ORDER_ID"), n("3")}),
      date_add(c("ORDER_DATE"), n("1"), kw("MONTH")),
      date_add(c("D"), neg(n("7")), kw("DAY")),
      date_add(c("D"), add(c("QTY"), n("1")), kw("HOUR")),
      date_diff(c("D"), c("ORDER_DATE"), kw("YEAR")),
      extract(kw("MONTH"), c("ORDER_DATE")),
      cast(c("PRICE"), "DECIMAL"),
      cast(c("NAME"), "INT"),
      cast(null(), "BIGINT"),
      cast(c("QTY"), "DOUBLE"),
      cast(c("QTY"), "VARCHAR"),
      length(null()),
      lower(c("NAME")),
      upper(c("NAME")),
      abs(c("QTY")),
      ceil(null()),
      floor(c("SAL")),
      exp(c("SAL")),
      ln(c("SAL")),
      log(n("2"), n("8")),
      log(c("SAL")),
      sqrt(c("SAL")),
      round(c("SAL")),
      round(c("SAL"), n("2")),
      power(n("2"), n("3")),
      mod(add(c("QTY"), n("1")), n("3")),
      regexp_like(c("NAME"), s("^[0-9]+$")),
      regexp_replace(c("NAME"), s("a"), s("b")),
      func("STRPOS", {c("NAME"), s("x")}),
      func("SUBSTRING", {c("NAME"), n("1"), n("3")}),
      eq(func("TRIM", {c("NAME")}), s("")),
      func("MD5", {c("NAME")}),
      current_timestamp(),
      c("__PCVAR_x__"),
  };
  // An expression alone is not a statement, so it is wrapped as the only item of a SELECT on
  // orders, which also brings its columns into scope.
  for (const auto& e : expressions) {
    std::string text = "SELECT " + render(e, "duckdb") + " FROM orders";
    if (e->kind() == Kind::Column && e->as<Column>().name == "__PCVAR_x__") {
      // A parameter placeholder stays a bare name for the later text replacement; it names no column.
      EXPECT_EQ(engine->prepare(text).find("Parser Error"), std::string::npos) << text;
      // Skips the strict check below, which would fail because orders has no column of that name.
      continue;
    }
    EXPECT_EQ(engine->prepare(text), "") << text;
  }
}

TEST(DuckdbCheckTest, WindowsAndAggregatesPrepare) {
  VZ_REQUIRE_DUCKDB(engine);
  create_tables(*engine);
  // The second argument holds the ordering keys, and many entries pass the constant 1 there. An
  // empty third argument is passed where a case needs only a frame, which comes fourth.
  const std::vector<NodeP> items = {
      window(func("FIRST_VALUE", {c("NAME")}), {n("1")}),
      window(func("LAST_VALUE", {null()}), {n("1")}),
      window(avg(c("SAL")), {n("1")}, {}, rows_preceding(n("5"))),
      window(sum(c("SAL")), {n("1")}, {}, rows_preceding(n("3"))),
      window(func("LAG", {c("SAL"), n("1"), n("0")}), {n("1")}),
      window(func("LEAD", {c("SAL")}), {n("1")}),
      window(func("RANK"), {c("AMOUNT")}, {c("CUST_ID"), c("STATUS")}),
      window(func("RANK"), {n("1")}),
      window(sum(c("QTY")), {n("1")}, {}, rows_unbounded_preceding()),
      window(func("ROW_NUMBER"), {ordered(c("ORDER_ID"), SortDir::Asc), ordered(c("QTY"), SortDir::Desc)}),
  };
  // Every window gets a SELECT of its own, so a failure message shows the one shape that did not
  // prepare.
  for (const auto& item : items) expect_prepares(*engine, select({item}, table("orders")));
  const std::vector<NodeP> aggregates = {avg(c("SAL")), count(star()),    sum(c("QTY")),     min(c("SAL")),
                                         max(c("SAL")), stddev(c("SAL")), variance(c("SAL"))};
  for (const auto& a : aggregates) {
    // CUST_ID stands beside the aggregate, so the statement binds only if GROUP BY is rendered
    // with that column.
    expect_prepares(*engine,
                    with_group_by(select({c("CUST_ID"), alias(a, "X")}, table("orders")), {c("CUST_ID")}));
  }
}

TEST(DuckdbCheckTest, RuleShapedQueriesPrepare) {
  VZ_REQUIRE_DUCKDB(engine);
  create_tables(*engine);
  // The CTEs named sq_orders below are built on this select and expose just these six columns. An
  // outer query that reads another column, such as STATUS, would not bind.
  NodeP source = select({c("ORDER_ID"), c("CUST_ID"), c("PRICE"), c("QTY"), c("AMOUNT"), c("ORDER_DATE")},
                        table("__SOURCE_ORDERS__"));
  NodeP filtered_source = where_and(source, gt(c("QTY"), n("0")));
  NodeP customers = select({c("CUST_ID"), c("NAME")}, table("__SOURCE_CUSTOMERS__"));
  // TOTAL exists only as an alias here, with no table column behind it. The query below that adds
  // a condition on TOTAL therefore prepares only if the rendered text leaves that name resolvable
  // where the condition stands.
  NodeP expression = with({cte("sq_orders", filtered_source)},
                          select({alias(c("ORDER_ID"), "ORDER_ID"), alias(mul(c("PRICE"), c("QTY")), "TOTAL"),
                                  alias(window(func("ROW_NUMBER"), {n("1")}), "NEXT_ID")},
                                 table("sq_orders")));
  // In the union, the second branch reads sq_b, a CTE attached to the first branch. That binds
  // because a leading WITH covers the whole UNION ALL, so wrapping the first branch in parentheses
  // would break it. Two joins have no condition, and the renderer must still give a join DuckDB
  // accepts. CUSTOMERS finds the table customers because DuckDB ignores case in identifiers. The
  // last two entries embed rendered text and parse it again, one of them in pretty layout with SQL
  // comments inside.
  const std::vector<NodeP> queries = {
      source,
      filtered_source,
      expression,
      where_and(expression, or_(gt(c("TOTAL"), n("0")), is_null(c("TOTAL")))),
      union_all({with({cte("exp_a", expression), cte("sq_b", expression)},
                      select({c("ORDER_ID"), c("TOTAL")}, table("exp_a"))),
                 select({c("ORDER_ID"), c("TOTAL")}, table("sq_b"))}),
      select({c("ORDER_ID"), alias(c("QTY"), "AMOUNT_OUT")}, derived(source, "_nrm")),
      with({cte("sq_orders", source), cte("sq_customers", customers)},
           select({qualified_column("sq_orders", "ORDER_ID"), qualified_column("sq_customers", "NAME")},
                  table("sq_orders"),
                  {join(JoinType::LeftOuter, table("sq_customers"),
                        eq(qualified_column("sq_orders", "CUST_ID"),
                           qualified_column("sq_customers", "CUST_ID")))})),
      with({cte("sq_orders", source), cte("sq_customers", customers)},
           select({qualified_column("sq_orders", "ORDER_ID")}, table("sq_orders"),
                  {join(JoinType::Join, table("sq_customers"))})),
      with({cte("sq_orders", source),
            cte("lkp_lkp_customer", parse_one("SELECT CUST_ID, NAME FROM CUSTOMERS"))},
           select({qualified_column("sq_orders", "ORDER_ID"), qualified_column("lkp_lkp_customer", "NAME")},
                  table("sq_orders"), {join(JoinType::Left, table("lkp_lkp_customer"))})),
      with_group_by(with({cte("sq_orders", source)},
                         select({c("CUST_ID"), alias(sum(c("AMOUNT")), "TOTAL_AMOUNT")}, table("sq_orders"))),
                    {c("CUST_ID")}),
      order_by_append(expression, {ordered(c("ORDER_ID"), SortDir::Asc), ordered(c("TOTAL"), SortDir::Desc)}),
      with({cte("sq_orders", source)},
           select({alias(parse_one("(ROW_NUMBER() OVER (ORDER BY 1) - 1) * 10 + 100"), "NEXTVAL")},
                  table("sq_orders"))),
      parse_one(
          "SELECT * FROM (SELECT *, RANK() OVER (PARTITION BY CUST_ID ORDER BY AMOUNT DESC) AS _rnk FROM (" +
              render(source, "duckdb") + ") AS _rank_src) AS _ranked WHERE _rnk <= 3",
          "duckdb"),
      parse_one(
          "SELECT\n  upstream.*,\n  NULL AS tax  /* TODO: PRC_TAX.TAX */,\n  NULL AS amount_sp  /* TODO: "
          "PRC_TAX.Amount */\nFROM (\n  " +
              render(source, "duckdb", true) + "\n) upstream",
          "duckdb"),
  };
  for (const auto& q : queries) expect_prepares(*engine, q);
}

TEST(DuckdbCheckTest, OracleOverridesTranspilePrepare) {
  VZ_REQUIRE_DUCKDB(engine);
  create_tables(*engine);
  // The inputs use Oracle forms such as NVL2, DECODE, MINUS and q-quoting. create_tables makes no
  // table named dual, so the two statements that read it prepare only if the output no longer
  // needs one. Only binding is checked here; the values are not compared.
  const std::vector<const char*> overrides = {
      "SELECT NVL(o.AMOUNT, 0) amt, NVL2(o.NAME, 'y', 'n'), DECODE(o.STATUS, 'A', 1, NULL, 0, -1) FROM "
      "orders o",
      "SELECT TO_DATE(o.STATUS, 'YYYY-MM-DD HH24:MI:SS'), TO_DATE(o.STATUS, 'DD-MON-YYYY'), "
      "TO_DATE(o.STATUS) "
      "FROM orders o",
      "SELECT ADD_MONTHS(o.ORDER_DATE, 3), ADD_MONTHS(o.ORDER_DATE, -o.QTY) FROM orders o",
      "SELECT /*+ FULL(o) */ o.ORDER_ID FROM orders o WHERE o.QTY ^= 1 ORDER BY 1 FETCH FIRST 5 ROWS ONLY",
      "SELECT 1 FROM DUAL",
      "SELECT q'[it's]' FROM dual",
      "SELECT o.ORDER_ID FROM orders o MINUS SELECT c.CUST_ID FROM customers c",
      "SELECT CAST(o.NAME AS VARCHAR2(20 CHAR)), CAST(o.QTY AS NUMBER), CAST(o.QTY AS NUMBER(10, 2)) FROM "
      "orders o",
      "SELECT o.ORDER_ID FROM orders o FOR UPDATE",
  };
  for (const char* text : overrides) {
    for (bool pretty : {false, true}) {
      // transpile returns a list of statements, and each one is prepared separately.
      for (const auto& out : transpile(text, "oracle", "duckdb", pretty)) {
        EXPECT_EQ(engine->prepare(out), "") << text << "\n" << out;
      }
    }
  }
}

// Oracle keeps a month's last day at the end of the result month; other days move as plain month
// addition does, clamped to a shorter month. The transpiled text must compute Oracle's values.
TEST(DuckdbCheckTest, OracleAddMonthsKeepsMonthEnds) {
  VZ_REQUIRE_DUCKDB(engine);
  create_tables(*engine);
  struct Row {
    // Pasted into the SQL as an expression, so a row can hold a DATE, a TIMESTAMP or a typed NULL.
    const char* date;
    int months;
    // The result as DuckDB casts it to text, or nullptr for SQL NULL. DATE inputs also expect a
    // time part, so the translated expression has to yield a timestamp.
    const char* expected;
  };
  // 2024-02-29 plus 1 month would be 2024-03-29 by plain addition, but it is a month's last day,
  // so 2024-03-31 is expected. 2024-02-28 is not the last day of its leap-year February, so 12
  // months lead to 2025-02-28, while 2023-02-28 is one and moves to 2024-02-29.
  const Row rows[] = {
      {"DATE '2024-01-15'", 1, "2024-02-15 00:00:00"},
      {"DATE '2024-01-31'", 1, "2024-02-29 00:00:00"},
      {"DATE '2024-02-29'", 1, "2024-03-31 00:00:00"},
      {"DATE '2023-02-28'", 12, "2024-02-29 00:00:00"},
      {"DATE '2024-02-28'", 12, "2025-02-28 00:00:00"},
      {"DATE '2024-03-31'", -1, "2024-02-29 00:00:00"},
      {"DATE '2024-04-30'", 1, "2024-05-31 00:00:00"},
      {"TIMESTAMP '2024-04-30 13:45:10'", 1, "2024-05-31 13:45:10"},
      {"TIMESTAMP '2024-04-29 13:45:10'", 1, "2024-05-29 13:45:10"},
      {"CAST(NULL AS DATE)", 1, nullptr},
  };
  for (const auto& row : rows) {
    std::string oracle = fmt::format("SELECT ADD_MONTHS({}, {})", row.date, row.months);
    std::string duck = transpile(oracle, "oracle", "duckdb").at(0);
    // The comparison happens inside DuckDB: a mismatch calls error(), which makes the statement
    // fail with the value it got. IS NOT DISTINCT FROM lets NULL match NULL, where = would fall
    // through to ELSE. COALESCE is needed because joining NULL to a string gives NULL and would
    // lose the message. Cutting the leading "SELECT " leaves the bare expression, which works
    // because the query has a single item and no FROM.
    std::string check = fmt::format(
        "SELECT CASE WHEN CAST(({0}) AS VARCHAR) IS NOT DISTINCT FROM {1} THEN 1 "
        "ELSE error('got ' || COALESCE(CAST(({0}) AS VARCHAR), 'NULL')) END",
        duck.substr(std::string_view("SELECT ").size()),
        row.expected ? fmt::format("'{}'", row.expected) : "NULL");
    // This runs the statement instead of preparing it, since the values have to be computed for a
    // mismatch to surface.
    EXPECT_EQ(engine->execute(check), "") << oracle << "\n" << duck;
  }
}

}  // namespace
}  // namespace vz::sql
