// The code generator base: names of nodes, ports and tables, the metadata pass and graph queries, the
// attribute extraction, and the operator part of expression translation.
#include <gtest/gtest.h>

#include "codegen/codegen_base.hpp"
#include "core/mapping_fixture.hpp"
#include "inf/parser/expression_parser.hpp"

namespace vz::codegen {
namespace {

using inf::reader::GraphNode;
using vz::test::MappingXml;
using vz::test::PortSpec;

// A generator that writes names as themselves in lower case and IN lists as "in(...)".
class TestGenerator : public CodegenBase {
 public:
  using CodegenBase::CodegenBase;
  using CodegenBase::collect_metadata;
  using CodegenBase::extract_aggregate_func;
  using CodegenBase::extract_aggregate_input;
  using CodegenBase::extract_filter_condition;
  using CodegenBase::extract_lookup_keys;
  using CodegenBase::find_downstream_targets;
  using CodegenBase::find_first_downstream_target;
  using CodegenBase::find_joiner_right_source;
  using CodegenBase::find_upstream_source;
  using CodegenBase::get_lookup_output_cols;
  using CodegenBase::handle_source;
  using CodegenBase::record_audit;
  using CodegenBase::scd_analyses_;
  using CodegenBase::source_tables_;
  using CodegenBase::target_names_;
  using CodegenBase::warnings_;

  // Sends the parsed tree through the base's translate_expr, which comes back to the two overrides
  // below for tokens and IN lists. What the operator test compares is therefore the base's own
  // work on operators and grouping.
  std::string text(std::string_view expression) {
    const auto tree = inf::parser::parse_expression(expression);
    EXPECT_TRUE(tree) << expression;
    return translate_expr(*tree);
  }
  // The name must be a node of the loaded mapping, because the result of find is dereferenced
  // without a check.
  const GraphNode& node(std::string_view name) const { return *graph()->nodes.find(name); }

