/*
 * Turns node kinds and token types into their names, writes a tree out as one line of text, and
 * frees trees. The two name tables are indexed by enumerator value, so they rely on the enum order
 * in the header. The text form walks the tree depth first and takes its labels from the first
 * table, while destruction moves all descendants onto a heap list so that nested destructors never
 * stack up.
 */
#include "inf/model/parse_tree.hpp"

#include <array>

namespace vz::inf::parser {

std::string_view kind_name(NodeKind kind) {
  // Entry n names the enumerator with value n, so a new kind goes at the same position here and in
  // NodeKind. For example, function_call has value 17 and finds the eighteenth entry.
  static constexpr std::array<std::string_view, 27> kNames = {"start",
                                                              "or_op",
                                                              "and_op",
                                                              "is_not_null",
                                                              "is_null",
                                                              "comparison",
                                                              "not_in_op",
                                                              "in_op",
                                                              "concat_op",
                                                              "add",
                                                              "sub",
                                                              "mul",
                                                              "div",
                                                              "mod_op",
                                                              "not_op",
                                                              "neg",
                                                              "pos",
                                                              "function_call",
                                                              "unconnected_call",
                                                              "parameter",
                                                              "session_var",
                                                              "string_literal",
                                                              "number_literal",
                                                              "null_const",
                                                              "star_arg",
                                                              "variable",
                                                              "arg_list"};
  // The index is not checked, so the kind must be a declared enumerator.
  return kNames[static_cast<std::size_t>(kind)];
}

std::string_view token_type_name(TokenType type) {
  static constexpr std::array<std::string_view, 6> kNames = {"COMP_OP",     "NAME",      "MAPPING_PARAM",
                                                             "SESSION_VAR", "SQ_STRING", "NUMBER"};
  return kNames[static_cast<std::size_t>(type)];
}

Node::~Node() {
  std::vector<std::unique_ptr<Node>> pending;
  // Moving a child out leaves a null pointer in its slot, so the vector of children later destroys
  // nothing deep. Tokens stay where they are.
  const auto detach_children = [&pending](Node& node) {
    for (Child& child : node.children)
      if (auto* sub = std::get_if<std::unique_ptr<Node>>(&child); sub && *sub)
        pending.push_back(std::move(*sub));
  };
  detach_children(*this);
  while (!pending.empty()) {
    // The node is taken out before the pop, because detaching its children pushes onto the same
    // vector.
    std::unique_ptr<Node> node = std::move(pending.back());
    pending.pop_back();
    detach_children(*node);
  }  // each node dies here with no node children left
}

namespace {
void append_text_form(const Node& node, std::string& out) {
  out += kind_name(node.kind);
  out += '(';
  for (std::size_t i = 0; i < node.children.size(); ++i) {
    // The separator comes before each child but the first, so a node without children prints as
    // its name and "()".
    if (i) out += ", ";
    if (node.is_node(i))
      append_text_form(node.node(i), out);
    else
      out += node.token(i).text;
  }
  out += ')';
}
}  // namespace

std::string text_form(const Node& node) {
  std::string out;
  append_text_form(node, out);
  return out;
}

}  // namespace vz::inf::parser
