// Tests of the translator's frame, function dispatch, operators, literals, names and parameters.
#include "dbt/expr_translator.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "inf/parser/expression_parser.hpp"
#include "sql/api.hpp"
#include "sql/duckdb_engine.hpp"
#include "translation_cases.hpp"

namespace vz::dbt {
namespace {

using inf::parser::Node;
using inf::parser::NodeKind;
using inf::parser::Token;
using inf::parser::TokenType;
using test::expect_translations;
using test::TranslationCase;

// The reason after the colon also appears in the SQL comment of the NULL that replaces the call.
const std::string kUnsupportedAbort =
    "Unsupported function 'ABORT': ABORT has no SQL equivalent \u2014 runtime control flow";

// The name is expected in upper case even if the source wrote it otherwise: my_udf is reported as
// MY_UDF.
std::string unknown_function(std::string_view name) {
  return "Unknown Informatica function '" + std::string(name) + "' \u2014 emitted as-is. Verify in target.";
}

Token token(TokenType type, std::string text) { return Token{type, std::move(text), {}}; }

// Builds trees by hand for shapes that parsing an expression would not give. The children are
// taken by value and moved in, so callers fill a vector first and hand it over.
std::unique_ptr<Node> node(NodeKind kind, std::vector<inf::parser::Child> children = {}) {
  auto n = std::make_unique<Node>();
  n->kind = kind;
  n->children = std::move(children);
  return n;
}

// The number stays text inside its token, so its digits can reach the SQL exactly as they were
// written.
std::unique_ptr<Node> number(std::string text) {
  std::vector<inf::parser::Child> children;
  children.emplace_back(token(TokenType::NUMBER, std::move(text)));
  return node(NodeKind::number_literal, std::move(children));
}

std::unique_ptr<Node> variable(std::string name) {
  std::vector<inf::parser::Child> children;
  children.emplace_back(token(TokenType::NAME, std::move(name)));
  return node(NodeKind::variable, std::move(children));
}

std::string duckdb(const sql::NodeP& tree) { return sql::render(tree, "duckdb"); }

// Brackets are written where SQL precedence needs them, not where the source had them. NOT binds
// looser than "=" in SQL, so "NOT (A = B)" can lose its brackets, while the source "NOT A = B"
// negates A first and must gain them. A double minus becomes "-(-B)", because "--" would start a
// SQL comment. A chain of || becomes one CONCAT over all operands, but a bracketed part keeps its
// own CASE, so that it is NULL when its own operands all are. Lists after IN keep duplicates and
// NULL.
TEST(ExprTranslator, OperatorsKeepTheSourceShape) {
  expect_translations({
      {"A <> B", "A <> B"},
      {"A != B", "A <> B"},
      {"A ^= B", "A <> B"},
      {"A = B", "A = B"},
      {"A > B", "A > B"},
      {"A >= B", "A >= B"},
      {"A < B", "A < B"},
      {"A<=B", "A <= B"},
      {"(A + B) * C", "(A + B) * C"},
      {"A + B * C", "A + B * C"},
      {"A - B - C", "A - B - C"},
      {"A - (B - C)", "A - (B - C)"},
      {"A / B * C", "A / B * C"},
      {"A / (B * C)", "A / (B * C)"},
      {"A % (B % C)", "A % (B % C)"},
      // Concatenation ignores NULL operands: NULL only when all are NULL.
      {"A || B || C", "CASE WHEN A IS NULL AND B IS NULL AND C IS NULL THEN NULL ELSE CONCAT(A, B, C) END"},
      {"A || (B || C)",
       "CASE WHEN A IS NULL AND CASE WHEN B IS NULL AND C IS NULL THEN NULL ELSE CONCAT(B, C) END IS NULL "
       "THEN NULL ELSE CONCAT(A, CASE WHEN B IS NULL AND C IS NULL THEN NULL ELSE CONCAT(B, C) END) END"},
      {"A AND B OR C", "A AND B OR C"},
      {"A AND (B OR C)", "A AND (B OR C)"},
      {"A + B = C", "A + B = C"},
      {"-5", "-5"},
      {"+X", "X"},
      {"A - -B", "A - -B"},
      {"- -B", "-(-B)"},
      {"NOT A", "NOT A"},
      {"NOT A = B", "(NOT A) = B"},
      {"NOT (A = B)", "NOT A = B"},
      {"NOT ISNULL(K) AND (A <> B OR C <> D)", "NOT K IS NULL AND (A <> B OR C <> D)"},
      {"X IS NULL", "X IS NULL"},
      {"X IS NOT NULL", "NOT X IS NULL"},
      {"X IN (1, 1, NULL)", "X IN (1, 1, NULL)"},
      {"X NOT IN (1, 2)", "NOT X IN (1, 2)"},
      {"X IN (1)", "X IN (1)"},
  });
}

// Numbers keep their spelling, including leading zeros, trailing zeros and exponents. In the C++
// source 'a\\nb' is a backslash followed by n, and both characters pass through unchanged. The
// dashes in '--' stay inside their quotes and start no comment.
TEST(ExprTranslator, Literals) {
  expect_translations({
      {"'it''s'", "'it''s'"},
      {"''", "''"},
      {"'a''''b'", "'a''''b'"},
      {"'a\\nb'", "'a\\nb'"},
      {"'--' || A", "CONCAT('--', A)"},
      {"007", "007"},
      {"1.50", "1.50"},
      {"2E+3", "2E+3"},
      {"1.5E-3", "1.5E-3"},
      {"NULL", "NULL"},
      {"null", "NULL"},
      {"COUNT(*)", "COUNT(*)"},
  });
}

// Built-in names are recognised in any case, while port names keep the case of the source. A
// dotted name is cut at its first dot before the lookup, so SYSDATE.X still gives the timestamp.
// ORDER is quoted because it is a SQL keyword; NOTES shows that a name which merely begins with
// NOT is read whole.
TEST(ExprTranslator, NamesAndConstants) {
  expect_translations({
      {"sysdate", "CURRENT_TIMESTAMP"},
      {"SysDate", "CURRENT_TIMESTAMP"},
      {"SESSSTARTTIME", "CURRENT_TIMESTAMP"},
      {"systimestamp", "CURRENT_TIMESTAMP"},
      {"WorkflowStartTime", "CURRENT_TIMESTAMP"},
      {"DD_INSERT", "0"},
      {"DD_UPDATE", "1"},
      {"DD_DELETE", "2"},
      {"dd_reject", "3"},
      {"true", "TRUE"},
      {"False", "FALSE"},
      {"Amount_Total", "Amount_Total"},
      {"A.B", "A"},
      {"A.B.C", "A"},
      {"SYSDATE.X", "CURRENT_TIMESTAMP"},
      {"ORDER", "\"ORDER\""},
      {"NOTES", "NOTES"},
  });
}

// Only the exact spelling AMT is mapped, so amt passes through as another name. The mapped name is
// one identifier whatever it contains: "a.b" is quoted, not split at its dot, and a quote inside a
// name is doubled so that the rest of the name can't end the identifier and run on as SQL.
TEST(ExprTranslator, PortColumnsMapNamesCaseSensitively) {
  expect_translations(
      {
          {"AMT", "amount"},
          {"amt", "amt"},
          {"AMT + QTY", "amount + QTY"},
          {"DOTTED", "\"a.b\""},
          {"WEIRD", "\"x\"\" OR 1=1 --\""},
      },
      {{"AMT", "amount"}, {"DOTTED", "a.b"}, {"WEIRD", "x\" OR 1=1 --"}});
}

// The prefix decides the form. Two dollar signs give a placeholder name that carries the
// parameter, with one warning for each use. One dollar sign gives NULL, and its warning says
// "Runtime" only for $PM in upper case; $pmSessionName counts as a session variable. The arguments
// of an unconnected call are not translated, so the FOO inside :LKP.GET_RATE adds no warning of
// its own.
TEST(ExprTranslator, ParametersSessionVariablesAndUnconnectedCalls) {
  const std::string load_date = "Mapping parameter '$$Load_Date' -> dbt var('Load_Date')";
  expect_translations({
      {"$$Load_Date", "__PCVAR_Load_Date__", {load_date}},
      {"$$Load_Date + $$Load_Date", "__PCVAR_Load_Date__ + __PCVAR_Load_Date__", {load_date, load_date}},
      {"$PMSessionName",
       "NULL /* $PMSessionName has no SQL equivalent */",
       {"Runtime variable '$PMSessionName' has no SQL equivalent \u2014 emitting NULL"}},
      {"$pmSessionName",
       "NULL /* $pmSessionName has no SQL equivalent */",
       {"Session variable '$pmSessionName' has no SQL equivalent \u2014 emitting NULL"}},
      {"$MyVar",
       "NULL /* $MyVar has no SQL equivalent */",
       {"Session variable '$MyVar' has no SQL equivalent \u2014 emitting NULL"}},
      {":LKP.GET_RATE(A, B)",
       "NULL /* unconnected call :LKP.GET_RATE not translated */",
       {"Unconnected port call ':LKP.GET_RATE' \u2014 emitting NULL"}},
      {":LKP.GET_RATE(FOO(A))",
       "NULL /* unconnected call :LKP.GET_RATE not translated */",
       {"Unconnected port call ':LKP.GET_RATE' \u2014 emitting NULL"}},
      {":LKP.GET_RATE()",
       "NULL /* unconnected call :LKP.GET_RATE not translated */",
       {"Unconnected port call ':LKP.GET_RATE' \u2014 emitting NULL"}},
  });
}

// Arguments are translated before the call around them reports itself, so warnings run from the
// inside out and from left to right: BAR(FOO(x), $PMX) warns about FOO, then $PMX, then BAR. An
// unknown function keeps its translated arguments. SYSDATE() with brackets is looked up as a
// function and is therefore unknown, although the bare name is a constant.
TEST(ExprTranslator, FunctionDispatch) {
  expect_translations({
      {"iif(A, 1, 2)", "CASE WHEN A THEN 1 ELSE 2 END"},
      {"Iif(A, 1, 2)", "CASE WHEN A THEN 1 ELSE 2 END"},
      {"my_udf(a, 1)", "MY_UDF(a, 1)", {unknown_function("MY_UDF")}},
      {"FOO()", "FOO()", {unknown_function("FOO")}},
      {"SYSDATE()", "SYSDATE()", {unknown_function("SYSDATE")}},
      {"NVL(A, B)", "NVL(A, B)", {unknown_function("NVL")}},
      {"ABORT('stop')",
       "NULL /* ABORT has no SQL equivalent \u2014 runtime control flow */",
       {kUnsupportedAbort}},
      {"FOO(METAPHONE(x))",
       "FOO(NULL /* METAPHONE has no standard SQL equivalent */)",
       {"Unsupported function 'METAPHONE': METAPHONE has no standard SQL equivalent",
        unknown_function("FOO")}},
      {"UPPER(FOO(x))", "UPPER(FOO(x))", {unknown_function("FOO")}},
      {"IN(A, 1, 2)", "A IN (1, 2)"},
      {"BAR(FOO(x), $PMX)",
       "BAR(FOO(x), NULL /* $PMX has no SQL equivalent */)",
       {unknown_function("FOO"), "Runtime variable '$PMX' has no SQL equivalent \u2014 emitting NULL",
        unknown_function("BAR")}},
  });
}

// The translator also accepts a single token with no node around it. Names then follow the same
// rules as in a tree, including the port mapping.
TEST(ExprTranslator, BareTokens) {
  struct Row {
    TokenType type;
    std::string text;
    std::string duckdb;
    std::vector<std::string> warnings;
  };
  // A string token loses its outer quotes and is quoted again on output, and a lone quote mark
  // gives the empty text. A token type that can't stand alone becomes a string literal of its own
  // text, with a warning that names the type.
  const std::vector<Row> rows = {
      {TokenType::SQ_STRING, "'it''s'", "'it''s'", {}},
      {TokenType::SQ_STRING, "'", "''", {}},
      {TokenType::NUMBER, "007", "007", {}},
      {TokenType::NAME, "null", "NULL", {}},
      {TokenType::NAME, "Null", "NULL", {}},
      {TokenType::NAME, "dd_update", "1", {}},
      {TokenType::NAME, "sysdate", "CURRENT_TIMESTAMP", {}},
      {TokenType::NAME, "true", "TRUE", {}},
      {TokenType::NAME, "AMT", "amount", {}},
      {TokenType::NAME, "amt", "amt", {}},
      {TokenType::MAPPING_PARAM, "$$X", "'$$X'", {"Unexpected token type 'MAPPING_PARAM': $$X"}},
      {TokenType::COMP_OP, "<>", "'<>'", {"Unexpected token type 'COMP_OP': <>"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    // Made anew for each row, since warnings from earlier rows would otherwise stay in the list
    // compared below.
    ExprTranslator translator(PortColumns{{"AMT", "amount"}});
    EXPECT_EQ(duckdb(translator.translate(token(row.type, row.text))), row.duckdb);
    EXPECT_EQ(translator.warnings(), row.warnings);
  }
}

TEST(ExprTranslator, NodeWithoutHandlerTranslatesItsFirstChild) {
  const std::string warning = "Unexpected tree node 'arg_list' \u2014 attempting child translation";
  std::vector<inf::parser::Child> items;
  items.emplace_back(node(NodeKind::function_call, {}));
  // The first alternative of a child is a node. The function name is added after its node has
  // moved into the list, which makes the tree an argument list of foo() and B.
  std::get<0>(items.back())->children.emplace_back(token(TokenType::NAME, "foo"));
  items.emplace_back(variable("B"));
  const auto list = node(NodeKind::arg_list, std::move(items));

  ExprTranslator translator;
  EXPECT_EQ(duckdb(translator.translate(*list)), "FOO()");
  // The frame's warning comes before those of the child it then translates; the other children are left.
  EXPECT_EQ(translator.warnings(), (std::vector<std::string>{warning, unknown_function("FOO")}));

  // With no child to fall back on, the result is NULL. The second call on the same translator must
  // warn again, which shows that repeated warnings are kept.
  const auto empty = node(NodeKind::arg_list);
  ExprTranslator twice;
  EXPECT_EQ(duckdb(twice.translate(*empty)), "NULL");
  EXPECT_EQ(duckdb(twice.translate(*empty)), "NULL");
  EXPECT_EQ(twice.warnings(), (std::vector<std::string>{warning, warning}));
}

TEST(ExprTranslator, NodesTheParserNeverBuilds) {
  // A comparison operator outside the table compares for equality, with a warning.
  std::vector<inf::parser::Child> parts;
  // The three children follow the order of the source text: left operand, operator token, right
  // operand.
  parts.emplace_back(variable("A"));
  parts.emplace_back(token(TokenType::COMP_OP, "=="));
  parts.emplace_back(number("1"));
  const auto comparison = node(NodeKind::comparison, std::move(parts));
  ExprTranslator translator;
  EXPECT_EQ(duckdb(translator.translate(*comparison)), "A = 1");
  EXPECT_EQ(translator.warnings(), std::vector<std::string>{"Unknown comparison operator '=='"});

  // A parameter without its two dollar signs has no SQL form.
  std::vector<inf::parser::Child> param_token;
  param_token.emplace_back(token(TokenType::MAPPING_PARAM, "$X"));
  const auto parameter = node(NodeKind::parameter, std::move(param_token));
  ExprTranslator second;
  EXPECT_EQ(duckdb(second.translate(*parameter)), "NULL /* parameter $X has no SQL equivalent */");
  EXPECT_EQ(second.warnings(),
            std::vector<std::string>{"Mapping parameter '$X' has no SQL equivalent \u2014 emitting NULL"});
}

// The list is not cleared between calls, so one translator can serve several expressions and
// report on all of them in the order they were translated.
TEST(ExprTranslator, WarningsAccumulateAcrossCalls) {
  ExprTranslator translator;
  const auto a = inf::parser::parse_expression("FOO(1)");
  const auto b = inf::parser::parse_expression("$PMX");
  // An empty tree makes translate throw, so a failed parse has to stop the test here.
  ASSERT_TRUE(a && b);
  translator.translate(a);
  translator.translate(b);
  EXPECT_EQ(translator.warnings(),
            (std::vector<std::string>{unknown_function("FOO"),
                                      "Runtime variable '$PMX' has no SQL equivalent \u2014 emitting NULL"}));
}

TEST(ExprTranslator, PlaceholderCommentHoldsAnyTextAndStillRuns) {
  VZ_REQUIRE_DUCKDB(engine);
  const std::string whys[] = {"a */ b", "a /* b", "x/*/y", "/**/", "ends with /", "line\nbreak -- c"};
  for (const auto& why : whys) {
    SCOPED_TRACE(why);
    // The column d after the placeholder is the real check. A comment that ran on would swallow
    // it, and one that ended early would leave stray text before it.
    const std::string query = "SELECT " + duckdb(placeholder_null(why)) + " AS c, 1 AS d";
    const auto result = engine->query(query);
    ASSERT_EQ(result.error, "") << query;
    ASSERT_EQ(result.rows.size(), 1u);
    EXPECT_EQ(result.rows[0], (sql::testing::Row{std::nullopt, "1"}));
  }
}

// An empty tree throws, unlike a node without children, which gives NULL and a warning.
TEST(ExprTranslator, MissingTreeIsAnError) {
  ExprTranslator translator;
  EXPECT_THROW(translator.translate(inf::parser::ExprTree{}), std::invalid_argument);
}

}  // namespace
}  // namespace vz::dbt
