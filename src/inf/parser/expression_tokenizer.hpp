// Tokens of an Informatica expression: the scanner and parenthesis matching used by the expression parser.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "inf/model/parse_tree.hpp"

namespace vz::inf::parser::detail {

/// The most parentheses (groups, calls, lists) that may be open at once.
inline constexpr std::uint32_t kMaxNesting = 1000;

/// Lexical kinds. Keywords are words: whether a word acts as a keyword depends on where it stands.
enum class Tk : std::uint8_t {
  Word,
  Number,
  String,
  Param,
  SessionVar,
  Comp,
  LParen,
  RParen,
  Comma,
  Colon,
  Dot,
  Concat,
  Plus,
  Minus,
  Star,
  Slash,
  Percent,
  End,
};

/// The keyword a word spells, in any case (`None` for every other word).
enum class Kw : std::uint8_t { None, Or, And, Is, Not, Null, In };

/// One token: its kind, the bytes it covers in the scanned text and its position.
struct Tok {
  Tk kind;
  Kw kw = Kw::None;
  std::uint32_t begin = 0, end = 0;  // byte offsets
  std::uint32_t match = 0;           // for a parenthesis: the index of its partner
  SourceSpan span;
};

/// Scans `text` into `out` (ending with an `End` token) and pairs the parentheses.
/// Returns the empty text on success, else a message naming what is wrong and where.
std::string tokenize(std::string_view text, std::vector<Tok>& out);

/// A short description of a token for messages ("'AND' at line 1, column 7", "end of input").
std::string describe(std::string_view text, const Tok& tok);

}  // namespace vz::inf::parser::detail
