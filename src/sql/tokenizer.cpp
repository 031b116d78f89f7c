/*
 * Splits SQL text into tokens that hold positions in the text and not copies of it, then decodes
 * strings and names from those positions on request. A loop alternates between skipping blanks and
 * scanning one token; the scanner is chosen by the first characters and the dialect's settings,
 * and leaves i_ just past the token. The quote style and the template flag stored in a token tell
 * the later decoding which rules to apply, so both sides must agree on them. The same text has to
 * be passed again for decoding. Unterminated constructs raise a ParseError with line, column and
 * excerpt.
 */
#include "sql/tokenizer.hpp"

#include <algorithm>

namespace vz::sql::detail {

namespace {

// Counted in bytes on each side of the position.
constexpr std::size_t kExcerptRadius = 30;

// UTF-8 bytes after the first of a character have the form 10xxxxxx: é is C3 A9, and A9 & C0 gives
// 80.
bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Unescapes a quoted body in which the closing delimiter is written twice; template blocks of a
// `templated` body are kept as written, marked.
std::string undouble(std::string_view body, char quote, bool templated) {
  std::string out;
  out.reserve(body.size());
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (templated && body[i] == '{') {
      // Quotes inside a template block belong to the template, so the block is copied without
      // undoubling. The mark on both sides lets later code find its bounds.
      const std::size_t end = template_block_end(body, i);
      if (end != std::string_view::npos) {
        out.push_back(kTemplateMark);
        out.append(body.substr(i, end - i));
        out.push_back(kTemplateMark);
        // The loop's own ++i then lands on the first character after the block.
        i = end - 1;
        continue;
      }
    }
    out.push_back(body[i]);
    // The first of a doubled pair has been copied and the second is skipped: it''s gives it's.
    if (body[i] == quote && i + 1 < body.size() && body[i + 1] == quote) ++i;
  }
  return out;
}

// For q-quoted strings: brackets close with their partner, and any other character closes itself.
char closing_delimiter(char open) {
  switch (open) {
    case '[':
      return ']';
    case '{':
      return '}';
    case '(':
      return ')';
    case '<':
      return '>';
    default:
      return open;
  }
}

class Tokenizer {
 public:
  Tokenizer(std::string_view text, const Dialect& dialect)
      : text_(text), cc_(dialect.char_class), ts_(dialect.tokens()) {}

  std::vector<Token> run() {
    std::vector<Token> out;
    out.reserve(text_.size() / 4 + 2);
    // A true result means that i_ is inside the text, so scan() may read text_[i_] unchecked. Each
    // scanner has to move i_ forward, or this loop would not end.
    while (skip_blanks()) {
      Token t;
      t.pos = static_cast<std::uint32_t>(i_);
      scan(t);
      t.len = static_cast<std::uint32_t>(i_ - t.pos);
      out.push_back(t);
    }
    Token end;
    // The closing token sits at the end of the text, which gives errors about missing input a
    // position.
    end.pos = static_cast<std::uint32_t>(text_.size());
    out.push_back(end);
    return out;
  }

 private:
  // Reads past the end give a zero character, and cls() below gives no class, so look-ahead needs
  // no bounds checks and the class loops stop by themselves.
  char at(std::size_t k) const { return k < text_.size() ? text_[k] : '\0'; }
  std::uint8_t cls(std::size_t k) const {
    return k < text_.size() ? cc_[static_cast<unsigned char>(text_[k])] : 0;
  }

  [[noreturn]] void fail(std::size_t pos, std::string what) const {
    throw ParseError({problem_at(text_, pos, std::move(what))});
  }

  // Skips white space, comments and template statement/comment blocks; false at the end of the text.
  bool skip_blanks() {
    while (i_ < text_.size()) {
      char c = text_[i_];
      if (cls(i_) & kSpace) {
        ++i_;
      } else if (c == '-' && at(i_ + 1) == '-') {
        std::size_t e = text_.find('\n', i_);
        i_ = e == std::string_view::npos ? text_.size() : e + 1;
      } else if (c == '/' && at(i_ + 1) == '*') {
        std::size_t e = text_.find("*/", i_ + 2);
        if (e == std::string_view::npos) fail(i_, "Unterminated comment");
        i_ = e + 2;
      } else if (ts_.jinja && c == '{' && (at(i_ + 1) == '%' || at(i_ + 1) == '#')) {
        i_ = template_end(i_);
      } else {
        return true;
      }
    }
    return false;
  }

