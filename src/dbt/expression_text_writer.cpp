// Writes an expression parse tree back as normalised Informatica expression text.
//
// Keywords come out in upper case, names, literals and operators as the source wrote them, one blank
// around every infix operator. The tree keeps no node for parentheses, so an operand that binds more
// loosely than its place in the parent requires is wrapped in parentheses: the text parses back to the
// same tree.
#include <string>

#include <fmt/format.h>

#include "dbt/update_strategy.hpp"

namespace vz::dbt {

namespace {

using inf::parser::Child;
using inf::parser::Node;
using inf::parser::NodeKind;
using inf::parser::Token;

// Binding strength of the grammar's levels, loosest first.
enum Level : int {
  kOr = 1,
  kAnd = 2,
  kNullTest = 3,
  kComparison = 4,
  kConcat = 5,
  kAdditive = 6,
  kMultiplicative = 7,
  kPrefix = 8,
  kAtom = 9,
};

// A rendered operand and the level of the operator at its top.
struct Rendered {
  std::string text;
  int level;
};

Rendered render(const Child& child);

// The operand's text, parenthesised when it binds more loosely than `min_level`.
std::string operand(const Rendered& rendered, int min_level) {
  if (rendered.level >= min_level) return rendered.text;
  return fmt::format("({})", rendered.text);
}

std::string operand(const Node& node, std::size_t index, int min_level) {
  return operand(render(node.children[index]), min_level);
}

std::string token_text(const Node& node, std::size_t index) {
  return node.is_token(index) ? node.token(index).text : std::string();
}

std::string joined_args(const Node& arg_list) {
  std::string out;
  for (std::size_t i = 0; i < arg_list.children.size(); ++i) {
    if (i) out += ", ";
    out += render(arg_list.children[i]).text;
  }
  return out;
}

// "(args)" from the arg_list child at `index`, or "()" when the call has none.
std::string call_arguments(const Node& node, std::size_t index) {
  if (!node.is_node(index)) return "()";
  return fmt::format("({})", joined_args(node.node(index)));
}

// A left-associative infix operator at `level`.
Rendered infix(const Node& node, std::string_view op, int level) {
  return {fmt::format("{} {} {}", operand(node, 0, level), op, operand(node, 1, level + 1)), level};
}

Rendered render_node(const Node& node) {
  switch (node.kind) {
    case NodeKind::variable: {
      std::string out;
      for (std::size_t i = 0; i < node.children.size(); ++i) {
        if (i) out += '.';
        out += render(node.children[i]).text;
      }
      return {out, kAtom};
    }
    case NodeKind::parameter:
    case NodeKind::session_var:
    case NodeKind::string_literal:
    case NodeKind::number_literal:
      return {token_text(node, 0), kAtom};
    case NodeKind::null_const:
      return {"NULL", kAtom};
    case NodeKind::star_arg:
      return {"*", kAtom};
    case NodeKind::function_call:
      return {token_text(node, 0) + call_arguments(node, 1), kAtom};
    case NodeKind::unconnected_call:
      return {fmt::format(":{}.{}{}", token_text(node, 0), token_text(node, 1), call_arguments(node, 2)),
              kAtom};
    case NodeKind::comparison:
      return {operand(node, 0, kConcat) + " " + token_text(node, 1) + " " + operand(node, 2, kConcat),
              kComparison};
    case NodeKind::in_op:
    case NodeKind::not_in_op: {
      const std::string_view keyword = node.kind == NodeKind::in_op ? " IN (" : " NOT IN (";
      const std::string values = node.is_node(1) ? joined_args(node.node(1)) : std::string();
      return {operand(node, 0, kConcat) + std::string(keyword) + values + ")", kComparison};
    }
    case NodeKind::is_null:
      return {operand(node, 0, kNullTest) + " IS NULL", kNullTest};
    case NodeKind::is_not_null:
      return {operand(node, 0, kNullTest) + " IS NOT NULL", kNullTest};
    case NodeKind::and_op:
      return infix(node, "AND", kAnd);
    case NodeKind::or_op:
      return infix(node, "OR", kOr);
    case NodeKind::concat_op:
      return infix(node, "||", kConcat);
    case NodeKind::add:
      return infix(node, "+", kAdditive);
    case NodeKind::sub:
      return infix(node, "-", kAdditive);
    case NodeKind::mul:
      return infix(node, "*", kMultiplicative);
    case NodeKind::div:
      return infix(node, "/", kMultiplicative);
    case NodeKind::mod_op:
      return infix(node, "%", kMultiplicative);
    case NodeKind::not_op:
      return {fmt::format("NOT {}", operand(node, 0, kPrefix)), kPrefix};
    case NodeKind::neg: {
      // "--" would open a comment: a negated negation keeps a blank between the signs.
      const std::string inner = operand(node, 0, kPrefix);
      return {fmt::format("{}{}", inner.starts_with('-') ? "- " : "-", inner), kPrefix};
    }
    case NodeKind::pos:
      if (node.children.size() == 1) return render(node.children[0]);
      break;
    case NodeKind::start:
      if (node.children.size() == 1) return render(node.children[0]);
      break;
    default:
      break;
  }
  // Any other node: its children joined with blanks.
  std::string out;
  for (std::size_t i = 0; i < node.children.size(); ++i) {
    if (i) out += ' ';
    out += render(node.children[i]).text;
  }
  return {out, kAtom};
}

Rendered render(const Child& child) {
  if (const auto* token = std::get_if<Token>(&child)) return {token->text, kAtom};
  return render_node(*std::get<std::unique_ptr<Node>>(child));
}

}  // namespace

std::string tree_to_informatica_str(const Node& node) { return render_node(node).text; }

std::string tree_to_informatica_str(const Token& token) { return token.text; }

std::string tree_to_informatica_str(const Child& child) { return render(child).text; }

namespace detail {

bool is_looser_than_and(const Child& child) { return render(child).level < kAnd; }

std::string informatica_comparison_operand(const Child& child) { return operand(render(child), kConcat); }

}  // namespace detail

}  // namespace vz::dbt
