#include "translation_cases.hpp"

#include <gtest/gtest.h>

#include "inf/parser/expression_parser.hpp"
#include "sql/api.hpp"

namespace vz::dbt::test {

std::string translate_to_duckdb(std::string_view informatica, std::vector<std::string>* warnings,
                                PortColumns port_columns) {
  const auto tree = inf::parser::parse_expression(informatica);
  if (!tree) {
    ADD_FAILURE() << "does not parse: " << informatica;
    return {};
  }
  ExprTranslator translator(std::move(port_columns));
  std::string rendered = sql::render(translator.translate(tree), "duckdb");
  if (warnings) *warnings = translator.warnings();
  return rendered;
}

void expect_translations(const std::vector<TranslationCase>& cases, const PortColumns& port_columns) {
  for (const auto& row : cases) {
    SCOPED_TRACE(row.informatica);
    std::vector<std::string> warnings;
    EXPECT_EQ(translate_to_duckdb(row.informatica, &warnings, port_columns), row.duckdb);
    EXPECT_EQ(warnings, row.warnings);
  }
}

}  // namespace vz::dbt::test