  // The order of the tests matters: the string prefixes q, nq and n are letters too, and tested
  // after the word rule they would be split off as words of their own.
  void scan(Token& t) {
    char c = text_[i_];
    char next = at(i_ + 1);
    if (ts_.jinja && c == '{' && next == '{') return scan_jinja(t);
    if (ts_.q_strings && (c == 'q' || c == 'Q') && next == '\'') return scan_q_string(t, i_ + 1);
    if (ts_.q_strings && (c == 'n' || c == 'N') && (next == 'q' || next == 'Q') && at(i_ + 2) == '\'') {
      return scan_q_string(t, i_ + 2);
    }
    if (ts_.national_strings && (c == 'n' || c == 'N') && next == '\'') {
      t.quote = Quote::National;
      // Moves onto the quote, where scan_string() expects to start. The token's start was set in
      // run(), so the N still belongs to it.
      ++i_;
      return scan_string(t);
    }
    if (cls(i_) & kWordStart) return scan_word(t);
    // Without a word character behind it, @ or # falls through to scan_operator().
    if ((ts_.at_variables && c == '@') || (ts_.hash_temp_tables && c == '#')) {
      if (cls(i_ + 1) & kWordPart) return scan_word(t);
    }
    if ((cls(i_) & kDigit) || (c == '.' && (cls(i_ + 1) & kDigit))) return scan_number(t);
    if (ts_.money_literals && c == '$' && ((cls(i_ + 1) & kDigit) || next == '.')) {
      ++i_;  // T-SQL's money literal $1.50: the number, its currency sign dropped when read
      return scan_number(t);
    }
    if (c == '\'') return scan_string(t);
    if (c == '"') return scan_quoted(t, '"', Quote::Plain);
    if (ts_.bracket_identifiers && c == '[') return scan_quoted(t, ']', Quote::Bracket);
    if (ts_.backtick_identifiers && c == '`') return scan_quoted(t, '`', Quote::Backtick);
    scan_operator(t);
  }

  void scan_word(Token& t) {
    std::size_t start = i_;
    ++i_;
    while (cls(i_) & kWordPart) ++i_;
    std::string_view word = text_.substr(start, i_ - start);
    // Only a name with a leading @ is a parameter; #temp stays a word.
    if (word[0] == '@') {
      t.type = Tok::Param;
      return;
    }
    t.type = Tok::Word;
    t.kw = lookup_keyword(word);
  }

  void scan_number(Token& t) {
    t.type = Tok::Number;
    while (cls(i_) & kDigit) ++i_;
    if (at(i_) == '.') {
      ++i_;
      while (cls(i_) & kDigit) ++i_;
    }
    // The exponent is taken only when a digit follows: 2e-3 is one number, while 2ex is the number
    // 2 and then the word ex.
    char e = at(i_);
    if (e == 'e' || e == 'E') {
      std::size_t k = i_ + 1;
      if (at(k) == '+' || at(k) == '-') ++k;
      if (cls(k) & kDigit) {
        i_ = k;
        while (cls(i_) & kDigit) ++i_;
      }
    }
  }

  void scan_string(Token& t) {
    t.type = Tok::String;
    // National strings do not come this way, since their quote style is already set. The style
    // becomes Escaped so that string_value() knows to undo backslashes.
    if (ts_.backslash_escapes && t.quote == Quote::Plain) {
      t.quote = Quote::Escaped;
      for (std::size_t k = i_ + 1; k < text_.size(); ++k) {
        // The character after a backslash is passed over, so \' does not end the string; a doubled
        // quote is passed over as a pair.
        if (text_[k] == '\\') {
          ++k;
        } else if (text_[k] == '\'') {
          if (at(k + 1) != '\'') {
            i_ = k + 1;
            return;
          }
          ++k;
        }
      }
      fail(i_, "Unterminated string literal");
    }
    i_ = quoted_end(t, i_, '\'', "Unterminated string literal");
  }

  void scan_q_string(Token& t, std::size_t quote_pos) {
    t.type = Tok::String;
    t.quote = Quote::QQuote;
    char open = at(quote_pos + 1);
    if (open == '\0' || open == ' ' || open == '\t' || open == '\n' || open == '\r') {
      fail(i_, "Invalid q-quoted string delimiter");
    }
    char close = closing_delimiter(open);
    std::size_t k = quote_pos + 2;
    while (true) {
      std::size_t q = text_.find(close, k);
      if (q == std::string_view::npos) fail(i_, "Unterminated q-quoted string literal");
      // Only the closing delimiter directly before a quote ends the string: in q'[a]b]' the first
      // ] is followed by b and is part of the body.
      if (at(q + 1) == '\'') {
        i_ = q + 2;
        return;
      }
      k = q + 1;
    }
  }

  void scan_quoted(Token& t, char close, Quote quote) {
    t.type = Tok::QuotedIdent;
    t.quote = quote;
    i_ = quoted_end(t, i_, close, "Unterminated quoted identifier");
  }

