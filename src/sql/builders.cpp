/*
 * Builds SQL trees bottom-up: each builder allocates one node, moves its arguments into the fields
 * and hands it back as a `NodeP`. Typed functions pass through `call`, which checks the kind, and
 * most operators through `binary`. The second half derives changed trees: it copies the nodes on
 * the path to the edit and shares all other subtrees with the source tree, which stays as it was.
 * The edits aimed at a SELECT go through `change_select`, so they accept the same queries and fail
 * in the same way.
 */
#include "sql/builders.hpp"

#include <stdexcept>
#include <utility>

namespace vz::sql {

namespace {

// The pointer is to a mutable node so that a builder can fill the fields before returning it as a
// `NodeP`.
template <class T>
std::shared_ptr<T> make() {
  return std::make_shared<T>();
}

// A null operand still counts as an argument: the list then has one null element and is not empty.
NodeP one(Kind kind, NodeP operand) { return call(kind, {std::move(operand)}); }

// Applies `change` to a copy of the SELECT that `query` is or ends in.
template <class F>
NodeP change_select(const NodeP& query, const char* operation, F&& change) {
  if (const auto* s = as_select(query)) {
    auto copy = std::make_shared<Select>(*s);
    change(*copy);
    return copy;
  }
  if (main_select(query)) {
    // Two levels are copied here. The new WITH still points to the old body, so that SELECT needs
    // its own copy before the edit; changing it in place would alter every tree that shares it.
    auto w = std::make_shared<With>(query->as<With>());
    auto copy = std::make_shared<Select>(w->body->as<Select>());
    change(*copy);
    w->body = std::move(copy);
    return w;
  }
  // A null query, a set operation and a WITH over a set operation all end here.
  throw std::invalid_argument(std::string(operation) +
                              ": the tree is not a SELECT nor a WITH whose main query is a SELECT");
}

}  // namespace

NodeP null() { return make<NullLit>(); }

// The text is not parsed or checked; whatever is passed becomes the literal.
NodeP number(std::string_view text) {
  auto n = make<Number>();
  n->text = std::string(text);
  return n;
}

// A negative value stays a single literal: integer(-5) is a `Number` with the text "-5", whereas
// neg(integer(5)) is a `Unary` over "5".
NodeP integer(std::int64_t value) { return number(std::to_string(value)); }

NodeP string(std::string_view value) {
  auto s = make<String>();
  s->value = std::string(value);
  return s;
}

NodeP boolean(bool value) {
  auto b = make<Boolean>();
  b->value = value;
  return b;
}

NodeP current_timestamp() { return make<Current>(); }

NodeP star() { return make<Star>(); }

NodeP column(std::string_view name) {
  auto c = make<Column>();
  c->name = std::string(name);
  return c;
}

NodeP qualified_column(std::string_view table, std::string_view name) {
  auto c = make<Column>();
  c->name = std::string(name);
  // The table name becomes one qualifier part and is not split at dots, so "s.t" stays one
  // identifier.
  c->qualifier.emplace_back(table);
  return c;
}

NodeP keyword(std::string_view word) {
  auto k = make<Keyword>();
  k->word = std::string(word);
  return k;
}

NodeP raw(std::string_view text) {
  auto r = make<Raw>();
  r->text = std::string(text);
  return r;
}

// The result is an ordinary `Raw` node, so later code cannot tell it from one made by `raw`.
NodeP opaque(std::string_view text) { return raw(text); }

NodeP interval(NodeP value, std::string_view unit) {
  auto i = make<Interval>();
  i->value = std::move(value);
  i->unit = std::string(unit);
  return i;
}

NodeP binary(BinOp op, NodeP left, NodeP right) {
  auto b = make<Binary>();
  b->op = op;
  b->left = std::move(left);
  b->right = std::move(right);
  return b;
}

// These shorthands fix only the operator. mul(add(a, b), c) is a Mul whose left operand is the
// Add, and that nesting is what makes the renderer write (a + b) * c.
NodeP and_(NodeP l, NodeP r) { return binary(BinOp::And, std::move(l), std::move(r)); }
NodeP or_(NodeP l, NodeP r) { return binary(BinOp::Or, std::move(l), std::move(r)); }
NodeP add(NodeP l, NodeP r) { return binary(BinOp::Add, std::move(l), std::move(r)); }
NodeP sub(NodeP l, NodeP r) { return binary(BinOp::Sub, std::move(l), std::move(r)); }
NodeP mul(NodeP l, NodeP r) { return binary(BinOp::Mul, std::move(l), std::move(r)); }
NodeP div(NodeP l, NodeP r) { return binary(BinOp::Div, std::move(l), std::move(r)); }
NodeP mod(NodeP l, NodeP r) { return binary(BinOp::Mod, std::move(l), std::move(r)); }
NodeP concat(NodeP l, NodeP r) { return binary(BinOp::Concat, std::move(l), std::move(r)); }
NodeP eq(NodeP l, NodeP r) { return binary(BinOp::Eq, std::move(l), std::move(r)); }
NodeP neq(NodeP l, NodeP r) { return binary(BinOp::Neq, std::move(l), std::move(r)); }
NodeP lt(NodeP l, NodeP r) { return binary(BinOp::Lt, std::move(l), std::move(r)); }
NodeP lte(NodeP l, NodeP r) { return binary(BinOp::Lte, std::move(l), std::move(r)); }
NodeP gt(NodeP l, NodeP r) { return binary(BinOp::Gt, std::move(l), std::move(r)); }
NodeP gte(NodeP l, NodeP r) { return binary(BinOp::Gte, std::move(l), std::move(r)); }

NodeP not_(NodeP operand) {
  auto u = make<Unary>();
  u->op = UnOp::Not;
  u->operand = std::move(operand);
  return u;
}

NodeP neg(NodeP operand) {
  auto u = make<Unary>();
  u->op = UnOp::Neg;
  u->operand = std::move(operand);
  return u;
}

NodeP is_null(NodeP operand) {
  auto x = make<IsNull>();
  x->operand = std::move(operand);
  return x;
}

// Shares the `IsNull` node type with `is_null`; code that handles the type must look at `negated`.
NodeP is_not_null(NodeP operand) {
  auto x = make<IsNull>();
  x->operand = std::move(operand);
  x->negated = true;
  return x;
}

// `In` serves both forms of the operator: this one fills `items` and leaves `query` null, while
// `in_query` does the reverse.
NodeP in(NodeP subject, std::vector<NodeP> items) {
  auto x = make<In>();
  x->subject = std::move(subject);
  x->items = std::move(items);
  return x;
}

NodeP in_query(NodeP subject, NodeP query) {
  auto x = make<In>();
  x->subject = std::move(subject);
  x->query = std::move(query);
  return x;
}

NodeP case_when(std::vector<When> branches, NodeP else_value) {
  auto c = make<Case>();
  // Branches are stored flat, conditions at even indexes and results at odd ones: two branches
  // give c1, r1, c2, r2. Readers must step by two, and the length is always even.
  c->branches.reserve(branches.size() * 2);
  for (auto& b : branches) {
    c->branches.push_back(std::move(b.condition));
    c->branches.push_back(std::move(b.result));
  }
  c->else_value = std::move(else_value);
  return c;
}

NodeP cast(NodeP operand, std::string_view type, std::vector<std::string> type_args) {
  auto c = make<Cast>();
  c->operand = std::move(operand);
  c->type = DataType{std::string(type), std::move(type_args)};
  return c;
}

NodeP extract(NodeP unit, NodeP operand) {
  auto e = make<Extract>();
  e->unit = std::move(unit);
  e->operand = std::move(operand);
  return e;
}

NodeP func(std::string_view name, std::vector<NodeP> args) {
  auto f = make<Func>();
  f->name = std::string(name);
  f->args = std::move(args);
  return f;
}

// Only the kind is checked, with an exception for one that `Call` does not accept. The number and
// order of the arguments are the caller's duty, which the wrappers below take over for their
// kinds.
NodeP call(Kind kind, std::vector<NodeP> args) {
  if (!Call::accepts(kind)) throw std::invalid_argument("call: not a typed function kind");
  auto c = std::make_shared<Call>(kind);
  c->args = std::move(args);
  return c;
}

NodeP count(NodeP x) { return one(Kind::Count, std::move(x)); }
NodeP sum(NodeP x) { return one(Kind::Sum, std::move(x)); }
NodeP avg(NodeP x) { return one(Kind::Avg, std::move(x)); }
NodeP min(NodeP x) { return one(Kind::Min, std::move(x)); }
NodeP max(NodeP x) { return one(Kind::Max, std::move(x)); }
NodeP stddev(NodeP x) { return one(Kind::Stddev, std::move(x)); }
NodeP variance(NodeP x) { return one(Kind::Variance, std::move(x)); }
NodeP greatest(std::vector<NodeP> args) { return call(Kind::Greatest, std::move(args)); }
NodeP least(std::vector<NodeP> args) { return call(Kind::Least, std::move(args)); }
NodeP coalesce(std::vector<NodeP> args) { return call(Kind::Coalesce, std::move(args)); }
NodeP length(NodeP x) { return one(Kind::Length, std::move(x)); }
NodeP lower(NodeP x) { return one(Kind::Lower, std::move(x)); }
NodeP upper(NodeP x) { return one(Kind::Upper, std::move(x)); }
NodeP abs(NodeP x) { return one(Kind::Abs, std::move(x)); }
NodeP ceil(NodeP x) { return one(Kind::Ceil, std::move(x)); }
NodeP floor(NodeP x) { return one(Kind::Floor, std::move(x)); }
NodeP exp(NodeP x) { return one(Kind::Exp, std::move(x)); }
NodeP ln(NodeP x) { return one(Kind::Ln, std::move(x)); }
NodeP sqrt(NodeP x) { return one(Kind::Sqrt, std::move(x)); }

NodeP log(NodeP base, NodeP value) {
  std::vector<NodeP> args{std::move(base)};
  // A null value is left out rather than stored, so the argument count tells the two forms apart:
  // log(b) gives [b] and log(b, x) gives [b, x].
  if (value) args.push_back(std::move(value));
  return call(Kind::Log, std::move(args));
}

NodeP round(NodeP operand, NodeP decimals) {
  std::vector<NodeP> args{std::move(operand)};
  // As in `log`, an absent second argument leaves a list of one, not a null in second place.
  if (decimals) args.push_back(std::move(decimals));
  return call(Kind::Round, std::move(args));
}

NodeP power(NodeP base, NodeP exponent) { return call(Kind::Power, {std::move(base), std::move(exponent)}); }

NodeP regexp_like(NodeP subject, NodeP pattern) {
  return call(Kind::RegexpLike, {std::move(subject), std::move(pattern)});
}

NodeP regexp_full_match(NodeP subject, NodeP pattern) {
  return call(Kind::RegexpFullMatch, {std::move(subject), std::move(pattern)});
}

NodeP regexp_replace(NodeP subject, NodeP pattern, NodeP replacement) {
  return call(Kind::RegexpReplace, {std::move(subject), std::move(pattern), std::move(replacement)});
}

NodeP date_add(NodeP date, NodeP amount, NodeP unit) {
  return call(Kind::DateAdd, {std::move(date), std::move(amount), std::move(unit)});
}

// The later date is stored first, although DuckDB's DATE_DIFF takes the earlier one first; the
// swap belongs to rendering, so keep this order here.
NodeP date_diff(NodeP later, NodeP earlier, NodeP unit) {
  return call(Kind::DateDiff, {std::move(later), std::move(earlier), std::move(unit)});
}

// The kind and the end bound keep the defaults of `Frame`, ROWS and CURRENT ROW. With n = 2 the
// frame covers up to three rows: the two before and the current one.
Frame rows_preceding(NodeP n) {
  Frame f;
  f.start = BoundKind::Preceding;
  f.start_value = std::move(n);
  return f;
}

// The defaults of `Frame` spell exactly this frame, so changing them changes this function too.
Frame rows_unbounded_preceding() { return Frame{}; }

NodeP window(NodeP function, std::vector<NodeP> order_by, std::vector<NodeP> partition_by,
             std::optional<Frame> frame) {
  auto w = make<Window>();
  w->function = std::move(function);
  w->order_by = std::move(order_by);
  w->partition_by = std::move(partition_by);
  // Without a frame the window's own frame fields keep their defaults. `frame` is a by-value
  // parameter, so its bound values can be moved out without touching the caller's copy.
  if (frame) {
    w->frame = frame->kind;
    w->start = frame->start;
    w->start_value = std::move(frame->start_value);
    w->end = frame->end;
    w->end_value = std::move(frame->end_value);
  }
  return w;
}

NodeP ordered(NodeP operand, SortDir dir, NullsOrder nulls) {
  auto o = make<Ordered>();
  o->operand = std::move(operand);
  o->dir = dir;
  o->nulls = nulls;
  return o;
}

NodeP alias(NodeP operand, std::string_view name) {
  auto a = make<Alias>();
  a->operand = std::move(operand);
  a->name = std::string(name);
  return a;
}

NodeP table(std::string_view name, std::string_view alias_name) {
  return table_path({std::string(name)}, alias_name);
}

// The path needs at least one part, because column type resolution reads its last element as the
// table name.
NodeP table_path(std::vector<std::string> path, std::string_view alias_name) {
  auto t = make<Table>();
  t->path = std::move(path);
  t->alias = std::string(alias_name);
  return t;
}

// The column list stays empty, so the derived table keeps the column names its query gives.
NodeP derived(NodeP query, std::string_view alias_name) {
  auto s = make<Subquery>();
  s->query = std::move(query);
  s->alias = std::string(alias_name);
  return s;
}

// Splits the join type into the side and kind words. Left and LeftOuter share a side and differ
// only in `kind`, which keeps the written OUTER; a plain Join leaves both at None.
NodeP join(JoinType type, NodeP table_node, NodeP on) {
  auto j = make<Join>();
  switch (type) {
    case JoinType::Join:
      break;
    case JoinType::Inner:
      j->kind = JoinKind::Inner;
      break;
    case JoinType::Left:
      j->side = JoinSide::Left;
      break;
    case JoinType::LeftOuter:
      j->side = JoinSide::Left;
      j->kind = JoinKind::Outer;
      break;
    case JoinType::Right:
      j->side = JoinSide::Right;
      break;
    case JoinType::RightOuter:
      j->side = JoinSide::Right;
      j->kind = JoinKind::Outer;
      break;
    case JoinType::Full:
      j->side = JoinSide::Full;
      break;
    case JoinType::FullOuter:
      j->side = JoinSide::Full;
      j->kind = JoinKind::Outer;
      break;
    case JoinType::Cross:
      j->kind = JoinKind::Cross;
      break;
  }
  j->table = std::move(table_node);
  j->on = std::move(on);
  return j;
}

NodeP select(std::vector<NodeP> items, NodeP from, std::vector<NodeP> joins, NodeP where) {
  auto s = make<Select>();
  s->items = std::move(items);
  // A null `from` must not enter the list: an empty list is how a SELECT without FROM is
  // represented.
  if (from) s->from.push_back(std::move(from));
  s->joins = std::move(joins);
  s->where = std::move(where);
  return s;
}

NodeP cte(std::string_view name, NodeP body) {
  auto c = make<Cte>();
  c->name = std::string(name);
  c->body = std::move(body);
  return c;
}

NodeP with(std::vector<NodeP> ctes, NodeP body) {
  auto w = make<With>();
  w->ctes = std::move(ctes);
  w->body = std::move(body);
  return w;
}

// Folds from the left: a, b, c become SetOp(SetOp(a, b), c). No queries give nullptr, and a single
// one comes back as the same node, not a copy.
NodeP union_all(std::vector<NodeP> queries) {
  if (queries.empty()) return nullptr;
  NodeP result = queries[0];
  for (std::size_t i = 1; i < queries.size(); ++i) {
    auto s = make<SetOp>();
    s->op = SetOpKind::Union;
    s->all = true;
    // The tree so far becomes the left branch before `result` is replaced by the new node.
    s->left = std::move(result);
    s->right = queries[i];
    result = std::move(s);
  }
  return result;
}

// The pointer is borrowed from `node` and is valid only while something keeps that node alive.
const Select* as_select(const NodeP& node) { return node ? node->try_as<Select>() : nullptr; }

// Looks through one WITH only: a WITH whose body is another WITH gives nullptr, so `change_select`
// rejects it as well.
const Select* main_select(const NodeP& node) {
  if (const auto* s = as_select(node)) return s;
  if (const auto* w = node ? node->try_as<With>() : nullptr) return as_select(w->body);
  return nullptr;
}

NodeP where_and(const NodeP& query, NodeP condition) {
  return change_select(query, "where_and", [&](Select& s) {
    // With WHERE a and the condition b the copy gets And(a, b); without a WHERE the condition is
    // used as it is, with no And around it.
    s.where = s.where ? and_(s.where, std::move(condition)) : std::move(condition);
  });
}

// Existing sort items keep their priority; the new ones only break ties among them.
NodeP order_by_append(const NodeP& query, std::vector<NodeP> items) {
  return change_select(query, "order_by_append", [&](Select& s) {
    for (auto& item : items) s.order_by.push_back(std::move(item));
  });
}

NodeP with_group_by(const NodeP& query, std::vector<NodeP> items) {
  // Replaces any existing GROUP BY list, unlike the appending edits around it; an empty list
  // removes the grouping.
  return change_select(query, "with_group_by", [&](Select& s) { s.group_by = std::move(items); });
}

NodeP add_joins(const NodeP& query, std::vector<NodeP> joins) {
  return change_select(query, "add_joins", [&](Select& s) {
    // New joins go last, so their ON conditions can refer to the tables already joined.
    for (auto& j : joins) s.joins.push_back(std::move(j));
  });
}

// Unlike the edits above, this accepts any query, set operations included, since it never looks
// inside the main query.
NodeP with_ctes(const NodeP& query, std::vector<NodeP> ctes) {
  if (const auto* w = query ? query->try_as<With>() : nullptr) {
    auto copy = std::make_shared<With>(*w);
    // The new CTEs go first so that the existing ones can refer to them: adding x, y to a WITH
    // holding a gives x, y, a. The old entries must be read before `copy->ctes` is overwritten.
    // The copy keeps its `recursive` flag, and equal names are not merged.
    for (auto& c : copy->ctes) ctes.push_back(c);
    copy->ctes = std::move(ctes);
    return copy;
  }
  return with(std::move(ctes), query);
}

}  // namespace vz::sql
