// Oracle's hierarchical queries as recursive CTEs: the rows of START WITH are the roots, CONNECT BY joins
// each row to its children (PRIOR naming the parent's values), and the query reads the hierarchy with its
// pseudo-columns LEVEL, SYS_CONNECT_BY_PATH, CONNECT_BY_ROOT and CONNECT_BY_ISLEAF, in Oracle's order:
// each row before its children, siblings as ORDER SIBLINGS BY sorts them.
//
//   SELECT ename, LEVEL FROM emp START WITH mgr IS NULL CONNECT BY PRIOR empno = mgr
// reads as
//   WITH RECURSIVE connect_by AS (
//     SELECT emp.*, 1 AS connect_by_level, LIST_VALUE(empno) AS connect_by_keys FROM emp WHERE mgr IS NULL
//     UNION ALL
//     SELECT emp.*, connect_by_parent.connect_by_level + 1, LIST_APPEND(connect_by_parent.connect_by_keys,
//            emp.empno)
//     FROM emp JOIN connect_by AS connect_by_parent ON connect_by_parent.empno = emp.mgr
//          AND LIST_CONTAINS(connect_by_parent.connect_by_keys, emp.empno) IS NOT TRUE)
//   SELECT ename, connect_by_level AS "LEVEL" FROM connect_by AS emp ORDER BY connect_by_keys
//
// A branch ends where a row would repeat one of its ancestors, as NOCYCLE asks (Oracle stops such a
// query with an error without it; DuckDB would recurse without end).
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "sql/builders.hpp"
#include "sql/dialects/oracle_forms.hpp"
#include "support/ascii.hpp"

namespace vz::sql::detail::oracle {

namespace {

using support::ascii::iequals;

constexpr std::string_view kCte = "connect_by";
constexpr std::string_view kParent = "connect_by_parent";
constexpr std::string_view kChild = "connect_by_child";
constexpr std::string_view kLevel = "connect_by_level";
constexpr std::string_view kKeys = "connect_by_keys";
constexpr std::string_view kOrder = "connect_by_order";

bool is_pseudo(const NodeP& node, std::string_view name) {
  const auto* c = node ? node->try_as<Column>() : nullptr;
  return c && c->qualifier.empty() && iequals(c->name, name);
}

bool is_query_kind(Kind k) {
  return k == Kind::Select || k == Kind::SetOp || k == Kind::With || k == Kind::Subquery || k == Kind::Exists;
}

// True when some node of the tree satisfies `test` (queries inside looked into when `into_queries`).
template <class Test>
bool any_node(const NodeP& root, Test&& test, bool into_queries = true) {
  if (!root) return false;
  std::vector<const Node*> work{root.get()};
  while (!work.empty()) {
    const Node* n = work.back();
    work.pop_back();
    if (test(*n)) return true;
    if (!into_queries && is_query_kind(n->kind())) continue;
    for_each_child(*n, [&work](const NodeP& child) { work.push_back(child.get()); });
  }
  return false;
}

// The operands of the PRIOR operators of a condition, in order, each once.
void prior_operands(const NodeP& root, std::vector<NodeP>& out) {
  if (!root) return;
  if (const auto* u = root->try_as<Unary>(); u && u->op == UnOp::Prior) {
    if (std::none_of(out.begin(), out.end(), [&](const NodeP& o) { return equal(o, u->operand); }))
      out.push_back(u->operand);
    return;
  }
  for_each_child(*root, [&out](const NodeP& child) { prior_operands(child, out); });
}

// How the columns of a condition between a parent and a child row are named in one place: the row
// source's own columns (unqualified, or qualified by its name) as the child's, PRIOR's as the parent's,
// LEVEL as the child's level.
struct Rows {
  std::string source;  // the name the row source goes by in the query
  std::string parent;
  std::string child;
  NodeP level;
  bool rownum_is_level = false;  // on DUAL, one row a level: ROWNUM counts the levels
};

NodeP requalified(const NodeP& node, const Rows& rows, bool prior) {
  if (!node) return node;
  if (const auto* u = node->try_as<Unary>(); u && u->op == UnOp::Prior)
    return requalified(u->operand, rows, true);
  if (const auto* c = node->try_as<Column>()) {
    if (is_pseudo(node, "LEVEL") || (rows.rownum_is_level && is_pseudo(node, "ROWNUM"))) return rows.level;
    if (!c->qualifier.empty() && !iequals(c->qualifier.back(), rows.source)) return node;
    auto copy = std::make_shared<Column>(*c);
    copy->qualifier = {prior ? rows.parent : rows.child};
    return copy;
  }
  return map_children(node, [&](const NodeP& child) { return requalified(child, rows, prior); });
}

// The name a FROM item goes by; empty for one that cannot be read from (a table function).
std::string source_name(const NodeP& item) {
  if (const auto* t = item->try_as<Table>()) return t->alias.empty() ? t->path.back() : t->alias;
  if (const auto* s = item->try_as<Subquery>())
    return s->alias.empty() ? std::string(kChild) + "_source" : s->alias;
  return {};
}

// The FROM item under the name `name`.
NodeP named(const NodeP& item, const std::string& name) {
  if (const auto* t = item->try_as<Table>()) {
    auto copy = std::make_shared<Table>(*t);
    copy->alias = iequals(name, t->path.back()) && t->alias.empty() ? std::string() : name;
    return copy;
  }
  auto copy = std::make_shared<Subquery>(item->as<Subquery>());
  copy->alias = name;
  return copy;
}

bool is_dual(const NodeP& item) {
  const auto* t = item->try_as<Table>();
  return t && t->path.size() == 1 && iequals(t->path[0], "DUAL");
}

// x IS NOT TRUE: a NULL key (whose row has no children) repeats no ancestor.
NodeP is_not_true(NodeP operand) {
  auto test = std::make_shared<IsNull>();
  test->operand = std::move(operand);
  test->negated = true;
  test->value = IsValue::True;
  return test;
}

NodeP text_of(const NodeP& value) { return coalesce({cast(value, "VARCHAR"), string("")}); }

bool is_aggregate(const Node& n) {
  switch (n.kind()) {
    case Kind::Count:
    case Kind::Sum:
    case Kind::Avg:
    case Kind::Min:
    case Kind::Max:
    case Kind::Stddev:
    case Kind::Variance:
      return true;
    case Kind::Func: {
      static constexpr std::string_view kAggregates[] = {"LISTAGG", "STRING_AGG", "MEDIAN", "COUNT",
                                                         "SUM",     "MIN",        "MAX",    "AVG"};
      const auto& name = n.as<Func>().name;
      return std::any_of(std::begin(kAggregates), std::end(kAggregates),
                         [&](std::string_view a) { return iequals(name, a); });
    }
    default:
      return false;
  }
}

// Reads one hierarchical query; `reason` says why it cannot when the result is null.
class Hierarchy {
 public:
  Hierarchy(const Select& s, std::string& reason) : s_(s), reason_(reason) {}

