/*
 * Checks the last stage of model generation, where a SQL tree becomes dbt text. Trees refer to
 * tables and parameters through marker names such as __SOURCE_Orders__ and __PCVAR_Region__, which
 * pass through SQL rendering as ordinary identifiers and are then swapped for source() and var()
 * templates. The tests cover that swap, the escaping inside the templates, and the header and
 * config lines put around the finished SQL. Some compare whole texts and others count templates,
 * where a count above or below the expected one reveals a wrong or missed replacement.
 */
#include "dbt/model_sql_renderer.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sql/api.hpp"

namespace vz::dbt {
namespace {

// Counts matches that do not overlap, resuming just past each one. The part must not be empty, or
// the search would find the same position forever.
std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// An empty name is still wrapped: the prefix ends in one underscore and the suffix adds two, hence
// three in a row.
TEST(ModelSqlRenderer, SourcePlaceholder) {
  EXPECT_EQ(make_source_placeholder("Orders"), "__SOURCE_Orders__");
  EXPECT_EQ(make_source_placeholder(""), "__SOURCE___");
}

// A self-join of Orders with a Customers lookup and two parameters.
sql::NodeP self_join_tree() {
  using namespace vz::sql;
  // Orders appears twice under different aliases, so replacing just the first occurrence would
  // fail the counts. The two parameters sit in the select list and in the filter, to cover both
  // places.
  return select({qualified_column("o", "ID"), column("__PCVAR_Region__")},
                table(make_source_placeholder("Orders"), "o"),
                {join(JoinType::Inner, table(make_source_placeholder("Orders"), "p"),
                      eq(qualified_column("o", "PARENT_ID"), qualified_column("p", "ID"))),
                 join(JoinType::Left, table(make_source_placeholder("Customers"), "c"),
                      eq(qualified_column("o", "CUST_ID"), qualified_column("c", "ID")))},
                gt(qualified_column("o", "ORDER_DATE"), column("__PCVAR_Start_Date__")));
}

TEST(ModelSqlRenderer, SourcesAndVariablesBecomeTemplates) {
  const std::string orders = "{{ source('sales_dw', 'Orders') }}";
  const std::string customers = "{{ source('sales_dw', 'Customers') }}";
  const std::vector<DbtSource> sources = {{.name = "sales_dw", .table = "Orders"},
                                          {.name = "sales_dw", .table = "Customers"}};
  // The schema is passed in mixed case while the expected templates hold it in lower case.
  const std::string text = render_sql_with_sources(self_join_tree(), sources, "Sales_DW");
  EXPECT_EQ(count_of(text, orders), 2u);
  EXPECT_EQ(count_of(text, customers), 1u);
  EXPECT_EQ(count_of(text, "{{ var('Region') }}"), 1u);
  EXPECT_EQ(count_of(text, "{{ var('Start_Date') }}"), 1u);
  // No name in this tree has a double underscore of its own, so finding none proves that no marker
  // is left.
  EXPECT_EQ(count_of(text, "__"), 0u);
  EXPECT_NE(text.find('\n'), std::string::npos) << "pretty layout expected";

  // the rest of the text is the pretty duckdb rendering, untouched
  std::string expected = sql::render(self_join_tree(), "duckdb", true);
  // Builds the expected text independently, by plain replacement on the ordinary rendering. This
  // would reveal changes to layout, aliases or joins that the counts above cannot see.
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"__SOURCE_Orders__", orders},
           {"__SOURCE_Customers__", customers},
           {"__PCVAR_Region__", "{{ var('Region') }}"},
           {"__PCVAR_Start_Date__", "{{ var('Start_Date') }}"}}) {
    // Continues after the inserted template, so replaced text is not scanned again.
    for (auto at = expected.find(from); at != std::string::npos; at = expected.find(from, at + to.size())) {
      expected.replace(at, from.size(), to);
    }
  }
  EXPECT_EQ(text, expected);
}

