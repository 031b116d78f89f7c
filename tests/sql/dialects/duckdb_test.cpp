/*
 * Checks how DuckDB text is read into nodes and written out again. One test looks at the node kind
 * directly, the others compare whole statements after a round trip. The join cases are read with
 * no dialect named.
 */
#include <gtest/gtest.h>

#include "sql_test_support.hpp"

namespace vz::sql {
namespace {

TEST(DuckdbTest, ReadsDuckdbSpellingsBackIntoTypedNodes) {
  struct Case {
    const char* text;
    Kind kind;
  };
  // REGEXP_REPLACE gets its typed node with the 'g' option; without it DuckDB replaces just the
  // first match, so the call stays a plain Func.
  const std::vector<Case> cases = {
      {"REGEXP_MATCHES(s, 'x')", Kind::RegexpLike},
      {"REGEXP_FULL_MATCH(s, 'x')", Kind::RegexpFullMatch},
      {"REGEXP_REPLACE(s, 'x', 'y', 'g')", Kind::RegexpReplace},
      {"REGEXP_REPLACE(s, 'x', 'y')", Kind::Func},
      {"DATE_ADD(d, INTERVAL 2 DAY)", Kind::DateAdd},
      {"DATE_DIFF('MONTH', a, b)", Kind::DateDiff},
      {"POWER(a, 2)", Kind::Power},
      {"CEILING(a)", Kind::Ceil},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(parse_one(k.text, "duckdb")->kind(), k.kind) << k.text;
  }
  // Forms DuckDB would not take keep their anonymous shape.
  EXPECT_EQ(parse_one("DATE_ADD(d, 2)", "duckdb")->kind(), Kind::Func);
  EXPECT_EQ(parse_one("DATE_DIFF(a, b)", "duckdb")->kind(), Kind::Func);
}

// DuckDB's operators read back as they are written: & and | bind as || does, ^ is a power.
TEST(DuckdbTest, ReadsItsOperatorsBack) {
  // The power must bind tighter than the product: 2 ^ 3 * 4 is 8 * 4 = 32, not 2 to the 12th.
  testing::expect_transpiles("duckdb",
                             {
                                 {"SELECT a & b | c, 2 ^ 3 * 4, ~a, (a + b) & c, a + b & c FROM t",
                                  "SELECT a & b | c, POWER(2, 3) * 4, ~a, (a + b) & c, a + b & c FROM t"},
                                 {"SELECT * EXCLUDE (a, b), t.* EXCLUDE (c) FROM t",
                                  "SELECT * EXCLUDE (a, b), t.* EXCLUDE (c) FROM t"},
                             });
}

TEST(DuckdbTest, JoinsWithoutConditionGetDuckdbsSpelling) {
  // A LEFT JOIN may not become a CROSS JOIN: with u empty it still returns t's rows, hence ON
  // TRUE.
  testing::expect_transpiles("", {
                                     {"SELECT a FROM t JOIN u", "SELECT a FROM t CROSS JOIN u"},
                                     {"SELECT a FROM t INNER JOIN u", "SELECT a FROM t CROSS JOIN u"},
                                     {"SELECT a FROM t LEFT JOIN u", "SELECT a FROM t LEFT JOIN u ON TRUE"},
                                     {"SELECT a FROM t NATURAL JOIN u", "SELECT a FROM t NATURAL JOIN u"},
                                 });
}

}  // namespace
}  // namespace vz::sql
