#include "dbt/dialect_transpiler.hpp"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "sql/api.hpp"

namespace vz::dbt {
namespace {

TEST(DialectTranspiler, GenericAndEmptyNamesLeaveTheTextAlone) {
  const std::string text = "select  {{ config(materialized='table') }} from {# note #} nowhere ((";
  EXPECT_EQ(apply_dialect(text, "generic"), text);
  EXPECT_EQ(apply_dialect(text, ""), text);
}

TEST(DialectTranspiler, FailuresGiveTheTextBack) {
  struct Row {
    std::string sql;
    std::string dialect;
  };
  const std::vector<Row> rows = {
      {"SELECT a FROM {{ source('s', 't') }} WHERE ((", "duckdb"},  // does not parse
      {"select a from {{ ref('t') }}", "GENERIC"},                  // no such dialect: case matters
      {"select a from t", "no_such_dialect"},
      // a config block before the query is no SQL the reader knows
      {"{{ config(\n    materialized='incremental'\n) }}\nselect a from {{ ref('t') }}", "duckdb"},
  };
  for (const auto& row : rows) EXPECT_EQ(apply_dialect(row.sql, row.dialect), row.sql) << row.sql;
}

TEST(DialectTranspiler, TranspilesAroundJinjaBlocks) {
  // without blocks, it is the plain transpilation
  EXPECT_EQ(apply_dialect("select a, b from t where x = 1; select 2", "duckdb"),
            sql::transpile("select a, b from t where x = 1", "", "duckdb", true).front());

  // equal blocks are restored each in its place, a multi-line block whole
  const std::string out = apply_dialect(
      "select a from {{ source('sales', 'Orders') }} where d > {{ var('start') }} and e = {{ var('start') }}"
      " and f = {#\n note #}1",
      "duckdb");
  EXPECT_EQ(out,
            "SELECT\n"
            "  a\n"
            "FROM {{ source('sales', 'Orders') }}\n"
            "WHERE d > {{ var('start') }} AND e = {{ var('start') }} AND f = {#\n"
            " note #}1");
}

TEST(DialectTranspiler, ManyBlocksRestoreByNumber) {
  std::string columns;
  for (int i = 0; i < 12; ++i) columns += fmt::format("{}{{{{ c{} }}}}", i ? ", " : "", i);
  // block 1 is restored without touching block 10 or 11
  std::string expected = "SELECT\n";
  for (int i = 0; i < 12; ++i) expected += fmt::format("  {{{{ c{} }}}}{}\n", i, i < 11 ? "," : "");
  expected += "FROM t";
  EXPECT_EQ(apply_dialect("select " + columns + " from t", "duckdb"), expected);
}

}  // namespace
}  // namespace vz::dbt
