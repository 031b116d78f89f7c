/*
 * Takes Informatica expression text through parsing, translation and rendering to duckdb SQL, then
 * checks the outcome in one of two ways: against the pinned text and warnings of a row, or by
 * running the SQL over one input row and comparing the value. Both table checks share one
 * translation function that builds a new translator per call, so warnings from one row cannot show
 * up in the next.
 */
#include "translation_cases.hpp"

#include <gtest/gtest.h>

#include "inf/parser/expression_parser.hpp"
#include "sql/api.hpp"
#include "sql/duckdb_engine.hpp"

namespace vz::dbt::test {

std::string translate_to_duckdb(std::string_view informatica, std::vector<std::string>* warnings,
                                PortColumns port_columns, PortTypes port_types) {
  const auto tree = inf::parser::parse_expression(informatica);
  if (!tree) {
    ADD_FAILURE() << "does not parse: " << informatica;
    return {};
  }
  ExprTranslator translator(std::move(port_columns), std::move(port_types));
  std::string rendered = sql::render(translator.translate(tree), "duckdb");
  // Read after translate has run, since the translator gathers its warnings along the way. On a
  // parse failure the early return leaves the caller's vector as it was.
  if (warnings) *warnings = translator.warnings();
  return rendered;
}

namespace {
// DuckDB's reading of `SELECT expression`: a syntax error is a spelling DuckDB cannot run; unknown
// columns and functions (binder and catalog errors) are expected, since the tables are not there.
void expect_duckdb_reads(std::string_view expression) {
  VZ_REQUIRE_DUCKDB(engine);
  const std::string error = engine->prepare("SELECT " + std::string(expression));
  EXPECT_FALSE(error.starts_with("Parser Error")) << expression << "\n" << error;
}
}  // namespace

void expect_translations(const std::vector<TranslationCase>& cases, const PortColumns& port_columns) {
  for (const auto& row : cases) {
    SCOPED_TRACE(row.informatica);
    std::vector<std::string> warnings;
    EXPECT_EQ(translate_to_duckdb(row.informatica, &warnings, port_columns), row.duckdb);
    EXPECT_EQ(warnings, row.warnings);
    if (row.duckdb_reads == Duckdb::reads) expect_duckdb_reads(row.duckdb);
  }
}

void expect_values(const std::vector<ValueCase>& cases, const PortTypes& port_types) {
  VZ_REQUIRE_DUCKDB(engine);
  for (const auto& row : cases) {
    SCOPED_TRACE(std::string(row.informatica) + "  over  " + std::string(row.row));
    std::vector<std::string> warnings;
    const std::string sql = translate_to_duckdb(row.informatica, &warnings, {}, port_types);
    if (row.warns == Warns::no) EXPECT_EQ(warnings, std::vector<std::string>{}) << sql;
    if (row.warns == Warns::yes) EXPECT_FALSE(warnings.empty()) << sql;
    // The input row becomes a subquery whose aliases serve as columns: with the row "2 AS n" and
    // the rendering "n + 1" the query is SELECT n + 1 FROM (SELECT 2 AS n) AS t.
    const auto value =
        engine->query_value("SELECT " + sql + " FROM (SELECT " + std::string(row.row) + ") AS t");
    EXPECT_EQ(value.error, "") << sql;
    EXPECT_EQ(value.text, row.expected) << sql;
  }
}

}  // namespace vz::dbt::test
