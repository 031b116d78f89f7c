// Recursive descent over the token list, one loop for the infix levels (precedence climbing).
//
// Precedence, loosest first: OR; AND; postfix IS [NOT] NULL; one comparison or [NOT] IN (...) per chain;
// ||; + -; * / %; prefix NOT - +. Infix operators associate to the left. Keywords are not reserved:
// a word is a keyword only where the grammar can take one, so after an operand OR/AND/IS/NOT/IN are
// operators, and where an operand is expected every word is a name, except NULL standing alone
// (null_const) and NOT, which is the prefix operator whenever the rest of the expression allows it.
#include "inf/parser/expression_parser.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "inf/parser/expression_grammar.hpp"
#include "inf/parser/expression_tokenizer.hpp"
#include "support/logging.hpp"
#include "support/text.hpp"

namespace vz::inf::parser {
namespace detail {
namespace {

/// The deepest nesting read: parentheses, calls, prefix operators and operands of tighter operators
/// each add a level; the terms of one left-associative chain (a + b + c ...) share theirs.
constexpr std::uint32_t kMaxOperandNesting = 4000;
/// The deepest tree handed out, chains included (levels from the root to the deepest token): the
/// tree's readers (printing, translation) walk it recursively, and this depth leaves them room on
/// the stack.
constexpr std::uint32_t kMaxTreeDepth = 6000;

struct Failure {
  std::string message;
};

// A node under construction with the depth of its subtree, and its nesting (its depth without the
// levels that chains add).
struct Built {
  std::unique_ptr<Node> node;
  std::uint32_t depth = 1;
  std::uint32_t nesting = 1;
};

SourceSpan join(const SourceSpan& first, const SourceSpan& last) {
  return {first.start_pos, last.end_pos, first.line, first.column, last.end_line, last.end_column};
}

bool is_word(const Tok& tok, Kw kw) { return tok.kind == Tk::Word && tok.kw == kw; }

// An operator that may follow an operand: its level (1 = loosest, 0 = none) and its node kind.
struct Infix {
  int level;
  NodeKind kind;
};

Infix infix_of(const Tok& tok) {
  switch (tok.kind) {
    case Tk::Word:
      switch (tok.kw) {
        case Kw::Or:
          return {1, NodeKind::or_op};
        case Kw::And:
          return {2, NodeKind::and_op};
        case Kw::Is:
          return {3, NodeKind::is_null};
        case Kw::Not:
          return {4, NodeKind::not_in_op};
        case Kw::In:
          return {4, NodeKind::in_op};
        default:
          return {0, NodeKind::start};
      }
    case Tk::Comp:
      return {4, NodeKind::comparison};
    case Tk::Concat:
      return {5, NodeKind::concat_op};
    case Tk::Plus:
      return {6, NodeKind::add};
    case Tk::Minus:
      return {6, NodeKind::sub};
    case Tk::Star:
      return {7, NodeKind::mul};
    case Tk::Slash:
      return {7, NodeKind::div};
    case Tk::Percent:
      return {7, NodeKind::mod_op};
    default:
      return {0, NodeKind::start};
  }
}

constexpr int kComparisonLevel = 4;
constexpr int kTightest = 7;

class Parser {
 public:
  Parser(std::string_view text, const std::vector<Tok>& toks) : text_(text), toks_(toks) {}

  Built parse() {
    Segment segment(*this, 0);
    Built expr = parse_expr(1);
    if (cur().kind != Tk::End) unexpected();
    Built root = node(NodeKind::start, expr.node->span, 1);
    add(root, std::move(expr));
    return root;
  }

 private:
  // Marks the start of an expression between parentheses or commas for the rest of its parse.
  class Segment {
   public:
    Segment(Parser& p, std::uint32_t start) : p_(p), start_(p.segment_start_), comparison_(p.in_comparison_) {
      p.segment_start_ = start;
      p.in_comparison_ = false;
    }
    ~Segment() {
      p_.segment_start_ = start_;
      p_.in_comparison_ = comparison_;
    }
    Segment(const Segment&) = delete;
    Segment& operator=(const Segment&) = delete;

   private:
    Parser& p_;
    std::uint32_t start_;
    bool comparison_;
  };

  const Tok& cur() const { return toks_[pos_]; }
  const Tok& ahead(std::uint32_t n) const { return toks_[std::min<std::size_t>(pos_ + n, toks_.size() - 1)]; }
  const Tok& take() { return toks_[pos_++]; }

