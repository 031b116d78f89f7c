/*
 * Checks the text that SQL trees are written as, without a dialect and for DuckDB. Most tests
 * build a small tree or parse a statement, render it and compare the result with an exact string.
 * The layout test takes its inputs and expected texts from pretty.sql, and compares both the
 * pretty and the flat form. The last tests cover trees with missing parts and dialect names that
 * cannot be written.
 */
#include "sql/generator.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "sql/api.hpp"
#include "sql_test_support.hpp"
#include "test_support/test_paths.hpp"

namespace vz::sql {
namespace {

TEST(GeneratorTest, IdentifiersAreQuotedOnlyWhenNeeded) {
  struct Case {
    const char* name;
    const char* generic;
    const char* duckdb;
  };
  // A leading digit, a space, a non-ASCII byte, an empty name or a reserved word forces quotes,
  // and a quote inside the name is doubled. Reserved words depend on the dialect: pivot stays bare
  // in the generic column but is quoted for DuckDB. Quoting keeps the case, as Select shows.
  const std::vector<Case> cases = {
      {"ORDER_ID", "ORDER_ID", "ORDER_ID"},
      {"__PCVAR_x__", "__PCVAR_x__", "__PCVAR_x__"},
      {"_rnk", "_rnk", "_rnk"},
      {"MixedCase", "MixedCase", "MixedCase"},
      {"with space", "\"with space\"", "\"with space\""},
      {"9lives", "\"9lives\"", "\"9lives\""},
      {"say\"what", "\"say\"\"what\"", "\"say\"\"what\""},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\"", "\"caf\xc3\xa9\""},
      {"", "\"\"", "\"\""},
      {"order", "\"order\"", "\"order\""},
      {"Select", "\"Select\"", "\"Select\""},
      {"set", "\"set\"", "\"set\""},
      {"pivot", "pivot", "\"pivot\""},
      {"left", "\"left\"", "\"left\""},
      {"date", "date", "date"},
      {"name", "name", "name"},
      // Braces in a name built from data are data: its quotes are doubled inside them too.
      {"a{{ \"b\" }}", "\"a{{ \"\"b\"\" }}\"", "\"a{{ \"\"b\"\" }}\""},
      {"{# \" #}x", "\"{# \"\" #}x\"", "\"{# \"\" #}x\""},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(testing::render_round_trip(column(k.name), ""), k.generic);
    EXPECT_EQ(testing::render_round_trip(column(k.name), "duckdb"), k.duckdb);
  }
  EXPECT_EQ(testing::render_round_trip(string("{{ 'x' }}{# ' #}"), "duckdb"), "'{{ ''x'' }}{# '' #}'");
}

// A column named like a function DuckDB calls without parentheses is quoted, or it can read as the
// function; the word unquoted in SQL that is read is the function, and is written back as it was.
TEST(GeneratorTest, ColumnsNamedLikeNiladicFunctionsAreQuotedForDuckdb) {
  for (const char* name :
       {"current_date", "CURRENT_TIME", "current_timestamp", "current_user", "session_user", "user",
        "localtime", "LocalTimestamp", "current_role", "current_catalog", "current_schema"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(testing::render_round_trip(column(name), "duckdb"), "\"" + std::string(name) + "\"");
  }
  // A qualifier makes the word a column, so t.user gains quotes while bare USER stays a function.
  // The spelling of USER and localtimestamp is kept, but current_date comes out in upper case.
  EXPECT_EQ(
      render(parse_one("SELECT USER, localtimestamp, t.user, \"user\", current_date FROM t", ""), "duckdb"),
      "SELECT USER, localtimestamp, t.\"user\", \"user\", CURRENT_DATE FROM t");
}

TEST(GeneratorTest, PrettyLayoutGoldens) {
  std::ifstream in(vz::test::source_dir() / "tests" / "sql" / "pretty.sql");
  ASSERT_TRUE(in) << "pretty.sql missing";
  std::stringstream all;
  all << in.rdbuf();
  std::string text = all.str();
  std::size_t cases = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    // Blank lines separate the cases. The last block may have no separator after it, so npos means
    // it runs to the end of the text.
    std::size_t end = text.find("\n\n", start);
    std::string block = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    start = end == std::string::npos ? text.size() : end + 2;
    while (!block.empty() && block.back() == '\n') block.pop_back();
    if (block.empty()) continue;
    std::size_t newline = block.find('\n');
    // The first line is the input and the rest is the expected layout, so a block of one line ends
    // the whole test here.
    ASSERT_NE(newline, std::string::npos) << block;
    std::string input = block.substr(0, newline);
    std::string expected = block.substr(newline + 1);
    SCOPED_TRACE(input);
    NodeP tree = parse_one(input, "duckdb");
    EXPECT_EQ(testing::render_round_trip(tree, "duckdb", true), expected);
    // The input must already be in the generator's flat form, since it is also the expected flat
    // text.
    EXPECT_EQ(render(tree, "duckdb"), input) << "flat rendering";
    ++cases;
  }
  // Without this, a file with no cases would pass.
  EXPECT_GT(cases, 0u);
}

TEST(GeneratorTest, RenderingIsTotal) {
  // Trees with missing parts, as a careless caller may build them, still render.
  auto bare_call = std::make_shared<Call>(Kind::DateAdd);
  // Case here is the tree node. The local struct Case below hides that name, so this line must
  // stay above it.
  auto empty_case = std::make_shared<Case>();
  auto empty_window = std::make_shared<Window>();
  struct Case {
    NodeP tree;
    const char* text;
  };
  // A missing child is written as NULL, but a null root gives empty text.
  const std::vector<Case> cases = {
      {add(nullptr, column("A")), "NULL + A"},
      {func("F", {nullptr}), "F(NULL)"},
      {bare_call, "DATE_ADD()"},
      {empty_case, "CASE END"},
      {empty_window, "NULL OVER ()"},
      {select({}), "SELECT"},
      {with({}, nullptr), "WITH  NULL"},
      {std::make_shared<CreateTable>(), "CREATE TABLE NULL ()"},
      {std::make_shared<ColumnDef>(), "\"\" \"\""},
      {std::make_shared<MethodCall>(), "NULL.()"},
      {nullptr, ""},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(render(k.tree, "duckdb"), k.text);
  }
}

TEST(GeneratorTest, UnknownOrReadOnlyDialectsThrow) {
  EXPECT_THROW(render(column("A"), "oracle"), UnknownDialect);
  // The misspelt name must produce a message that suggests 'duckdb', so the exception is caught by
  // hand to read its text.
  try {
    render(column("A"), "duckbd");
    FAIL();
  } catch (const UnknownDialect& e) {
    EXPECT_NE(std::string(e.what()).find("'duckdb'"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace vz::sql