  NodeP read() {
    if (s_.from.size() != 1 || !s_.joins.empty()) return fail("a join");
    const NodeP& source = s_.from[0];
    name_ = source_name(source);
    if (name_.empty()) return fail("a row source that is not a table or a derived table");
    dual_ = is_dual(source);
    if (any_node(s_.connect_by, [](const Node& n) { return is_query_kind(n.kind()); }))
      return fail("a subquery in CONNECT BY");
    prior_operands(s_.connect_by, keys_);
    if (keys_.empty() && !bounds_level()) return fail("a condition without PRIOR that does not bound LEVEL");

    // The query as read from the hierarchy: pseudo-columns become the hierarchy's columns.
    auto outer = std::make_shared<Select>(s_);
    for (auto& item : outer->items) {
      const bool bare_level = is_pseudo(item, "LEVEL");
      item = pseudo_columns(item);
      if (bare_level) item = alias(item, "LEVEL");
    }
    for (NodeP* clause : {&outer->where, &outer->having, &outer->qualify}) *clause = pseudo_columns(*clause);
    for (auto& e : outer->group_by) e = pseudo_columns(e);
    for (auto& e : outer->order_by) e = pseudo_columns(e);
    if (!reason_.empty()) return nullptr;
    if (s_.order_siblings && !sibling_order()) return nullptr;
    for (auto& item : outer->items) item = without_extras(item);

    outer->from = {table(kCte, name_)};
    outer->start_with = nullptr;
    outer->connect_by = nullptr;
    outer->nocycle = false;
    outer->order_siblings = false;
    if (s_.order_siblings) {
      outer->order_by = {ordered(column(kOrder))};
    } else if (outer->order_by.empty() && outer->group_by.empty() && !outer->distinct && !outer->having &&
               std::none_of(outer->items.begin(), outer->items.end(),
                            [](const NodeP& item) { return any_node(item, is_aggregate, false); })) {
      // Oracle returns each row before its children.
      outer->order_by = {ordered(column(keys_.empty() ? kLevel : kKeys))};
    }

    auto body = std::make_shared<SetOp>();
    body->all = true;
    body->left = anchor(source);
    body->right = recursive_member(source);
    auto w = std::make_shared<With>();
    w->recursive = true;
    w->ctes = {cte(kCte, body)};
    w->body = outer;
    return w;
  }

