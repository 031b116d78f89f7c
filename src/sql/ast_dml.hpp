// Statement nodes of SQL trees besides queries: INSERT, UPDATE, DELETE, TRUNCATE and verbatim commands.
#pragma once

#include "sql/ast_node.hpp"

namespace vz::sql {

/// `INSERT INTO table [(columns)] source`; the source is a `Values` node or a query.
struct Insert : NodeOf<Kind::Insert> {
  NodeP table;
  std::vector<std::string> columns;
  NodeP source;
  VZ_SQL_FIELDS(table, columns, source)
};

/// `UPDATE table SET a = x, ... [FROM ...] [WHERE ...]`; assignments are `Binary` equalities.
struct Update : NodeOf<Kind::Update> {
  NodeP table;
  std::vector<NodeP> assignments;
  std::vector<NodeP> from;
  NodeP where;
  VZ_SQL_FIELDS(table, assignments, from, where)
};

/// `DELETE FROM table [WHERE ...]`.
struct Delete : NodeOf<Kind::Delete> {
  NodeP table;
  NodeP where;
  VZ_SQL_FIELDS(table, where)
};

/// `TRUNCATE TABLE table`.
struct Truncate : NodeOf<Kind::Truncate> {
  NodeP table;
  VZ_SQL_FIELDS(table)
};

/// Any other statement (CREATE PROCEDURE, ALTER, EXEC, BEGIN ... END, ...), its text kept verbatim.
struct Command : NodeOf<Kind::Command> {
  std::string text;
  VZ_SQL_FIELDS(text)
};

}  // namespace vz::sql
