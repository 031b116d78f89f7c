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

/// The pass over the transformations of one folder, each warning appended to `warnings`; it reads
/// nothing outside the folder.
void enrich_folder(model::Folder& folder, std::vector<std::string>& warnings);

/// The database type the SQL attributes of `transformation` are read as. A Source Qualifier of `mapping`
/// reads as the sources it reads (`sources_database_type`), one outside a mapping or reading none of
/// the mapping's sources as the first non-empty database type among the folder's sources; a lookup of
/// `mapping` as the database its definition names (`lookup_database_type`); anything else as "Oracle".
std::string infer_dialect(const model::Transformation& transformation, const model::Folder& folder,
                          const model::Mapping* mapping = nullptr);

namespace detail {
/// The pass over one transformation of `mapping` (none for a folder's or a mapplet's); `context` names
/// it in warnings ("m_load.EXP_calc").
void enrich_transformation(model::Transformation& tx, const model::Folder& folder, std::string_view context,
                           std::vector<std::string>& warnings, const model::Mapping* mapping = nullptr);
}  // namespace detail

}  // namespace vz::inf::parser