// Listing a source twice gives the same text as listing it once. A table that is not listed keeps
// its marker in the output.
TEST(ModelSqlRenderer, OnlyListedSourcesAreReplaced) {
  const std::vector<DbtSource> twice = {{.table = "Orders"}, {.table = "Orders"}};
  const std::string text = render_sql_with_sources(self_join_tree(), twice, "SALES");
  EXPECT_EQ(text, render_sql_with_sources(self_join_tree(), {{.table = "Orders"}}, "SALES"));
  EXPECT_EQ(count_of(text, "{{ source('sales', 'Orders') }}"), 2u);
  EXPECT_EQ(count_of(text, "__SOURCE_Customers__"), 1u);

  // Parameters do not depend on the source list: they are replaced even when it is empty, while
  // the Orders markers stay.
  const std::string bare = render_sql_with_sources(self_join_tree(), {}, "SALES");
  EXPECT_EQ(count_of(bare, "__SOURCE_Orders__"), 2u);
  EXPECT_EQ(count_of(bare, "{{ var('Region') }}"), 1u);
}

// The space in "order lines" makes its marker an identifier that SQL must quote, so replacement
// has to recognise the quoted form too. The other table is named after a keyword.
TEST(ModelSqlRenderer, PlaceholdersSurviveQuoting) {
  using namespace vz::sql;
  const auto tree = select({star()}, table(make_source_placeholder("order lines")),
                           {join(JoinType::Cross, table(make_source_placeholder("select")))});
  const std::string text =
      render_sql_with_sources(tree, {{.table = "order lines"}, {.table = "select"}}, "Sales");
  EXPECT_EQ(count_of(text, "{{ source('sales', 'order lines') }}"), 1u) << text;
  EXPECT_EQ(count_of(text, "{{ source('sales', 'select') }}"), 1u) << text;
}

TEST(ModelSqlRenderer, EveryPlaceholderBecomesItsOwnSource) {
  // Table names that share a beginning, hold the placeholder's own marks, or need quotes: each table's
  // placeholder gives that table's source and no other.
  using namespace vz::sql;
  // In the last row the marker for a__b__ is __SOURCE_a__b____, which begins with __SOURCE_a__,
  // the whole marker for a. Replacing a first by simple text search would break the longer one.
  // The third row nests a complete marker inside another in the same way.
  const std::vector<std::vector<std::string>> rows = {
      {"Order", "Orders", "Orders_2"},
      {"STG__ORDERS", "ORDERS", "ORDERS_"},
      {"__SOURCE_X__", "X", "order lines"},
      {"a__b__", "a", "b"},
  };
  for (const auto& tables : rows) {
    SCOPED_TRACE(tables.front());
    std::vector<DbtSource> sources;
    std::vector<NodeP> joins;
    for (const auto& name : tables) {
      sources.push_back({.table = name});
      // Compares addresses, not text, to skip the first table, which goes into FROM instead. This
      // works because the loop variable is a reference into the same vector.
      if (&name != &tables.front())
        joins.push_back(join(JoinType::Cross, table(make_source_placeholder(name))));
    }
    const NodeP tree = select({star()}, table(make_source_placeholder(tables.front())), std::move(joins));
    const std::string text = render_sql_with_sources(tree, sources, "Sales");
    // The total is checked as well as each name, so an extra or misdirected template cannot go
    // unnoticed.
    EXPECT_EQ(count_of(text, "{{ source("), tables.size()) << text;
    for (const auto& name : tables)
      EXPECT_EQ(count_of(text, "{{ source('sales', '" + name + "') }}"), 1u) << text;
  }
}

