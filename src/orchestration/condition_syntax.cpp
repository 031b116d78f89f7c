/*
 * Turns condition text into a Condition tree in two passes: tokenize cuts the text into tokens,
 * then Parser walks them by recursive descent, looking at one token at a time. Text that does not
 * fit gives an empty optional rather than a partial tree. A lone value skips the parser, because
 * it is just one token followed by End. Names are taken as written, and nothing here checks that
 * such a task or variable exists.
 */
#include "orchestration/condition_syntax.hpp"

#include <algorithm>
#include <utility>

#include "support/text.hpp"

namespace vz::orchestration {

namespace py = vz::support::py;

namespace {

enum class Tok { LParen, RParen, Op, TaskAttr, Var, Str, Num, Word, End, Bad };

struct Token {
  Tok kind = Tok::End;
  std::string text;       // operator, word (upper-cased), string content, number, variable name
  std::string attribute;  // for TaskAttr: the attribute after the point
};

bool is_word_char(char32_t c) { return c == U'_' || py::isalnum(c); }

// The tokens of `s`, ending with End; a single Bad token when `s` holds something else.
std::vector<Token> tokenize(std::string_view s) {
  std::vector<Token> out;
  std::size_t pos = 0;
  const auto read_word = [&](std::size_t& at) {
    const std::size_t start = at;
    while (at < s.size()) {
      std::size_t next = at;
      // `next` is a trial position: `at` moves on only once the character proves to belong to the
      // word, so the character that ends the word is left for the caller.
      if (!is_word_char(py::next_code_point(s, next))) break;
      at = next;
    }
    return std::string(s.substr(start, at - start));
  };
  while (pos < s.size()) {
    std::size_t next = pos;
    const char32_t c = py::next_code_point(s, next);
    if (py::isspace(c)) {
      pos = next;
      continue;
    }
    if (c == U'(' || c == U')') {
      out.push_back({c == U'(' ? Tok::LParen : Tok::RParen, "", ""});
      pos = next;
      continue;
    }
    if (c == U'=' || c == U'<' || c == U'>' || c == U'!') {
      std::string op(1, static_cast<char>(c));
      // A second character joins the operator when it is "=", or ">" after "<". So "<>" is one
      // token, while "=<" gives "=" and then "<", which the parser rejects because an operator is
      // no value.
      if (next < s.size() && (s[next] == '=' || (c == U'<' && s[next] == '>'))) op += s[next++];
      if (op == "!") return {{Tok::Bad, "", ""}};
      out.push_back({Tok::Op, op, ""});
      pos = next;
      continue;
    }
    if (c == U'\'') {
      // The text runs to the very next quote. There is no escape, so 'it''s' reads as two texts,
      // 'it' and 's'.
      const std::size_t close = s.find('\'', next);
      if (close == std::string_view::npos) return {{Tok::Bad, "", ""}};
      out.push_back({Tok::Str, std::string(s.substr(next, close - next)), ""});
      pos = close + 1;
      continue;
    }
    if (c == U'$') {
      if (next < s.size() && s[next] == '$') {
        std::size_t at = next + 1;
        std::string name = read_word(at);
        if (name.empty()) return {{Tok::Bad, "", ""}};
        out.push_back({Tok::Var, name, ""});
        pos = at;
        continue;
      }
      std::size_t at = next;
      std::string name = read_word(at);
      // A single "$" needs a task name, a point and an attribute with no blanks between them:
      // "$s_load.Status" passes, "$s_load" and "$s_load .Status" do not.
      if (name.empty() || at >= s.size() || s[at] != '.') return {{Tok::Bad, "", ""}};
      ++at;
      std::string attribute = read_word(at);
      if (attribute.empty()) return {{Tok::Bad, "", ""}};
      out.push_back({Tok::TaskAttr, name, attribute});
      pos = at;
      continue;
    }
    // Digits are word characters too, so this branch must come before the word branch, or 10 would
    // become a Word. A minus sign belongs to the number, since the language has no arithmetic:
    // "5-3" gives the two numbers 5 and -3.
    if ((c >= U'0' && c <= U'9') || c == U'-' || c == U'.') {
      std::size_t at = pos + 1;
      while (at < s.size() && ((s[at] >= '0' && s[at] <= '9') || s[at] == '.')) ++at;
      std::string number(s.substr(pos, at - pos));
      if (number == "-" || number == "." || std::count(number.begin(), number.end(), '.') > 1)
        return {{Tok::Bad, "", ""}};
      out.push_back({Tok::Num, number, ""});
      pos = at;
      continue;
    }
    if (is_word_char(c)) {
      // Reading restarts at `pos`, not `next`, so that the first character is part of the word.
      // Upper-casing lets "and", "Or" or "true" match the parser's upper-case keywords.
      std::size_t at = pos;
      out.push_back({Tok::Word, py::upper(read_word(at)), ""});
      pos = at;
      continue;
    }
    return {{Tok::Bad, "", ""}};
  }
  out.push_back({Tok::End, "", ""});
  return out;
}

bool is_equality(std::string_view op) { return op == "=" || op == "<>" || op == "!="; }

// Recursive descent: OR binds loosest, then AND, then NOT, then a test or a parenthesised condition.
class Parser {
 public:
  explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

  std::optional<Condition> run() {
    // A failed tokenize returns one Bad token and no End, so it has to be turned away before
    // parsing starts.
    if (tokens_.empty() || tokens_.front().kind == Tok::Bad) return std::nullopt;
    auto condition = parse_or();
    // Tokens left over mean that only the front of the text was a condition, so the whole text is
    // refused.
    if (!condition || peek().kind != Tok::End) return std::nullopt;
    return condition;
  }

