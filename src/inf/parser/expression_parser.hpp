// Parsing of Informatica expressions (port, group and attribute expressions) into parse trees.
#pragma once

#include <string>
#include <string_view>

#include "inf/model/parse_tree.hpp"

namespace vz::inf::parser {

/// Parses one expression into a tree rooted in a `start` node. Gives no value for empty, blank or
/// comment-only text (silently) and for text that does not parse (with one logged warning).
/// Never throws for any text.
ExprTree parse_expression(std::string_view raw);

/// The text with its block comments (/* ... */) and line comments (-- ... line feed) removed; quoted
/// strings are copied whole. Nothing is put where a comment was.
std::string strip_comments(std::string_view text);

/// The value of a quoted string token ('it''s' gives it's): without its enclosing quotes, doubled
/// quotes undone. Text that is not a quoted string comes back as it is.
std::string string_literal_value(std::string_view text);

namespace detail {

/// The result of parsing comment-free text: a tree, or no tree and the reason.
struct ParseOutcome {
  ExprTree tree;
  std::string error;
};

/// Parses text that has already been trimmed and cleaned of comments; logs nothing.
ParseOutcome parse_cleaned(std::string_view text);

/// Whether the grammar accepts the comment-free text (ignoring the nesting limits); for tests.
bool grammar_accepts(std::string_view text);

}  // namespace detail
}  // namespace vz::inf::parser
