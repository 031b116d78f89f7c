// The SQL layer's public interface: trees, builders, parsing, rendering and transpiling.
//
// Dialect names: "" (the generic default), "duckdb", "oracle", "tsql", "teradata", "db2", "spark". All
// seven read; "", "duckdb" and "spark" (Spark SQL) also write. Any other name throws UnknownDialect.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sql/ast.hpp"
#include "sql/builders.hpp"
#include "sql/errors.hpp"
#include "sql/schema.hpp"

namespace vz::sql {

/// Reads one statement, or one bare expression or condition ("A > 1 AND B = 'x'").
/// Blank text gives nullptr. Several non-empty statements throw at Immediate and Raise; at Warn and
/// Ignore the first is returned (Warn logs the rest as a soft problem).
NodeP parse_one(std::string_view sql, std::string_view dialect = "",
                ErrorLevel level = ErrorLevel::Immediate);

/// Reads a script: statements split on ";" outside strings, quoted identifiers and comments.
/// An empty statement (";;", a trailing ";") gives a null entry; blank text gives an empty list.
std::vector<NodeP> parse(std::string_view sql, std::string_view dialect = "",
                         ErrorLevel level = ErrorLevel::Immediate);

/// Reads a script like `parse` at Warn, handing each soft problem to `problems` instead of logging it:
/// the statement is kept, without what the problem says was dropped or with what it says was kept as
/// written. A syntax error still throws. With a schema, forms whose meaning depends on their operands'
/// types (T-SQL's integer division, + of texts) are read by the types it gives the columns.
std::vector<NodeP> parse(std::string_view sql, std::string_view dialect, std::vector<ParseProblem>& problems,
                         const Schema* schema = nullptr);

/// Reads one statement like `parse_one` at Warn, handing soft problems to `problems`.
NodeP parse_one(std::string_view sql, std::string_view dialect, std::vector<ParseProblem>& problems,
                const Schema* schema = nullptr);

/// The statements of a script as written, each without the white space around it: the text is cut at
/// every ";" outside strings, quoted identifiers, comments and template blocks; blank statements are
/// dropped. Throws ParseError for an unterminated string, quoted identifier, comment or template block.
std::vector<std::string> split_statements(std::string_view sql, std::string_view dialect = "");

/// Renders a tree as SQL text; `pretty` lays clauses out on lines. Never throws for a tree built by
/// the builders or read by the parser; a null tree renders as the empty text.
std::string render(const NodeP& node, std::string_view dialect = "", bool pretty = false);

/// Reads `sql` in `read` and renders each statement in `write` (null statements are skipped); soft
/// problems are handled as `level` says.
std::vector<std::string> transpile(std::string_view sql, std::string_view read, std::string_view write,
                                   bool pretty = false, ErrorLevel level = ErrorLevel::Immediate);

/// `where_and` with condition text: read in the generic dialect, kept verbatim when it does not read.
NodeP where_and(const NodeP& query, std::string_view condition);

/// A stable text of a tree for dumps and audit snapshots: the generic flat rendering.
std::string text_form(const NodeP& node);

}  // namespace vz::sql
