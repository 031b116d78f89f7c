/*
 * Checks the tree operations on their own: copying, comparing, downcasting and walking children.
 * for_each_child carries the copy test, where it gathers the nodes of the original and then helps
 * look for each node of the copy among them.
 */
#include "sql/ast.hpp"

#include <gtest/gtest.h>

#include "sql/api.hpp"

namespace vz::sql {
namespace {

TEST(AstTest, DeepCopySharesNoNodeAndIsEqual) {
  NodeP shared = column("X");
  NodeP tree =
      parse_one("WITH a AS (SELECT X, SUM(Y) OVER (PARTITION BY Z ORDER BY W DESC) FROM t) SELECT * FROM a");
  // The same node stands on both sides, so the copy is also tried on a tree that shares a node
  // within itself.
  NodeP both = add(shared, shared);

  for (const NodeP& original : {tree, both}) {
    NodeP copy = deep_copy(original);
    EXPECT_TRUE(equal(copy, original));
    EXPECT_EQ(render(copy), render(original));
    // No node of the copy is a node of the original.
    std::vector<const Node*> originals;
    // A std::function captured by reference lets the lambda call itself for the children.
    std::function<void(const NodeP&)> collect = [&](const NodeP& n) {
      originals.push_back(n.get());
      for_each_child(*n, collect);
    };
    collect(original);
    std::function<void(const NodeP&)> check = [&](const NodeP& n) {
      EXPECT_EQ(std::find(originals.begin(), originals.end(), n.get()), originals.end());
      for_each_child(*n, check);
    };
    check(copy);
  }
  EXPECT_EQ(deep_copy(nullptr), nullptr);
}

TEST(AstTest, EqualityComparesEveryField) {
  struct Case {
    NodeP a, b;
    bool same;
  };
  // Near misses that must count as different: names by case, a column with or without its
  // qualifier, an explicit Asc against no direction, a cast with or without its parameters. Two
  // null pointers are equal, but a null pointer is not the SQL NULL node.
  const std::vector<Case> cases = {
      {column("A"), column("A"), true},
      {column("A"), column("a"), false},
      {qualified_column("t", "A"), column("A"), false},
      {count(column("A")), sum(column("A")), false},
      {ordered(column("A"), SortDir::Asc), ordered(column("A")), false},
      {cast(column("A"), "DECIMAL", {"10", "2"}), cast(column("A"), "DECIMAL", {"10", "2"}), true},
      {cast(column("A"), "DECIMAL", {"10", "2"}), cast(column("A"), "DECIMAL"), false},
      {func("F", {column("A"), null()}), func("F", {column("A"), null()}), true},
      {func("F", {column("A")}), func("F", {column("A"), null()}), false},
      {nullptr, nullptr, true},
      {nullptr, null(), false},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(equal(k.a, k.b), k.same) << text_form(k.a) << " vs " << text_form(k.b);
  }
}

TEST(AstTest, CheckedDowncast) {
  NodeP n = count(star());
  EXPECT_TRUE(n->is<Call>());
  EXPECT_EQ(n->kind(), Kind::Count);
  EXPECT_EQ(n->family(), Family::Function);
  EXPECT_EQ(n->as<Call>().args.size(), 1u);
  // try_as answers a wrong type with a null pointer, as throws.
  EXPECT_EQ(n->try_as<Select>(), nullptr);
  EXPECT_THROW(n->as<Select>(), std::logic_error);
  EXPECT_EQ(kind_name(Kind::DateAdd), "DateAdd");
}

TEST(AstTest, ChildrenInFieldOrder) {
  NodeP tree = case_when({{column("C1"), column("R1")}}, column("E"));
  std::vector<std::string> names;
  for_each_child(*tree, [&](const NodeP& child) { names.push_back(child->as<Column>().name); });
  EXPECT_EQ(names, (std::vector<std::string>{"C1", "R1", "E"}));
}

}  // namespace
}  // namespace vz::sql