  [[noreturn]] void unexpected() const { throw Failure{"Unexpected " + describe(text_, cur())}; }
  const Tok& expect(Tk kind) {
    if (cur().kind != kind) unexpected();
    return take();
  }
  const Tok& expect_keyword(Kw kw) {
    if (!is_word(cur(), kw)) unexpected();
    return take();
  }

  Token token(TokenType type, const Tok& tok) const {
    return Token{type, std::string(text_.substr(tok.begin, tok.end - tok.begin)), tok.span};
  }

  static Built node(NodeKind kind, const SourceSpan& span, std::size_t children) {
    Built b{std::make_unique<Node>(), 1, 1};
    b.node->kind = kind;
    b.node->span = span;
    b.node->children.reserve(children);
    return b;
  }
  static void deepen(Built& parent, std::uint32_t child_depth, std::uint32_t child_nesting) {
    parent.depth = std::max(parent.depth, child_depth + 1);
    parent.nesting = std::max(parent.nesting, child_nesting);
    if (parent.nesting > kMaxOperandNesting)
      throw Failure{fmt::format("Expression nests deeper than {} levels", kMaxOperandNesting)};
    if (parent.depth > kMaxTreeDepth)
      throw Failure{fmt::format("More than {} levels of operators in one expression", kMaxTreeDepth)};
  }
  static void add(Built& parent, Built child) {
    deepen(parent, child.depth, child.nesting + 1);
    parent.node->children.emplace_back(std::move(child.node));
  }
  static void add(Built& parent, Token tok) {
    deepen(parent, 1, 2);
    parent.node->children.emplace_back(std::move(tok));
  }
  Built leaf(NodeKind kind, TokenType type, const Tok& tok) {
    Built b = node(kind, tok.span, 1);
    add(b, token(type, tok));
    return b;
  }
  static Built wrap(NodeKind kind, const SourceSpan& span, Built operand) {
    Built b = node(kind, span, 1);
    add(b, std::move(operand));
    return b;
  }
  // A link of a left-associative chain: the left operand (the chain so far) keeps its nesting.
  static Built binary(NodeKind kind, Built left, Built right) {
    Built b = node(kind, join(left.node->span, right.node->span), 2);
    const std::uint32_t chain_depth = left.depth, chain_nesting = left.nesting;
    b.node->children.emplace_back(std::move(left.node));
    deepen(b, chain_depth, chain_nesting);
    add(b, std::move(right));
    return b;
  }

  // An expression whose operators are all at `min_level` or tighter.
  Built parse_expr(int min_level) {
    Built left = parse_unary();
    int ceiling = kTightest;  // loosest level that may still follow
    for (;;) {
      const Infix op = infix_of(cur());
      if (op.level == 0 || op.level < min_level || op.level > ceiling) return left;
      const Tok& first = take();
      if (op.level == 3) {
        const bool negated = is_word(cur(), Kw::Not);
        if (negated) take();
        const Tok& null_word = expect_keyword(Kw::Null);
        const SourceSpan span = join(left.node->span, null_word.span);
        left = wrap(negated ? NodeKind::is_not_null : NodeKind::is_null, span, std::move(left));
        ceiling = 3;
      } else if (op.level == kComparisonLevel) {
        left = first.kind == Tk::Comp ? parse_comparison(std::move(left), first)
                                      : parse_in(std::move(left), first);
        ceiling = kComparisonLevel - 1;  // a second comparison in one chain has no parse
      } else {
        Built right = parse_expr(op.level + 1);
        left = binary(op.kind, std::move(left), std::move(right));
        ceiling = op.level;
      }
    }
  }

  Built parse_comparison(Built left, const Tok& op) {
    const bool outer = in_comparison_;
    in_comparison_ = true;
    Built right = parse_expr(kComparisonLevel + 1);
    in_comparison_ = outer;
    Built b = node(NodeKind::comparison, join(left.node->span, right.node->span), 3);
    add(b, std::move(left));
    add(b, token(TokenType::COMP_OP, op));
    add(b, std::move(right));
    return b;
  }

  // operand [NOT] IN ( expr, ... ); `first` is the NOT or IN already taken.
  Built parse_in(Built operand, const Tok& first) {
    const bool negated = first.kw == Kw::Not;
    if (negated) expect_keyword(Kw::In);
    if (cur().kind != Tk::LParen) unexpected();
    const Tok& close = toks_[cur().match];
    std::optional<Built> list = parse_arguments(false);
    Built b = node(negated ? NodeKind::not_in_op : NodeKind::in_op, join(operand.node->span, close.span), 2);
    add(b, std::move(operand));
    add(b, std::move(*list));
    return b;
  }

