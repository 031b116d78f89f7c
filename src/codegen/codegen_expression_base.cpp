/*
 * Turns a parse tree into target text by recursion: tokens go to the generator's translate_token,
 * nodes to expr_node. Operand texts pass through the virtual operand, so a generator can wrap them
 * without restating the operators.
 */
#include "codegen/codegen_base.hpp"

namespace vz::codegen {

using inf::parser::Child;
using inf::parser::Node;
using inf::parser::NodeKind;

std::string CodegenBase::translate_expr(const Child& child) {
  if (child.index() == 1) return translate_token(std::get<1>(child));
  return expr_node(*std::get<0>(child));
}

std::string CodegenBase::expr_node(const Node& node) {
  // Separate statements fix the order, left operand first; inside one concatenation it would be
  // unspecified, and so would the order of whatever a generator records while translating.
  auto binary = [&](std::string_view open, std::string_view middle, std::string_view close) {
    std::string left = operand(node, 0);
    std::string right = operand(node, 1);
    return std::string(open) + left + std::string(middle) + right + std::string(close);
  };
  switch (node.kind) {
    case NodeKind::start:
      return translate_expr(node.children.at(0));
    // The operator token is child 1, so the right operand is child 2.
    case NodeKind::comparison: {
      std::string left = operand(node, 0);
      std::string op = node.token(1).text;
      if (op == "=") op = "==";
      if (op == "^=" || op == "<>") op = "!=";
      std::string right = operand(node, 2);
      return "(" + left + " " + op + " " + right + ")";
    }
    // In Python & and | bind tighter than comparisons, so each side gets its own parentheses: a
    // and b give "(a) & (b)".
    case NodeKind::and_op:
      return binary("(", ") & (", ")");
    case NodeKind::or_op:
      return binary("(", ") | (", ")");
    case NodeKind::add:
      return binary("(", " + ", ")");
    case NodeKind::sub:
      return binary("(", " - ", ")");
    case NodeKind::mul:
      return binary("(", " * ", ")");
    case NodeKind::div:
      return binary("(", " / ", ")");
    case NodeKind::mod_op:
      return binary("(", " % ", ")");
    case NodeKind::not_op:
      return "~(" + operand(node, 0) + ")";
    case NodeKind::neg:
      return "-(" + operand(node, 0) + ")";
    case NodeKind::not_in_op:
      return "~(" + expr_in_op(node) + ")";
    default:
      break;
  }
  std::string out;
  bool any = false;
  for (const auto& child : node.children) {
    // Skipped before the blank is added, so a null child leaves no gap.
    if (child.index() == 0 && !std::get<0>(child)) continue;
    if (any) out += ' ';
    out += translate_expr(child);
    any = true;
  }
  return any ? out : "None";
}

}  // namespace vz::codegen
