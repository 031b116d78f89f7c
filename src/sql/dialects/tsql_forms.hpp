// T-SQL forms read as DuckDB-compatible trees: function builders, the statement rewrite and the script
// rewrite that names temporary tables.
#pragma once

#include <string>
#include <vector>

#include "sql/dialect.hpp"

namespace vz::sql::detail::tsql {

/// True for the text types a CONVERT writes (VARCHAR, CHAR, TEXT, as NVARCHAR and the like read).
bool is_text_type(const DataType& type);

/// What kind of value an expression is known to be, by its form or its column's type.
enum class Sort { Unknown, Text, Number, Date };
/// The kind of value of an expression; `types`, when given, types its column references.
Sort sort_of(const NodeP& node, const ColumnTypes* types);
/// True when the expression is known by its form to be text: a string literal, a concatenation, or a
/// cast to a text type.
bool is_text(const NodeP& node);

// Dates and times (tsql_dates.cpp).
/// A value given where T-SQL wants a datetime: text cast to a timestamp, a whole number as that many days
/// after 1900-01-01; anything else as it is.
NodeP as_datetime(const NodeP& value);
NodeP read_eomonth(FunctionCall& call);
NodeP read_datetrunc(FunctionCall& call);
NodeP read_dateadd(FunctionCall& call);
NodeP read_datediff(FunctionCall& call);
NodeP read_datefromparts(FunctionCall& call);
NodeP read_datepart(FunctionCall& call);
NodeP read_datename(FunctionCall& call);
NodeP read_utc_now(FunctionCall& call);
NodeP read_isdate(FunctionCall& call);
NodeP read_datetimefromparts(FunctionCall& call);
NodeP read_datetime2fromparts(FunctionCall& call);
NodeP read_smalldatetimefromparts(FunctionCall& call);
NodeP read_timefromparts(FunctionCall& call);
NodeP read_datetimeoffsetfromparts(FunctionCall& call);
NodeP read_convert(FunctionCall& call);

// Text and number functions (tsql_functions.cpp).
NodeP read_datalength(FunctionCall& call);
NodeP read_replicate(FunctionCall& call);
NodeP read_space(FunctionCall& call);
NodeP read_quotename(FunctionCall& call);
NodeP read_char(FunctionCall& call);
NodeP read_str(FunctionCall& call);
NodeP read_charindex(FunctionCall& call);
NodeP read_patindex(FunctionCall& call);
NodeP read_format(FunctionCall& call);
NodeP read_choose(FunctionCall& call);
NodeP read_isnumeric(FunctionCall& call);
/// 1 when a cast reads the value as `type`, 0 otherwise (ISNUMERIC, ISDATE).
NodeP reads_as(const NodeP& value, std::string_view type);
NodeP read_round(FunctionCall& call);
NodeP read_square(FunctionCall& call);
NodeP read_log(FunctionCall& call);
NodeP read_rand(FunctionCall& call);
/// A LIKE whose literal pattern has character classes ([a-c], [^0-9]), which DuckDB's LIKE reads as
/// themselves, as a full match of the regular expression it stands for; any other node as it is.
NodeP like_classes(const NodeP& node);

// Strings (tsql_strings.cpp).
NodeP read_stuff(FunctionCall& call);
/// The concatenation that FOR XML PATH('') makes of a query's rows as a STRING_AGG query; null when
/// `node` is no such query.
NodeP xml_path_aggregate(const NodeP& node);

// Values (tsql_values.cpp).
/// An operator as T-SQL computes it by its operands' types: a division of integers drops the remainder
/// (DIVIDE), + joins texts and adds a text to a number in the number's type, a datetime plus or minus a
/// number counts days. A division whose operands' types are not known stays, reported.
NodeP arithmetic(const NodeP& node, const ColumnTypes& types, std::vector<std::string>& problems);
/// Functions whose arguments T-SQL converts by their types: LEN of a number or date, a date function of
/// a text column.
NodeP typed_forms(const NodeP& node, const ColumnTypes& types);
/// Reports each comparison of text with a literal whose result depends on the case-insensitive default
/// collation of `database`, as the message names it ("SQL Server's default").
void collation_problems(const NodeP& statement, const ColumnTypes& types, std::string_view database,
                        std::vector<std::string>& problems);

/// An UPDATE or DELETE whose FROM names the table it changes (UPDATE x SET ... FROM t x JOIN u ON ...):
/// that table as its target, its alias kept, the other tables its FROM (DELETE: USING) and the join
/// conditions in WHERE, as DuckDB reads it. A problem when the table is outer-joined there.
NodeP changed_table_in_from(const NodeP& node, std::vector<std::string>& problems);

/// A FROM item of the table function STRING_SPLIT(text, separator) as the table of its pieces (column
/// `value`); any other item as it is.
NodeP table_function(const NodeP& item);

/// Every #name and ##name of a script as a DuckDB temporary table under its plain name, or under a
/// distinct one (tmp_name) when the plain name is also a table or name of the script.
void name_temporary_tables(std::vector<NodeP>& statements, std::vector<ScriptProblem>& problems);

}  // namespace vz::sql::detail::tsql
