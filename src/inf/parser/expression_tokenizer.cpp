#include "inf/parser/expression_tokenizer.hpp"

#include <fmt/format.h>

#include "support/ascii.hpp"
#include "support/text.hpp"

namespace vz::inf::parser::detail {
namespace {

using support::ascii::is_digit;
using support::ascii::is_identifier_char;
using support::ascii::is_identifier_start;
bool is_blank(unsigned char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\r' || c == '\n'; }

// `upper` is upper case already.
constexpr bool equals_upper(std::string_view word, std::string_view upper) {
  return support::ascii::iequals(word, upper);
}

Kw keyword_of(std::string_view word) {
  switch (word.size()) {
    case 2:
      if (equals_upper(word, "OR")) return Kw::Or;
      if (equals_upper(word, "IS")) return Kw::Is;
      if (equals_upper(word, "IN")) return Kw::In;
      return Kw::None;
    case 3:
      if (equals_upper(word, "AND")) return Kw::And;
      if (equals_upper(word, "NOT")) return Kw::Not;
      return Kw::None;
    case 4:
      return equals_upper(word, "NULL") ? Kw::Null : Kw::None;
    default:
      return Kw::None;
  }
}

// Walks the text byte by byte, keeping the position in characters, lines and columns.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  std::size_t at() const { return pos_; }
  bool done() const { return pos_ >= text_.size(); }
  unsigned char peek(std::size_t ahead = 0) const {
    return pos_ + ahead < text_.size() ? static_cast<unsigned char>(text_[pos_ + ahead]) : 0;
  }
  bool has(std::size_t ahead) const { return pos_ + ahead < text_.size(); }

  // Moves over one byte; continuation bytes of a multi-byte character do not count as characters.
  void step() {
    const auto c = static_cast<unsigned char>(text_[pos_++]);
    if (c == '\n') {
      ++cp_;
      ++line_;
      column_ = 1;
    } else if ((c & 0xC0) != 0x80) {
      ++cp_;
      ++column_;
    }
  }
  // Moves over `n` bytes known to be ASCII without line feeds.
  void skip_ascii(std::size_t n) {
    pos_ += n;
    cp_ += static_cast<std::uint32_t>(n);
    column_ += static_cast<std::uint32_t>(n);
  }

  void open(Tok& tok) const {
    tok.begin = static_cast<std::uint32_t>(pos_);
    tok.span.start_pos = cp_;
    tok.span.line = line_;
    tok.span.column = column_;
  }
  void close(Tok& tok) const {
    tok.end = static_cast<std::uint32_t>(pos_);
    tok.span.end_pos = cp_;
    tok.span.end_line = line_;
    tok.span.end_column = column_;
  }
  std::uint32_t line() const { return line_; }
  std::uint32_t column() const { return column_; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  std::uint32_t cp_ = 0, line_ = 1, column_ = 1;
};

// The length of a byte-order mark at the cursor, or 0. Files saved with one carry it into values, so it
// counts as white space: the character U+FEFF anywhere, and at the very start of the text also its
// UTF-8 bytes read one by one as Latin-1 ("\u00EF\u00BB\u00BF").
std::size_t byte_order_mark_length(const Cursor& c) {
  if (c.peek() == 0xEF && c.peek(1) == 0xBB && c.peek(2) == 0xBF) return 3;
  if (c.at() == 0 && c.peek() == 0xC3 && c.peek(1) == 0xAF && c.peek(2) == 0xC2 && c.peek(3) == 0xBB &&
      c.peek(4) == 0xC2 && c.peek(5) == 0xBF)
    return 6;
  return 0;
}

std::string where(const SourceSpan& span) {
  return fmt::format("line {}, column {}", span.line, span.column);
}

// The length in bytes of a number at the cursor: digits, an optional fraction, an optional exponent.
std::size_t number_length(const Cursor& c) {
  std::size_t n = 0;
  while (is_digit(c.peek(n))) ++n;
  if (c.peek(n) == '.' && is_digit(c.peek(n + 1))) {
    n += 2;
    while (is_digit(c.peek(n))) ++n;
  }
  if (c.peek(n) == 'e' || c.peek(n) == 'E') {
    std::size_t k = n + 1;
    if (c.peek(k) == '+' || c.peek(k) == '-') ++k;
    if (is_digit(c.peek(k))) {
      n = k;
      while (is_digit(c.peek(n))) ++n;
    }
  }
  return n;
}

// The length of a comparison operator at the cursor, or 0.
std::size_t comparison_length(const Cursor& c) {
  const unsigned char a = c.peek(), b = c.peek(1);
  if ((a == '<' || a == '>' || a == '^' || a == '!') && b == '=') return 2;
  if (a == '<' && b == '>') return 2;
  if (a == '=' || a == '<' || a == '>') return 1;
  return 0;
}

// The kind of a one-character punctuation token, or End when the character is none.
Tk punctuation(unsigned char c) {
  switch (c) {
    case '(':
      return Tk::LParen;
    case ')':
      return Tk::RParen;
    case ',':
      return Tk::Comma;
    case ':':
      return Tk::Colon;
    case '.':
      return Tk::Dot;
    case '+':
      return Tk::Plus;
    case '-':
      return Tk::Minus;
    case '*':
      return Tk::Star;
    case '/':
      return Tk::Slash;
    case '%':
      return Tk::Percent;
    default:
      return Tk::End;
  }
}

// Scans a quoted string whose opening quote is at the cursor; false when it is not closed.
// A doubled quote stays inside the string; two backslashes take the next character (not a line feed)
// with them; a single backslash is an ordinary character.
bool scan_string(Cursor& c) {
  c.step();
  while (!c.done()) {
    const unsigned char ch = c.peek();
    if (ch == '\'') {
      c.step();
      if (c.peek() != '\'' || c.done()) return true;
      c.step();
    } else if (ch == '\\' && c.peek(1) == '\\' && c.has(2) && c.peek(2) != '\n') {
      c.step();
      c.step();
      c.step();
    } else {
      c.step();
    }
  }
  return false;
}

// Pairs the parentheses of `toks`; returns a message for an unmatched one or too deep a nesting.
std::string match_parentheses(std::vector<Tok>& toks) {
  std::vector<std::uint32_t> open;
  for (std::uint32_t i = 0; i < toks.size(); ++i) {
    if (toks[i].kind == Tk::LParen) {
      if (open.size() >= kMaxNesting)
        return fmt::format("More than {} nested parentheses at {}", kMaxNesting, where(toks[i].span));
      open.push_back(i);
    } else if (toks[i].kind == Tk::RParen) {
      if (open.empty()) return fmt::format("Unmatched ')' at {}", where(toks[i].span));
      toks[i].match = open.back();
      toks[open.back()].match = i;
      open.pop_back();
    }
  }
  if (!open.empty()) return fmt::format("Unmatched '(' at {}", where(toks[open.back()].span));
  return {};
}

}  // namespace

std::string tokenize(std::string_view text, std::vector<Tok>& out) {
  out.clear();
  Cursor c(text);
  for (;;) {
    for (;;) {
      if (!c.done() && is_blank(c.peek())) {
        c.step();
      } else if (const std::size_t mark = byte_order_mark_length(c); mark > 0) {
        for (std::size_t i = 0; i < mark; ++i) c.step();
      } else {
        break;
      }
    }
    Tok tok{};
    tok.kind = Tk::End;
    c.open(tok);
    if (c.done()) {
      c.close(tok);
      out.push_back(tok);
      break;
    }
    const unsigned char ch = c.peek();
    if (is_identifier_start(ch)) {
      std::size_t n = 1;
      while (is_identifier_char(c.peek(n))) ++n;
      tok.kind = Tk::Word;
      tok.kw = keyword_of(text.substr(c.at(), n));
      c.skip_ascii(n);
    } else if (is_digit(ch)) {
      tok.kind = Tk::Number;
      c.skip_ascii(number_length(c));
    } else if (ch == '\'') {
      tok.kind = Tk::String;
      if (!scan_string(c)) return fmt::format("Unterminated string starting at {}", where(tok.span));
    } else if (ch == '$') {
      const bool two = c.peek(1) == '$';
      const std::size_t first = two ? 2 : 1;
      if (!is_identifier_start(c.peek(first)))
        return fmt::format("Unexpected character '$' at {}", where(tok.span));
      std::size_t n = first + 1;
      while (is_identifier_char(c.peek(n))) ++n;
      tok.kind = two ? Tk::Param : Tk::SessionVar;
      c.skip_ascii(n);
    } else if (ch == '|' && c.peek(1) == '|') {
      tok.kind = Tk::Concat;
      c.skip_ascii(2);
    } else if (const std::size_t n = comparison_length(c); n > 0) {
      tok.kind = Tk::Comp;
      c.skip_ascii(n);
    } else if (const Tk p = punctuation(ch); p != Tk::End) {
      tok.kind = p;
      c.skip_ascii(1);
    } else {
      std::size_t end = c.at();
      support::py::next_code_point(text, end);
      return fmt::format("Unexpected character '{}' at {}", text.substr(c.at(), end - c.at()),
                         where(tok.span));
    }
    c.close(tok);
    out.push_back(tok);
  }
  return match_parentheses(out);
}

std::string describe(std::string_view text, const Tok& tok) {
  if (tok.kind == Tk::End) return "end of input";
  const std::string shown = support::py::truncate_chars(text.substr(tok.begin, tok.end - tok.begin), 30);
  return fmt::format("'{}' at {}", shown, where(tok.span));
}

}  // namespace vz::inf::parser::detail
