/*
 * Feeds texts to parse_expression and compares the trees, source positions and logged warnings
 * with expected values. Trees are flattened to strings for this, either by typed, which keeps
 * token types, or by text_form, which leaves them out. Where warnings matter, a LogCapture is
 * opened before the parse and parser_warnings picks the parser's own records from it. The grammar
 * table also holds detail::grammar_accepts to the parser's verdict. Later tests cover positions,
 * depth limits, byte order marks and comment stripping.
 */
#include "inf/parser/expression_parser.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/logging.hpp"
#include "support/text.hpp"

namespace vz::inf::parser {
namespace {

// parser_warnings compares this with each record's logger exactly. If the parser logs under
// another name, rows that expect a warning fail because none is counted.
constexpr std::string_view kLogger = "vastrel_zelto.inf.parser.zoltrane";

// The tree with token types: variable(NAME:A).
void typed(const Node& node, std::string& out) {
  out += kind_name(node.kind);
  out += '(';
  for (std::size_t i = 0; i < node.children.size(); ++i) {
    if (i) out += ", ";
    // Children mix nodes and tokens, so is_node has to choose between node(i) and token(i). Nodes
    // recurse; a token prints its type and text, such as COMP_OP:<>.
    if (node.is_node(i)) {
      typed(node.node(i), out);
    } else {
      out += token_type_name(node.token(i).type);
      out += ':';
      out += node.token(i).text;
    }
  }
  out += ')';
}

// A null tree gives an empty string. A real tree prints at least its kind and parentheses, so the
// two cannot be confused.
std::string typed_form(const ExprTree& tree) {
  std::string out;
  if (tree) typed(*tree, out);
  return out;
}

std::vector<std::string> parser_warnings(const support::LogCapture& capture) {
  std::vector<std::string> out;
  for (const auto& record : capture.records())
    if (record.logger == kLogger && record.level == support::LogLevel::warn) out.push_back(record.text);
  return out;
}

// An empty tree has two meanings, told apart by logged: false for text with nothing to parse, true
// for text the grammar rejects.
struct Row {
  std::string text;
  std::string tree;  // typed form; empty: no tree
  bool logged;       // whether a warning is expected (only when there is no tree)
};

// Every row: the tree (or none), the warning (or none), and the recogniser agreeing with the parser.
TEST(ExpressionParserTest, GrammarAndTieRules) {
  // From loosest to tightest the operators are OR, AND, IS NULL, comparison or IN, ||, then + and
  // -, then * / %, and last the prefixes NOT, + and -. So A || B + C * D groups as A || (B + (C *
  // D)), and NOT A = B as (NOT A) = B. IS NULL stands outside a comparison: A = B IS NULL tests
  // the whole comparison, while A IS NULL = B has no reading.
  const std::vector<Row> rows = {
      // No value without a log line: empty, blank, comment only.
      {"", "", false},
      {"   \n\t  \r\n", "", false},
      {"/* only a comment */", "", false},
      {"-- only a comment", "", false},
      {"  -- comment\n  /* and another */ ", "", false},
      // Comments leave nothing in their place.
      {"A/* x */B", "start(variable(NAME:AB))", false},
      {"A /* x */ + B", "start(add(variable(NAME:A), variable(NAME:B)))", false},
      {"A -- note\n+ B", "start(add(variable(NAME:A), variable(NAME:B)))", false},
      {"A--note\nB", "start(variable(NAME:AB))", false},
      {"A--1", "start(variable(NAME:A))", false},
      {"A + B /* note", "start(add(variable(NAME:A), variable(NAME:B)))", false},
      {"'a--b' || '/*c' || X",
       "start(concat_op(concat_op(string_literal(SQ_STRING:'a--b'), "
       "string_literal(SQ_STRING:'/*c')), variable(NAME:X)))",
       false},
      {"'it''s' || 'x'", "start(concat_op(string_literal(SQ_STRING:'it''s'), string_literal(SQ_STRING:'x')))",
       false},
      {"'abc -- not a comment", "", true},
      // Grouping and associativity.
      {"(A + B) * C", "start(mul(add(variable(NAME:A), variable(NAME:B)), variable(NAME:C)))", false},
      {"((A))", "start(variable(NAME:A))", false},
      {"A - B - C", "start(sub(sub(variable(NAME:A), variable(NAME:B)), variable(NAME:C)))", false},
      {"A / B * C", "start(mul(div(variable(NAME:A), variable(NAME:B)), variable(NAME:C)))", false},
      {"A % 2", "start(mod_op(variable(NAME:A), number_literal(NUMBER:2)))", false},
      {"A || B + C * D",
       "start(concat_op(variable(NAME:A), add(variable(NAME:B), mul(variable(NAME:C), "
       "variable(NAME:D)))))",
       false},
      {"A = 1 AND B <> 2 OR C",
       "start(or_op(and_op(comparison(variable(NAME:A), COMP_OP:=, number_literal(NUMBER:1)), "
       "comparison(variable(NAME:B), COMP_OP:<>, number_literal(NUMBER:2))), variable(NAME:C)))",
       false},
      {"A OR B AND C", "start(or_op(variable(NAME:A), and_op(variable(NAME:B), variable(NAME:C))))", false},
      // One comparison per chain.
      {"A = B = C", "", true},
      {"(A = B) = C",
       "start(comparison(comparison(variable(NAME:A), COMP_OP:=, variable(NAME:B)), COMP_OP:=, "
       "variable(NAME:C)))",
       false},
      {"A = B || C",
       "start(comparison(variable(NAME:A), COMP_OP:=, concat_op(variable(NAME:B), variable(NAME:C))))",
       false},
      {"A IN (1) = B", "", true},
      {"A = B IN (1)", "", true},
      // Prefix operators bind tightest.
      {"NOT A = B", "start(comparison(not_op(variable(NAME:A)), COMP_OP:=, variable(NAME:B)))", false},
      {"NOT (A = B)", "start(not_op(comparison(variable(NAME:A), COMP_OP:=, variable(NAME:B))))", false},
      {"NOT A || B", "start(concat_op(not_op(variable(NAME:A)), variable(NAME:B)))", false},
      {"NOT NOT A", "start(not_op(not_op(variable(NAME:A))))", false},
      {"- -5", "start(neg(neg(number_literal(NUMBER:5))))", false},
      {"+A - -B", "start(sub(pos(variable(NAME:A)), neg(variable(NAME:B))))", false},
      {"-A * B", "start(mul(neg(variable(NAME:A)), variable(NAME:B)))", false},
      // IN lists and IN as a function.
      {"A NOT IN (1, 2)",
       "start(not_in_op(variable(NAME:A), arg_list(number_literal(NUMBER:1), "
       "number_literal(NUMBER:2))))",
       false},
      {"A IN (1)", "start(in_op(variable(NAME:A), arg_list(number_literal(NUMBER:1))))", false},
      {"A || B in ('x')",
       "start(in_op(concat_op(variable(NAME:A), variable(NAME:B)), "
       "arg_list(string_literal(SQ_STRING:'x'))))",
       false},
      {"IN(A, 1, 2)",
       "start(function_call(NAME:IN, arg_list(variable(NAME:A), number_literal(NUMBER:1), "
       "number_literal(NUMBER:2))))",
       false},
      {"A IN ()", "", true},
      {"A NOT B", "", true},
      // Null tests.
      {"A IS NOT NULL", "start(is_not_null(variable(NAME:A)))", false},
      {"A IS NULL IS NULL", "start(is_null(is_null(variable(NAME:A))))", false},
      {"A = B IS NULL", "start(is_null(comparison(variable(NAME:A), COMP_OP:=, variable(NAME:B))))", false},
      {"A IS NULL = B", "", true},
      {"A IS NULL || B", "", true},
      {"A IS B", "", true},
      // Keywords in any case; NULL as an operand; keywords are whole words.
      {"null", "start(null_const())", false},
      {"NuLl", "start(null_const())", false},
      {"a is not null and b Or c",
       "start(or_op(and_op(is_not_null(variable(NAME:a)), variable(NAME:b)), "
       "variable(NAME:c)))",
       false},
      {"NULL(1)", "start(function_call(NAME:NULL, arg_list(number_literal(NUMBER:1))))", false},
      {"NULL.X", "start(variable(NAME:NULL, NAME:X))", false},
      {"NOTES = 1", "start(comparison(variable(NAME:NOTES), COMP_OP:=, number_literal(NUMBER:1)))", false},
      {"INCOME + ORDERS", "start(add(variable(NAME:INCOME), variable(NAME:ORDERS)))", false},
      {"A ORB", "", true},
      {"OR + 1", "start(add(variable(NAME:OR), number_literal(NUMBER:1)))", false},
      // NOT before parentheses: the operator over one expression, else a function.
      {"NOT(A)", "start(not_op(variable(NAME:A)))", false},
      {"NOT(A, B)", "start(function_call(NAME:NOT, arg_list(variable(NAME:A), variable(NAME:B))))", false},
      {"NOT()", "start(function_call(NAME:NOT))", false},
      // NOT as a name where the operator reading cannot complete.
      {"NOT", "start(variable(NAME:NOT))", false},
      {"NOT = 1", "start(comparison(variable(NAME:NOT), COMP_OP:=, number_literal(NUMBER:1)))", false},
      {"NOT IS NULL", "start(is_null(variable(NAME:NOT)))", false},
      {"NOT * 2", "start(mul(variable(NAME:NOT), number_literal(NUMBER:2)))", false},
      {"NOT OR B", "start(or_op(variable(NAME:NOT), variable(NAME:B)))", false},
      {"X = NOT OR B",
       "start(or_op(comparison(variable(NAME:X), COMP_OP:=, variable(NAME:NOT)), variable(NAME:B)))", false},
      {"NOT.A", "start(variable(NAME:NOT, NAME:A))", false},
      {"NOT - 1", "start(not_op(neg(number_literal(NUMBER:1))))", false},
      // Calls.
      {"SYSDATE()", "start(function_call(NAME:SYSDATE))", false},
      {"COUNT(*)", "start(function_call(NAME:COUNT, arg_list(star_arg())))", false},
      {"IIF(A > 1, 'x', IIF(B, 2, NULL))",
       "start(function_call(NAME:IIF, arg_list(comparison(variable(NAME:A), "
       "COMP_OP:>, number_literal(NUMBER:1)), string_literal(SQ_STRING:'x'), function_call(NAME:IIF, "
       "arg_list(variable(NAME:B), number_literal(NUMBER:2), null_const())))))",
       false},
      {":LKP.LKP_CUSTOMER(A, B)",
       "start(unconnected_call(NAME:LKP, NAME:LKP_CUSTOMER, arg_list(variable(NAME:A), "
       "variable(NAME:B))))",
       false},
      {":LKP.L()", "start(unconnected_call(NAME:LKP, NAME:L))", false},
      {":LKP.L", "", true},
      {"F(A,)", "", true},
      {"F(,A)", "", true},
      {"(A, B)", "", true},
      // Names, parameters, variables.
      {"A.B.C", "start(variable(NAME:A, NAME:B, NAME:C))", false},
      {"A.B(1)", "", true},
      {"A.", "", true},
      {"$$RUN_DATE", "start(parameter(MAPPING_PARAM:$$RUN_DATE))", false},
      {"$PMSessionName", "start(session_var(SESSION_VAR:$PMSessionName))", false},
      {"$$$X", "", true},
      {"$1", "", true},
      // Numbers.
      {"-5", "start(neg(number_literal(NUMBER:5)))", false},
      {"1.5E-3", "start(number_literal(NUMBER:1.5E-3))", false},
      {"007", "start(number_literal(NUMBER:007))", false},
      {".5", "", true},
      {"5.", "", true},
      {"1e", "", true},
      // Comparison operators keep their text.
      {"A<=B", "start(comparison(variable(NAME:A), COMP_OP:<=, variable(NAME:B)))", false},
      {"A>=B", "start(comparison(variable(NAME:A), COMP_OP:>=, variable(NAME:B)))", false},
      {"A<>B", "start(comparison(variable(NAME:A), COMP_OP:<>, variable(NAME:B)))", false},
      {"A^=B", "start(comparison(variable(NAME:A), COMP_OP:^=, variable(NAME:B)))", false},
      {"A!=B", "start(comparison(variable(NAME:A), COMP_OP:!=, variable(NAME:B)))", false},
      {"A < B", "start(comparison(variable(NAME:A), COMP_OP:<, variable(NAME:B)))", false},
      {"A ! B", "", true},
      {"A == B", "", true},
      // Strings: line breaks and backslashes inside, unterminated ones.
      {"'a\nb'", "start(string_literal(SQ_STRING:'a\nb'))", false},
      {"'C:\\temp\\'", "start(string_literal(SQ_STRING:'C:\\temp\\'))", false},
      {"'a\\\\'b'", "start(string_literal(SQ_STRING:'a\\\\'b'))", false},
      {"'héllo' || 'wörld'",
       "start(concat_op(string_literal(SQ_STRING:'héllo'), string_literal(SQ_STRING:'wörld')))", false},
      {"'abc", "", true},
      {"A + 'x'''", "start(add(variable(NAME:A), string_literal(SQ_STRING:'x''')))", false},
      // White space: only the grammar's own set may stand between tokens; Unicode space is trimmed at the
      // ends.
      {"\t A\r\n+\fB  ", "start(add(variable(NAME:A), variable(NAME:B)))", false},
      {"\u00a0A + B\u00a0\v", "start(add(variable(NAME:A), variable(NAME:B)))", false},
      {"A\u00a0+ B", "", true},
      {"A\v+ B", "", true},
      // Stray characters and parentheses.
      {"A # B", "", true},
      {"A + ", "", true},
      {"(A", "", true},
      {"A)", "", true},
      {"()", "", true},
      {"A B", "", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    support::LogCapture capture;
    const ExprTree tree = parse_expression(row.text);
    EXPECT_EQ(typed_form(tree), row.tree);
    EXPECT_EQ(parser_warnings(capture).size(), row.logged ? 1u : 0u);
    const std::string cleaned = strip_comments(support::py::strip(row.text));
    if (!support::py::strip(cleaned).empty()) {
      EXPECT_EQ(detail::grammar_accepts(cleaned), tree != nullptr);
    }
  }
}

TEST(ExpressionParserTest, WarningNamesTheTextAndTheReason) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"A = B = C", "Unexpected '=' at line 1, column 7"},
      {"A +", "Unexpected end of input"},
      {"'abc", "Unterminated string starting at line 1, column 1"},
      {"A # B", "Unexpected character '#' at line 1, column 3"},
      {"A\u00a0B", "Unexpected character '\u00a0' at line 1, column 2"},
      {"(A", "Unmatched '(' at line 1, column 1"},
      {"A\n)", "Unmatched ')' at line 2, column 1"},
      {"IIF(A, 'x' B)", "Unexpected 'B' at line 1, column 12"},
  };
  for (const auto& [text, reason] : rows) {
    support::LogCapture capture;
    EXPECT_EQ(parse_expression(text), nullptr);
    EXPECT_EQ(parser_warnings(capture),
              std::vector<std::string>{"Failed to parse expression: " + text + " — " + reason});
  }
}

