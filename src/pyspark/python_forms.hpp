// How names and values of an export are written into generated Python: names as identifiers or
// subscripts, Informatica literals as Python literals, export datatypes as the runtime's type words.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sql/ast.hpp"

namespace vz::pyspark {

/// The items joined by `separator`.
std::string join(const std::vector<std::string>& items, std::string_view separator);

/// True when `name` can stand as a Python attribute or variable: an identifier that is no keyword and
/// does not begin with "_".
bool plain_python_name(std::string_view name);

/// A column of the accessor `accessor`: "fc.name" when the name is plain, else "fc['name']".
std::string column_access(std::string_view accessor, std::string_view name);

/// The Python literal of an Informatica string literal as written (quotes around it, a quote written
/// doubled or after a backslash), or nothing when the text is not such a literal.
std::optional<std::string> python_string_literal(std::string_view informatica_literal);

/// The Python literal of an Informatica number ("007" gives "7", "1." gives "1.", ".5" gives "0.5"), or
/// nothing when the text is not a decimal number.
std::optional<std::string> python_number_literal(std::string_view text);

/// Every mapping-parameter placeholder of cleaned Spark SQL text as a named parameter marker (":NAME"):
/// one inside a text literal splits the literal around the marker, and one that stands for a name or a
/// part of a dotted name (FROM $$SCHEMA.TABLE) makes that name Spark's IDENTIFIER() of the markers and
/// the other parts (IDENTIFIER(:SCHEMA || '.TABLE')), which checks the value as a name. `names` receives
/// each parameter once.
std::string bind_sql_parameters(std::string_view sql, std::vector<std::string>& names);

/// A query as the notebooks' Spark SQL. The SQL layer's CONCAT skips NULLs (as Oracle's || and DuckDB's
/// concat do) where Spark's gives NULL: it is written as CONCAT_WS('', ...), which skips them.
std::string notebook_sql(const sql::NodeP& query);

/// The runtime's type word of an export datatype with its precision and scale: "decimal(12,2)" for the
/// decimal kinds with a precision, the datatype in lower case otherwise.
std::string runtime_type(std::string_view datatype, std::string_view precision = {},
                         std::string_view scale = {});

}  // namespace vz::pyspark
