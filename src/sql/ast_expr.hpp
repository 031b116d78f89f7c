// Expression nodes of SQL trees: columns, operators, predicates, CASE, CAST and aliases.
#pragma once

#include "sql/ast_node.hpp"

namespace vz::sql {

/// A column reference: one identifier, its case kept, optionally qualified (`t.col`, `s.t.col`).
struct Column : NodeOf<Kind::Column> {
  std::string name;
  std::vector<std::string> qualifier;
  bool outer_join_mark = false;  ///< Oracle's `(+)` after the column
  VZ_SQL_FIELDS(Column, name, qualifier, outer_join_mark)
};

/// Binary operators, from logical to arithmetic and bitwise; `IsDistinctFrom` and `IsNotDistinctFrom`
/// compare with NULL taken as a value.
enum class BinOp : std::uint8_t {
  And,
  Or,
  Add,
  Sub,
  Mul,
  Div,
  Mod,
  Concat,
  Eq,
  Neq,
  Lt,
  Lte,
  Gt,
  Gte,
  IsDistinctFrom,
  IsNotDistinctFrom,
  BitAnd,
  BitOr
};

/// `left op right`.
struct Binary : NodeOf<Kind::Binary> {
  BinOp op = BinOp::And;
  NodeP left, right;
  VZ_SQL_FIELDS(Binary, op, left, right)
};

/// Unary operators: logical NOT, arithmetic and bitwise negation, and Oracle's PRIOR and
/// CONNECT_BY_ROOT.
enum class UnOp : std::uint8_t { Not, Neg, Prior, ConnectByRoot, BitNot };

/// `NOT x`, `-x`, `PRIOR x`, `CONNECT_BY_ROOT x`, `~x`.
struct Unary : NodeOf<Kind::Unary> {
  UnOp op = UnOp::Not;
  NodeP operand;
  VZ_SQL_FIELDS(Unary, op, operand)
};

/// Parentheses written in parsed text (builders never add them: grouping lives in the nesting).
struct Paren : NodeOf<Kind::Paren> {
  NodeP inner;
  VZ_SQL_FIELDS(Paren, inner)
};

/// What an `IS [NOT]` test compares its operand with.
enum class IsValue : std::uint8_t { Null, True, False, Unknown };

/// `x IS [NOT] NULL`, and likewise with TRUE, FALSE or UNKNOWN.
struct IsNull : NodeOf<Kind::IsNull> {
  NodeP operand;
  bool negated = false;
  IsValue value = IsValue::Null;
  VZ_SQL_FIELDS(IsNull, operand, negated, value)
};

/// `x [NOT] IN (items)` or `x [NOT] IN (query)`.
struct In : NodeOf<Kind::In> {
  NodeP subject;
  std::vector<NodeP> items;
  NodeP query;  ///< set instead of `items` for IN (SELECT ...)
  bool negated = false;
  VZ_SQL_FIELDS(In, subject, items, query, negated)
};

/// `x [NOT] BETWEEN low AND high`.
struct Between : NodeOf<Kind::Between> {
  NodeP subject, low, high;
  bool negated = false;
  VZ_SQL_FIELDS(Between, subject, low, high, negated)
};

/// LIKE or ILIKE.
enum class LikeOp : std::uint8_t { Like, ILike };

/// `x [NOT] LIKE pattern [ESCAPE e]`.
struct Like : NodeOf<Kind::Like> {
  LikeOp op = LikeOp::Like;
  NodeP subject, pattern, escape;
  bool negated = false;
  VZ_SQL_FIELDS(Like, op, subject, pattern, escape, negated)
};

/// `EXISTS (query)`.
struct Exists : NodeOf<Kind::Exists> {
  NodeP query;
  VZ_SQL_FIELDS(Exists, query)
};

/// CASE [operand] WHEN .. THEN .. [ELSE ..] END; `branches` alternates condition and result.
struct Case : NodeOf<Kind::Case> {
  NodeP operand;  ///< set for a simple CASE, null for a searched one
  std::vector<NodeP> branches;
  NodeP else_value;
  VZ_SQL_FIELDS(Case, operand, branches, else_value)
};

/// A data type by canonical name with its parameters as written ("DECIMAL", {"10", "2"}).
struct DataType {
  std::string name;
  std::vector<std::string> args;
  friend bool operator==(const DataType&, const DataType&) = default;
};

/// CAST(x AS type) or TRY_CAST(x AS type).
struct Cast : NodeOf<Kind::Cast> {
  NodeP operand;
  DataType type;
  bool try_cast = false;
  VZ_SQL_FIELDS(Cast, operand, type, try_cast)
};

/// EXTRACT(unit FROM x); the unit is normally a `Keyword`.
struct Extract : NodeOf<Kind::Extract> {
  NodeP unit;
  NodeP operand;
  VZ_SQL_FIELDS(Extract, unit, operand)
};

/// `x AS name`: a select item's alias, or an alias of a table factor that is not a table.
struct Alias : NodeOf<Kind::Alias> {
  NodeP operand;
  std::string name;
  std::vector<std::string> columns;  ///< column aliases of a table factor: `AS t (a, b)`
  VZ_SQL_FIELDS(Alias, operand, name, columns)
};

/// Sort direction of an ORDER BY item; `None` when none is written.
enum class SortDir : std::uint8_t { None, Asc, Desc };
/// NULLS FIRST / NULLS LAST of an ORDER BY item.
enum class NullsOrder : std::uint8_t { None, First, Last };

/// One ORDER BY item; an explicit ASC is kept and rendered back.
struct Ordered : NodeOf<Kind::Ordered> {
  NodeP operand;
  SortDir dir = SortDir::None;
  NullsOrder nulls = NullsOrder::None;
  VZ_SQL_FIELDS(Ordered, operand, dir, nulls)
};

/// A method called on a value, `operand.name(args)`: T-SQL's XML methods such as
/// `(SELECT ... FOR XML PATH(''), TYPE).value('.', 'NVARCHAR(MAX)')`.
struct MethodCall : NodeOf<Kind::MethodCall> {
  NodeP operand;
  std::string name;
  std::vector<NodeP> args;
  VZ_SQL_FIELDS(MethodCall, operand, name, args)
};

/// A function of its parameters given to a list function: `lambda w: upper(w)` (DuckDB), `w -> upper(w)`
/// (Spark).
struct Lambda : NodeOf<Kind::Lambda> {
  std::vector<std::string> params;
  NodeP body;
  VZ_SQL_FIELDS(Lambda, params, body)
};

/// A parenthesised list of expressions: a row value `(a, b)`.
struct Tuple : NodeOf<Kind::Tuple> {
  std::vector<NodeP> items;
  VZ_SQL_FIELDS(Tuple, items)
};

}  // namespace vz::sql