 private:
  NodeP fail(std::string reason) {
    reason_ = std::move(reason);
    return nullptr;
  }

  // True when CONNECT BY holds LEVEL <= n or LEVEL < n (ROWNUM on DUAL), which ends the recursion.
  bool bounds_level() const {
    std::vector<NodeP> conditions;
    std::vector<const Node*> work{s_.connect_by.get()};
    while (!work.empty()) {
      const Node* n = work.back();
      work.pop_back();
      const auto* b = n->try_as<Binary>();
      if (!b) continue;
      if (b->op == BinOp::And) {
        work.push_back(b->left.get());
        work.push_back(b->right.get());
        continue;
      }
      const bool level = is_pseudo(b->left, "LEVEL") || (dual_ && is_pseudo(b->left, "ROWNUM"));
      if (level && (b->op == BinOp::Lt || b->op == BinOp::Lte)) return true;
    }
    return false;
  }

  std::string extra(std::string_view kind, std::size_t index) const {
    return std::string(kCte) + "_" + std::string(kind) + "_" + std::to_string(index + 1);
  }

  // LEVEL, SYS_CONNECT_BY_PATH, CONNECT_BY_ROOT and CONNECT_BY_ISLEAF of a clause as the hierarchy's
  // columns; PRIOR and CONNECT_BY_ISCYCLE outside CONNECT BY have none.
  NodeP pseudo_columns(const NodeP& clause) {
    if (!clause) return clause;
    return transform(clause, [this](const NodeP& node) -> NodeP {
      if (is_pseudo(node, "LEVEL")) return column(kLevel);
      if (is_pseudo(node, "CONNECT_BY_ISLEAF")) return leaf();
      if (is_pseudo(node, "CONNECT_BY_ISCYCLE")) fail("CONNECT_BY_ISCYCLE");
      if (const auto* u = node->try_as<Unary>()) {
        if (u->op == UnOp::Prior) fail("PRIOR outside CONNECT BY");
        if (u->op == UnOp::ConnectByRoot) return column(extra("root", index_of(roots_, u->operand)));
      }
      if (const auto* f = node->try_as<Func>(); f && iequals(f->name, "SYS_CONNECT_BY_PATH")) {
        if (f->args.size() != 2) return node;
        return column(extra("path", index_of(paths_, tuple({f->args[0], f->args[1]}))));
      }
      return node;
    });
  }

  static NodeP tuple(std::vector<NodeP> items) {
    auto t = std::make_shared<Tuple>();
    t->items = std::move(items);
    return t;
  }

  static std::size_t index_of(std::vector<NodeP>& list, const NodeP& value) {
    for (std::size_t k = 0; k < list.size(); ++k)
      if (equal(list[k], value)) return k;
    list.push_back(value);
    return list.size() - 1;
  }

  // The columns the hierarchy adds to the row source's.
  std::vector<std::string> extras() const {
    std::vector<std::string> out{std::string(kLevel)};
    for (std::size_t k = 0; k < paths_.size(); ++k) out.push_back(extra("path", k));
    for (std::size_t k = 0; k < roots_.size(); ++k) out.push_back(extra("root", k));
    if (!keys_.empty()) out.emplace_back(kKeys);
    if (s_.order_siblings) out.emplace_back(kOrder);
    return out;
  }

  // A star of the query gives the row source's columns only.
  NodeP without_extras(const NodeP& item) const {
    const auto* star = item->try_as<Star>();
    if (!star || (!star->qualifier.empty() && !iequals(star->qualifier.back(), name_))) return item;
    auto copy = std::make_shared<Star>(*star);
    for (auto& e : extras()) copy->excluded.push_back(std::move(e));
    return copy;
  }

  // ORDER SIBLINGS BY a, b: the list of each row's ancestors' (a, b), itself last, sorts as Oracle does.
  bool sibling_order() {
    std::vector<NodeP> keys;
    for (const auto& item : s_.order_by) {
      const auto& o = item->as<Ordered>();
      if (o.dir == SortDir::Desc) {
        reason_ = "ORDER SIBLINGS BY ... DESC";
        return false;
      }
      keys.push_back(o.operand);
    }
    order_key_ = keys.size() == 1 ? keys[0] : func("ROW", keys);
    return true;
  }

  NodeP cycle_key(const Rows& rows) const {
    std::vector<NodeP> parts;
    for (const auto& k : keys_) parts.push_back(requalified(k, rows, false));
    return parts.size() == 1 ? parts[0] : func("ROW", parts);
  }