 protected:
  std::string translate_token(const inf::parser::Token& token) override { return format_name(token.text); }
  // Renders the tested operand only and drops the list values, so "A NOT IN (1, 2)" gives "in(a)"
  // here. The "~( )" around it in the expected text is added by the caller, which shows that the
  // base handles the negation.
  std::string expr_in_op(const inf::parser::Node& node) override {
    return "in(" + translate_expr(node.children[0]) + ")";
  }
};

// Two sources feed a qualifier and a joiner; a router feeds two targets directly and an expression that
// feeds a third; a lookup and an aggregator stand beside them.
MappingXml sample() {
  MappingXml m("m_sample");
  // The order and repetition of the links matter to the graph tests. JNR gets two links from SQ_AB
  // before the one from SRC_B, so its second input has to be a second node, not a second link. RTR
  // links T_TWO, T_ONE and T_TWO again, which gives a duplicate to drop and an order that differs
  // from the declarations. FIL and LKP stay without links.
  m.source("SRC_A", {"ID", "NAME"})
      .source("SRC_B", {"ID", "AMOUNT"})
      .transformation("SQ_AB", "Source Qualifier", {{.name = "ID"}, {.name = "NAME"}, {.name = "AMOUNT"}})
      .connect("SRC_A", "ID", "SQ_AB", "ID")
      .connect("SRC_A", "NAME", "SQ_AB", "NAME")
      .connect("SRC_B", "AMOUNT", "SQ_AB", "AMOUNT")
      .transformation("JNR", "Joiner", {{.name = "ID"}, {.name = "NAME"}, {.name = "AMOUNT"}})
      .connect("SQ_AB", "ID", "JNR", "ID")
      .connect("SQ_AB", "NAME", "JNR", "NAME")
      .connect("SRC_B", "AMOUNT", "JNR", "AMOUNT")
      .transformation("RTR", "Router", {{.name = "ID"}})
      .connect("JNR", "ID", "RTR", "ID")
      .target("T_ONE", {"ID"})
      .target("T_TWO", {"ID"})
      .connect("RTR", "ID", "T_TWO", "ID")
      .connect("RTR", "ID", "T_ONE", "ID")
      .connect("RTR", "ID", "T_TWO", "ID")
      .transformation("EXP", "Expression", {{.name = "ID"}})
      .connect("RTR", "ID", "EXP", "ID")
      .target("T_THREE", {"ID"})
      .connect("EXP", "ID", "T_THREE", "ID")
      .transformation("FIL", "Filter",
                      {{.name = "ID"}, {.name = "FLAG", .port_type = "OUTPUT", .expression = "ID > 1"}})
      .transformation("LKP", "Lookup Procedure",
                      {{.name = "IN_ID", .port_type = "INPUT/LOOKUP"},
                       {.name = "ID", .port_type = "LOOKUP/OUTPUT"},
                       {.name = "NAME", .port_type = "LOOKUP/RETURN/OUTPUT"},
                       {.name = "KEEP", .port_type = "INPUT/OUTPUT"}},
                      {{"Lookup condition", "LKP.ID = IN_ID AND NAME = IN_ID"}});
  return m;
}

TEST(CodegenBaseTest, NamesNodesPortsAndTables) {
  const auto loaded = vz::test::load(sample());
  TestGenerator g(loaded.mapping(), loaded.folder());
  // Only the case changes: the blank and the dot stay in the name.
  EXPECT_EQ(CodegenBase::format_name("Mixed Name.Col_1"), "mixed name.col_1");
  EXPECT_EQ(CodegenBase::node_type(g.node("SRC_A")), "Source Definition");
  EXPECT_EQ(CodegenBase::node_type(g.node("T_ONE")), "Target Definition");
  EXPECT_EQ(CodegenBase::node_type(g.node("SQ_AB")), "Source Qualifier");

  inf::model::TransformField field;
  // The form of the port type decides as well as its meaning: the enum value LOOKUP_OUTPUT is no
  // output port, while the raw text "lookup/output" is one, even in lower case. Raw text that
  // names no output, such as "SOMETHING", is not.
  for (const auto& [type, output] :
       std::vector<std::pair<inf::model::EnumOrText<inf::model::PortType>, bool>>{
           {inf::model::PortType::LOOKUP_OUTPUT, false},
           {inf::model::PortType::INPUT_OUTPUT, true},
           {inf::model::PortType::LOCAL_VARIABLE, false},
           {inf::model::EnumOrText<inf::model::PortType>::raw("lookup/output"), true},
           {inf::model::EnumOrText<inf::model::PortType>::raw("SOMETHING"), false}}) {
    field.port_type = type;
    EXPECT_EQ(CodegenBase::is_output_port(field), output) << type.text();
  }

  // Works on a copy of the node, so the graph itself keeps SRC_A. With the reference emptied, the
  // table name has to come from transformation_name, which is lower-cased, while the instance name
  // is kept as written.
  GraphNode unresolved = g.node("SRC_A");
  unresolved.instance_name = "SRC_X";
  unresolved.transformation_name = "Raw_Table";
  unresolved.transformation_ref = {};
  g.handle_source(unresolved);
  // The repeated call must leave a single pair in source_tables_.
  g.handle_source(unresolved);
  EXPECT_EQ(g.source_tables_, (std::vector<std::pair<std::string, std::string>>{{"SRC_X", "raw_table"}}));
}

TEST(CodegenBaseTest, AuditEntriesCopyTheWarningsKnownSoFar) {
  const auto loaded = vz::test::load(sample());
  TestGenerator g(loaded.mapping(), loaded.folder());
  g.warnings_ = {"one", "two"};
  // The entry takes its own copy of the warnings at this moment. "three", added afterwards,
  // appears in the second entry but not in this one.
  g.record_audit(g.node("EXP"), "code", "semantic_equivalent");
  g.warnings_.push_back("three");
  g.record_audit(g.node("SRC_A"), "", "stub");
  ASSERT_EQ(g.audit_entries().size(), 2u);
  // The caller passes only the node, the code and the status; the node type and the mapping name
  // "m_sample" are filled in by the generator.
  EXPECT_EQ(g.audit_entries()[0],
            (AuditEntry{"EXP", "Expression", "m_sample", "code", "semantic_equivalent", {"one", "two"}}));
  EXPECT_EQ(g.audit_entries()[1].node_type, "Source Definition");
  EXPECT_EQ(g.audit_entries()[1].warnings.size(), 3u);
}

TEST(CodegenBaseTest, MetadataAndGraphQueries) {
  const auto loaded = vz::test::load(sample());
  TestGenerator g(loaded.mapping(), loaded.folder());
  // Has to run before the queries below: the last one compares with target_names_.front(), which
  // needs the list to be filled.
  g.collect_metadata();
  EXPECT_EQ(g.source_tables_.size(), 2u);
  EXPECT_EQ(g.target_names_.size(), 3u);
  EXPECT_TRUE(g.scd_analyses_.empty());

  // Both sources feed SQ_AB, and the first one is the answer.
  EXPECT_EQ(g.find_upstream_source(g.node("SQ_AB")), "src_a");
  // The search looks at direct inputs only. RTR is fed by JNR, which is no source, and the search
  // does not go on to SRC_B, although that feeds JNR.
  EXPECT_EQ(g.find_upstream_source(g.node("RTR")), "unknown_source");
  EXPECT_EQ(g.find_joiner_right_source(g.node("JNR")), "src_b");  // the second input, not the first again
  // A node with a single input gets that input as its right side; one with no input at all, as in
  // the next check, gets the placeholder name.
  EXPECT_EQ(g.find_joiner_right_source(g.node("RTR")), "jnr");
  EXPECT_EQ(g.find_joiner_right_source(g.node("SRC_A")), "unknown_right");
  // Only targets linked directly count, each once and in link order: the second link to T_TWO adds
  // nothing, and T_THREE is left out because it is reached through EXP.
  EXPECT_EQ(g.find_downstream_targets(g.node("RTR")), (std::vector<std::string>{"t_two", "t_one"}));
  EXPECT_TRUE(g.find_downstream_targets(g.node("EXP")).size() == 1);
  // Unlike the list above, this query walks on through other nodes: JNR has no target of its own,
  // so the answer comes from RTR, whose first link goes to T_TWO.
  EXPECT_EQ(g.find_first_downstream_target(g.node("JNR")), "t_two");
  EXPECT_EQ(g.find_first_downstream_target(g.node("FIL")), g.target_names_.front());  // no target reachable
}

TEST(CodegenBaseTest, ExtractsConditionsKeysAndAggregates) {
  auto mapping = sample();
  // The same attribute is given twice, first empty and then with a lone apostrophe that is no
  // complete expression. The empty value must be passed over, and the other comes back as its raw
  // text in double quotes instead of a translation.
  mapping.transformation("FIL_RAW", "Filter", {{.name = "ID"}},
                         {{"Filter Condition", ""}, {"Filter Condition", "it's"}});
  const auto loaded = vz::test::load(mapping);
  TestGenerator g(loaded.mapping(), loaded.folder());
  const auto* filter = inf::reader::transformation_of(g.node("FIL"));
  EXPECT_EQ(g.extract_filter_condition(filter), "(id > 1)");  // the first output port's expression
  EXPECT_EQ(g.extract_filter_condition(inf::reader::transformation_of(g.node("FIL_RAW"))), "\"it's\"");
  EXPECT_EQ(g.extract_filter_condition(nullptr), std::nullopt);

  const auto* lookup = inf::reader::transformation_of(g.node("LKP"));
  EXPECT_EQ(TestGenerator::extract_lookup_keys(lookup), (std::vector<std::string>{"IN_ID"}));  // several "="
  // Takes the ports that are both lookup and output. KEEP is an output but only passes through,
  // and IN_ID is no output, so neither is listed.
  EXPECT_EQ(TestGenerator::get_lookup_output_cols(lookup), (std::vector<std::string>{"ID", "NAME"}));

  // Function and input are found independently of each other. In "COUNT(QTY) + SUM(TAX)" the
  // function is "sum" although COUNT stands first, while the input is the first field, QTY, so the
  // pair sum and qty occurs nowhere in the expression. Where no known aggregate is found, as with
  // IIF or PERCENTILE, the function falls back to "count". A prefix such as "T." is dropped from
  // the input.
  for (const auto& [expression, function, input] :
       std::vector<std::tuple<std::string, std::string, std::string>>{
           {"SUM(QTY)", "sum", "qty"},
           {"sum(T.Qty)", "sum", "qty"},
           {"TRUNC(AVG(QTY), 2)", "avg", "qty"},
           {"IIF(QTY > 0, 1, 0)", "count", "qty"},
           {"COUNT(QTY) + SUM(TAX)", "sum", "qty"},
           {"COUNT(*)", "count", "*"},
           {"PERCENTILE(QTY, 50)", "count", "qty"},
           {"SUM(QTY * PRICE)", "sum", "qty"},
       }) {
    const auto tree = inf::parser::parse_expression(expression);
    ASSERT_TRUE(tree) << expression;
    // The expression itself is the first child of the parsed root, so that child is passed and not
    // the root.
    EXPECT_EQ(TestGenerator::extract_aggregate_func(tree->children[0]), function) << expression;
    EXPECT_EQ(TestGenerator::extract_aggregate_input(tree->children[0]), input) << expression;
  }
}

TEST(CodegenBaseTest, TranslatesOperatorsKeepingTheGrouping) {
  const auto loaded = vz::test::load(sample());
  TestGenerator g(loaded.mapping(), loaded.folder());
  // The parentheses carry the meaning: for A=5, B=3 and C=1, "A - (B - C)" is 3, but without its
  // grouping it would be 1. AND binds tighter than OR, so it is grouped first. NOT adds
  // parentheses of its own around those of the comparison, hence the double pair, and a leading
  // plus vanishes.
  for (const auto& [expression, text] : std::vector<std::pair<std::string, std::string>>{
           {"A = B", "(a == b)"},
           {"A <> B", "(a != b)"},
           {"A ^= B", "(a != b)"},
           {"A >= B", "(a >= b)"},
           {"A OR B AND C", "(a) | ((b) & (c))"},
           {"NOT (A = B)", "~((a == b))"},
           {"A + B * C", "(a + (b * c))"},
           {"(A + B) * C", "((a + b) * c)"},
           {"A - (B - C)", "(a - (b - c))"},
           {"A / B % C", "((a / b) % c)"},
           {"-A", "-(a)"},
           {"A NOT IN (1, 2)", "~(in(a))"},
           {"+A", "a"},
       })
    EXPECT_EQ(g.text(expression), text) << expression;
}

}  // namespace
}  // namespace vz::codegen
