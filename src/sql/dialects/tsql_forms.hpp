// T-SQL forms read as DuckDB-compatible trees: function builders, the statement rewrite and the script
// rewrite that names temporary tables.
#pragma once

#include <string>
#include <vector>

#include "sql/dialect.hpp"

namespace vz::sql::detail::tsql {

/// True for the text types a CONVERT writes (VARCHAR, CHAR, TEXT, as NVARCHAR and the like read).
bool is_text_type(const DataType& type);
/// True when the expression is text that T-SQL's + concatenates: a string literal, a concatenation,
/// or a cast to a text type.
bool is_text(const NodeP& node);

// Dates and times (tsql_dates.cpp).
NodeP read_eomonth(FunctionCall& call);
NodeP read_datetrunc(FunctionCall& call);
NodeP read_dateadd(FunctionCall& call);
NodeP read_datediff(FunctionCall& call);
NodeP read_datefromparts(FunctionCall& call);
NodeP read_datetimefromparts(FunctionCall& call);
NodeP read_datetime2fromparts(FunctionCall& call);
NodeP read_smalldatetimefromparts(FunctionCall& call);
NodeP read_timefromparts(FunctionCall& call);
NodeP read_datetimeoffsetfromparts(FunctionCall& call);
NodeP read_convert(FunctionCall& call);

// Strings (tsql_strings.cpp).
NodeP read_stuff(FunctionCall& call);
/// The concatenation that FOR XML PATH('') makes of a query's rows as a STRING_AGG query; null when
/// `node` is no such query.
NodeP xml_path_aggregate(const NodeP& node);

// Values (tsql_values.cpp).
/// A division of two integers as DIVIDE (DuckDB's integer division), which drops the remainder as T-SQL
/// does; a division whose operands' types are not known stays, reported.
NodeP integer_division(const NodeP& node, std::vector<std::string>& problems);
/// Reports each comparison of text with a literal whose result depends on the case-insensitive default
/// collation.
void collation_problems(const NodeP& statement, std::vector<std::string>& problems);

/// Every #name and ##name of a script as a DuckDB temporary table under its plain name, or under a
/// distinct one (tmp_name) when the plain name is also a table or name of the script.
void name_temporary_tables(std::vector<NodeP>& statements, std::vector<ScriptProblem>& problems);

}  // namespace vz::sql::detail::tsql