  // The roots: the rows of START WITH, at level 1.
  NodeP anchor(const NodeP& source) const {
    std::vector<NodeP> items;
    if (!dual_) items.push_back(qualified_star(name_));
    items.push_back(alias(integer(1), kLevel));
    for (std::size_t k = 0; k < paths_.size(); ++k) {
      const auto& path = paths_[k]->as<Tuple>().items;
      items.push_back(alias(concat(path[1], text_of(path[0])), extra("path", k)));
    }
    for (std::size_t k = 0; k < roots_.size(); ++k) items.push_back(alias(roots_[k], extra("root", k)));
    const Rows rows{name_, name_, name_, integer(1), dual_};
    if (!keys_.empty()) items.push_back(alias(func("LIST_VALUE", {cycle_key(rows)}), kKeys));
    if (order_key_) items.push_back(alias(func("LIST_VALUE", {order_key_}), kOrder));
    // START WITH reads the row source itself, at level 1.
    NodeP start =
        s_.start_with
            ? transform(s_.start_with,
                        [](const NodeP& n) -> NodeP { return is_pseudo(n, "LEVEL") ? integer(1) : n; })
            : nullptr;
    return select(std::move(items), source, {}, std::move(start));
  }

  // The children of the rows found so far, each a level further down.
  NodeP recursive_member(const NodeP& source) const {
    const Rows rows{name_, std::string(kParent), name_, add(qualified_column(kParent, kLevel), integer(1)),
                    dual_};
    auto parent = [](std::string_view name) { return qualified_column(kParent, name); };
    std::vector<NodeP> items;
    if (!dual_) items.push_back(qualified_star(name_));
    items.push_back(rows.level);
    for (std::size_t k = 0; k < paths_.size(); ++k) {
      const auto& path = paths_[k]->as<Tuple>().items;
      items.push_back(
          concat(concat(parent(extra("path", k)), path[1]), text_of(requalified(path[0], rows, false))));
    }
    for (std::size_t k = 0; k < roots_.size(); ++k) items.push_back(parent(extra("root", k)));
    NodeP on = requalified(s_.connect_by, rows, false);
    if (!keys_.empty()) {
      NodeP key = cycle_key(rows);
      items.push_back(func("LIST_APPEND", {parent(kKeys), key}));
      on = and_(std::move(on), is_not_true(func("LIST_CONTAINS", {parent(kKeys), key})));
    }
    if (order_key_)
      items.push_back(func("LIST_APPEND", {parent(kOrder), requalified(order_key_, rows, false)}));
    NodeP hierarchy = table(kCte, kParent);
    if (dual_) return select(std::move(items), hierarchy, {}, std::move(on));
    return select(std::move(items), named(source, name_), {join(JoinType::Join, hierarchy, std::move(on))});
  }

  // CONNECT_BY_ISLEAF: 1 when no row is a child of the hierarchy's row by the CONNECT BY condition (a
  // child that is also an ancestor counts).
  NodeP leaf() {
    if (dual_) {
      fail("CONNECT_BY_ISLEAF on DUAL");
      return nullptr;
    }
    const Rows rows{name_, name_, std::string(kChild), add(qualified_column(name_, kLevel), integer(1)),
                    false};
    NodeP condition = requalified(s_.connect_by, rows, false);
    auto exists = std::make_shared<Exists>();
    exists->query = select({integer(1)}, named(s_.from[0], std::string(kChild)), {}, std::move(condition));
    return case_when({{exists, integer(0)}}, integer(1));
  }

  static NodeP qualified_star(const std::string& name) {
    auto star = std::make_shared<Star>();
    star->qualifier = {name};
    return star;
  }

  const Select& s_;
  std::string& reason_;
  std::string name_;
  bool dual_ = false;
  std::vector<NodeP> keys_;   // PRIOR's operands: what tells a row from its ancestors
  std::vector<NodeP> paths_;  // (value, separator) of each SYS_CONNECT_BY_PATH
  std::vector<NodeP> roots_;  // the operand of each CONNECT_BY_ROOT
  NodeP order_key_;
};

}  // namespace

NodeP hierarchical_query(const NodeP& node, std::vector<std::string>& problems) {
  std::string reason;
  if (NodeP read = Hierarchy(node->as<Select>(), reason).read()) return read;
  problems.push_back("CONNECT BY with " + reason +
                     " has no DuckDB equivalent; the hierarchical query is kept as written");
  return node;
}

}  // namespace vz::sql::detail::oracle
