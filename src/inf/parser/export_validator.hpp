// Validation of a read export on demand, returning the export's warnings.
#pragma once

#include <string>
#include <vector>

#include "inf/model/export_records.hpp"

namespace vz::inf::parser {

/// Validates `ast` (its findings are appended to `ast.warnings`) and returns a copy of all its warnings.
std::vector<std::string> validate_ast(model::PowermartAST& ast);

}  // namespace vz::inf::parser