  Built parse_unary() {
    std::vector<std::uint32_t> prefixes;  // token indices; stays unallocated without prefixes
    for (;;) {
      const Tok& tok = cur();
      if (tok.kind != Tk::Minus && tok.kind != Tk::Plus && !(is_word(tok, Kw::Not) && not_is_operator()))
        break;
      prefixes.push_back(pos_++);
    }
    Built operand = parse_atom();
    for (auto it = prefixes.rbegin(); it != prefixes.rend(); ++it) {
      const Tok& p = toks_[*it];
      const NodeKind kind = p.kind == Tk::Minus  ? NodeKind::neg
                            : p.kind == Tk::Plus ? NodeKind::pos
                                                 : NodeKind::not_op;
      const SourceSpan span = join(p.span, operand.node->span);
      operand = wrap(kind, span, std::move(operand));
    }
    return operand;
  }

  // NOT where an operand is expected: the prefix operator, or a name (a variable or a function)?
  // The operator wins whenever the rest of the expression can be read that way. NOT followed by
  // parentheses is left to parse_atom.
  bool not_is_operator() {
    const Tok& next = ahead(1);
    switch (next.kind) {
      case Tk::Dot:
      case Tk::LParen:
        return false;
      case Tk::Number:
      case Tk::String:
      case Tk::Param:
      case Tk::SessionVar:
      case Tk::Colon:
      case Tk::Minus:
      case Tk::Plus:
        // Only an operand can follow; for - and + both readings complete alike and the operator wins.
        return true;
      case Tk::Word:
        if (next.kw == Kw::None || next.kw == Kw::Null) return true;
        if (next.kw == Kw::Not && !is_word(ahead(2), Kw::In)) return true;
        break;  // OR, AND, IS, IN, NOT IN: an operator after a name NOT, or a name after the operator NOT
      case Tk::Star:
        break;  // star argument after the operator, or multiplication after a name
      default:
        return false;  // only an operator can follow, so NOT is a name
    }
    if (!oracle_) oracle_.emplace(toks_);
    return oracle_->operand_completes(segment_start_, pos_ + 1, in_comparison_);
  }

  Built parse_atom() {
    const Tok& tok = cur();
    switch (tok.kind) {
      case Tk::Word:
        return parse_name();
      case Tk::Number:
        take();
        return leaf(NodeKind::number_literal, TokenType::NUMBER, tok);
      case Tk::String:
        take();
        return leaf(NodeKind::string_literal, TokenType::SQ_STRING, tok);
      case Tk::Param:
        take();
        return leaf(NodeKind::parameter, TokenType::MAPPING_PARAM, tok);
      case Tk::SessionVar:
        take();
        return leaf(NodeKind::session_var, TokenType::SESSION_VAR, tok);
      case Tk::Star:
        take();
        return node(NodeKind::star_arg, tok.span, 0);
      case Tk::Colon:
        return parse_unconnected_call();
      case Tk::LParen: {
        take();
        Segment segment(*this, pos_);
        Built inner = parse_expr(1);
        expect(Tk::RParen);
        return inner;
      }
      default:
        unexpected();
    }
  }

  // A function call, a (dotted) variable or NULL; NOT followed by one parenthesised expression is
  // the operator over that expression.
  Built parse_name() {
    const Tok& name = take();
    if (cur().kind == Tk::LParen) {
      const Tok& close = toks_[cur().match];
      std::optional<Built> args = parse_arguments(true);
      const SourceSpan span = join(name.span, close.span);
      if (name.kw == Kw::Not && args && args->node->children.size() == 1) {
        Built inner{std::move(std::get<0>(args->node->children.front())), args->depth - 1, args->nesting - 1};
        return wrap(NodeKind::not_op, span, std::move(inner));
      }
      Built call = node(NodeKind::function_call, span, 2);
      add(call, token(TokenType::NAME, name));
      if (args) add(call, std::move(*args));
      return call;
    }
    if (cur().kind == Tk::Dot) {
      Built var = node(NodeKind::variable, name.span, 2);
      add(var, token(TokenType::NAME, name));
      while (cur().kind == Tk::Dot) {
        take();
        const Tok& part = expect(Tk::Word);
        add(var, token(TokenType::NAME, part));
        var.node->span = join(name.span, part.span);
      }
      return var;
    }
    if (name.kw == Kw::Null) return node(NodeKind::null_const, name.span, 0);
    return leaf(NodeKind::variable, TokenType::NAME, name);
  }