// The quote is cut before any trimming: two blanks and 78 letters fill the 80 characters, and the
// other 22 letters of the first run drop out.
TEST(ExpressionParserTest, WarningQuotesTheFirstEightyCharactersOfTheTextAsPassed) {
  const std::string text = "  " + std::string(100, 'A') + " = = " + std::string(95, 'B');
  support::LogCapture capture;
  EXPECT_EQ(parse_expression(text), nullptr);
  const auto warnings = parser_warnings(capture);
  ASSERT_EQ(warnings.size(), 1u);
  // The dash parts the quoted text from the reason. Three blanks follow the colon in the expected
  // string: one from the message, two from the text.
  EXPECT_EQ(warnings[0].substr(0, warnings[0].find(" — ")),
            "Failed to parse expression:   " + std::string(78, 'A'));

  // Characters, not bytes.
  support::LogCapture capture2;
  // The first é is character 80 and takes two bytes in UTF-8, ending at byte 81. A cut at 80 bytes
  // would split it.
  const std::string wide = std::string(79, 'x') + "ééé (";
  EXPECT_EQ(parse_expression(wide), nullptr);
  const auto warnings2 = parser_warnings(capture2);
  ASSERT_EQ(warnings2.size(), 1u);
  EXPECT_EQ(warnings2[0].substr(0, warnings2[0].find(" — ")),
            "Failed to parse expression: " + std::string(79, 'x') + "é");
}

