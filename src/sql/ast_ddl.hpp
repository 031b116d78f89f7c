// Definition statements of SQL trees: CREATE TABLE with its columns and constraints, and DROP.
#pragma once

#include "sql/ast_expr.hpp"
#include "sql/ast_node.hpp"

namespace vz::sql {

/// One column of CREATE TABLE: its name, type and the column constraints that are kept.
struct ColumnDef : NodeOf<Kind::ColumnDef> {
  std::string name;
  DataType type;
  bool not_null = false;
  bool primary_key = false;
  bool unique = false;
  NodeP default_value;
  NodeP check;
  VZ_SQL_FIELDS(ColumnDef, name, type, not_null, primary_key, unique, default_value, check)
};

/// What a table constraint asks.
enum class ConstraintKind : std::uint8_t { PrimaryKey, Unique, Check };

/// A table constraint of CREATE TABLE: PRIMARY KEY (columns), UNIQUE (columns) or CHECK (condition).
struct TableConstraint : NodeOf<Kind::TableConstraint> {
  ConstraintKind constraint = ConstraintKind::PrimaryKey;
  std::vector<std::string> columns;
  NodeP check;
  VZ_SQL_FIELDS(TableConstraint, constraint, columns, check)
};

/// `CREATE [TEMPORARY] TABLE [IF NOT EXISTS] table (elements)` or `... AS query`.
struct CreateTable : NodeOf<Kind::CreateTable> {
  NodeP table;  ///< a `Table`
  bool temporary = false;
  bool if_not_exists = false;
  std::vector<NodeP> elements;  ///< `ColumnDef` and `TableConstraint` nodes, empty with a query
  NodeP query;
  VZ_SQL_FIELDS(CreateTable, table, temporary, if_not_exists, elements, query)
};

/// `DROP TABLE [IF EXISTS] table, ...` or `DROP VIEW ...`.
struct Drop : NodeOf<Kind::Drop> {
  bool view = false;
  bool if_exists = false;
  std::vector<NodeP> targets;  ///< `Table` nodes
  VZ_SQL_FIELDS(Drop, view, if_exists, targets)
};

}  // namespace vz::sql
