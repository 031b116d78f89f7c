// The enrichment pass and the expression parser, offered to the command-line driver under the core area.
#pragma once

#include "inf/parser/expression_enricher.hpp"
#include "inf/parser/expression_parser.hpp"

namespace vz::core {

using inf::parser::enrich_with_expressions;
using inf::parser::parse_expression;

}  // namespace vz::core
