// Function nodes of SQL trees: anonymous calls, typed functions and window functions.
#pragma once

#include "sql/ast_node.hpp"

namespace vz::sql {

/// An anonymous function call: rendered as `NAME(a, b)` under exactly its name in every dialect.
struct Func : NodeOf<Kind::Func> {
  std::string name;
  std::vector<NodeP> args;
  bool distinct = false;      ///< NAME(DISTINCT a)
  bool ignore_nulls = false;  ///< NAME(a IGNORE NULLS), for value window functions
  NodeP filter;               ///< NAME(a) FILTER (WHERE filter), for aggregates
  VZ_SQL_FIELDS(Func, name, args, distinct, ignore_nulls, filter)
};

/// A typed function that each dialect spells its own way (COUNT ... ToDate; see Kind).
/// Argument layouts: DateAdd (date, amount, unit), DateDiff (later, earlier, unit): later minus earlier,
/// Log (base[, value]), Round (x[, decimals]), RegexpLike (subject, pattern),
/// RegexpReplace (subject, pattern, replacement), ToDate (text[, Oracle format[, TRUE when the text may end
/// before the format's time of day, as Oracle reads it]]); the rest as in SQL.
struct Call : Node {
  static constexpr bool accepts(Kind k) { return k >= Kind::Count && k <= Kind::ToDate; }
  explicit Call(Kind k) : Node(k) {}
  std::vector<NodeP> args;
  bool distinct = false;  ///< COUNT(DISTINCT x)
  NodeP filter;           ///< COUNT(x) FILTER (WHERE filter)
  VZ_SQL_FIELDS(Call, args, distinct, filter)
};

/// The unit of a window frame: ROWS, RANGE or GROUPS; `None` when the window has no frame.
enum class FrameKind : std::uint8_t { None, Rows, Range, Groups };
/// One end of a window frame.
enum class BoundKind : std::uint8_t {
  None,
  UnboundedPreceding,
  Preceding,
  CurrentRow,
  Following,
  UnboundedFollowing
};

/// `function OVER (PARTITION BY .. ORDER BY .. frame)`. A frame with `end == None` has no BETWEEN.
struct Window : NodeOf<Kind::Window> {
  NodeP function;
  std::vector<NodeP> partition_by;
  std::vector<NodeP> order_by;  ///< `Ordered` items (a bare expression renders without direction)
  FrameKind frame = FrameKind::None;
  BoundKind start = BoundKind::None;
  NodeP start_value;  ///< the n of `n PRECEDING` / `n FOLLOWING`
  BoundKind end = BoundKind::None;
  NodeP end_value;
  VZ_SQL_FIELDS(Window, function, partition_by, order_by, frame, start, start_value, end, end_value)
};

/// `function WITHIN GROUP (ORDER BY ...)`, e.g. LISTAGG.
struct WithinGroup : NodeOf<Kind::WithinGroup> {
  NodeP function;
  std::vector<NodeP> order_by;
  VZ_SQL_FIELDS(WithinGroup, function, order_by)
};

/// Oracle's `function KEEP (DENSE_RANK FIRST|LAST ORDER BY ...)`.
struct Keep : NodeOf<Kind::Keep> {
  NodeP function;
  bool last = false;
  std::vector<NodeP> order_by;
  VZ_SQL_FIELDS(Keep, function, last, order_by)
};

}  // namespace vz::sql
