// The SQL layer's public interface: trees, builders, parsing, rendering and transpiling.
//
// Dialect names: "" (the generic default), "duckdb", "oracle", "tsql", "teradata", "db2". All six read;
// "" and "duckdb" also write. Any other name throws UnknownDialect.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "sql/ast.hpp"
#include "sql/builders.hpp"

namespace vz::sql {

/// How parse errors are handled. Soft problems are those the reader can read past (a known function
/// with the wrong number of arguments, several statements given to `parse_one`); a syntax error is hard.
enum class ErrorLevel {
  Ignore,     ///< soft problems are dropped; a syntax error still throws
  Warn,       ///< soft problems are logged (logger "vastrel_zelto.sql"); a syntax error still throws
  Immediate,  ///< the first problem, soft or hard, throws
  Raise,      ///< a statement's problems are collected and thrown together as one ParseError
};

/// One problem found while reading SQL: what, where (1-based line and column) and a short excerpt.
struct ParseProblem {
  std::string description;
  std::size_t line = 0;
  std::size_t column = 0;
  std::string excerpt;
};

/// SQL text that cannot be read; the message names line, column and an excerpt of each problem.
class ParseError : public std::runtime_error {
 public:
  explicit ParseError(std::vector<ParseProblem> problems);
  const std::vector<ParseProblem>& problems() const { return problems_; }

 private:
  std::vector<ParseProblem> problems_;
};

/// A dialect name that the layer does not know; the message names the closest known one.
class UnknownDialect : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Reads one statement, or one bare expression or condition ("A > 1 AND B = 'x'").
/// Blank text gives nullptr. Several non-empty statements throw at Immediate and Raise; at Warn and
/// Ignore the first is returned (Warn logs the rest as a soft problem).
NodeP parse_one(std::string_view sql, std::string_view dialect = "",
                ErrorLevel level = ErrorLevel::Immediate);

/// Reads a script: statements split on ";" outside strings, quoted identifiers and comments.
/// An empty statement (";;", a trailing ";") gives a null entry; blank text gives an empty list.
std::vector<NodeP> parse(std::string_view sql, std::string_view dialect = "",
                         ErrorLevel level = ErrorLevel::Immediate);

/// Renders a tree as SQL text; `pretty` lays clauses out on lines. Never throws for a tree built by
/// the builders or read by the parser; a null tree renders as the empty text.
std::string render(const NodeP& node, std::string_view dialect = "", bool pretty = false);

/// Reads `sql` in `read` and renders each statement in `write` (null statements are skipped).
std::vector<std::string> transpile(std::string_view sql, std::string_view read, std::string_view write,
                                   bool pretty = false);

/// A stable text of a tree for dumps and audit snapshots: the generic flat rendering.
std::string text_form(const NodeP& node);

}  // namespace vz::sql
