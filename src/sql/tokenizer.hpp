// Cuts SQL text into tokens in one pass, by a dialect's tokenizer settings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sql/dialect.hpp"
#include "sql/errors.hpp"
#include "sql/keywords.hpp"

namespace vz::sql::detail {

/// Token types.
enum class Tok : std::uint8_t { End, Word, QuotedIdent, String, Number, Param, Jinja, Op };

/// Punctuation and operators.
enum class Op : std::uint8_t {
  None,
  LParen,
  RParen,
  Comma,
  Dot,
  Semicolon,
  Plus,
  Minus,
  Star,
  Slash,
  Percent,
  Concat,
  Eq,
  Neq,
  Lt,
  Le,
  Gt,
  Ge,
  DoubleColon,
  At,
  OuterJoin,
  Ampersand,   ///< &
  Pipe,        ///< | (alone)
  Caret,       ///< ^ (alone)
  Tilde,       ///< ~
  DoubleStar,  ///< ** (Teradata's power)
  Colon,       ///< : (a lambda's)
  Other,       ///< a character no statement reads (inside verbatim commands, e.g. PL/SQL's :=)
};

/// How a string or quoted identifier was written, to decode its value.
enum class Quote : std::uint8_t { Plain, National, QQuote, Bracket, Backtick, Escaped };

/// One token: a slice of the source text and what it is.
struct Token {
  Tok type = Tok::End;
  Op op = Op::None;
  Kw kw = Kw::None;
  Quote quote = Quote::Plain;
  bool templated = false;  ///< a string or quoted name holding template blocks, kept verbatim in its value
  std::uint32_t pos = 0;
  std::uint32_t len = 0;
};

/// Tokens of a whole text, the last one of type End. Throws ParseError on an unterminated string,
/// quoted identifier, comment or template block; other characters become `Op::Other` tokens.
std::vector<Token> tokenize(std::string_view text, const Dialect& dialect);

/// The end (one past its closing mark) of the template block that opens at `open` in `text` ("{{", "{%"
/// or "{#"), read as the template engine reads it: a comment ends at the first "#}", an expression or
/// statement at the first closing mark outside its quoted strings (where a backslash escapes the next
/// character) and outside brackets. `npos` when the block is not closed.
std::size_t template_block_end(std::string_view text, std::size_t open);

/// Encloses each template block that a string or quoted name of model text holds in its value (NUL
/// characters, which no SQL text of an export holds): the writer writes such a block back as it was read.
/// Text without the marks is data through and through, whatever braces it holds.
inline constexpr char kTemplateMark = '\0';

/// The value of a String token (quotes removed, doubled quotes undone; template blocks of a templated
/// token kept as written, between kTemplateMark characters).
std::string string_value(std::string_view text, const Token& token);
/// The name of a QuotedIdent token (delimiters removed, doubled delimiters undone).
std::string quoted_name(std::string_view text, const Token& token);

/// A problem at a byte offset of `text`, with line, column and excerpt filled in.
ParseProblem problem_at(std::string_view text, std::size_t pos, std::string description);

}  // namespace vz::sql::detail
