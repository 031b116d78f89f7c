/*
 * Validates first, so that the returned copy of the warnings includes the new findings.
 */
#include "inf/parser/export_validator.hpp"

#include "inf/reader/export_validation.hpp"

namespace vz::inf::parser {

std::vector<std::string> validate_ast(model::PowermartAST& ast) {
  reader::validate(ast);
  return ast.warnings;
}

}  // namespace vz::inf::parser