 private:
  // Needs no bounds check: the list ends with End, and `pos_` moves past a token only after its
  // kind was found to be something else.
  const Token& peek() const { return tokens_[pos_]; }
  bool word(std::string_view w) const { return peek().kind == Tok::Word && peek().text == w; }

  // Reads operands of the next tighter level, split by `joiner`. A single operand is returned as
  // it is, so an Or or And node has at least two. For example, "A AND B OR C", with tests for the
  // letters, gives Or[And[A, B], C].
  std::optional<Condition> parse_chain(Condition::Kind kind, std::string_view joiner,
                                       std::optional<Condition> (Parser::*operand)()) {
    auto first = (this->*operand)();
    if (!first || !word(joiner)) return first;
    Condition chain{.kind = kind};
    chain.operands.push_back(std::move(*first));
    while (word(joiner)) {
      ++pos_;
      auto next = (this->*operand)();
      if (!next) return std::nullopt;
      chain.operands.push_back(std::move(*next));
    }
    return chain;
  }

  std::optional<Condition> parse_or() { return parse_chain(Condition::Kind::Or, "OR", &Parser::parse_and); }
  std::optional<Condition> parse_and() {
    return parse_chain(Condition::Kind::And, "AND", &Parser::parse_not);
  }

  std::optional<Condition> parse_not() {
    if (!word("NOT")) return parse_atom();
    ++pos_;
    // Calls itself, so NOT may be repeated, and it takes in one test or group: in "NOT A AND B"
    // only A is negated.
    auto operand = parse_not();
    if (!operand) return std::nullopt;
    Condition negation{.kind = Condition::Kind::Not};
    negation.operands.push_back(std::move(*operand));
    return negation;
  }

  std::optional<Condition> parse_atom() {
    if (peek().kind == Tok::LParen) {
      ++pos_;
      auto inner = parse_or();
      if (!inner || peek().kind != Tok::RParen) return std::nullopt;
      ++pos_;
      // The mark goes on the inner node instead of a new one, so doubled parentheses leave the
      // same tree as a single pair.
      inner->grouped = true;
      return inner;
    }
    if (peek().kind == Tok::TaskAttr) return task_test();
    if (peek().kind == Tok::Var) return variable_test();
    return std::nullopt;
  }

  std::optional<Condition> task_test() {
    const Token& subject = tokens_[pos_++];
    Condition test{.kind = Condition::Kind::TaskTest, .name = subject.text, .attribute = subject.attribute};
    if (peek().kind != Tok::Op) {
      // "$dec.Condition" alone asks whether the decision said yes.
      if (py::upper(subject.attribute) != "CONDITION") return std::nullopt;
      // Filling in the comparison here means that code using the tree needs no separate case for
      // the bare form.
      test.op = "=";
      test.value = {ConditionValue::Kind::Word, "TRUE"};
      return test;
    }
    test.op = tokens_[pos_++].text;
    if (!is_equality(test.op) || peek().kind != Tok::Word) return std::nullopt;
    test.value = {ConditionValue::Kind::Word, tokens_[pos_++].text};
    return test;
  }

  std::optional<Condition> variable_test() {
    Condition test{.kind = Condition::Kind::VariableTest, .name = tokens_[pos_++].text};
    if (peek().kind != Tok::Op) return std::nullopt;
    test.op = tokens_[pos_++].text;
    const Token& value = peek();
    // Words other than TRUE and FALSE are refused as values of a variable, and these two have no
    // order, so "<" or ">=" with them is refused as well. Numbers and texts take any operator.
    if (value.kind == Tok::Word && (value.text == "TRUE" || value.text == "FALSE")) {
      if (!is_equality(test.op)) return std::nullopt;
      test.value = {ConditionValue::Kind::Word, value.text};
    } else if (value.kind == Tok::Num) {
      test.value = {ConditionValue::Kind::Number, value.text};
    } else if (value.kind == Tok::Str) {
      test.value = {ConditionValue::Kind::Text, value.text};
    } else {
      return std::nullopt;
    }
    ++pos_;
    return test;
  }

  std::vector<Token> tokens_;
  std::size_t pos_ = 0;
};

}  // namespace

std::optional<Condition> parse_condition(std::string_view text) {
  if (py::strip(text).empty()) return std::nullopt;
  return Parser(tokenize(text)).run();
}

std::optional<ConditionValue> parse_condition_value(std::string_view text) {
  const auto tokens = tokenize(text);
  // A lone value is exactly two tokens, itself and End. Blank text gives End alone and unreadable
  // text gives Bad alone, so both fail here, as do two values in a row.
  if (tokens.size() != 2) return std::nullopt;
  const Token& token = tokens.front();
  switch (token.kind) {
    case Tok::Num:
      return ConditionValue{ConditionValue::Kind::Number, token.text};
    case Tok::Str:
      return ConditionValue{ConditionValue::Kind::Text, token.text};
    case Tok::Word:
      return ConditionValue{ConditionValue::Kind::Word, token.text};
    case Tok::Var:
      return ConditionValue{ConditionValue::Kind::Variable, token.text};
    default:
      return std::nullopt;
  }
}

bool is_status_attribute(std::string_view attribute) {
  const std::string attr = py::upper(attribute);
  return attr == "STATUS" || attr == "PREVTASKSTATUS" || attr == "TASKSTATUS" || attr == "PREVSTATUS";
}

}  // namespace vz::orchestration
