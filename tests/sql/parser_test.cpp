/*
 * Exercises the SQL reader and writer together: text goes through parse or parse_one to a tree,
 * and render turns the tree back into text that is compared with an expected spelling. Most tests
 * walk a table of cases, so a new behaviour is usually covered by adding a row. Failures are
 * checked through ParseError, whose problems carry a description and a place, or through captured
 * log warnings when the error level lets reading go on. The expected texts are exact, so a change
 * in the writer's spacing, letter case or parentheses shows up here as well as a change in the
 * reader.
 */
#include "sql/parser.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "duckdb_engine.hpp"
#include "sql/api.hpp"
#include "sql_test_support.hpp"
#include "support/logging.hpp"
#include "test_support/test_paths.hpp"

namespace vz::sql {
namespace {

// Flattens a parse result into one string so that a table row can state the split. Null entries
// print as <null>, which keeps an empty statement between two semicolons distinct from no
// statement: no entries give "", two null entries give "<null> | <null>".
std::string statements_text(const std::vector<NodeP>& statements) {
  std::string out;
  for (const auto& s : statements) {
    if (!out.empty()) out += " | ";
    out += s ? render(s, "duckdb") : "<null>";
  }
  return out;
}

TEST(ParserTest, IdentityFixtureReadsAndRendersUnchanged) {
  std::ifstream in(vz::test::source_dir() / "tests" / "sql" / "identity.sql");
  // ASSERT leaves the test at once if the fixture can't be opened; otherwise the loop would simply
  // read nothing.
  ASSERT_TRUE(in);
  std::string line;
  std::size_t lines = 0;
  while (std::getline(in, line)) {
    // parse_one gives a null tree for empty text, so a blank line has no statement to compare.
    if (line.empty()) continue;
    SCOPED_TRACE(line);
    for (std::string_view dialect : {"", "duckdb"}) {
      NodeP tree = parse_one(line, dialect);
      // The comparison is exact, so a fixture line must already be in the form the writer
      // produces, and that form must hold under both dialect names in the loop.
      EXPECT_EQ(render(tree, dialect), line);
      testing::render_round_trip(tree, dialect, true);
    }
    ++lines;
  }
  // Without this count, a fixture that is empty or holds only blank lines would pass without
  // testing anything.
  EXPECT_GT(lines, 0u);
}

TEST(ParserTest, ReadsForwardsAndSpellingsIntoOneForm) {
  struct Case {
    const char* input;
    const char* duckdb;
  };
  // Rows are read with the default dialect and written for DuckDB. Some rewrites protect meaning:
  // MOD(a, b + 1) becomes a % (b + 1), because % binds tighter than +, and - -b becomes -(-b),
  // because two adjacent minus signs would start a comment. Others fill in a default, as FETCH
  // FIRST ROW ONLY becomes LIMIT 1, or drop a clause, as with FOR UPDATE.
  const std::vector<Case> cases = {
      {"select a from t where x != 1 and y ^= 2", "SELECT a FROM t WHERE x <> 1 AND y <> 2"},
      {"SELECT a AS \"b\" FROM \"T\"", "SELECT a AS b FROM T"},
      {"SELECT a x, b \"Y z\" FROM t t1", "SELECT a AS x, b AS \"Y z\" FROM t AS t1"},
      {"SELECT a FROM t OFFSET 2 ROWS FETCH NEXT 3 ROWS ONLY", "SELECT a FROM t LIMIT 3 OFFSET 2"},
      {"SELECT a FROM t FETCH FIRST ROW ONLY", "SELECT a FROM t LIMIT 1"},
      {"SELECT a::INTEGER, count(x), Sum(y), coalesce(a, b), MOD(a, b + 1) FROM t",
       "SELECT CAST(a AS INTEGER), COUNT(x), SUM(y), COALESCE(a, b), a % (b + 1) FROM t"},
      {"SELECT +a, - -b FROM t", "SELECT a, -(-b) FROM t"},
      {"SELECT CAST(a AS DOUBLE PRECISION), CAST(b AS CHARACTER VARYING(5)) FROM t",
       "SELECT CAST(a AS DOUBLE), CAST(b AS VARCHAR(5)) FROM t"},
      {"SELECT a FROM t -- trailing comment", "SELECT a FROM t"},
      {"SELECT /* inline */ a FROM t", "SELECT a FROM t"},
      {"SELECT DATE_DIFF('day', a, b), date_add(d, INTERVAL (n) day) FROM t",
       "SELECT DATE_DIFF('DAY', a, b), DATE_ADD(d, INTERVAL (n) DAY) FROM t"},
      {"SELECT a FROM t WHERE (a = 1) AND ((b))", "SELECT a FROM t WHERE (a = 1) AND ((b))"},
      {"SELECT * FROM t WHERE a = 1 FOR UPDATE OF a NOWAIT", "SELECT * FROM t WHERE a = 1"},
      {"SELECT ALL a FROM t UNION DISTINCT SELECT a FROM u", "SELECT a FROM t UNION SELECT a FROM u"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.input);
    EXPECT_EQ(testing::render_round_trip(parse_one(k.input), "duckdb"), k.duckdb);
  }
}

TEST(ParserTest, RejectsWhatItCannotReadWithPlace) {
  struct Case {
    const char* input;
    const char* description;
    std::size_t line, column;
  };
  // The place is where the unexpected token begins. End of input counts as one past the last
  // character, so the 13 characters of "SELECT a FROM" give column 14. An unterminated string,
  // name, comment or block is reported at its opening mark instead. In the config case the closing
  // braces sit inside an open quote, so they don't end the block and the error points to column 1.
  const std::vector<Case> cases = {
      {"SELECT a FROM", "Expected a table name but found end of input", 1, 14},
      {"SELECT (a + b FROM t", "Expected ')' but found 'FROM'", 1, 15},
      {"SELECT a FROM t WHERE", "Expected an expression but found end of input", 1, 22},
      {"SELECT a\nFROM t\nWHERE b = 'abc", "Unterminated string literal", 3, 11},
      {"SELECT a FROM t /* open", "Unterminated comment", 1, 17},
      {"SELECT a b c FROM t", "Expected end of statement but found 'c'", 1, 12},
      {"SELECT CASE WHEN a THEN b FROM t", "Expected END but found 'FROM'", 1, 27},
      {"SELECT * FROM (a JOIN b ON x)", "Parenthesised joins are not supported", 1, 15},
      {"SELECT a FROM t MINUS SELECT a FROM u", "Expected end of statement but found 'SELECT'", 1, 23},
      {"A > > 1", "Expected an expression but found '>'", 1, 5},
      {"SELECT a FROM t WHERE x = {{ y", "Unterminated template block", 1, 27},
      {"{{ config(post_hook=\"COMMIT) }}\nSELECT 1", "Unterminated template block", 1, 1},
      {"SELECT a {% if x", "Unterminated template block", 1, 10},
      {"SELECT a {# note", "Unterminated template comment", 1, 10},
      {"SELECT a FROM t WHERE a IS 5", "Expected NULL, TRUE, FALSE, UNKNOWN or DISTINCT FROM but found '5'",
       1, 28},
      {"SELECT a FROM t WHERE a IS NOT DISTINCT b", "Expected FROM but found 'b'", 1, 41},
      {"SELECT \"a FROM t", "Unterminated quoted identifier", 1, 8},
      {"SELECT a ! b", "Unexpected character '!'", 1, 10},
      {"SELECT TOP 5 a FROM t", "Expected end of statement but found '5'", 1, 12},
      {"SELECT a := 1", "Expected end of statement but found ':'", 1, 10},
      {"WITH a AS (SELECT 1) DROP TABLE x", "Expected SELECT but found 'DROP'", 1, 22},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.input);
    try {
      parse(k.input);
      // Reached only when parse returns normally; without it, input that is wrongly accepted would
      // pass unnoticed.
      ADD_FAILURE() << "read without error";
    } catch (const ParseError& e) {
      // Must stop the case on a mismatch, since the lines below index the first problem.
      ASSERT_EQ(e.problems().size(), 1u);
      EXPECT_EQ(e.problems()[0].description, k.description);
      EXPECT_EQ(e.problems()[0].line, k.line);
      EXPECT_EQ(e.problems()[0].column, k.column);
      // The message text is checked for the line number only; the column's value is covered by the
      // field comparison above.
      EXPECT_NE(std::string(e.what()).find("(line " + std::to_string(k.line) + ", column "),
                std::string::npos);
    }
  }
}

// The IS tests of standard SQL read in any letter case, write back in one form, and that form gives
// DuckDB's own answer, NULL operands included.
TEST(ParserTest, IsPredicatesReadWriteBackAndRun) {
  struct Case {
    const char* input;
    const char* written;
    const char* value;  // DuckDB's result of the written form
  };
  // IS tests yield true or false even for NULL operands, so NULL IS NOT TRUE is true. They bind
  // looser than arithmetic: 1 + 1 IS NOT DISTINCT FROM 3 - 1 compares 2 with 2. In the CASE row, 3
  // > 0 is true, IS NOT TRUE makes it false, and the ELSE branch gives k.
  const std::vector<Case> cases = {
      {"SELECT (2 > 1) IS NOT TRUE", "SELECT (2 > 1) IS NOT TRUE", "false"},
      {"SELECT NULL is not true", "SELECT NULL IS NOT TRUE", "true"},
      {"SELECT (1 > 2) IS TRUE", "SELECT (1 > 2) IS TRUE", "false"},
      {"SELECT (1 > 2) IS FALSE", "SELECT (1 > 2) IS FALSE", "true"},
      {"SELECT NULL IS NOT FALSE", "SELECT NULL IS NOT FALSE", "true"},
      {"SELECT CAST(NULL AS BOOLEAN) IS Unknown", "SELECT CAST(NULL AS BOOLEAN) IS UNKNOWN", "true"},
      {"SELECT TRUE IS NOT UNKNOWN", "SELECT TRUE IS NOT UNKNOWN", "true"},
      {"SELECT 1 IS DISTINCT FROM NULL", "SELECT 1 IS DISTINCT FROM NULL", "true"},
      {"SELECT NULL IS NOT DISTINCT FROM NULL", "SELECT NULL IS NOT DISTINCT FROM NULL", "true"},
      {"SELECT 1 + 1 is not distinct from 3 - 1", "SELECT 1 + 1 IS NOT DISTINCT FROM 3 - 1", "true"},
      {"SELECT NOT 1 IS DISTINCT FROM 1 AND 2 IS NULL OR TRUE",
       "SELECT NOT 1 IS DISTINCT FROM 1 AND 2 IS NULL OR TRUE", "true"},
      {"SELECT (1 IS NULL) IS DISTINCT FROM (2 IS NOT NULL)",
       "SELECT (1 IS NULL) IS DISTINCT FROM (2 IS NOT NULL)", "true"},
      {"SELECT CASE WHEN (3 > 0) IS NOT TRUE THEN 'r' ELSE 'k' END",
       "SELECT CASE WHEN (3 > 0) IS NOT TRUE THEN 'r' ELSE 'k' END", "k"},
  };
  auto* engine = testing::optional_engine();
  for (const auto& k : cases) {
    SCOPED_TRACE(k.input);
    const std::string written = render(parse_one(k.input), "duckdb");
    EXPECT_EQ(written, k.written);
    // The written form must be a fixed point: reading it and writing it again changes nothing.
    EXPECT_EQ(render(parse_one(written), "duckdb"), written);
    // The engine is optional. When there is none, the text checks above still run and only the
    // comparison with DuckDB's results is skipped.
    if (!engine) continue;
    const auto result = engine->query_value(written);
    EXPECT_EQ(result.error, "");
    // Compared as an optional, so a result without text can't match an expected string.
    EXPECT_EQ(result.text, std::optional<std::string>(k.value));
  }
  // A tree built without parentheses gets the ones that keep its meaning.
  const NodeP distinct = parse_one("SELECT (a IS DISTINCT FROM b) = c FROM t");
  EXPECT_EQ(render(distinct, "duckdb"), "SELECT (a IS DISTINCT FROM b) = c FROM t");
}

TEST(ParserTest, DeepNestingIsAnErrorNotACrash) {
  // 5000 open parentheses are real nesting. The reader has to stop with an exception the caller
  // can catch rather than run out of call stack.
  std::string deep = "SELECT " + std::string(5000, '(') + "1" + std::string(5000, ')');
  EXPECT_THROW(parse(deep), ParseError);
  std::string negations = "SELECT ";
  // The space after each minus matters: without it, pairs of signs would read as a line comment
  // and nothing would be nested. This covers nesting through prefix operators, which uses no
  // brackets.
  for (int i = 0; i < 5000; ++i) negations += "- ";
  negations += "1";
  EXPECT_THROW(parse(negations), ParseError);
  std::string fine = "SELECT 1";
  // A flat chain of 300 OR terms has to stay below whatever limit stops the two inputs above, both
  // when read and when written.
  for (int i = 0; i < 300; ++i) fine += " OR a = " + std::to_string(i);
  EXPECT_NO_THROW(render(parse_one(fine), "duckdb", true));
}

// A leading * that is an operand reads back as the expression it was written as.
TEST(ParserTest, StarOperandReadsBack) {
  for (const char* text : {"SELECT * + d", "SELECT +*", "SELECT *, a FROM t"}) {
    // The rendering is compared with its own second rendering, not with the input, so the writer
    // may choose another spelling as long as it reads back to the same text.
    const std::string rendered = render(parse_one(text, "duckdb"), "duckdb");
    EXPECT_EQ(render(parse_one(rendered, "duckdb"), "duckdb"), rendered) << text;
  }
}

// Long flat chains are not nesting: thousands of terms or branches read, render and read back the same.
TEST(ParserTest, LongChainsReadWithoutTheDepthLimit) {
  // Appends a running number to each copy, so that terms differ and a lost or reordered one
  // changes the text. For example, repeat("SELECT 1", " + ", 3) gives "SELECT 1 + 0 + 1 + 2".
  auto repeat = [](std::string_view first, std::string_view each, int times) {
    std::string text(first);
    for (int i = 0; i < times; ++i) text += std::string(each) + std::to_string(i);
    return text;
  };
  // The rows cover different kinds of chain: OR, AND, arithmetic, string concatenation and UNION
  // ALL. They are spelled just as the writer spells them, so the output can be compared with the
  // input directly.
  const std::string cases[] = {
      repeat("SELECT a FROM t WHERE a = -1", " OR a = ", 5000),
      repeat("SELECT 1", " + ", 5000),
      repeat("SELECT a FROM t WHERE b AND c", " AND a <> ", 5000),
      repeat("SELECT 0 AS n", " UNION ALL SELECT ", 5000),
      repeat("SELECT 'x'", " || ", 5000),
  };
  for (const auto& text : cases) {
    // Oracle's reading also rewrites each statement as a whole.
    EXPECT_NO_THROW(render(parse_one(text, "oracle"), "duckdb")) << text.substr(0, 60);
    NodeP tree;
    // ASSERT is needed because the checks below use the tree. The message is cut to 60 characters
    // since the full text holds thousands of terms.
    ASSERT_NO_THROW(tree = parse_one(text)) << text.substr(0, 60);
    const std::string flat = render(tree, "duckdb");
    EXPECT_EQ(flat, text) << text.substr(0, 60);
    // Compares trees rather than text, which would catch a chain that prints the same but reads
    // back in a different shape.
    EXPECT_TRUE(equal(parse_one(flat), tree)) << text.substr(0, 60);
    EXPECT_NO_THROW(render(tree, "duckdb", true));
  }
  // A chain inside real nesting still reads; nesting alone is still limited.
  EXPECT_NO_THROW(parse_one("SELECT (((" + repeat("1", " - ", 5000) + ")))"));
}

TEST(ParserTest, SplitsScriptsOutsideStringsNamesAndComments) {
  struct Case {
    const char* dialect;
    const char* input;
    // Expected statements in the joined form of statements_text, rendered for DuckDB whatever
    // dialect they were read in.
    const char* statements;
  };
  // A semicolon separates rather than ends: "SELECT 1;" gives a statement and a null, and ";"
  // alone gives two nulls, while text with only blanks or comments gives no entries. Inside an
  // Oracle block, semicolons belong to the block, and neither END IF nor the END of a CASE closes
  // it. The T-SQL guard becomes DROP TABLE IF EXISTS only when the tested and dropped table are
  // the same; with t tested and u dropped, it stays as written.
  const std::vector<Case> cases = {
      {"", "", ""},
      {"", "  -- only a comment\n", ""},
      {"", "SELECT 1", "SELECT 1"},
      {"", "SELECT 1;", "SELECT 1 | <null>"},
      {"", "SELECT 1;;SELECT 2", "SELECT 1 | <null> | SELECT 2"},
      {"", ";", "<null> | <null>"},
      {"", "SELECT ';' AS x; SELECT \"a;b\" FROM t -- ; no\n; /* ; */ SELECT 3",
       "SELECT ';' AS x | SELECT \"a;b\" FROM t | SELECT 3"},
      {"", "CREATE TABLE x (a INT); DROP TABLE y;", "CREATE TABLE x (a INT) | DROP TABLE y | <null>"},
      {"", "BEGIN TRANSACTION; INSERT INTO t VALUES (1); COMMIT",
       "BEGIN TRANSACTION | INSERT INTO t VALUES (1) | COMMIT"},
      {"oracle", "BEGIN DBMS_STATS.GATHER_TABLE_STATS('S', 'T'); END;\nSELECT 1 FROM DUAL",
       "BEGIN DBMS_STATS.GATHER_TABLE_STATS('S', 'T'); END | SELECT 1"},
      {"oracle",
       "DECLARE v NUMBER; BEGIN IF v > 0 THEN v := 1; END IF; SELECT CASE WHEN v = 1 THEN 2 END INTO v FROM "
       "dual; "
       "END; TRUNCATE TABLE x",
       "DECLARE v NUMBER; BEGIN IF v > 0 THEN v := 1; END IF; SELECT CASE WHEN v = 1 THEN 2 END INTO v FROM "
       "dual; END | "
       "TRUNCATE TABLE x"},
      {"oracle", "CREATE OR REPLACE PROCEDURE p IS n NUMBER; BEGIN n := 1; END; GRANT EXECUTE ON p TO r",
       "CREATE OR REPLACE PROCEDURE p IS n NUMBER; BEGIN n := 1; END | GRANT EXECUTE ON p TO r"},
      {"tsql", "DECLARE @n INT; SET @n = 1; EXEC dbo.refresh @n",
       "DECLARE @n INT | SET @n = 1 | EXEC dbo.refresh @n"},
      {"tsql", "IF OBJECT_ID('t') IS NOT NULL BEGIN DROP TABLE t; END; SELECT 1",
       "DROP TABLE IF EXISTS t | SELECT 1"},
      {"tsql", "IF OBJECT_ID('t') IS NOT NULL BEGIN DROP TABLE u; END; SELECT 1",
       "IF OBJECT_ID('t') IS NOT NULL BEGIN DROP TABLE u; END | SELECT 1"},
      {"", "TRUNCATE TABLE x REUSE STORAGE; TRUNCATE y", "TRUNCATE TABLE x REUSE STORAGE | TRUNCATE TABLE y"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.input);
    EXPECT_EQ(statements_text(parse(k.input, k.dialect)), k.statements);
  }
}

TEST(ParserTest, OtherStatementsAreKeptVerbatim) {
  NodeP c = parse_one("  exec  dbo.load_stage   @day = 3 ", "tsql");
  // The kind has to be certain before as<Command> reads the node as that type.
  ASSERT_EQ(c->kind(), Kind::Command);
  // Blanks around the statement are trimmed, but the double and triple spaces inside it survive,
  // because the text is kept as written and not rebuilt from tokens.
  EXPECT_EQ(c->as<Command>().text, "exec  dbo.load_stage   @day = 3");
  EXPECT_EQ(parse_one("ANALYZE TABLE t COMPUTE STATISTICS", "oracle")->kind(), Kind::Command);
}

TEST(ParserTest, TemplateBlocksInModelTextAreOpaque) {
  const char* model =
      "{{ config(materialized='incremental') }}\n"
      "SELECT a, {{ var('x') }} AS x FROM {{ source('s', 't') }} AS src\n"
      "{# reviewer note #}\n"
      "{% if is_incremental() %}WHERE b > (SELECT MAX(b) FROM {{ this }}){% endif %}\n";
  // The config block before the query, the template comment and the if and endif tags leave no
  // trace in the output, while the blocks used as an expression or a table name are kept. The
  // condition's body is read as ordinary SQL, so its WHERE joins the query.
  std::vector<NodeP> statements = parse(model, "", ErrorLevel::Raise);
  ASSERT_EQ(statements.size(), 1u);
  EXPECT_EQ(render(statements[0], "duckdb"),
            "SELECT a, {{ var('x') }} AS x FROM {{ source('s', 't') }} AS src WHERE b > (SELECT MAX(b) FROM "
            "{{ this }})");
  // With no query after it, the same kind of config block is the statement and is kept.
  EXPECT_EQ(render(parse_one("{{ config(materialized='view') }}"), "duckdb"),
            "{{ config(materialized='view') }}");
  // Template blocks are accepted under the default dialect but are a syntax error under Oracle's.
  EXPECT_THROW(parse("SELECT a FROM {{ ref('x') }}", "oracle"), ParseError);
  // A block ends at its closing mark outside quoted strings (with backslash escapes) and brackets.
  struct Case {
    const char* input;
    const char* written;
  };
  // Quotes and brackets decide where a block ends. In {{ {'a': {'b': 1}} }} the first two closing
  // braces match the two inner opening ones, so only the last pair ends the block. In a template
  // comment quotes don't count: the lone double quote there doesn't hide the closing mark.
  const std::vector<Case> cases = {
      {"{{ config(pre_hook=\"DELETE FROM t WHERE d < '{{ var(\\\"D\\\") }}'\", post_hook=['a }}', "
       "\"b\\\\\"]) "
       "}}\nSELECT 1 AS x",
       "SELECT 1 AS x"},
      {"SELECT {{ {'a': {'b': 1}} }} AS x", "SELECT {{ {'a': {'b': 1}} }} AS x"},
      // Inside a quoted string or name, a block is passed over whole, its own quotes included.
      {"SELECT a FROM t WHERE d > '{{ var('DAY') }}' AND c = 'it''s {a} {{ \"x\" ~ 'y' }}'",
       "SELECT a FROM t WHERE d > '{{ var('DAY') }}' AND c = 'it''s {a} {{ \"x\" ~ 'y' }}'"},
      {"SELECT 1 AS \"{{ var(\"C\") }} \"\"x\"\"\"", "SELECT 1 AS \"{{ var(\"C\") }} \"\"x\"\"\""},
      {"SELECT {{ \"it's\" }} AS x", "SELECT {{ \"it's\" }} AS x"},
      {"{% set s = \"%}\" %}{# a '{{' and a \" #}SELECT {{- s -}} AS x", "SELECT {{- s -}} AS x"},
  };
  for (const auto& k : cases) EXPECT_EQ(render(parse_one(k.input), "duckdb"), k.written) << k.input;
  // A macro call that stands for a query inside a derived table is kept verbatim.
  const char* mapplet =
      "WITH _mplt_input AS (\n  SELECT a FROM t\n)\nSELECT * FROM (\n  {{ m_clean('a') }}\n  FROM "
      "_mplt_input\n) AS "
      "mplt_result";
  EXPECT_EQ(render(parse_one(mapplet), "duckdb"),
            "WITH _mplt_input AS (SELECT a FROM t) SELECT * FROM ({{ m_clean('a') }}\n  FROM _mplt_input) AS "
            "mplt_result");
}

TEST(ParserTest, ErrorLevelsDecideWhatHappensToSoftProblems) {
  // Both calls have too few arguments but are well formed, so reading can continue past them. The
  // error level decides whether that is thrown, logged or passed over.
  const char* text = "SELECT NVL(a), DECODE(b, 1) FROM t";
  EXPECT_THROW(parse(text, "oracle", ErrorLevel::Immediate), ParseError);
  try {
    // Raise gathers problems and throws once at the end, so both calls appear in one exception, in
    // the order of the text.
    parse(text, "oracle", ErrorLevel::Raise);
    ADD_FAILURE();
  } catch (const ParseError& e) {
    ASSERT_EQ(e.problems().size(), 2u);
    EXPECT_EQ(e.problems()[0].description, "NVL expects 2 arguments, got 1");
    EXPECT_EQ(e.problems()[1].description, "DECODE expects at least 3 arguments, got 2");
  }
  try {
    // The syntax error after WHERE ends reading, yet the NVL problem found before it isn't lost:
    // the exception carries both.
    parse("SELECT NVL(a) FROM t WHERE", "oracle", ErrorLevel::Raise);
    ADD_FAILURE();
  } catch (const ParseError& e) {
    EXPECT_EQ(e.problems().size(), 2u) << e.what();
  }
  {
    // Each level gets its own capture in its own scope, so warnings logged here can't be counted
    // in the next block.
    support::LogCapture capture;
    NodeP tree = parse_one(text, "oracle", ErrorLevel::Warn);
    // Under Warn the tree is still usable, and the incomplete calls are written back as they were
    // read.
    EXPECT_EQ(render(tree, "duckdb"), "SELECT NVL(a), DECODE(b, 1) FROM t");
    auto warnings = capture.texts(support::LogLevel::warn);
    ASSERT_EQ(warnings.size(), 2u);
    // rfind with position 0 is a prefix test, so text after the place may vary. Column 8 is where
    // NVL starts, after the seven characters of "SELECT ".
    EXPECT_EQ(warnings[0].rfind("NVL expects 2 arguments, got 1 (line 1, column 8)", 0), 0u) << warnings[0];
  }
  {
    support::LogCapture capture;
    EXPECT_NE(parse_one(text, "oracle", ErrorLevel::Ignore), nullptr);
    // Looks at records of all levels, so Ignore must not log the problems at a lower level either.
    EXPECT_TRUE(capture.records().empty());
  }
  // A syntax error throws at every level.
  for (auto level : {ErrorLevel::Ignore, ErrorLevel::Warn, ErrorLevel::Immediate, ErrorLevel::Raise}) {
    EXPECT_THROW(parse("SELECT FROM WHERE", "", level), ParseError);
  }
}

TEST(ParserTest, ParseOneWantsOneStatement) {
  EXPECT_EQ(parse_one(""), nullptr);
  // Empty statements don't count towards the limit of one: only semicolons and blanks give a null
  // tree, so a caller must be ready for null even when nothing is thrown.
  EXPECT_EQ(parse_one(" ;; "), nullptr);
  EXPECT_EQ(render(parse_one("SELECT 1;"), "duckdb"), "SELECT 1");
  // A second real statement is treated as a soft problem: it throws by default and under Raise,
  // while Warn and Ignore return the first statement and drop the rest.
  EXPECT_THROW(parse_one("SELECT 1; SELECT 2"), ParseError);
  EXPECT_THROW(parse_one("SELECT 1; SELECT 2", "", ErrorLevel::Raise), ParseError);
  support::LogCapture capture;
  EXPECT_EQ(render(parse_one("SELECT 1; SELECT 2", "", ErrorLevel::Warn), "duckdb"), "SELECT 1");
  // Checked before the Ignore call below, so the single warning can only come from the Warn call.
  EXPECT_EQ(capture.texts(support::LogLevel::warn).size(), 1u);
  EXPECT_EQ(render(parse_one("SELECT 1; SELECT 2", "", ErrorLevel::Ignore), "duckdb"), "SELECT 1");
}

}  // namespace
}  // namespace vz::sql
