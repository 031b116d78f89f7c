// Query nodes of SQL trees: SELECT, set operations, WITH, tables, derived tables and joins.
#pragma once

#include "sql/ast_node.hpp"

namespace vz::sql {

/// One SELECT. `from` holds the comma-separated FROM items; `joins` the JOIN clauses after them.
/// An empty `items` list is a SELECT without projections.
struct Select : NodeOf<Kind::Select> {
  bool distinct = false;
  std::vector<NodeP> items;
  std::vector<NodeP> from;
  std::vector<NodeP> joins;
  NodeP where;
  NodeP start_with;  ///< Oracle hierarchical query: START WITH
  NodeP connect_by;  ///< Oracle hierarchical query: CONNECT BY
  bool nocycle = false;
  std::vector<NodeP> group_by;
  NodeP having;
  NodeP qualify;
  std::vector<NodeP> order_by;
  bool order_siblings = false;  ///< Oracle's ORDER SIBLINGS BY: siblings of a hierarchy ordered
  NodeP limit;
  bool limit_percent = false;  ///< LIMIT p PERCENT: the first p percent of the rows, rounded down
  NodeP offset;
  NodeP sample;  ///< Teradata SAMPLE n
  bool for_update = false;
  std::string for_output;  ///< T-SQL FOR XML / FOR JSON clause, kept as written
  VZ_SQL_FIELDS(Select, distinct, items, from, joins, where, start_with, connect_by, nocycle, group_by,
                having, qualify, order_by, order_siblings, limit, limit_percent, offset, sample, for_update,
                for_output)
};

/// UNION, INTERSECT or EXCEPT (Oracle's MINUS reads as EXCEPT).
enum class SetOpKind : std::uint8_t { Union, Intersect, Except };

/// `left op [ALL] right`, with the ORDER BY / LIMIT that apply to the whole result.
struct SetOp : NodeOf<Kind::SetOp> {
  SetOpKind op = SetOpKind::Union;
  bool all = false;
  NodeP left, right;
  std::vector<NodeP> order_by;
  NodeP limit;
  NodeP offset;
  VZ_SQL_FIELDS(SetOp, op, all, left, right, order_by, limit, offset)
};

/// `WITH cte, ... body`; `ctes` holds `Cte` nodes, `body` the main statement.
struct With : NodeOf<Kind::With> {
  bool recursive = false;
  std::vector<NodeP> ctes;
  NodeP body;
  VZ_SQL_FIELDS(With, recursive, ctes, body)
};

/// `name [(columns)] AS (body)`; the body is a query, a `Raw` text or any other node.
struct Cte : NodeOf<Kind::Cte> {
  std::string name;
  std::vector<std::string> columns;
  NodeP body;
  VZ_SQL_FIELDS(Cte, name, columns, body)
};

/// A table by its path (`t`, `s.t`, `db.s.t`: the last part is the table) with alias and Oracle db link.
struct Table : NodeOf<Kind::Table> {
  std::vector<std::string> path;
  std::string alias;
  std::string dblink;
  VZ_SQL_FIELDS(Table, path, alias, dblink)
};

/// A parenthesised query: a derived table (with alias) or a subquery inside an expression.
struct Subquery : NodeOf<Kind::Subquery> {
  NodeP query;
  std::string alias;
  std::vector<std::string> columns;
  VZ_SQL_FIELDS(Subquery, query, alias, columns)
};

/// LEFT / RIGHT / FULL side of a join.
enum class JoinSide : std::uint8_t { None, Left, Right, Full };
/// The word before JOIN that is not a side: INNER, OUTER or CROSS.
enum class JoinKind : std::uint8_t { None, Inner, Outer, Cross };

/// `[NATURAL] [side] [kind] JOIN [LATERAL] table [ON cond | USING (cols)]`; a LATERAL table (T-SQL's
/// APPLY) reads the columns of the tables before it.
struct Join : NodeOf<Kind::Join> {
  JoinSide side = JoinSide::None;
  JoinKind kind = JoinKind::None;
  bool natural = false;
  bool lateral = false;
  NodeP table;
  NodeP on;
  std::vector<std::string> using_columns;
  VZ_SQL_FIELDS(Join, side, kind, natural, lateral, table, on, using_columns)
};

/// A FROM item made of a table and the joins on it, read when another comma-separated item follows
/// (`FROM a JOIN b ON x, c`); builders put joins in `Select::joins` instead.
struct JoinedTable : NodeOf<Kind::JoinedTable> {
  NodeP table;
  std::vector<NodeP> joins;
  VZ_SQL_FIELDS(JoinedTable, table, joins)
};

/// `VALUES (..), (..)`; each row is a `Tuple`.
struct Values : NodeOf<Kind::Values> {
  std::vector<NodeP> rows;
  VZ_SQL_FIELDS(Values, rows)
};

}  // namespace vz::sql