// Trimming runs before comment removal, so the blank after the comment survives and A sits at
// offset 1, column 2. Offsets count from 0, lines and columns from 1, and ends are exclusive. On
// the second line F is at column 3 and offset 7, and its closing parenthesis at column 11 and
// offset 15, so the call ends at 12 and 16.
TEST(ExpressionParserTest, PositionsCountCharactersOfTheCleanedText) {
  // Trimming and comment removal come first: positions are those of " A +\n  fé(1)" ... after cleaning.
  const ExprTree tree = parse_expression("  /* c */ A +\n  F('é', 1)  ");
  // The checks below dereference the tree, so a null one has to end the test here.
  ASSERT_NE(tree, nullptr);
  const SourceSpan& root = tree->span;
  EXPECT_EQ(root.start_pos, 1u);
  EXPECT_EQ(root.line, 1u);
  EXPECT_EQ(root.column, 2u);
  const Node& add = tree->node(0);
  // The plus sign is not kept as a child, so child 1 of add is the right operand.
  const Node& call = add.node(1);
  EXPECT_EQ(call.kind, NodeKind::function_call);
  EXPECT_EQ(call.span.line, 2u);
  EXPECT_EQ(call.span.column, 3u);
  EXPECT_EQ(call.span.start_pos, 7u);
  EXPECT_EQ(call.span.end_line, 2u);
  EXPECT_EQ(call.span.end_column, 12u);
  EXPECT_EQ(call.span.end_pos, 16u);
  const Token& name = call.token(0);
  EXPECT_EQ(name.span.column, 3u);
  EXPECT_EQ(name.span.end_column, 4u);
  // Child 0 of the call is its name and child 1 the arg_list, whose first child is the string
  // literal. The quotes belong to the token: 'é' runs from column 5 up to column 8, three
  // characters though four bytes.
  const Node& first_arg = call.node(1).node(0);
  EXPECT_EQ(first_arg.token(0).text, "'é'");
  EXPECT_EQ(first_arg.span.column, 5u);
  EXPECT_EQ(first_arg.span.end_column, 8u);
  EXPECT_EQ(add.span.start_pos, 1u);
  EXPECT_EQ(add.span.end_pos, 16u);
}

