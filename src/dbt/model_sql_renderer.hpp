// Model SQL rendering: source placeholders, SQL trees into model text with source() and var()
// references, and the text of a model file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dbt/dbt_model.hpp"
#include "sql/api.hpp"

namespace vz::dbt {

/// The placeholder that stands for a source table in SQL trees: "__SOURCE_" + table + "__".
std::string make_source_placeholder(std::string_view table_name);

/// The dbt reference of a source table: "{{ source('<folder, lower-cased>', '<table>') }}"; quotes
/// and backslashes inside the names are escaped.
std::string source_reference(std::string_view folder_name, std::string_view table_name);

/// Renders `sql_ast` pretty in `dialect` as one flat list of CTEs (the WITHs the rules nest, lifted to
/// the top), replaces the placeholder of every source by its source_reference, then parameter sentinels
/// by var() references; the result is model text, in which every piece of export data is printed
/// literally by Jinja.
std::string render_sql_with_sources(const sql::NodeP& sql_ast, const std::vector<DbtSource>& sources,
                                    std::string_view folder_name, std::string_view dialect = "duckdb");

/// As render_sql_with_sources, with the references marked as template code and the data left as it
/// is, for text that is put together further before template_text makes it model text.
std::string render_marked_sql(const sql::NodeP& sql_ast, const std::vector<DbtSource>& sources,
                              std::string_view folder_name, std::string_view dialect = "duckdb");

/// The complete text of a model's SQL file: a comment header, the config block and the SQL.
std::string emit_sql(const DbtModel& model);

}  // namespace vz::dbt