  // The end of the quoted text opening at `open`, in which a doubled `close` stands for itself. Templates
  // are rendered before the SQL is read, so a template block inside the quotes is passed over whole,
  // quotes of its own included ('{{ var('day') }}').
  std::size_t quoted_end(Token& t, std::size_t open, char close, const char* unterminated) const {
    // Without templates the view covers the first character only, so a { inside quotes is plain
    // text.
    const char stops[] = {close, '{'};
    const std::string_view stop_set(stops, ts_.jinja ? 2 : 1);
    std::size_t k = open + 1;
    while (true) {
      const std::size_t q = text_.find_first_of(stop_set, k);
      if (q == std::string_view::npos) fail(open, unterminated);
      if (text_[q] == close) {
        // A doubled delimiter is stepped over as a pair, so the scan cannot mistake its second
        // half for the end.
        if (at(q + 1) != close) return q + 1;
        k = q + 2;
      } else if (at(q + 1) == '{' || at(q + 1) == '%' || at(q + 1) == '#') {
        k = template_end(q);
        // Tells undouble() to look for template blocks when the value is decoded.
        t.templated = true;
      } else {
        k = q + 1;
      }
    }
  }

  void scan_jinja(Token& t) {
    t.type = Tok::Jinja;
    i_ = template_end(i_);
  }

  std::size_t template_end(std::size_t open) const {
    const std::size_t end = template_block_end(text_, open);
    if (end == std::string_view::npos) {
      fail(open, at(open + 1) == '#' ? "Unterminated template comment" : "Unterminated template block");
    }
    return end;
  }

  // (+) with optional blanks inside, Oracle's outer-join mark.
  bool scan_outer_join_mark() {
    std::size_t k = i_ + 1;
    while (cls(k) & kSpace) ++k;
    if (at(k) != '+') return false;
    ++k;
    while (cls(k) & kSpace) ++k;
    if (at(k) != ')') return false;
    i_ = k + 1;
    return true;
  }

  void scan_operator(Token& t) {
    t.type = Tok::Op;
    char c = text_[i_];
    char next = at(i_ + 1);
    auto one = [&](Op op) {
      t.op = op;
      i_ += 1;
    };
    auto two = [&](Op op) {
      t.op = op;
      i_ += 2;
    };
    switch (c) {
      case '(':
        if (ts_.outer_join_mark && scan_outer_join_mark()) {
          t.op = Op::OuterJoin;
          return;
        }
        return one(Op::LParen);
      case ')':
        return one(Op::RParen);
      case ',':
        return one(Op::Comma);
      case '.':
        return one(Op::Dot);
      case ';':
        return one(Op::Semicolon);
      case '+':
        return one(Op::Plus);
      case '-':
        return one(Op::Minus);
      case '*':
        if (ts_.double_star_power && next == '*') return two(Op::DoubleStar);
        return one(Op::Star);
      case '/':
        return one(Op::Slash);
      case '%':
        return one(Op::Percent);
      case '=':
        return one(Op::Eq);
      case '|':
        if (next == '|') return two(Op::Concat);
        return one(Op::Pipe);
      case '&':
        return one(Op::Ampersand);
      case '~':
        return one(Op::Tilde);
      case '<':
        if (next == '=') return two(Op::Le);
        if (next == '>') return two(Op::Neq);
        return one(Op::Lt);
      case '>':
        if (next == '=') return two(Op::Ge);
        return one(Op::Gt);
      case '!':
        // != , and T-SQL's !< (not less: >=) and !> (not greater: <=)
        if (next == '=') return two(Op::Neq);
        if (next == '<') return two(Op::Ge);
        if (next == '>') return two(Op::Le);
        // A lone ! leaves the switch and becomes Op::Other, as an unknown character does.
        break;
      case '^':
        if (next == '=') return two(Op::Neq);
        return one(Op::Caret);
      case ':':
        if (ts_.double_colon_cast && next == ':') return two(Op::DoubleColon);
        // Tested after the double colon, so in a::int the cast wins over a parameter.
        if (ts_.colon_parameters && (cls(i_ + 1) & kWordPart)) {
          t.type = Tok::Param;
          ++i_;
          while (cls(i_) & kWordPart) ++i_;
          return;
        }
        return one(Op::Colon);
      case '?':
        t.type = Tok::Param;
        ++i_;
        return;
      case '@':
        return one(Op::At);
      default:
        break;
    }
    // An unknown character is not an error at this stage; it takes one byte and the parser meets
    // it as Op::Other.
    one(Op::Other);
  }

  std::string_view text_;
  const std::array<std::uint8_t, 256>& cc_;
  const TokenizerSettings& ts_;
  std::size_t i_ = 0;
};

}  // namespace

std::vector<Token> tokenize(std::string_view text, const Dialect& dialect) {
  return Tokenizer(text, dialect).run();
}