TEST(ExpressionParserTest, WhiteSpaceChangesOnlyPositions) {
  EXPECT_EQ(text_form(*parse_expression("IIF(A>1,'x',B||C)")),
            text_form(*parse_expression("  IIF ( A > 1 ,\n 'x' , B || C )  ")));
}

// Input nested past a limit must end in a null tree and one warning, as a syntax error does, not
// in an exhausted stack.
TEST(ExpressionParserTest, DeepNestingFailsCleanly) {
  struct DeepRow {
    std::string text;
    bool parses;
  };
  const auto repeat = [](std::string_view piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
  };
  // For calls the rows fix the limit exactly: 1000 pass, 1001 fail. Other rows only bracket it,
  // such as 3000 and 5000 for NOT. The row with 800 calls is about 5600 nodes deep, two for each
  // call and one for each addition, and still reads.
  const std::vector<DeepRow> rows = {
      {repeat("(", 1000) + "A" + repeat(")", 1000), true},
      {repeat("(", 10000) + "A" + repeat(")", 10000), false},
      {repeat("F(", 1000) + "A" + repeat(")", 1000), true},
      {repeat("F(", 1001) + "A" + repeat(")", 1001), false},
      {repeat("NOT ", 3000) + "A", true},
      {repeat("NOT ", 5000) + "A", false},
      {repeat("- ", 5000) + "A", false},
      // Terms of one chain share a level: long flat chains read, up to the tree's depth limit.
      {"A" + repeat(" + A", 3000), true},
      {"A" + repeat(" + A", 4000), true},
      {"A" + repeat(" || A", 5000), true},
      {"A" + repeat(" OR A = 1", 5000), true},
      {repeat("F(", 800) + "A" + repeat(" + A", 4000) + repeat(")", 800), true},
      {"A" + repeat(" + A", 6000), false},
      {"A" + repeat(" * -A", 2500), true},
  };
  for (const DeepRow& row : rows) {
    SCOPED_TRACE(row.text.substr(0, 20));
    support::LogCapture capture;
    const ExprTree tree = parse_expression(row.text);
    EXPECT_EQ(tree != nullptr, row.parses);
    EXPECT_EQ(parser_warnings(capture).size(), row.parses ? 0u : 1u);
  }
}

