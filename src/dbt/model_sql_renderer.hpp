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

/// The placeholder of a declared source: "__SOURCE_" + table + "__", with the schema and a dot before
/// the table when the source names one ("$" and the parameter when a parameter names it).
std::string source_placeholder(const DbtSource& source);

/// The placeholder that stands for the table the model itself loads.
inline constexpr std::string_view kThisPlaceholder = "__THIS__";

/// The DuckDB type of a column of a source or target definition: its datatype as the export writes it
/// (native or the ETL tool's own), with precision and scale; VARCHAR for a datatype it does not know.
std::string duckdb_column_type(std::string_view datatype, std::string_view precision, std::string_view scale);

/// One column of the table a model loads: its name and its type (empty when not known).
struct RelationColumn {
  std::string name{};
  std::string type{};
};

/// `value` cast to `type` ("DECIMAL(12,2)", as duckdb_column_type writes it); unchanged for no type.
sql::NodeP cast_to_column_type(sql::NodeP value, std::string_view type);

/// The model's own table as a FROM item: its relation ("this") once it exists, else no rows with
/// `columns`, each of its type (before the model's first run).
std::string this_relation(const std::vector<RelationColumn>& columns);

/// The dbt reference of a source table: "{{ source('<folder, lower-cased>', '<table>') }}"; quotes
/// and backslashes inside the names are escaped.
std::string source_reference(std::string_view folder_name, std::string_view table_name);

/// Renders `sql_ast` pretty in `dialect` as one flat list of CTEs (the WITHs the rules nest, lifted to
/// the top), replaces the placeholder of every source (quoted or not) by its source_reference (under the
/// source's name, else the folder's), the model's own table by this_relation(`own_columns`), then
/// parameter sentinels by var() references; the result is model text, in which every piece of export
/// data is printed literally by Jinja.
std::string render_sql_with_sources(const sql::NodeP& sql_ast, const std::vector<DbtSource>& sources,
                                    std::string_view folder_name, std::string_view dialect = "duckdb",
                                    const std::vector<RelationColumn>& own_columns = {});

/// As render_sql_with_sources, with the references marked as template code and the data left as it
/// is, for text that is put together further before template_text makes it model text; `this_code`
/// (marked), when given, stands for the model's own table instead of this_relation(`own_columns`).
std::string render_marked_sql(const sql::NodeP& sql_ast, const std::vector<DbtSource>& sources,
                              std::string_view folder_name, std::string_view dialect = "duckdb",
                              const std::vector<RelationColumn>& own_columns = {},
                              std::string_view this_code = {});

/// `text`, SQL of a model in the making, as the review material shows it: the placeholder of each of
/// `sources` by its source_reference (under the source's name, else `folder_name`) and each parameter
/// sentinel by its var() reference, in plain text (the references the model writes, without the marks of
/// template code).
std::string review_form(std::string text, const std::vector<DbtSource>& sources,
                        std::string_view folder_name);

/// The complete text of a model's SQL file: a comment header, the config block and the SQL.
std::string emit_sql(const DbtModel& model);

}  // namespace vz::dbt