// Returns the position just past the block that opens at open, or npos when none opens there or it
// is not closed. The caller must pass a position inside the text.
std::size_t template_block_end(std::string_view text, std::size_t open) {
  const char kind = open + 1 < text.size() ? text[open + 1] : '\0';
  if (text[open] != '{' || (kind != '{' && kind != '%' && kind != '#')) return std::string_view::npos;
  // A template comment ends at the first #}, with no regard to quotes or brackets inside it.
  if (kind == '#') {
    const std::size_t e = text.find("#}", open + 2);
    return e == std::string_view::npos ? e : e + 2;
  }
  const char last = kind == '{' ? '}' : '%';
  std::size_t depth = 0;
  for (std::size_t k = open + 2; k < text.size(); ++k) {
    const char ch = text[k];
    // Quoted text inside the block is passed over, so a }} within a string does not end it. A
    // quote that is not closed makes the whole block unterminated.
    if (ch == '\'' || ch == '"') {
      for (++k; k < text.size() && text[k] != ch; ++k) {
        if (text[k] == '\\') ++k;
      }
      if (k >= text.size()) break;
    } else if (depth == 0 && ch == last && k + 1 < text.size() && text[k + 1] == '}') {
      return k + 2;
    } else if (ch == '(' || ch == '[' || ch == '{') {
      ++depth;
    } else if ((ch == ')' || ch == ']' || ch == '}') && depth > 0) {
      --depth;
    }
  }
  return std::string_view::npos;
}

std::string string_value(std::string_view text, const Token& token) {
  std::string_view raw = text.substr(token.pos, token.len);
  switch (token.quote) {
    case Quote::QQuote: {
      // For q'[ab]' the token has 7 characters: 3 are skipped in front and 2 behind, which leaves
      // ab. Nothing is undoubled, as quotes stand for themselves here.
      std::size_t skip = (raw[0] == 'n' || raw[0] == 'N') ? 4 : 3;  // [n]q'X
      return std::string(raw.substr(skip, raw.size() - skip - 2));  // X'
    }
    case Quote::National:
      // Drops N' in front and the quote behind, three characters in all.
      return undouble(raw.substr(2, raw.size() - 3), '\'', token.templated);
    case Quote::Escaped: {
      std::string out;
      const std::string_view body = raw.substr(1, raw.size() - 2);
      for (std::size_t k = 0; k < body.size(); ++k) {
        char c = body[k];
        if (c == '\\' && k + 1 < body.size()) {
          c = body[++k];
          c = c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
        } else if (c == '\'' && k + 1 < body.size() && body[k + 1] == '\'') {
          ++k;
        }
        out += c;
      }
      return out;
    }
    default:
      return undouble(raw.substr(1, raw.size() - 2), '\'', token.templated);
  }
}

std::string quoted_name(std::string_view text, const Token& token) {
  std::string_view raw = text.substr(token.pos + 1, token.len - 2);
  // The delimiter that may be doubled follows from the quote style: [a]]b] gives a]b.
  const char close = token.quote == Quote::Bracket ? ']' : token.quote == Quote::Backtick ? '`' : '"';
  return undouble(raw, close, token.templated);
}

ParseProblem problem_at(std::string_view text, std::size_t pos, std::string description) {
  // A position past the end is pulled back, so the sums below stay inside the text.
  pos = std::min(pos, text.size());
  ParseProblem p;
  p.description = std::move(description);
  p.line =
      1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<long>(pos), '\n'));
  std::size_t last_newline = text.substr(0, pos).rfind('\n');
  std::size_t line_start = last_newline == std::string_view::npos ? 0 : last_newline + 1;
  p.column = 1;
  for (std::size_t k = line_start; k < pos; ++k) {
    // Columns count characters and not bytes: behind an é at the start of a line the byte offset
    // is 2 and the column is 2, not 3.
    if (!is_continuation(static_cast<unsigned char>(text[k]))) ++p.column;
  }
  std::size_t from = pos > kExcerptRadius ? pos - kExcerptRadius : 0;
  // Both ends are then moved inward off continuation bytes, so the excerpt does not begin or end
  // in the middle of a character.
  std::size_t to = std::min(text.size(), pos + kExcerptRadius);
  while (from < pos && is_continuation(static_cast<unsigned char>(text[from]))) ++from;
  while (to < text.size() && to > pos && is_continuation(static_cast<unsigned char>(text[to]))) --to;
  std::string excerpt(text.substr(from, to - from));
  // Each break or tab becomes one blank, so the excerpt fits on one line and keeps its length.
  std::replace_if(
      excerpt.begin(), excerpt.end(), [](char ch) { return ch == '\n' || ch == '\r' || ch == '\t'; }, ' ');
  p.excerpt = std::move(excerpt);
  return p;
}

}  // namespace vz::sql::detail
