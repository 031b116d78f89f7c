// The types of a statement's column references, as a schema of its tables gives them: each column is
// found in the FROM items of its query (or of an enclosing one), derived tables and common table
// expressions passing on the types of the columns they select.
#pragma once

#include <unordered_map>

#include "sql/ast.hpp"
#include "sql/schema.hpp"

namespace vz::sql::detail {

/// What is known of the types of one statement's column references.
class ColumnTypes {
 public:
  /// Nothing known.
  ColumnTypes() = default;
  /// The types that `schema` gives the column references of `statement` (the tree as read; the
  /// references are told apart by identity, so they must be the nodes of this tree).
  ColumnTypes(const NodeP& statement, const Schema& schema);

  /// The type of a column reference of the statement; nullptr when it is not known.
  const DataType* of(const Node& column) const;

 private:
  std::unordered_map<const Node*, DataType> types_;
};

}  // namespace vz::sql::detail
