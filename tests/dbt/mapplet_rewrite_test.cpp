// Port expressions into SQL text inside a macro: DECODE, the date variables, argument splitting,
// parameter references, SELECTs from column maps, attributes and port types.
#include <gtest/gtest.h>

#include "dbt/mapplet_macro.hpp"
#include "dbt/template_text.hpp"
#include "inf/parser/expression_parser.hpp"
#include "mapplet_fixture.hpp"

namespace vz::dbt::detail {
namespace {

using vz::test::port;
using vz::test::tx;

// This works on plain text, without a parse tree, so only a few exact shapes are rewritten and
// other text comes back unchanged.
TEST(MappletRewriteTest, RawExpressions) {
  // SYSDATE is replaced when it is the whole text, spaces and case aside; within a sum it stays.
  // For DECODE the arguments after the first are read in pairs, and one left over becomes the
  // ELSE, like 'Other' after two pairs. A first argument of TRUE makes each search value a
  // condition of its own. Two arguments form no pair and leave the call as it is, and so does a
  // space before DECODE or before its parenthesis. The inner DECODE of a nested call is carried
  // over as text.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {" sysdate ", "CURRENT_TIMESTAMP()"},
      {"SYSDATE + 1", "SYSDATE + 1"},
      {"DECODE(STATUS, 'A', 'Active', 'I', 'Inactive', 'Other')",
       "CASE WHEN STATUS = 'A' THEN 'Active' WHEN STATUS = 'I' THEN 'Inactive' ELSE 'Other' END"},
      {"DECODE( true , X > 1, 'big', 'small')", "CASE WHEN X > 1 THEN 'big' ELSE 'small' END"},
      {"DECODE(A, 1, 'x')", "CASE WHEN A = 1 THEN 'x' END"},
      {"DECODE(A, 1)", "DECODE(A, 1)"},
      {"decode(a, 'x,y', 1, 0)", "CASE WHEN a = 'x,y' THEN 1 ELSE 0 END"},
      {"DECODE(A, 1, DECODE(B, 2, 'y', 'z'), 'w')",
       "CASE WHEN A = 1 THEN DECODE(B, 2, 'y', 'z') ELSE 'w' END"},
      {"DECODE(A, 1, 2) + 1", "CASE WHEN A = 1 THEN 2 END"},
      {"  DECODE(A, 1, 2)", "  DECODE(A, 1, 2)"},
      {"DECODE (A, 1, 2)", "DECODE (A, 1, 2)"},
  };
  for (const auto& [raw, sql] : cases) EXPECT_EQ(translate_raw_expression(raw), sql) << raw;
}

// A comma splits only outside parentheses and quotes. Spaces around the parts are kept, so callers
// have to trim them.
TEST(MappletRewriteTest, TopLevelCommas) {
  using Parts = std::vector<std::string>;
  EXPECT_EQ(split_top_level_commas("A, (B, C), 'x,y'"), (Parts{"A", " (B, C)", " 'x,y'"}));
  // An empty part between two commas is kept because the position of later arguments depends on
  // it; an empty tail is dropped.
  EXPECT_EQ(split_top_level_commas("a,,b"), (Parts{"a", "", "b"}));
  EXPECT_EQ(split_top_level_commas("a,"), (Parts{"a"}));
  EXPECT_EQ(split_top_level_commas(""), Parts{});
  // The surplus parenthesis takes the depth below zero, so the comma after it is no longer at the
  // top level and the text stays whole.
  EXPECT_EQ(split_top_level_commas("f(a)), b"), (Parts{"f(a)), b"}));
  EXPECT_EQ(split_top_level_commas("'it''s', \"q,\""), (Parts{"'it''s'", " \"q,\""}));
}

TEST(MappletRewriteTest, ColumnReferences) {
  ColumnMap refs;
  refs.set("IN_ID", "{{ in_id }}");
  refs.set("IN_ID_2", "{{ in_id_2 }}");
  // Names match as whole words and in any case. IN_ID must not match the start of IN_ID_2, which
  // has its own reference, nor of IN_IDX, which has none and stays.
  EXPECT_EQ(rewrite_column_refs("IN_ID + in_id_2 + IN_IDX", refs), "{{ in_id }} + {{ in_id_2 }} + IN_IDX");
  EXPECT_EQ(template_text(rewrite_column_refs("UPPER(Cust_Name) = 'CUST_NAME'", jinja_refs({"CUST_NAME"}))),
            "UPPER({{ cust_name }}) = '{{ cust_name }}'");
  // A reference is a Jinja name: "a.b" would read an attribute.
  EXPECT_EQ(template_text(rewrite_column_refs("a.b + $x", jinja_refs({"$x", "a.b"}))), "{{ a_b }} + $x");
  EXPECT_EQ(rewrite_column_refs("A + B", ColumnMap{}), "A + B");
}

// Columns come out in the order they were set and not sorted, because that order is the column
// order of the SELECT. Aliases are in lower case, so Out_B becomes out_b.
TEST(MappletRewriteTest, SelectFromColumns) {
  ColumnMap cols;
  cols.set("OUT_A", "x + 1");
  cols.set("Out_B", "y");
  EXPECT_EQ(build_select_from_cols(cols, std::string("SELECT * FROM t")),
            "SELECT x + 1 AS out_a, y AS out_b FROM (SELECT * FROM t) AS _src");
  EXPECT_EQ(build_select_from_cols(cols), "SELECT x + 1 AS out_a, y AS out_b");
  // An empty upstream text is treated like a missing one; wrapping it would give an empty
  // subquery.
  EXPECT_EQ(build_select_from_cols(cols, std::string()), "SELECT x + 1 AS out_a, y AS out_b");
  // With no columns there is nothing to select, so the upstream is handed on without another
  // layer.
  EXPECT_EQ(build_select_from_cols({}, std::string("SELECT 1")), "SELECT 1");
  EXPECT_EQ(build_select_from_cols({}), "");
  // A name set again keeps its place.
  cols.set("OUT_A", "z");
  EXPECT_EQ(build_select_from_cols(cols), "SELECT z AS out_a, y AS out_b");
}

TEST(MappletRewriteTest, PortTypes) {
  EXPECT_EQ(pt_val(port("P", "INPUT/OUTPUT")), "INPUT/OUTPUT");
  // A port type that is no known member is held as raw text and has to come back as written.
  auto raw = port("P");
  raw.port_type = inf::model::EnumOrText<inf::model::PortType>::raw("LOOKUP");
  EXPECT_EQ(pt_val(raw), "LOOKUP");
}

TEST(MappletRewriteTest, InternalExpressions) {
  // The parse flag decides whether the port carries a tree beside its raw text, so both the tree
  // route and the plain text route can be exercised.
  const auto field = [](std::string name, std::optional<std::string> raw, bool parse) {
    auto f = port(std::move(name), "OUTPUT");
    f.expression_raw = raw;
    if (parse && raw) f.expression_ast = inf::parser::parse_expression(*raw);
    return f;
  };
  struct Case {
    inf::model::TransformField fld;
    std::string sql;
  };
  const ColumnMap refs = jinja_refs({"A", "B", "OUT_FLAG"});
  // A port without an expression reads the reference of its own name. Without a tree, A || B only
  // has its names replaced. With one, DECODE and IIF become CASE, and the references land inside
  // the finished SQL.
  const std::vector<Case> cases = {
      {field("OUT_FLAG", std::nullopt, false), "{{ out_flag }}"},
      {field("T", "SYSTIMESTAMP", true), "CURRENT_TIMESTAMP()"},
      {field("T", "A || B", false), "{{ a }} || {{ b }}"},
      {field("T", "DECODE(A, 1, 'x', 'y')", true), "CASE WHEN {{ a }} = 1 THEN 'x' ELSE 'y' END"},
      {field("T", "IIF(A > 1, B, 0)", true), "CASE WHEN {{ a }} > 1 THEN {{ b }} ELSE 0 END"},
  };
  for (const auto& c : cases) {
    // A fresh list for each case, so a warning shows up under the expression that caused it.
    std::vector<std::string> warnings;
    EXPECT_EQ(template_text(translate_internal_expression(c.fld, refs, warnings)), c.sql)
        << c.fld.expression_raw.value_or("");
    EXPECT_TRUE(warnings.empty());
  }
}

}  // namespace
}  // namespace vz::dbt::detail
