#include "sql/cte_hoisting.hpp"

#include <gtest/gtest.h>

#include "duckdb_engine.hpp"
#include "sql/api.hpp"

namespace vz::sql {
namespace {

struct HoistCase {
  std::string name;
  std::string nested;
  std::string flat;
};

class HoistCtesTest : public ::testing::TestWithParam<HoistCase> {};

// Every case also runs both texts in DuckDB over the same tables: the rows do not change.
TEST_P(HoistCtesTest, LiftsNestedWithsIntoOneList) {
  const HoistCase& c = GetParam();
  const NodeP flat = hoist_ctes(parse_one(c.nested));
  EXPECT_EQ(render(flat), c.flat);
  VZ_REQUIRE_DUCKDB(engine);
  for (const char* statement :
       {"CREATE OR REPLACE TABLE t AS SELECT * FROM (VALUES (1, 'a'), (2, 'b')) v(X, Y)",
        "CREATE OR REPLACE TABLE s AS SELECT * FROM (VALUES (2, 'c'), (3, 'd')) v(X, Y)",
        "CREATE OR REPLACE TABLE sq AS SELECT * FROM (VALUES (7, 'z')) v(X, Y)"})
    ASSERT_EQ(engine->execute(statement), "");
  const auto before = engine->query(c.nested + " ORDER BY ALL");
  const auto after = engine->query(render(flat, "duckdb") + " ORDER BY ALL");
  ASSERT_EQ(before.error, "");
  EXPECT_EQ(after.error, "");
  EXPECT_EQ(after.rows, before.rows);
}

INSTANTIATE_TEST_SUITE_P(
    CteHoisting, HoistCtesTest,
    ::testing::Values(
        HoistCase{"FlatStaysFlat", "WITH a AS (SELECT X FROM t) SELECT X FROM a",
                  "WITH a AS (SELECT X FROM t) SELECT X FROM a"},
        HoistCase{
            "ChainInCteBodies",
            "WITH c AS (WITH b AS (WITH a AS (SELECT X FROM t) SELECT X + 1 AS X FROM a) SELECT X * 2 AS X "
            "FROM b) SELECT X FROM c",
            "WITH a AS (SELECT X FROM t), b AS (SELECT X + 1 AS X FROM a), c AS (SELECT X * 2 AS X FROM b) "
            "SELECT X FROM c"},
        HoistCase{"WithInADerivedTable", "SELECT d.X FROM (WITH a AS (SELECT X FROM t) SELECT X FROM a) AS d",
                  "WITH a AS (SELECT X FROM t) SELECT d.X FROM (SELECT X FROM a) AS d"},
        HoistCase{"WithInASubquery",
                  "SELECT X FROM s WHERE X IN (WITH a AS (SELECT X FROM t) SELECT X FROM a)",
                  "WITH a AS (SELECT X FROM t) SELECT X FROM s WHERE X IN (SELECT X FROM a)"},
        // One name in two scopes, for different rows: the second is renamed and read under its old name.
        HoistCase{
            "SameNameInTwoScopes",
            "WITH p AS (WITH a AS (SELECT X FROM t) SELECT X FROM a), q AS (WITH a AS (SELECT X FROM s) "
            "SELECT a.X FROM a) SELECT p.X FROM p JOIN q ON p.X = q.X",
            "WITH a AS (SELECT X FROM t), p AS (SELECT X FROM a), a_2 AS (SELECT X FROM s), q AS (SELECT "
            "a.X FROM a_2 AS a) SELECT p.X FROM p JOIN q ON p.X = q.X"},
        // A CTE may not take the name of a table read where it would hide it.
        HoistCase{
            "TableNamesStayTables",
            "SELECT d.X FROM (WITH s AS (SELECT X FROM t) SELECT X FROM s) AS d JOIN s AS e ON d.X = e.X",
            "WITH s_2 AS (SELECT X FROM t) SELECT d.X FROM (SELECT X FROM s_2 AS s) AS d JOIN s AS e ON "
            "d.X = e.X"},
        // A CTE reads the ones before it in its own WITH.
        HoistCase{
            "SiblingsStayInOrder",
            "WITH b AS (WITH a AS (SELECT X FROM t), a2 AS (SELECT X FROM a) SELECT X FROM a2) SELECT X FROM "
            "b",
            "WITH a AS (SELECT X FROM t), a2 AS (SELECT X FROM a), b AS (SELECT X FROM a2) SELECT X FROM b"},
        HoistCase{
            "RecursiveWithStays",
            "WITH b AS (WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 3) SELECT "
            "n AS X FROM r) SELECT X FROM b",
            "WITH b AS (WITH RECURSIVE r (n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 3) SELECT "
            "n AS X FROM r) SELECT X FROM b"}),
    [](const auto& info) { return info.param.name; });

NodeP select_x(const char* from) { return select({column("X")}, table(from)); }

TEST(CteHoistingTest, ABodyReadInSeveralPlacesIsLiftedOnce) {
  // Two queries over the same upstream rows, as the rules build them: one tree, shared.
  const NodeP upstream = select_x("t");
  const NodeP left = with({cte("sq", upstream)}, select_x("sq"));
  const NodeP right = with({cte("sq", upstream)}, select({alias(column("X"), "Z")}, table("sq")));
  const NodeP both = with({cte("l", left), cte("r", right)}, select({star()}, table("l")));
  EXPECT_EQ(
      render(hoist_ctes(both)),
      "WITH sq AS (SELECT X FROM t), l AS (SELECT X FROM sq), r AS (SELECT X AS Z FROM sq) SELECT * FROM l");
}

TEST(CteHoistingTest, NamesAreCleanedAndQuotedWhereTheyMustBe) {
  const NodeP query =
      with({cte("Exp Totals", select_x("t")), cte("order", select_x("Exp Totals"))}, select_x("order"));
  EXPECT_EQ(render(hoist_ctes(query)),
            "WITH exp_totals AS (SELECT X FROM t), \"order\" AS (SELECT X FROM exp_totals AS \"Exp Totals\") "
            "SELECT X FROM \"order\"");
}

TEST(CteHoistingTest, KnownBodiesAreReadByNameAndNotWritten) {
  const NodeP upstream = with({cte("sq", select_x("t"))}, select_x("sq"));
  const NodeP step =
      with({cte("exp_a", upstream), cte("lkp", select_x("dim"))},
           select({column("X")}, table("exp_a"), {join(JoinType::Left, table("lkp"), boolean(true))}));
  const auto known = [&](const Node* body) { return body == upstream.get(); };
  EXPECT_EQ(render(hoist_ctes(step, known)),
            "WITH lkp AS (SELECT X FROM dim) SELECT X FROM exp_a LEFT JOIN lkp ON TRUE");
  // The root is never taken as known: a step that hands its upstream on shows the upstream's own select.
  const NodeP sq = upstream->as<With>().ctes[0]->as<Cte>().body;
  const auto both_known = [&](const Node* body) { return body == upstream.get() || body == sq.get(); };
  EXPECT_EQ(render(hoist_ctes(upstream, both_known)), "SELECT X FROM sq");
  EXPECT_EQ(hoist_ctes(nullptr), nullptr);
}

// A step over known rows that lifts nothing comes back as it stands (or as its WITH's body); anything to
// lift or rename below it is still lifted or renamed.
TEST(CteHoistingTest, AStepThatLiftsNothingComesBackAsItStands) {
  const NodeP upstream = select_x("t");
  const auto known = [&](const Node* body) { return body == upstream.get(); };
  const NodeP plain = select_x("t");
  EXPECT_EQ(hoist_ctes(plain, known), plain);
  const NodeP step = with({cte("exp_a", upstream)}, select_x("exp_a"));
  EXPECT_EQ(hoist_ctes(step, known), step->as<With>().body);
  struct Case {
    const char* body;
    const char* hoisted;
  };
  for (const Case& c : {
           Case{"SELECT X FROM EXP_A", "SELECT X FROM exp_a AS EXP_A"},
           Case{"SELECT d.X FROM (SELECT X FROM Exp_A) AS d",
                "SELECT d.X FROM (SELECT X FROM exp_a AS Exp_A) AS d"},
           Case{"SELECT d.X FROM (WITH b AS (SELECT X FROM exp_a) SELECT X FROM b) AS d",
                "WITH b AS (SELECT X FROM exp_a) SELECT d.X FROM (SELECT X FROM b) AS d"},
           Case{"SELECT X FROM s.exp_a", "SELECT X FROM s.exp_a"},
       }) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(render(hoist_ctes(with({cte("exp_a", upstream)}, parse_one(c.body)), known)), c.hoisted);
  }
  // Without a known body every CTE is lifted.
  EXPECT_EQ(render(hoist_ctes(step)), "WITH exp_a AS (SELECT X FROM t) SELECT X FROM exp_a");
}

TEST(CteHoistingTest, LongChainsStayLinear) {
  // Each step nests the one before: the flat text holds each step once, without indentation growing.
  NodeP query = select_x("t");
  for (int i = 0; i < 2000; ++i)
    query = with({cte("s" + std::to_string(i), query)}, select_x(("s" + std::to_string(i)).c_str()));
  const std::string text = render(hoist_ctes(query), "", true);
  EXPECT_LT(text.size(), 2000u * 60u);
  EXPECT_EQ(text.rfind("SELECT\n  X\nFROM s1999"),
            text.size() - std::string("SELECT\n  X\nFROM s1999").size());
}

}  // namespace
}  // namespace vz::sql
