#include <gtest/gtest.h>

#include "reconcile/reconcile.hpp"
#include "support/logging.hpp"

namespace vz::reconcile {
namespace {

std::vector<std::string> names(const std::vector<ComparisonQuery>& queries) {
  std::vector<std::string> out;
  for (const auto& q : queries) out.push_back(q.name);
  return out;
}

TEST(SplitQueriesTest, QueriesAreNamedByTheirFirstComment) {
  const struct {
    std::string sql;
    std::vector<std::string> names;
  } rows[] = {
      {"-- ── Row count ──────\nSELECT 1", {"row_count"}},
      {"--\n-- Null counts\nSELECT 1", {"_null_counts"}},
      {"-- ────────\nSELECT 1", {""}},
      {"-- ─ Row count ─\nSELECT 1", {"_row_count_"}},
      {"-- Header of the file\n-- Totals\nSELECT 1; -- Amounts\nSELECT 2", {"header_of_the_file", "amounts"}},
      {"SELECT 1; UPDATE t SET a = 1; SELECT 2", {"query_0", "query_1"}},
      {"SELECT 1 FROM a FULL OUTER JOIN b ON true; SELECT 2", {"query_0", "query_1"}},
      {"  \n;;  SELECT 1  ;\n", {"query_0"}},
  };
  for (const auto& row : rows) EXPECT_EQ(names(split_queries(row.sql)), row.names) << row.sql;
}

TEST(SplitQueriesTest, TextIsTheStrippedStatementWithSemicolon) {
  const auto queries =
      split_queries("\n  -- Totals\n  select sum(x) from t  \n;\n(WITH a AS (SELECT 1) SELECT * FROM a)");
  ASSERT_EQ(queries.size(), 2u);
  EXPECT_EQ(queries[0].text, "-- Totals\n  select sum(x) from t;");
  EXPECT_EQ(queries[1].text, "(WITH a AS (SELECT 1) SELECT * FROM a);");
}

TEST(SplitQueriesTest, SemicolonsInsideLiteralsAndCommentsDoNotCut) {
  const struct {
    std::string sql;
    std::size_t count;
  } rows[] = {
      {"SELECT 'a;b' AS x", 1},          {"SELECT 'it''s; fine' AS x", 1},
      {"SELECT \"odd;name\" FROM t", 1}, {"SELECT 1 -- a; comment\n, 2", 1},
      {"SELECT /* a; comment */ 1", 1},  {"SELECT $$a;b$$, $tag$c;d$tag$", 1},
      {"SELECT E'\\';' AS x", 1},        {"SELECT a$b; SELECT 2", 2},
      {"SELECT 'a\\'; SELECT 2", 2},
  };
  for (const auto& row : rows) EXPECT_EQ(split_queries(row.sql).size(), row.count) << row.sql;
}

TEST(SplitQueriesTest, OnlyQueriesAreKeptAndTheOthersAreReported) {
  support::LogCapture logs;
  const auto queries = split_queries(
      "DELETE FROM orders WHERE id IN (SELECT id FROM orders);\n"
      "DROP TABLE x -- select\n;\n"
      "-- only a comment that says select\n;\n"
      "/* SELECT */ UPDATE t SET a = (SELECT 1);\n"
      "SELECT 'informatica' AS pipeline",
      "compare_orders.sql");
  EXPECT_EQ(names(queries), (std::vector<std::string>{"query_0"}));
  const auto warnings = logs.texts(support::LogLevel::warn);
  ASSERT_EQ(warnings.size(), 3u);
  EXPECT_EQ(
      warnings[0],
      "compare_orders.sql: skipped a statement that is not a query (only SELECT and WITH run): DELETE FROM "
      "orders WHERE id IN (SELECT id FROM orders)");
  EXPECT_NE(warnings[1].find("DROP TABLE x -- select"), std::string::npos);
}

}  // namespace
}  // namespace vz::reconcile
