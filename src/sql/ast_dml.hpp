// Statement nodes of SQL trees besides queries: INSERT, UPDATE, DELETE, TRUNCATE and verbatim commands.
#pragma once

#include "sql/ast_node.hpp"

namespace vz::sql {

/// `INSERT INTO table [(columns)] source`; the source is a `Values` node or a query.
struct Insert : NodeOf<Kind::Insert> {
  NodeP table;
  std::vector<std::string> columns;
  NodeP source;
  VZ_SQL_FIELDS(Insert, table, columns, source)
};

/// `UPDATE table SET a = x, ... [FROM ...] [WHERE ...]`; assignments are `Binary` equalities.
struct Update : NodeOf<Kind::Update> {
  NodeP table;
  std::vector<NodeP> assignments;
  std::vector<NodeP> from;
  NodeP where;
  VZ_SQL_FIELDS(Update, table, assignments, from, where)
};

/// `DELETE FROM table [USING tables] [WHERE ...]`; the tables of USING join the deleted one in WHERE.
struct Delete : NodeOf<Kind::Delete> {
  NodeP table;
  std::vector<NodeP> using_tables;
  NodeP where;
  VZ_SQL_FIELDS(Delete, table, using_tables, where)
};

/// `TRUNCATE TABLE table`.
struct Truncate : NodeOf<Kind::Truncate> {
  NodeP table;
  VZ_SQL_FIELDS(Truncate, table)
};

/// Oracle's `INSERT ALL | FIRST [WHEN c THEN] INTO t [(cols)] [VALUES (..)] ... [ELSE INTO ..] query`: each
/// row of the query goes into every table whose condition holds (FIRST: the first such), or into the ELSE
/// tables when none does. `inserts` holds `Insert` nodes (their source the VALUES row, or null for the
/// query's columns), `conditions` their conditions (null: none), `otherwise` which are ELSE branches.
struct InsertAll : NodeOf<Kind::InsertAll> {
  bool first = false;
  std::vector<NodeP> inserts;
  std::vector<NodeP> conditions;
  std::vector<bool> otherwise;
  NodeP source;
  VZ_SQL_FIELDS(InsertAll, first, inserts, conditions, otherwise, source)
};

/// What a WHEN clause of MERGE does with its rows.
enum class MergeAction : std::uint8_t { Update, Delete, Insert, DoNothing };

/// `WHEN [NOT] MATCHED [BY SOURCE] [AND condition] THEN action` of MERGE.
struct MergeWhen : NodeOf<Kind::MergeWhen> {
  bool matched = true;
  bool by_source = false;  ///< WHEN NOT MATCHED BY SOURCE: target rows no source row matches
  NodeP condition;
  MergeAction action = MergeAction::Update;
  std::vector<NodeP> assignments;    ///< UPDATE SET: `Binary` equalities
  std::vector<std::string> columns;  ///< INSERT (columns)
  std::vector<NodeP> values;         ///< INSERT VALUES (values)
  VZ_SQL_FIELDS(MergeWhen, matched, by_source, condition, action, assignments, columns, values)
};

/// `MERGE INTO target USING source ON condition whens`; `whens` holds `MergeWhen` nodes.
struct Merge : NodeOf<Kind::Merge> {
  NodeP target;  ///< a `Table`
  NodeP source;  ///< a table or derived table
  NodeP on;
  std::vector<NodeP> whens;
  VZ_SQL_FIELDS(Merge, target, source, on, whens)
};

/// Any other statement (CREATE PROCEDURE, ALTER, EXEC, BEGIN ... END, ...), its text kept verbatim.
struct Command : NodeOf<Kind::Command> {
  std::string text;
  VZ_SQL_FIELDS(Command, text)
};

}  // namespace vz::sql
