/*
 * Checks what the serialisers give for each kind of input: nullopt for an absent tree or text,
 * text unchanged, the printed form for a real tree, and a record's own to_dict for a record.
 */
#include "inf/model/tree_serialisation.hpp"

#include <gtest/gtest.h>

#include "inf/model/export_records.hpp"

namespace vz::inf::model {
namespace {

TEST(TreeSerialisationTest, NoneTextAndTrees) {
  EXPECT_EQ(tree_to_dict(parser::ExprTree()), std::nullopt);
  EXPECT_EQ(tree_to_dict(std::optional<std::string_view>()), std::nullopt);
  EXPECT_EQ(tree_to_dict(std::string_view("abc")), "abc");
  EXPECT_EQ(sqlglot_to_dict(sql::NodeP()), std::nullopt);
  EXPECT_EQ(sqlglot_to_dict(std::string_view("abc")), "abc");

  auto tree = std::make_shared<parser::Node>();
  tree->kind = parser::NodeKind::start;
  tree->children.emplace_back(parser::Token{parser::TokenType::NUMBER, "5", {}});
  EXPECT_EQ(tree_to_dict(parser::ExprTree(tree)), "start(5)");
}

TEST(TreeSerialisationTest, NodeToDict) {
  const Attribute attribute{.name = "n", .value = "v"};
  EXPECT_EQ(node_to_dict(&attribute), attribute.to_dict());
  // The cast gives the null pointer a record type; the expected value is JSON null, not an empty
  // object.
  EXPECT_EQ(node_to_dict(static_cast<const Attribute*>(nullptr)), nlohmann::ordered_json());
  EXPECT_EQ(node_to_dict("abc"), nlohmann::ordered_json::parse(R"({"_raw": "abc"})"));
}

}  // namespace
}  // namespace vz::inf::model