// Each further term becomes the parent of the chain so far, so 4000 additions nest 4000 levels
// down the left side, and text_form must cope with that depth as well as the parser.
TEST(ExpressionParserTest, LongChainsBuildLeftDeepTreesThatPrint) {
  std::string text = "A";
  for (int i = 0; i < 4000; ++i) text += " + B";
  const ExprTree tree = parse_expression(text);
  ASSERT_TRUE(tree);
  const std::string printed = text_form(*tree);
  EXPECT_TRUE(printed.starts_with("start(add(add(add(")) << printed.substr(0, 40);
  std::size_t adds = 0;
  // Each add node prints add( once and the names A and B cannot contain it, so the matches count
  // the nodes.
  for (std::size_t at = printed.find("add("); at != std::string::npos; at = printed.find("add(", at + 1))
    ++adds;
  EXPECT_EQ(adds, 4000u);
  // The last B is the right child of the outermost add, so its own parenthesis is followed by just
  // those of add and start.
  EXPECT_TRUE(printed.ends_with(", variable(B)))")) << printed.substr(printed.size() - 60);
}

TEST(ExpressionParserTest, ByteOrderMarksReadAsWhiteSpace) {
  const std::string mark = "\xEF\xBB\xBF";                 // U+FEFF
  // Each of the mark's three bytes becomes a two-byte character, EF turning into C3 AF, so this
  // form is six bytes long.
  const std::string misread = "\xC3\xAF\xC2\xBB\xC2\xBF";  // its bytes read as Latin-1
  struct Row {
    std::string text;
    std::optional<std::string> same_as;  // none: no tree
  };
  // A real mark counts as blank anywhere outside a string, so a lone mark has nothing to parse.
  // Past the start, the misread form is just stray characters, and the text holding it is
  // rejected.
  const std::vector<Row> rows = {
      {mark + "ID = IN_ID", "ID = IN_ID"},
      {"  " + mark + "ID = IN_ID", "ID = IN_ID"},
      {misread + "ID = IN_ID", "ID = IN_ID"},
      {"A +" + mark + " B" + mark, "A + B"},
      {mark, std::nullopt},
      {"A + " + misread + "B", std::nullopt},  // only at the very start is it a misread mark
      {"'" + mark + "'", "'" + mark + "'"},    // inside a string it is the string's
  };
  for (const Row& row : rows) {
    const ExprTree tree = parse_expression(row.text);
    if (!row.same_as) {
      EXPECT_FALSE(tree) << row.text;
      continue;
    }
    ASSERT_TRUE(tree) << row.text;
    const std::string expected = text_form(*parse_expression(*row.same_as));
    EXPECT_EQ(text_form(*tree), expected) << row.text;
  }
}

TEST(ExpressionParserTest, StripComments) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"A/* x */B", "AB"},      {"A -- c\nB", "A B"},
      {"A -- c\r\nB", "A B"},   {"A--c", "A"},
      {"/*/ x */B", "B"},       {"A /* open", "A "},
      {"'--' -- c", "'--' "},   {"'it''s' --c\nX", "'it''s' X"},
      {"'abc --x", "'abc --x"}, {"\"a\" -- c", "\"a\" "},
      {"'a\\' -- c", "'a\\' "}, {"A - -B", "A - -B"},
      {"A / *B", "A / *B"},     {"", ""},
  };
  for (const auto& [text, cleaned] : rows) EXPECT_EQ(strip_comments(text), cleaned) << text;
}

}  // namespace
}  // namespace vz::inf::parser
