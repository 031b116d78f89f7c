// Every port expression, group expression and expression-valued attribute of the real exports translates
// without an error, into duckdb text that DuckDB reads (skipped when the exports folder is absent).
#include <iostream>
#include <variant>

#include <gtest/gtest.h>

#include "dbt/expr_funcs.hpp"
#include "dbt/expr_translator.hpp"
#include "inf/reader/reader_api.hpp"
#include "sql/api.hpp"
#include "sql/builders.hpp"
#include "sql/duckdb_engine.hpp"
#include "test_support/test_paths.hpp"

namespace vz::dbt {
namespace {

using inf::model::Transformation;

// Translates one stored tree with a fresh translator, renders it and has DuckDB read the text.
void check(const inf::parser::ExprTree& tree, std::string_view where, std::size_t& translated,
           std::size_t& warnings) {
  // An empty tree means there is nothing to translate. It returns before the counters change, so
  // callers can pass each field without testing it first.
  if (!tree) return;
  SCOPED_TRACE(where);
  // Warnings accumulate in a translator, so a new one for each tree makes the size added below
  // belong to this tree alone.
  ExprTranslator translator;
  std::string rendered;
  // A failed ASSERT leaves only this function: the tree is not counted, the test is marked as
  // failed and the caller goes on with the next tree.
  ASSERT_NO_THROW(rendered = sql::render(translator.translate(tree), "duckdb"));
  // Without an engine the translation and rendering are still tested, and only the reading by
  // DuckDB is left out.
  if (auto* engine = sql::testing::optional_engine()) {
    const std::string error = engine->prepare("SELECT " + rendered);
    // Only parser errors count. The query has no FROM clause, so an expression that names a port
    // can't bind, and that error says nothing about the syntax.
    EXPECT_FALSE(error.starts_with("Parser Error")) << rendered << "\n" << error;
  }
  ++translated;
  warnings += translator.warnings().size();
}

// Adds to the caller's counters, so one pair can run through several lists of transformations.
void check_transformations(const std::vector<Transformation>& transformations, std::size_t& translated,
                           std::size_t& warnings) {
  for (const Transformation& transformation : transformations) {
    for (const auto& field : transformation.fields)
      check(field.expression_ast, transformation.name + "." + field.name, translated, warnings);
    for (const auto& group : transformation.groups)
      check(group.expression_ast, transformation.name + " group " + group.name, translated, warnings);
    // An attribute value is a variant, and get_if gives a null pointer when it holds something
    // other than an expression tree. Such attributes are passed over.
    for (const auto& attribute : transformation.table_attributes)
      if (const auto* tree = std::get_if<inf::parser::ExprTree>(&attribute.value_parsed))
        check(*tree, transformation.name + " " + attribute.name, translated, warnings);
  }
}

// DuckDB's type for an Informatica port datatype.
std::string duckdb_type(const std::string& datatype) {
  switch (detail::value_type_of_datatype(datatype)) {
    case detail::ValueType::date:
      return "TIMESTAMP";
    case detail::ValueType::text:
      return "VARCHAR";
    case detail::ValueType::number:
      // Any datatype with "int" in its name, such as "integer" or "bigint", becomes BIGINT; other
      // numbers, such as "decimal", become DOUBLE. The search respects case.
      return datatype.find("int") != std::string::npos ? "BIGINT" : "DOUBLE";
    case detail::ValueType::unknown:
      break;
  }
  // Reached for datatypes whose kind is unknown, which are treated as text.
  return "VARCHAR";
}

// The ports of one transformation as an empty DuckDB table, and the expressions over them that translate
// without a warning: those must bind, so that the model runs and computes what the port computes.
void check_binding(const Transformation& transformation, sql::testing::DuckdbEngine& engine,
                   std::size_t& bound, std::size_t& total) {
  std::string columns;
  PortTypes types;
  for (const auto& field : transformation.fields) {
    // Rendering the name through the SQL layer quotes it where needed, so a port called ORDER
    // doesn't break the CREATE TABLE statement.
    columns += (columns.empty() ? "" : ", ") + sql::render(sql::column(field.name), "duckdb") + " " +
               duckdb_type(field.datatype);
    types.emplace(field.name, field.datatype);
  }
  // A transformation without fields has no expressions to bind, and a table needs at least one
  // column.
  if (columns.empty()) return;
  // The same table name serves each transformation in turn, so the previous table must be
  // replaced. On failure the function ends here, as binding against the wrong columns would mean
  // nothing.
  ASSERT_EQ(engine.execute("CREATE OR REPLACE TABLE ports (" + columns + ")"), "") << transformation.name;
  for (const auto& field : transformation.fields) {
    if (!field.expression_ast) continue;
    // The empty first argument renames no ports, so the rendered names match the columns of the
    // table. The types let handlers such as TO_CHAR choose the form that fits the port.
    ExprTranslator translator({}, types);
    const std::string rendered = sql::render(translator.translate(field.expression_ast), "duckdb");
    // An expression with a warning may contain a function DuckDB doesn't have, so it is neither
    // bound nor counted in the total.
    if (!translator.warnings().empty()) continue;
    ++total;
    // Preparing resolves names, functions and argument types without running the query, so the
    // table can stay empty.
    const std::string error = engine.prepare("SELECT " + rendered + " FROM ports");
    if (error.empty()) ++bound;
    EXPECT_EQ(error, "") << transformation.name << "." << field.name << ": " << *field.expression_raw << "\n"
                         << rendered;
  }
}

TEST(ExprTranslatorRealExports, ExpressionsWithoutWarningsBindOverTheirPorts) {
  const auto files = vz::test::shared_export_files();
  // The skip returns from the test, so the code below can rely on at least one file.
  if (files.empty()) GTEST_SKIP() << "the shared exports folder is absent";
  VZ_REQUIRE_DUCKDB(engine);
  std::size_t bound = 0, total = 0;
  for (const auto& file : files) {
    SCOPED_TRACE(file.string());
    const inf::model::PowermartAST ast = inf::reader::parse_powermart(file);
    for (const auto& repository : ast.repositories)
      for (const auto& folder : repository.folders) {
        for (const auto& transformation : folder.transformations)
          check_binding(transformation, *engine, bound, total);
        for (const auto& mapping : folder.mappings)
          for (const auto& transformation : mapping.transformations)
            check_binding(transformation, *engine, bound, total);
      }
  }
  // For information only; the test fails through the expectations in check_binding, not through
  // these numbers.
  std::cout << bound << " of " << total << " port expressions without warnings bind over their ports\n";
}

TEST(ExprTranslatorRealExports, EveryExpressionTranslates) {
  const auto files = vz::test::shared_export_files();
  if (files.empty()) GTEST_SKIP() << "the shared exports folder is absent";
  std::size_t total = 0;
  for (const auto& file : files) {
    SCOPED_TRACE(file.string());
    const inf::model::PowermartAST ast = inf::reader::parse_powermart(file);
    // Declared inside the loop so that the line printed for each file shows its own counts. Only
    // the translated ones are added to the total.
    std::size_t translated = 0, warnings = 0;
    for (const auto& repository : ast.repositories) {
      for (const auto& folder : repository.folders) {
        check_transformations(folder.transformations, translated, warnings);
        for (const auto& mapping : folder.mappings)
          check_transformations(mapping.transformations, translated, warnings);
        for (const auto& mapplet : folder.mapplets)
          check_transformations(mapplet.transformations, translated, warnings);
      }
    }
    std::cout << file.filename().string() << ": " << translated << " expressions, " << warnings
              << " translator warnings\n";
    total += translated;
  }
  // Without this, a reader that returned no expressions at all would let the test pass with
  // nothing checked.
  EXPECT_GT(total, 0u) << "no expression found in the exports";
}

}  // namespace
}  // namespace vz::dbt
