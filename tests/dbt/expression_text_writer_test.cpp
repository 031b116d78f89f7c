/*
 * Checks the text that tree_to_informatica_str writes for a parsed expression. Each row's source
 * is parsed, written and compared with the expected text; that text is then parsed again and the
 * text forms of the two trees are compared, which shows that dropped parentheses and changed
 * spacing have not regrouped the operands. The second test calls the writer on a single token and
 * on inner nodes instead of on a whole tree.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dbt/update_strategy.hpp"
#include "inf/parser/expression_parser.hpp"

namespace vz::dbt {
namespace {

using inf::parser::parse_expression;

TEST(ExpressionTextWriter, NormalisesAndReadsBackToTheSameTree) {
  struct Row {
    std::string source;
    std::string expected;
    bool same_tree = true;  // a unary plus is written without its sign, so it leaves the tree
  };
  const std::vector<Row> rows = {
      {"Status='A'", "Status = 'A'"},
      {"src . Amount", "src.Amount"},
      {"isnull( Cust_Id )", "isnull(Cust_Id)"},
      {"SYSTIMESTAMP()", "SYSTIMESTAMP()"},
      {"a<>b", "a <> b"},
      {"a^=b", "a ^= b"},
      {"x is not null", "x IS NOT NULL"},
      {"x is null", "x IS NULL"},
      {"not x", "NOT x"},
      {"- x", "-x"},
      {"+ x", "x", false},
      {"'it''s'", "'it''s'"},
      {"$$Run_Date", "$$Run_Date"},
      {"$PMSessionName", "$PMSessionName"},
      {"null", "NULL"},
      {"1.5e3", "1.5e3"},
      {"a + b * c", "a + b * c"},
      {"first || ' ' || last", "first || ' ' || last"},
      {"a and b or c", "a AND b OR c"},
      {"iif(a>1,  DD_UPDATE , DD_INSERT)", "iif(a > 1, DD_UPDATE, DD_INSERT)"},
      {"count(*)", "count(*)"},
      {"a in (1,2)", "a IN (1, 2)"},
      {"a not in ('x')", "a NOT IN ('x')"},
      {":LKP.lkp_cust(a,b)", ":LKP.lkp_cust(a, b)"},
      {":LKP.lkp_none()", ":LKP.lkp_none()"},
      // looser operands keep their grouping
      {"(A OR B) AND C", "(A OR B) AND C"},
      {"NOT (A AND B)", "NOT (A AND B)"},
      {"NOT (a = b)", "NOT (a = b)"},
      {"(a + b) * c", "(a + b) * c"},
      {"a - (b - c)", "a - (b - c)"},
      {"(a - b) - c", "a - b - c"},
      {"-(a + b)", "-(a + b)"},
      {"- - x", "- -x"},
      {"(a = b) = c", "(a = b) = c"},
      {"(a || b) = c", "a || b = c"},
      {"+(a OR b) AND c", "(a OR b) AND c", false},
      {"(x = 1) is null", "x = 1 IS NULL"},
      {"(x is null) = y", "(x IS NULL) = y"},
  };
  for (const auto& row : rows) {
    const auto tree = parse_expression(row.source);
    ASSERT_TRUE(tree) << row.source;
    const std::string text = tree_to_informatica_str(*tree);
    EXPECT_EQ(text, row.expected) << row.source;
    // The expected text alone would not show a wrong expectation: if (a + b) * c were listed and
    // written as a + b * c, only this second tree, a sum holding a product, would differ from the
    // first.
    const auto again = parse_expression(text);
    ASSERT_TRUE(again) << text;
    if (row.same_tree) {
      EXPECT_EQ(inf::parser::text_form(*again), inf::parser::text_form(*tree)) << row.source;
    }
  }
}

TEST(ExpressionTextWriter, TokensAndInnerNodes) {
  const auto tree = parse_expression("IIF(ISNULL(CUST_ID), DD_REJECT, 0)");
  ASSERT_TRUE(tree);
  // Positions count the name and the argument list, not the punctuation: the call's child 0 is IIF
  // and child 1 its arguments, where 0 stands at position 2 because the commas are no children.
  const auto& call = tree->node(0);
  EXPECT_EQ(tree_to_informatica_str(call.children[0]), "IIF");
  EXPECT_EQ(tree_to_informatica_str(call.node(1).children[0]), "ISNULL(CUST_ID)");
  EXPECT_EQ(tree_to_informatica_str(call.node(1).node(2)), "0");
}

}  // namespace
}  // namespace vz::dbt
