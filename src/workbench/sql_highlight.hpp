// SQL text as HTML for the workbench pages: escaped, with keywords, Jinja expressions and line comments
// wrapped in span elements of their own class.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace vz::workbench {

/// The keywords that get the class "sql-keyword", matched as whole words in any letter case; the two
/// two-word entries match with exactly one space between their words.
inline constexpr std::array<std::string_view, 50> SQL_KEYWORDS = {
    "SELECT",   "FROM",     "WHERE",  "JOIN",   "LEFT",    "RIGHT",  "INNER", "OUTER",    "FULL",  "CROSS",
    "GROUP BY", "ORDER BY", "HAVING", "INSERT", "UPDATE",  "DELETE", "CASE",  "WHEN",     "THEN",  "ELSE",
    "END",      "AS",       "ON",     "AND",    "OR",      "NOT",    "NULL",  "DISTINCT", "UNION", "ALL",
    "COALESCE", "CAST",     "IN",     "EXISTS", "BETWEEN", "LIKE",   "LIMIT", "OFFSET",   "WITH",  "INTO",
    "VALUES",   "SET",      "CREATE", "TABLE",  "VIEW",    "DROP",   "ALTER", "INDEX",    "TRUE",  "FALSE",
};

/// `sql_text` as safe HTML: the five markup characters escaped, then every keyword wrapped in
/// <span class="sql-keyword">, every "{{ ... }}" on one line (shortest stretch) in
/// <span class="sql-jinja">, and on every line the stretch from the first "--" to the line's end in
/// <span class="sql-comment">. Quoted strings, block comments and Jinja statement tags are not
/// recognised.
std::string highlight_sql(std::string_view sql_text);

}  // namespace vz::workbench
