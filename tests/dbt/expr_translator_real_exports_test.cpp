// Every port expression, group expression and expression-valued attribute of the real exports translates
// without an error, into duckdb text that DuckDB reads (skipped when the exports folder is absent).
#include <iostream>
#include <variant>

#include <gtest/gtest.h>

#include "dbt/expr_translator.hpp"
#include "inf/reader/reader_api.hpp"
#include "sql/api.hpp"
#include "sql/duckdb_engine.hpp"
#include "test_support/test_paths.hpp"

namespace vz::dbt {
namespace {

using inf::model::Transformation;

// Translates one stored tree with a fresh translator, renders it and has DuckDB read the text.
void check(const inf::parser::ExprTree& tree, std::string_view where, std::size_t& translated,
           std::size_t& warnings) {
  if (!tree) return;
  SCOPED_TRACE(where);
  ExprTranslator translator;
  std::string rendered;
  ASSERT_NO_THROW(rendered = sql::render(translator.translate(tree), "duckdb"));
  if (auto* engine = sql::testing::DuckdbEngine::instance()) {
    const std::string error = engine->prepare("SELECT " + rendered);
    EXPECT_FALSE(error.starts_with("Parser Error")) << rendered << "\n" << error;
  }
  ++translated;
  warnings += translator.warnings().size();
}

void check_transformations(const std::vector<Transformation>& transformations, std::size_t& translated,
                           std::size_t& warnings) {
  for (const Transformation& transformation : transformations) {
    for (const auto& field : transformation.fields)
      check(field.expression_ast, transformation.name + "." + field.name, translated, warnings);
    for (const auto& group : transformation.groups)
      check(group.expression_ast, transformation.name + " group " + group.name, translated, warnings);
    for (const auto& attribute : transformation.table_attributes)
      if (const auto* tree = std::get_if<inf::parser::ExprTree>(&attribute.value_parsed))
        check(*tree, transformation.name + " " + attribute.name, translated, warnings);
  }
}

TEST(ExprTranslatorRealExports, EveryExpressionTranslates) {
  const auto files = vz::test::shared_export_files();
  if (files.empty()) GTEST_SKIP() << "the shared exports folder is absent";
  std::size_t total = 0;
  for (const auto& file : files) {
    SCOPED_TRACE(file.string());
    const inf::model::PowermartAST ast = inf::reader::parse_powermart(file);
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
  EXPECT_GT(total, 0u) << "no expression found in the exports";
}

}  // namespace
}  // namespace vz::dbt
