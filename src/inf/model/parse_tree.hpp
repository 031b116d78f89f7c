// The parse tree of an Informatica expression: rule-named nodes over typed tokens.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vz::inf::parser {

/// Node kinds, named after the grammar's productions.
enum class NodeKind : std::uint8_t {
  start,
  or_op,
  and_op,
  is_not_null,
  is_null,
  comparison,
  not_in_op,
  in_op,
  concat_op,
  add,
  sub,
  mul,
  div,
  mod_op,
  not_op,
  neg,
  pos,
  function_call,
  unconnected_call,
  parameter,
  session_var,
  string_literal,
  number_literal,
  null_const,
  star_arg,
  variable,
  arg_list,
};

/// Terminal types that produce tokens.
enum class TokenType : std::uint8_t { COMP_OP, NAME, MAPPING_PARAM, SESSION_VAR, SQ_STRING, NUMBER };

/// The production name of a node kind ("function_call", ...).
std::string_view kind_name(NodeKind kind);
/// The terminal name of a token type ("NAME", ...).
std::string_view token_type_name(TokenType type);

/// Where a node or token lies in the parsed (trimmed, comment-free) text; lines and columns count from 1.
struct SourceSpan {
  std::uint32_t start_pos = 0, end_pos = 0;
  std::uint32_t line = 1, column = 1, end_line = 1, end_column = 1;
};

/// A leaf: the terminal that matched and the exact text it matched.
struct Token {
  TokenType type;
  std::string text;
  SourceSpan span;
};

struct Node;

/// A child of a node: a node or a token.
using Child = std::variant<std::unique_ptr<Node>, Token>;

/// An interior node: its kind and ordered children.
struct Node {
  NodeKind kind;
  std::vector<Child> children;
  SourceSpan span;

  /// Frees the subtree without recursion, so that no depth of tree can exhaust the stack.
  ~Node();

  bool is_node(std::size_t i) const { return i < children.size() && children[i].index() == 0; }
  bool is_token(std::size_t i) const { return i < children.size() && children[i].index() == 1; }
  const Node& node(std::size_t i) const { return *std::get<0>(children[i]); }
  const Token& token(std::size_t i) const { return std::get<1>(children[i]); }
};

/// A whole parsed expression (a `start` node), immutable and shareable.
using ExprTree = std::shared_ptr<const Node>;

/// A stable one-line text of a tree, e.g. `start(add(variable(A), number_literal(1)))`.
std::string text_form(const Node& node);

}  // namespace vz::inf::parser