  // :NAME.NAME( [arguments] )
  Built parse_unconnected_call() {
    const Tok& colon = take();
    const Tok& kind = expect(Tk::Word);
    expect(Tk::Dot);
    const Tok& target = expect(Tk::Word);
    if (cur().kind != Tk::LParen) unexpected();
    const Tok& close = toks_[cur().match];
    std::optional<Built> args = parse_arguments(true);
    Built call = node(NodeKind::unconnected_call, join(colon.span, close.span), 3);
    add(call, token(TokenType::NAME, kind));
    add(call, token(TokenType::NAME, target));
    if (args) add(call, std::move(*args));
    return call;
  }

  // ( expr, ... ) at the current "(": the arg_list, or nothing for "()" when `allow_empty`.
  std::optional<Built> parse_arguments(bool allow_empty) {
    take();
    if (cur().kind == Tk::RParen && allow_empty) {
      take();
      return std::nullopt;
    }
    Built list = node(NodeKind::arg_list, cur().span, 1);
    SourceSpan first{};
    for (;;) {
      Segment segment(*this, pos_);
      Built arg = parse_expr(1);
      if (list.node->children.empty()) first = arg.node->span;
      list.node->span = join(first, arg.node->span);
      add(list, std::move(arg));
      if (cur().kind != Tk::Comma) break;
      take();
    }
    expect(Tk::RParen);
    return list;
  }

  std::string_view text_;
  const std::vector<Tok>& toks_;
  std::uint32_t pos_ = 0;
  std::uint32_t segment_start_ = 0;
  bool in_comparison_ = false;
  std::optional<CompletionOracle> oracle_;
};

}  // namespace

ParseOutcome parse_cleaned(std::string_view text) {
  thread_local std::vector<Tok> toks;  // reused: one expression is parsed at a time per thread
  if (std::string error = tokenize(text, toks); !error.empty()) return {nullptr, std::move(error)};
  try {
    Built root = Parser(text, toks).parse();
    return {ExprTree(std::move(root.node)), {}};
  } catch (const Failure& failure) {
    return {nullptr, failure.message};
  }
}

bool grammar_accepts(std::string_view text) {
  std::vector<Tok> toks;
  if (!tokenize(text, toks).empty()) return false;
  return CompletionOracle(toks).accepts();
}

}  // namespace detail

std::string strip_comments(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool in_string = false;
  std::size_t i = 0;
  while (i < text.size()) {
    // Copy up to the next character that can open or close a string or a comment.
    const std::size_t special =
        text.find_first_of(in_string ? std::string_view("'") : std::string_view("'/-"), i);
    if (special == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    out.append(text.substr(i, special - i));
    i = special;
    const char c = text[i];
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    if (in_string) {
      // A doubled quote stays inside the string; a single one ends it.
      const std::size_t width = next == '\'' ? 2 : 1;
      in_string = width == 2;
      out.append(text.substr(i, width));
      i += width;
    } else if (c == '\'') {
      in_string = true;
      out += c;
      ++i;
    } else if (c == '/' && next == '*') {
      const std::size_t close = text.find("*/", i + 2);
      if (close == std::string_view::npos) break;
      i = close + 2;
    } else if (c == '-' && next == '-') {
      const std::size_t line_end = text.find('\n', i);
      if (line_end == std::string_view::npos) break;
      i = line_end + 1;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

ExprTree parse_expression(std::string_view raw) {
  const std::string trimmed = support::py::strip(raw);
  if (trimmed.empty()) return nullptr;
  const std::string cleaned = strip_comments(trimmed);
  if (cleaned.empty() || support::py::isspace(std::string_view(cleaned))) return nullptr;
  detail::ParseOutcome outcome = detail::parse_cleaned(cleaned);
  if (!outcome.tree)
    support::module_logger<"vastrel_zelto.inf.parser.zoltrane">()->warn(
        "Failed to parse expression: {} — {}", support::py::truncate_chars(raw, 80), outcome.error);
  return std::move(outcome.tree);
}

std::string string_literal_value(std::string_view text) {
  if (text.empty() || text.front() != '\'' || text.back() != '\'') return std::string(text);
  const std::string_view inner = text.size() >= 2 ? text.substr(1, text.size() - 2) : std::string_view{};
  std::string value;
  value.reserve(inner.size());
  for (std::size_t i = 0; i < inner.size(); ++i) {
    value += inner[i];
    if (inner[i] == '\'' && i + 1 < inner.size() && inner[i + 1] == '\'') ++i;
  }
  return value;
}

}  // namespace vz::inf::parser
