// The enrichment pass: parses every port, group and expression-valued attribute expression and every
// SQL-valued attribute of the export's transformations, storing the results beside their texts.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "inf/model/export_records.hpp"
#include "inf/parser/expression_parser.hpp"

namespace vz::inf::parser {

/// The table attributes whose value is an Informatica expression (names compare exactly).
inline constexpr std::array<std::string_view, 5> EXPR_ATTRIBUTES = {
    "Source Filter", "Update Strategy Expression", "Transaction Control Expression", "Lookup condition",
    "Filter Condition"};

/// Parses the expressions and SQL attributes of every transformation defined at folder level, in a
/// mapping or in a mapplet, in place. Each text that does not parse leaves its result empty and one
/// warning in `ast.warnings`.
void enrich_with_expressions(model::PowermartAST& ast);

/// The database type the SQL attributes of `transformation` are read as: for a Source Qualifier the
/// first non-empty database type among the folder's sources, otherwise "Oracle".
std::string infer_dialect(const model::Transformation& transformation, const model::Folder& folder);

namespace detail {
/// The pass over one transformation; `context` names it in warnings ("m_load.EXP_calc").
void enrich_transformation(model::Transformation& tx, const model::Folder& folder, std::string_view context,
                           std::vector<std::string>& warnings);
}  // namespace detail

}  // namespace vz::inf::parser
