// Builders of SQL trees, and the operations that derive a changed tree from an existing one.
//
// Every builder returns a new immutable node (`NodeP`); arguments are placed into it as they are,
// so one argument tree may appear in several places. Nothing adds parentheses: grouping lives in
// the nesting, and the renderer parenthesises by precedence. Names keep their case; the renderer
// quotes a name only when it is not [A-Za-z_][A-Za-z0-9_]* or is a reserved word of the dialect.
//
// Example (renders as shown in "duckdb"):
//   using namespace vz::sql;
//   NodeP total = alias(mul(column("PRICE"), column("QTY")), "TOTAL");       // PRICE * QTY AS TOTAL
//   NodeP q = with_ctes(select({column("ORDER_ID"), total}, table("sq_orders")),
//                       {cte("sq_orders", upstream_tree)});
//   // WITH sq_orders AS (...) SELECT ORDER_ID, PRICE * QTY AS TOTAL FROM sq_orders
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "sql/ast.hpp"

namespace vz::sql {

// ---- Literals and leaves ----

/// NULL.
NodeP null();
/// A number literal kept exactly as written: number("007"), number("-1"), number("2E+3").
NodeP number(std::string_view text);
/// An integer number literal: integer(3) renders 3.
NodeP integer(std::int64_t value);
/// A string literal holding `value`; quotes are doubled when rendered: string("it's") -> 'it''s'.
NodeP string(std::string_view value);
/// TRUE or FALSE.
NodeP boolean(bool value);
/// CURRENT_TIMESTAMP.
NodeP current_timestamp();
/// `*` (also the operand of COUNT(*)).
NodeP star();
/// A column reference: one identifier used whole, case kept (a dot inside does not qualify it).
NodeP column(std::string_view name);
/// A column qualified by a table or alias: qualified_column("sq_orders", "ID") -> sq_orders.ID.
NodeP qualified_column(std::string_view table, std::string_view name);
/// A bare keyword rendered as the word itself, e.g. the unit of a date function: keyword("MONTH").
NodeP keyword(std::string_view word);
/// SQL text rendered verbatim (mapplet query text, an override kept as written).
NodeP raw(std::string_view text);
/// The opaque node for SQL text that did not parse: rendered verbatim, like `raw`.
NodeP opaque(std::string_view text);
/// INTERVAL value UNIT: interval(integer(1), "DAY") -> INTERVAL 1 DAY; other values are parenthesised.
NodeP interval(NodeP value, std::string_view unit);

// ---- Operators ----

/// `left op right`. Shorthands follow.
NodeP binary(BinOp op, NodeP left, NodeP right);
NodeP and_(NodeP left, NodeP right);
NodeP or_(NodeP left, NodeP right);
NodeP add(NodeP left, NodeP right);
NodeP sub(NodeP left, NodeP right);
NodeP mul(NodeP left, NodeP right);
NodeP div(NodeP left, NodeP right);
/// The modulo of `left` by `right`: `left % right`.
NodeP mod(NodeP left, NodeP right);
/// String concatenation `left || right`.
NodeP concat(NodeP left, NodeP right);
NodeP eq(NodeP left, NodeP right);
/// Not equal, rendered `<>`.
NodeP neq(NodeP left, NodeP right);
NodeP lt(NodeP left, NodeP right);
NodeP lte(NodeP left, NodeP right);
NodeP gt(NodeP left, NodeP right);
NodeP gte(NodeP left, NodeP right);
/// NOT x. not_(eq(a, b)) renders NOT a = b; eq(not_(a), b) renders (NOT a) = b.
NodeP not_(NodeP operand);
/// Arithmetic negation -x (never renders "--": neg(neg(x)) is -(-x)).
NodeP neg(NodeP operand);
/// x IS NULL.
NodeP is_null(NodeP operand);
/// x IS NOT NULL.
NodeP is_not_null(NodeP operand);
/// x IN (items...), items in the given order.
NodeP in(NodeP subject, std::vector<NodeP> items);
/// x IN (query).
NodeP in_query(NodeP subject, NodeP query);

// ---- CASE, CAST, EXTRACT ----

/// One WHEN branch of a searched CASE.
struct When {
  NodeP condition;
  NodeP result;
};
/// CASE WHEN c THEN r ... [ELSE e] END; no ELSE when `else_value` is null.
NodeP case_when(std::vector<When> branches, NodeP else_value = nullptr);
/// CAST(x AS type[(args)]): cast(x, "DECIMAL"), cast(x, "DECIMAL", {"10", "2"}).
NodeP cast(NodeP operand, std::string_view type, std::vector<std::string> type_args = {});
/// EXTRACT(unit FROM x); `unit` is normally keyword("MONTH").
NodeP extract(NodeP unit, NodeP operand);

// ---- Functions ----

/// An anonymous function call rendered `NAME(a, b)` under exactly this name in every dialect.
NodeP func(std::string_view name, std::vector<NodeP> args = {});
/// A typed function of kind Count ... ToDate (see `Call` for argument layouts), spelled per dialect.
NodeP call(Kind kind, std::vector<NodeP> args);
/// Aggregates over one operand (pass star() for COUNT(*)).
NodeP count(NodeP operand);
NodeP sum(NodeP operand);
NodeP avg(NodeP operand);
NodeP min(NodeP operand);
NodeP max(NodeP operand);
NodeP stddev(NodeP operand);
NodeP variance(NodeP operand);
/// GREATEST / LEAST / COALESCE over the arguments in order.
NodeP greatest(std::vector<NodeP> args);
NodeP least(std::vector<NodeP> args);
NodeP coalesce(std::vector<NodeP> args);
/// One-operand functions.
NodeP length(NodeP operand);
NodeP lower(NodeP operand);
NodeP upper(NodeP operand);
NodeP abs(NodeP operand);
NodeP ceil(NodeP operand);
NodeP floor(NodeP operand);
NodeP exp(NodeP operand);
NodeP ln(NodeP operand);
NodeP sqrt(NodeP operand);
/// LOG(base[, value]): the logarithm of `value` to `base`; a null `value` gives LOG(base).
NodeP log(NodeP base, NodeP value = nullptr);
/// ROUND(x[, decimals]).
NodeP round(NodeP operand, NodeP decimals = nullptr);
/// POWER(base, exponent).
NodeP power(NodeP base, NodeP exponent);
/// Regular-expression match of `pattern` anywhere in `subject` (DuckDB: REGEXP_MATCHES).
NodeP regexp_like(NodeP subject, NodeP pattern);
/// Regular-expression match of `pattern` against the whole of `subject` (REGEXP_FULL_MATCH).
NodeP regexp_full_match(NodeP subject, NodeP pattern);
/// Replacement of every match of `pattern` in `subject` (DuckDB: REGEXP_REPLACE(s, p, r, 'g')).
NodeP regexp_replace(NodeP subject, NodeP pattern, NodeP replacement);
/// `date` moved by `amount` units (DuckDB: DATE_ADD(date, INTERVAL (amount) UNIT)); unit: keyword("MONTH").
NodeP date_add(NodeP date, NodeP amount, NodeP unit);
/// `later` minus `earlier` counted in `unit` (DuckDB: DATE_DIFF('UNIT', earlier, later)).
NodeP date_diff(NodeP later, NodeP earlier, NodeP unit);

// ---- Windows and ordering ----

/// A ROWS/RANGE frame of a window.
struct Frame {
  FrameKind kind = FrameKind::Rows;
  BoundKind start = BoundKind::UnboundedPreceding;
  NodeP start_value;
  BoundKind end = BoundKind::CurrentRow;
  NodeP end_value;
};
/// ROWS BETWEEN n PRECEDING AND CURRENT ROW.
Frame rows_preceding(NodeP n);
/// ROWS BETWEEN UNBOUNDED PRECEDING AND CURRENT ROW.
Frame rows_unbounded_preceding();
/// function OVER ([PARTITION BY partition] ORDER BY order_by [frame]); an empty partition list writes none.
NodeP window(NodeP function, std::vector<NodeP> order_by, std::vector<NodeP> partition_by = {},
             std::optional<Frame> frame = std::nullopt);
/// An ORDER BY item: ordered(x, SortDir::Desc) -> x DESC; SortDir::Asc writes ASC explicitly.
NodeP ordered(NodeP operand, SortDir dir = SortDir::None, NullsOrder nulls = NullsOrder::None);
/// expr AS name.
NodeP alias(NodeP operand, std::string_view name);

// ---- Queries ----

/// A table by name, used whole (a placeholder such as __SOURCE_ORDERS__ stays one name): FROM name [AS
/// alias].
NodeP table(std::string_view name, std::string_view alias = {});
/// A table by path: table_path({"sales", "orders"}) -> sales.orders.
NodeP table_path(std::vector<std::string> path, std::string_view alias = {});
/// A derived table: (query) AS alias.
NodeP derived(NodeP query, std::string_view alias);
/// The join types the rules build: JOIN, INNER JOIN, LEFT JOIN, LEFT OUTER JOIN, ... CROSS JOIN.
enum class JoinType { Join, Inner, Left, LeftOuter, Right, RightOuter, Full, FullOuter, Cross };
/// A join of `table` (a table, derived table or other FROM item), ON `on` when it is not null.
NodeP join(JoinType type, NodeP table, NodeP on = nullptr);
/// SELECT items [FROM from] [joins] [WHERE where]; `items` may be empty (a SELECT without projections).
NodeP select(std::vector<NodeP> items, NodeP from = nullptr, std::vector<NodeP> joins = {},
             NodeP where = nullptr);
/// A common table expression `name AS (body)`; the body may be a query, raw(...) or opaque(...).
NodeP cte(std::string_view name, NodeP body);
/// WITH ctes body.
NodeP with(std::vector<NodeP> ctes, NodeP body);
/// q1 UNION ALL q2 UNION ALL ... combined from the left; a single query is returned as it is.
NodeP union_all(std::vector<NodeP> queries);

// ---- Tests and derived trees (arguments are never changed) ----

/// The node as a SELECT, or nullptr.
const Select* as_select(const NodeP& node);
/// The SELECT itself, or the main query of a WITH when that is a SELECT; nullptr otherwise.
const Select* main_select(const NodeP& node);
/// The query with `condition` as its WHERE, AND-ed after an existing one (old first). Applies to a SELECT
/// or a WITH whose main query is a SELECT; throws std::invalid_argument for anything else.
NodeP where_and(const NodeP& query, NodeP condition);
/// The query with `items` appended to its ORDER BY (same targets as where_and).
NodeP order_by_append(const NodeP& query, std::vector<NodeP> items);
/// The SELECT with a GROUP BY list (same targets as where_and).
NodeP with_group_by(const NodeP& query, std::vector<NodeP> items);
/// The query with its joins extended (same targets as where_and).
NodeP add_joins(const NodeP& query, std::vector<NodeP> joins);
/// The query under a WITH holding `ctes`; a query that is already a WITH gets them in front of its own.
NodeP with_ctes(const NodeP& query, std::vector<NodeP> ctes);

}  // namespace vz::sql