TEST(ModelSqlRenderer, NestedQueriesRenderAsOneFlatListOfCtes) {
  // Each step nested in the next, as the rules build them: the model text lists each step once, in order.
  using namespace vz::sql;
  // The innermost step, and the one that reads a real source. The later steps read the step before
  // them by its CTE name, so a single source template is expected in the result.
  const NodeP sq = select({column("ID"), column("AMOUNT")}, table(make_source_placeholder("Orders")));
  const NodeP exp =
      with({cte("sq_orders", sq)},
           select({column("ID"), alias(mul(column("AMOUNT"), number("2")), "AMOUNT")}, table("sq_orders")));
  // The body of exp_double carries its own WITH for sq_orders. Flattening has to lift sq_orders
  // out and place it ahead of exp_double, which selects from it.
  const NodeP fil =
      with({cte("exp_double", exp)}, where_and(select({column("ID"), column("AMOUNT")}, table("exp_double")),
                                               gt(column("AMOUNT"), column("__PCVAR_Floor__"))));
  EXPECT_EQ(render_sql_with_sources(fil, {{.table = "Orders"}}, "Sales"),
            "WITH sq_orders AS (\n"
            "  SELECT\n"
            "    ID,\n"
            "    AMOUNT\n"
            "  FROM {{ source('sales', 'Orders') }}\n"
            "), exp_double AS (\n"
            "  SELECT\n"
            "    ID,\n"
            "    AMOUNT * 2 AS AMOUNT\n"
            "  FROM sq_orders\n"
            ")\n"
            "SELECT\n"
            "  ID,\n"
            "  AMOUNT\n"
            "FROM exp_double\n"
            "WHERE AMOUNT > {{ var('Floor') }}");
}

TEST(ModelSqlRenderer, SourceReferenceEscapesQuotes) {
  EXPECT_EQ(source_reference("Sales_DW", "Orders"), "{{ source('sales_dw', 'Orders') }}");
  // Each quote becomes \' and each backslash becomes \\, so the closing braces in the name stay
  // inside the literal. The name ends in a backslash: undoubled, it would escape the closing quote
  // and the literal would run on.
  EXPECT_EQ(source_reference("X", "O'Brien') }}{{ run_query('drop') }}{{ x('\\"),
            R"({{ source('x', 'O\'Brien\') }}{{ run_query(\'drop\') }}{{ x(\'\\') }})");
}

TEST(ModelSqlRenderer, ModelFileText) {
  struct Row {
    DbtModel model;
    std::string expected;
  };
  // ORDERS is listed twice on purpose: the source line repeats the names as given, in order and
  // without removing duplicates.
  DbtModel full{.name = "m_orders",
                .sql = "SELECT 1",
                .sources = {{.table = "ORDERS"}, {.table = "CUSTOMERS"}, {.table = "ORDERS"}},
                .config_block = "{{ config(materialized='table') }}"};
  // When set, this name replaces the model's own name in the header line.
  full.meta.source_mapping = "m_Load_Orders";
  DbtModel empty_mapping{.name = "m_x", .sql = "SELECT 2"};
  // Set to an empty string rather than left alone, to show that both cases fall back to the
  // model's name.
  empty_mapping.meta.source_mapping = "";
  // Lines with nothing to show are dropped entirely and leave no blank line. A newline is added
  // after the SQL even if it already ends in one, which is why the snapshot row ends with two.
  const std::vector<Row> rows = {
      {full,
       "-- Generated by vastrel_zelto from mapping: m_Load_Orders\n"
       "-- Source: ORDERS, CUSTOMERS, ORDERS\n"
       "{{ config(materialized='table') }}\n"
       "SELECT 1\n"},
      // no sources, no config block, no source_mapping: the model's own name
      {{.name = "tgt_orders", .sql = "SELECT 1"},
       "-- Generated by vastrel_zelto from mapping: tgt_orders\nSELECT 1\n"},
      {{.name = "snap", .sql = "{% snapshot %}\n", .config_block = "{{ config() }}"},
       "-- Generated by vastrel_zelto from mapping: snap\n{{ config() }}\n{% snapshot %}\n\n"},
      // an empty mapping name: the model's own name
      {empty_mapping, "-- Generated by vastrel_zelto from mapping: m_x\nSELECT 2\n"},
  };
  for (const auto& row : rows) EXPECT_EQ(emit_sql(row.model), row.expected);
}

}  // namespace
}  // namespace vz::dbt
