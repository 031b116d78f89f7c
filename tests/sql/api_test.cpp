/*
 * Checks the calls between SQL text and trees: reading in one named dialect and writing in
 * another, an empty name standing for the generic one, and the exceptions raised for unreadable
 * text and unknown dialects.
 */
#include "sql/api.hpp"

#include <gtest/gtest.h>

namespace vz::sql {
namespace {

TEST(ApiTest, TranspileGivesOneTextPerStatement) {
  // The empty statement between the two semicolons gives no entry, and FROM dual is dropped on the
  // way from Oracle to DuckDB.
  EXPECT_EQ(transpile("SELECT NVL(a, 1) FROM dual;; DELETE FROM t WHERE x ^= 2;", "oracle", "duckdb"),
            (std::vector<std::string>{"SELECT COALESCE(a, 1)", "DELETE FROM t WHERE x <> 2"}));
  EXPECT_EQ(transpile("SELECT a, b FROM t", "", "duckdb", true),
            (std::vector<std::string>{"SELECT\n  a,\n  b\nFROM t"}));
  EXPECT_TRUE(transpile("  ", "", "duckdb").empty());
  EXPECT_THROW(transpile("SELECT (", "", "duckdb"), ParseError);
}

TEST(ApiTest, DialectNamesAreCheckedAndCloseOnesSuggested) {
  struct Case {
    const char* name;
    const char* suggestion;
  };
  const std::vector<Case> cases = {
      {"orcale", "'oracle'"}, {"DuckDB", "'duckdb'"}, {"t-sql", "'tsql'"}, {"generic", "'"}};
  for (const auto& k : cases) {
    try {
      parse("SELECT 1", k.name);
      // Reached only when parse did not throw.
      ADD_FAILURE() << k.name;
    } catch (const UnknownDialect& e) {
      EXPECT_NE(std::string(e.what()).find(k.suggestion), std::string::npos) << e.what();
    }
  }
  // teradata can be read, as the loop below shows, but not written.
  EXPECT_THROW(transpile("SELECT 1", "", "teradata"), UnknownDialect);
  for (const char* reader : {"", "duckdb", "oracle", "tsql", "teradata", "db2"}) {
    EXPECT_EQ(transpile("SELECT a FROM t", reader, "duckdb"), std::vector<std::string>{"SELECT a FROM t"})
        << reader;
  }
}

TEST(ApiTest, TextFormIsTheGenericFlatRendering) {
  NodeP tree = parse_one("SELECT REGEXP_MATCHES(a, 'x') FROM t JOIN u", "duckdb");
  EXPECT_EQ(text_form(tree), "SELECT REGEXP_LIKE(a, 'x') FROM t JOIN u");
  EXPECT_EQ(text_form(nullptr), "");
}

}  // namespace
}  // namespace vz::sql
