// SQL trees: every node struct, the dispatch over kinds, deep copy, equality and child traversal.
#pragma once

#include <functional>
#include <type_traits>

#include "sql/ast_ddl.hpp"
#include "sql/ast_dml.hpp"
#include "sql/ast_expr.hpp"
#include "sql/ast_functions.hpp"
#include "sql/ast_literals.hpp"
#include "sql/ast_node.hpp"
#include "sql/ast_query.hpp"

namespace vz::sql {

/// Calls `f` with the node as its concrete struct.
template <class F>
decltype(auto) visit(const Node& node, F&& f) {
  switch (node.kind()) {
#define VZ_SQL_VISIT_CASE(kind, type) \
  case Kind::kind:                    \
    return f(static_cast<const type&>(node));
    VZ_SQL_NODE_KINDS(VZ_SQL_VISIT_CASE)
#undef VZ_SQL_VISIT_CASE
  }
  throw std::logic_error("SQL node of unknown kind");
}

/// A copy of the whole tree: every node below the root is new, nothing is shared with `node`.
NodeP deep_copy(const NodeP& node);

/// Structural equality of two trees (two null trees are equal).
bool equal(const NodeP& a, const NodeP& b);

/// The tree rebuilt bottom-up: each node, after its children, is replaced by what `f` returns for it.
/// Nodes whose subtree `f` leaves unchanged are shared, not copied. Walks without recursion, as deep copy
/// and equality do.
NodeP transform(const NodeP& node, const std::function<NodeP(const NodeP&)>& f);

/// The node with each direct child that is present replaced by what `f` returns for it (the node itself
/// when `f` changes none).
NodeP map_children(const NodeP& node, const std::function<NodeP(const NodeP&)>& f);

/// Calls `f` on each direct child of `node` that is present, in field order.
void for_each_child(const Node& node, const std::function<void(const NodeP&)>& f);

/// Calls `f` on `root` and on every node below it, each node before its children and children in field
/// order, without recursion (trees are as deep as the chains of steps that built them); where `f` returns
/// false the node's children are passed over. Nothing for a null root.
void for_each_node(const NodeP& root, const std::function<bool(const NodeP&)>& f);

}  // namespace vz::sql
