/*
 * Checks how SQL text becomes syntax trees: parameter references are rewritten to plain
 * identifiers, the database type picks a dialect, and the text is read either as one statement or
 * as a list. Failure shows twice, as a null tree or an empty optional and as a warning in the log.
 * The tests therefore keep a LogCapture open across the calls, which lets them tell blank input,
 * passed over in silence, from text that could not be read.
 */
#include "inf/parser/sql_attribute_parser.hpp"

#include <gtest/gtest.h>

#include "support/logging.hpp"

namespace vz::inf::parser {
namespace {

constexpr std::string_view kLogger = "vastrel_zelto.inf.parser.dunsavel";

std::vector<std::string> warnings(const support::LogCapture& capture) {
  std::vector<std::string> out;
  for (const auto& record : capture.records())
    if (record.logger == kLogger) out.push_back(record.text);
  return out;
}

TEST(SqlAttributeParserTest, ParameterReferencesBecomeIdentifiers) {
  // The longer prefix wins, so $$PMX is a parameter named PMX and not a $PM variable. A reference
  // needs a name after its prefix that does not start with a digit: in $PM$PMA the first $PM stays
  // as it is and only $PMA is rewritten. Prefixes are case-sensitive, and quotes around a
  // reference do not protect it.
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"$$LOAD_DATE", "__PCPARAM_LOAD_DATE"},
      {"$PMSessionName", "__PMSYSVAR_SessionName"},
      {"$DBConnection_Src", "__PCCONN_Connection_Src"},
      {"$PM_x $DB_y", "__PMSYSVAR__x __PCCONN__y"},
      {"$$PMX", "__PCPARAM_PMX"},
      {"$$$", "__PCPARAM_$"},
      {"$PM$PMA", "$PM__PMSYSVAR_A"},
      {"$pmX $Pmx $dbX $PM1 $DB2 end $PM", "$pmX $Pmx $dbX $PM1 $DB2 end $PM"},
      {"SELECT * FROM T WHERE D > $$START_DATE AND U = '$PMUserName'",
       "SELECT * FROM T WHERE D > __PCPARAM_START_DATE AND U = '__PMSYSVAR_UserName'"},
  };
  for (const auto& [raw, rewritten] : rows) EXPECT_EQ(detail::sanitise_params(raw), rewritten) << raw;
}

TEST(SqlAttributeParserTest, DatabaseTypeChoosesTheDialect) {
  // Each statement reads only in some dialects: bracketed names in T-SQL, q-quotes in Oracle, TOP in
  // T-SQL and Teradata.
  const std::string brackets = "SELECT [a b] FROM t", q_quote = "SELECT q'[x]' FROM dual",
                    top = "SELECT TOP 5 a FROM t";
  struct Row {
    std::string database_type;
    std::string statement;
    bool reads;
  };
  // Type names match exactly, so "oracle" and "Oracle " with a trailing space fail on the same
  // statement that "Oracle" reads.
  const std::vector<Row> rows = {
      {"Oracle", q_quote, true},  {"oracle", q_quote, false},    {"Microsoft SQL Server", brackets, true},
      {"Sybase", brackets, true}, {"Teradata", top, true},       {"Teradata", brackets, false},
      {"DB2", top, false},        {"Flat File", q_quote, false}, {"Netezza", brackets, false},
      {"", q_quote, false},       {"Informix", top, false},      {"Oracle ", q_quote, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.database_type + ": " + row.statement);
    support::LogCapture capture;
    EXPECT_EQ(parse_sql(row.statement, row.database_type) != nullptr, row.reads);
    EXPECT_EQ(parse_sql_multi(row.statement, row.database_type).has_value(), row.reads);
    // The capture is new for each row, so the two warnings are one from each parse function.
    EXPECT_EQ(warnings(capture).size(), row.reads ? 0u : 2u);
  }
  EXPECT_NE(parse_sql(q_quote), nullptr);  // Oracle unless told otherwise
  EXPECT_EQ(dialect_for("Sybase"), "tsql");
  EXPECT_EQ(dialect_for("Unknown"), "");
}

TEST(SqlAttributeParserTest, TrimmedAndRewrittenBeforeReading) {
  const sql::NodeP tree = parse_sql("  \n SELECT * FROM T WHERE D > $$START_DATE AND U = '$PMUserName' \t");
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(sql::text_form(tree),
            "SELECT * FROM T WHERE D > __PCPARAM_START_DATE AND U = '__PMSYSVAR_UserName'");

  // The blank statement between the semicolons is dropped, which puts the UPDATE at index 1.
  const auto statements = parse_sql_multi("DELETE FROM T1; ; UPDATE T2 SET A = $$X;");
  ASSERT_TRUE(statements.has_value());
  ASSERT_EQ(statements->size(), 2u);
  EXPECT_EQ(sql::text_form((*statements)[1]), "UPDATE T2 SET A = __PCPARAM_X");
}

TEST(SqlAttributeParserTest, NothingToReadGivesNoValueSilently) {
  support::LogCapture capture;
  for (const std::string blank : {"", "   ", " \t\r\n "}) {
    EXPECT_EQ(parse_sql(blank), nullptr);
    EXPECT_FALSE(parse_sql_multi(blank).has_value());
  }
  // Separators alone count as blank input: no value, but no warning either.
  EXPECT_FALSE(parse_sql_multi(";;").has_value());
  EXPECT_TRUE(warnings(capture).empty());
}

TEST(SqlAttributeParserTest, UnreadableTextLogsItsFirstEightyCharacters) {
  const std::string raw = "   SELECT FROM WHERE (" + std::string(180, 'x');
  support::LogCapture capture;
  EXPECT_EQ(parse_sql(raw), nullptr);
  EXPECT_FALSE(parse_sql_multi(raw).has_value());
  const auto logged = warnings(capture);
  ASSERT_EQ(logged.size(), 2u);
  // The excerpt is cut from the untrimmed text: 3 blanks, the 19 characters up to the bracket,
  // then 58 of the 180 x's make 80.
  const std::string excerpt = raw.substr(0, 80);
  // The dash parts the excerpt from the parser's own reason, so the prefix can be compared
  // exactly.
  EXPECT_EQ(logged[0].substr(0, logged[0].find(" — ")), "Failed to parse SQL: " + excerpt);
  EXPECT_EQ(logged[1].substr(0, logged[1].find(" — ")), "Failed to parse multi-statement SQL: " + excerpt);
  EXPECT_NE(logged[0].find(" — Expected a table name"), std::string::npos);
  EXPECT_EQ(capture.records().at(0).level, support::LogLevel::warn);
}

}  // namespace
}  // namespace vz::inf::parser
