// Oracle forms that span an expression or a query: a date plus or minus a number of days, the (+) mark
// of outer joins in WHERE, ROWNUM conditions that limit a query's rows, and DBMS_RANDOM.VALUE.
#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "sql/builders.hpp"
#include "sql/column_types.hpp"
#include "sql/dialect_helpers.hpp"
#include "sql/dialects/oracle_forms.hpp"
#include "sql/generator.hpp"
#include "support/ascii.hpp"

namespace vz::sql::detail::oracle {

namespace {

bool is_query_kind(Kind k) {
  return k == Kind::Select || k == Kind::SetOp || k == Kind::With || k == Kind::Subquery || k == Kind::Exists;
}

bool is_number_like(const NodeP& node, const ColumnTypes& types) {
  if (!node) return false;
  switch (node->kind()) {
    case Kind::Number:
      return true;
    case Kind::Column: {
      static constexpr std::string_view kNumbers[] = {"NUMBER",   "DECIMAL", "INT",  "INTEGER", "BIGINT",
                                                      "SMALLINT", "FLOAT",   "REAL", "DOUBLE"};
      const DataType* type = types.of(*node);
      return type && std::find(std::begin(kNumbers), std::end(kNumbers), type->name) != std::end(kNumbers);
    }
    case Kind::Paren:
      return is_number_like(node->as<Paren>().inner, types);
    case Kind::Unary:
      return node->as<Unary>().op == UnOp::Neg && is_number_like(node->as<Unary>().operand, types);
    case Kind::Binary: {
      const auto& b = node->as<Binary>();
      return b.op != BinOp::Concat && precedence(b.op) >= kPrecAdd && is_number_like(b.left, types) &&
             is_number_like(b.right, types);
    }
    default:
      return false;
  }
}

// TRUNC(x) of one argument is a date's TRUNC when x or what it is compared with is a date.
NodeP date_trunc_of(const NodeP& node) {
  const auto* f = node ? node->try_as<Func>() : nullptr;
  if (!f || f->args.size() != 1 || support::ascii::upper(f->name) != "TRUNC") return nullptr;
  return func("DATE_TRUNC", {string("day"), f->args[0]});
}

// A date without a time of day (DATE '...', CAST(x AS DATE), LAST_DAY(x)): DuckDB subtracts two of
// them into a whole number of days already.
bool is_whole_date(const NodeP& node) {
  if (const auto* c = node->try_as<Cast>()) return c->type.name == "DATE";
  if (const auto* t = node->try_as<TypedLiteral>()) return t->type == "DATE";
  if (const auto* f = node->try_as<Func>()) return support::ascii::upper(f->name) == "LAST_DAY";
  return false;
}

// Seconds since the epoch, as a fraction-keeping number.
NodeP epoch(const NodeP& date) { return func("EPOCH", {date}); }

// The Oracle meaning of an operator between dates and numbers: date + n, n + date and date - n count
// n in days; date - date is a number of days; a one-argument TRUNC compared with a date truncates a
// date; || treats NULL as empty text.
NodeP date_arithmetic(const NodeP& node, const ColumnTypes& types) {
  const auto& b = node->as<Binary>();
  if (precedence(b.op) == kPrecCmp) {
    if (NodeP left = is_date_like(b.right, &types) ? date_trunc_of(b.left) : nullptr)
      return binary(b.op, left, b.right);
    if (NodeP right = is_date_like(b.left, &types) ? date_trunc_of(b.right) : nullptr)
      return binary(b.op, b.left, right);
    return node;
  }
  switch (b.op) {
    case BinOp::Add:
    case BinOp::Sub:
      if (is_date_like(b.left, &types) && is_number_like(b.right, types))
        return binary(b.op, b.left, days_interval(b.right));
      if (b.op == BinOp::Add && is_date_like(b.right, &types) && is_number_like(b.left, types))
        return add(b.right, days_interval(b.left));
      if (b.op == BinOp::Sub && is_date_like(b.left, &types) && is_date_like(b.right, &types) &&
          !(is_whole_date(b.left) && is_whole_date(b.right))) {
        return div(sub(epoch(b.left), epoch(b.right)), integer(86400));
      }
      return node;
    case BinOp::Concat: {
      // a || b || c: one CONCAT, which skips NULLs as Oracle's || does. A long chain nests CONCATs of
      // at most kConcatWidth parts, so that each step copies a bounded list.
      constexpr std::size_t kConcatWidth = 32;
      std::vector<NodeP> parts;
      const auto* left = b.left ? b.left->try_as<Func>() : nullptr;
      if (left && left->name == "CONCAT" && left->args.size() < kConcatWidth) {
        parts = left->args;
      } else {
        parts.push_back(b.left);
      }
      parts.push_back(b.right);
      return func("CONCAT", std::move(parts));
    }
    default:
      return node;
  }
}

bool is_rownum(const NodeP& node) {
  const auto* c = node ? node->try_as<Column>() : nullptr;
  return c && c->qualifier.empty() && support::ascii::upper(c->name) == "ROWNUM";
}

// The conjuncts of an AND chain (parentheses around an AND are looked through).
void conjuncts(const NodeP& node, std::vector<NodeP>& out) {
  if (const auto* p = node->try_as<Paren>();
      p && p->inner && p->inner->is<Binary>() && p->inner->as<Binary>().op == BinOp::And) {
    return conjuncts(p->inner, out);
  }
  if (const auto* b = node->try_as<Binary>(); b && b->op == BinOp::And) {
    // Walk the left spine in a loop: long AND chains are left-deep.
    std::vector<NodeP> rights;
    NodeP left = node;
    while (const auto* lb = left->try_as<Binary>()) {
      if (lb->op != BinOp::And) break;
      rights.push_back(lb->right);
      left = lb->left;
    }
    conjuncts(left, out);
    for (auto it = rights.rbegin(); it != rights.rend(); ++it) conjuncts(*it, out);
    return;
  }
  out.push_back(node);
}

NodeP and_all(const std::vector<NodeP>& items) {
  NodeP out;
  for (const auto& item : items) out = out ? and_(out, item) : item;
  return out;
}

// The columns of an expression, not looking into subqueries; a work list, not recursion, so that long
// OR chains stay off the stack.
void columns_of(const NodeP& node, std::vector<const Column*>& out) {
  std::vector<const Node*> work{node.get()};
  while (!work.empty()) {
    const Node* n = work.back();
    work.pop_back();
    if (!n || is_query_kind(n->kind())) continue;
    if (const auto* c = n->try_as<Column>()) {
      out.push_back(c);
      continue;
    }
    for_each_child(*n, [&work](const NodeP& child) { work.push_back(child.get()); });
  }
}

NodeP without_marks(const NodeP& node) {
  return transform(node, [](const NodeP& n) -> NodeP {
    const auto* c = n->try_as<Column>();
    if (!c || !c->outer_join_mark) return n;
    auto copy = std::make_shared<Column>(*c);
    copy->outer_join_mark = false;
    return copy;
  });
}

// The name a FROM item is referred to by, in capitals; empty when it has none.
std::string item_name(const NodeP& item) {
  if (const auto* t = item->try_as<Table>())
    return support::ascii::upper(t->alias.empty() ? t->path.back() : t->alias);
  if (const auto* s = item->try_as<Subquery>()) return support::ascii::upper(s->alias);
  if (const auto* a = item->try_as<Alias>()) return support::ascii::upper(a->name);
  return {};
}

// WHERE a.x = b.y(+) AND b.z(+) = 1: b joins a as a LEFT JOIN whose ON holds every condition that
// marks b's columns. Returns nullptr when the marks cannot be placed (a problem says why).
NodeP outer_joins(const Select& s, const std::vector<NodeP>& where, std::vector<std::string>& problems) {
  if (!s.joins.empty()) {
    problems.push_back("(+) outer joins mixed with JOIN clauses are kept as written");
    return nullptr;
  }
  std::vector<std::string> names;
  for (const auto& item : s.from) names.push_back(item_name(item));
  auto index_of = [&names](const std::string& name) -> int {
    auto it = std::find(names.begin(), names.end(), name);
    return it == names.end() ? -1 : static_cast<int>(it - names.begin());
  };
  std::map<int, std::vector<NodeP>> on;  // optional item -> its ON conditions
  std::map<int, std::set<int>> needs;    // optional item -> the items its conditions also name
  std::vector<NodeP> remaining;
  for (const auto& condition : where) {
    std::vector<const Column*> columns;
    columns_of(condition, columns);
    std::set<int> marked, others;
    for (const auto* c : columns) {
      int at = c->qualifier.empty() ? -1 : index_of(support::ascii::upper(c->qualifier.back()));
      if (c->outer_join_mark) {
        if (at < 0) {
          problems.push_back("(+) on a column whose table is not named in FROM is kept as written: " +
                             (c->qualifier.empty() ? "" : c->qualifier.back() + ".") + c->name);
          return nullptr;
        }
        marked.insert(at);
      } else if (at >= 0) {
        others.insert(at);
      }
    }
    if (marked.empty()) {
      remaining.push_back(condition);
      continue;
    }
    if (marked.size() > 1) {
      problems.push_back("a condition that marks (+) on two tables is kept as written");
      return nullptr;
    }
    const int optional = *marked.begin();
    others.erase(optional);
    on[optional].push_back(without_marks(condition));
    needs[optional].insert(others.begin(), others.end());
  }
  const int count = static_cast<int>(s.from.size());
  auto copy = std::make_shared<Select>(s);
  copy->where = and_all(remaining);
  copy->from.clear();
  // Two tables with the optional one first keep their order as a RIGHT JOIN.
  if (count == 2 && on.count(0) && !on.count(1)) {
    copy->from.push_back(s.from[0]);
    copy->joins.push_back(join(JoinType::Right, s.from[1], and_all(on[0])));
    return copy;
  }
  std::vector<bool> placed(static_cast<std::size_t>(count), false);
  int base = -1;
  for (int i = 0; i < count && base < 0; ++i) {
    if (!on.count(i)) base = i;
  }
  if (base < 0) {
    problems.push_back("(+) marks on every table of FROM are kept as written");
    return nullptr;
  }
  copy->from.push_back(s.from[static_cast<std::size_t>(base)]);
  placed[static_cast<std::size_t>(base)] = true;
  for (bool progress = true; progress;) {
    progress = false;
    for (int i = 0; i < count; ++i) {
      if (placed[static_cast<std::size_t>(i)]) continue;
      const auto& item = s.from[static_cast<std::size_t>(i)];
      if (!on.count(i)) {
        copy->joins.push_back(join(JoinType::Cross, item));
      } else {
        bool ready = std::all_of(needs[i].begin(), needs[i].end(),
                                 [&placed](int k) { return placed[static_cast<std::size_t>(k)]; });
        if (!ready) continue;
        copy->joins.push_back(join(JoinType::Left, item, and_all(on[i])));
      }
      placed[static_cast<std::size_t>(i)] = true;
      progress = true;
    }
  }
  if (std::find(placed.begin(), placed.end(), false) != placed.end()) {
    problems.push_back("(+) outer joins that depend on each other in a cycle are kept as written");
    return nullptr;
  }
  return copy;
}

// ROWNUM <= n, ROWNUM < n, ROWNUM = 1 (either way round): the row limit they set, or nullptr.
NodeP rownum_limit(const NodeP& condition) {
  const auto* b = condition->try_as<Binary>();
  if (!b) return nullptr;
  BinOp op = b->op;
  NodeP bound;
  if (is_rownum(b->left)) {
    bound = b->right;
  } else if (is_rownum(b->right)) {
    bound = b->left;
    switch (op) {
      case BinOp::Gt:
        op = BinOp::Lt;
        break;
      case BinOp::Gte:
        op = BinOp::Lte;
        break;
      case BinOp::Lt:
      case BinOp::Lte:
        return nullptr;
      default:
        break;
    }
  } else {
    return nullptr;
  }
  std::vector<const Column*> columns;
  columns_of(bound, columns);
  for (const auto* c : columns) {
    if (support::ascii::upper(c->name) == "ROWNUM" || c->name.rfind("__PCVAR_", 0) != 0) return nullptr;
  }
  switch (op) {
    case BinOp::Lte:
      return bound;
    case BinOp::Lt:
      if (const auto* n = bound->try_as<Number>();
          n && n->text.find_first_not_of("0123456789") == std::string::npos) {
        return number(std::to_string(std::stoll(n->text) - 1));
      }
      return sub(bound, integer(1));
    case BinOp::Eq:
      if (const auto* n = bound->try_as<Number>(); n && n->text == "1") return bound;
      return nullptr;
    default:
      return nullptr;
  }
}

NodeP rewrite_select(const NodeP& node, std::vector<std::string>& problems) {
  const auto& s = node->as<Select>();
  NodeP out = node;
  std::vector<NodeP> where;
  if (s.where) conjuncts(s.where, where);

  // ROWNUM conditions become the query's LIMIT.
  NodeP limit;
  std::vector<NodeP> kept;
  for (const auto& condition : where) {
    NodeP bound = s.limit ? nullptr : rownum_limit(condition);
    if (bound && !limit) {
      limit = std::move(bound);
    } else {
      kept.push_back(condition);
    }
  }
  if (limit) {
    if (!s.order_by.empty() || !s.group_by.empty() || s.distinct) {
      problems.push_back(
          "ROWNUM limits the rows before ORDER BY, GROUP BY or DISTINCT; the limit now applies after them");
    }
    auto copy = std::make_shared<Select>(s);
    copy->where = and_all(kept);
    copy->limit = std::move(limit);
    out = copy;
    where = kept;
  }

  // (+) marks become outer joins.
  bool marked = false;
  for (const auto& condition : where) {
    std::vector<const Column*> columns;
    columns_of(condition, columns);
    marked = marked ||
             std::any_of(columns.begin(), columns.end(), [](const Column* c) { return c->outer_join_mark; });
  }
  if (marked) {
    if (NodeP joined = outer_joins(out->as<Select>(), where, problems)) out = joined;
  }

  // ROWNUM left in the select list numbers the rows.
  const auto& current = out->as<Select>();
  bool numbered = false;
  std::vector<NodeP> items;
  for (const auto& item : current.items) {
    items.push_back(transform(item, [&numbered](const NodeP& n) -> NodeP {
      if (!is_rownum(n)) return n;
      numbered = true;
      return window(func("ROW_NUMBER"), {});
    }));
  }
  if (numbered) {
    auto copy = std::make_shared<Select>(current);
    copy->items = std::move(items);
    out = copy;
  }
  return out;
}

// Oracle stores and compares the empty text as NULL: '' as a value (a select item, a CASE result, a
// row of VALUES, an argument of NVL or COALESCE) or compared with (=, IN, LIKE, BETWEEN) is NULL. As
// another function's argument it stays
// text, since Oracle's functions read a NULL there as empty text (REPLACE(s, 'a', '') removes 'a').
NodeP null_if_empty(const NodeP& node) {
  const auto* s = node ? node->try_as<String>() : nullptr;
  return s && s->value.empty() ? null() : node;
}

NodeP empty_text_as_null(const NodeP& node) {
  auto replaced = [](const auto& n, auto&& change) -> NodeP {
    auto copy = std::make_shared<std::decay_t<decltype(n)>>(n);
    change(*copy);
    return copy;
  };
  auto each = [](std::vector<NodeP>& items) {
    for (auto& item : items) {
      if (const auto* a = item->try_as<Alias>(); a && null_if_empty(a->operand) != a->operand) {
        item = alias(null(), a->name);
      } else {
        item = null_if_empty(item);
      }
    }
  };
  auto changes = [](const NodeP& a) { return null_if_empty(a) != a; };
  switch (node->kind()) {
    case Kind::Binary: {
      const auto& b = node->as<Binary>();
      if (precedence(b.op) != kPrecCmp || !(changes(b.left) || changes(b.right))) return node;
      return binary(b.op, null_if_empty(b.left), null_if_empty(b.right));
    }
    case Kind::In: {
      const auto& in = node->as<In>();
      if (std::none_of(in.items.begin(), in.items.end(), changes) && !changes(in.subject)) return node;
      return replaced(in, [&](In& c) {
        c.subject = null_if_empty(c.subject);
        each(c.items);
      });
    }
    case Kind::Like: {
      const auto& l = node->as<Like>();
      if (!changes(l.subject) && !changes(l.pattern)) return node;
      return replaced(l, [](Like& c) {
        c.subject = null_if_empty(c.subject);
        c.pattern = null_if_empty(c.pattern);
      });
    }
    case Kind::Between: {
      const auto& b = node->as<Between>();
      if (!changes(b.subject) && !changes(b.low) && !changes(b.high)) return node;
      return replaced(b, [](Between& c) {
        c.subject = null_if_empty(c.subject);
        c.low = null_if_empty(c.low);
        c.high = null_if_empty(c.high);
      });
    }
    case Kind::Case: {
      const auto& c = node->as<Case>();
      bool any = changes(c.else_value);
      for (std::size_t i = 1; i < c.branches.size(); i += 2) any = any || changes(c.branches[i]);
      if (!any) return node;
      return replaced(c, [](Case& copy) {
        copy.else_value = null_if_empty(copy.else_value);
        for (std::size_t i = 1; i < copy.branches.size(); i += 2)
          copy.branches[i] = null_if_empty(copy.branches[i]);
      });
    }
    case Kind::Tuple:
      return replaced(node->as<Tuple>(), [&](Tuple& t) { each(t.items); });
    case Kind::Coalesce:
      return replaced(node->as<Call>(), [&](Call& c) { each(c.args); });
    case Kind::Select:
      return replaced(node->as<Select>(), [&](Select& s) { each(s.items); });
    default:
      return node;
  }
}

// UPDATE or DELETE limited by ROWNUM: DuckDB's statements take no row limit, so the rows are those of
// the table's first rows that meet the other conditions, chosen by rowid.
NodeP rownum_dml(const NodeP& node, std::vector<std::string>& problems) {
  const auto* u = node->try_as<Update>();
  const auto* d = node->try_as<Delete>();
  const NodeP& where = u ? u->where : d->where;
  const NodeP& target = u ? u->table : d->table;
  if (!where) return node;
  std::vector<NodeP> conditions;
  conjuncts(where, conditions);
  NodeP limit;
  std::vector<NodeP> kept;
  for (const auto& condition : conditions) {
    NodeP bound = limit ? nullptr : rownum_limit(condition);
    if (bound) {
      limit = std::move(bound);
    } else {
      kept.push_back(condition);
    }
  }
  if (!limit) return node;
  if (u && !u->from.empty()) {
    problems.push_back("ROWNUM in an UPDATE ... FROM is kept as written");
    return node;
  }
  const auto* table = target->try_as<Table>();
  NodeP key = table && !table->alias.empty() ? qualified_column(table->alias, "rowid") : column("rowid");
  auto rows = std::make_shared<Select>();
  rows->items = {key};
  rows->from = {target};
  rows->where = and_all(kept);
  rows->limit = std::move(limit);
  NodeP chosen = in_query(key, rows);
  if (u) {
    auto copy = std::make_shared<Update>(*u);
    copy->where = std::move(chosen);
    return copy;
  }
  auto copy = std::make_shared<Delete>(*d);
  copy->where = std::move(chosen);
  return copy;
}

// SET (a, b) = (SELECT x, y FROM ...): one assignment per column, each from its own copy of the query,
// which DuckDB takes a single column from.
NodeP row_assignments(const NodeP& node) {
  const auto& u = node->as<Update>();
  std::vector<NodeP> assignments;
  bool changed = false;
  for (const auto& item : u.assignments) {
    const auto& b = item->as<Binary>();
    const auto* columns = b.left ? b.left->try_as<Tuple>() : nullptr;
    const auto* sq = b.right ? b.right->try_as<Subquery>() : nullptr;
    const auto* s = sq && sq->query ? sq->query->try_as<Select>() : nullptr;
    if (!columns || !s || s->items.size() != columns->items.size()) {
      assignments.push_back(item);
      continue;
    }
    for (std::size_t k = 0; k < columns->items.size(); ++k) {
      auto one = std::make_shared<Select>(*s);
      const auto* a = s->items[k]->try_as<Alias>();
      one->items = {a ? a->operand : s->items[k]};
      auto query = std::make_shared<Subquery>();
      query->query = std::move(one);
      assignments.push_back(eq(columns->items[k], std::move(query)));
    }
    changed = true;
  }
  if (!changed) return node;
  auto copy = std::make_shared<Update>(u);
  copy->assignments = std::move(assignments);
  return copy;
}

}  // namespace

NodeP rewrite_statement(const NodeP& statement, Rewriting& r) {
  std::vector<std::string>& problems = r.problems;
  const ColumnTypes& types = r.types;
  NodeP out = transform(statement, [&problems, &types](const NodeP& node) -> NodeP {
    switch (node->kind()) {
      case Kind::Binary:
        return date_arithmetic(empty_text_as_null(node), types);
      case Kind::In:
      case Kind::Like:
      case Kind::Between:
      case Kind::Case:
      case Kind::Tuple:
      case Kind::Coalesce:
        return empty_text_as_null(node);
      case Kind::Select: {
        NodeP out = rewrite_select(empty_text_as_null(node), problems);
        return out->as<Select>().connect_by ? hierarchical_query(out, problems) : out;
      }
      case Kind::Update:
        return rownum_dml(row_assignments(node), problems);
      case Kind::Delete:
        return rownum_dml(node, problems);
      case Kind::Window: {
        // RATIO_TO_REPORT(x) OVER (PARTITION BY ...): x's share of the partition's sum.
        const auto& w = node->as<Window>();
        const auto* f = w.function ? w.function->try_as<Func>() : nullptr;
        if (!f || !support::ascii::iequals(f->name, "RATIO_TO_REPORT") || f->args.size() != 1) return node;
        return div(f->args[0], window(sum(f->args[0]), {}, w.partition_by));
      }
      case Kind::Keep:
        problems.push_back("KEEP (DENSE_RANK FIRST|LAST ...) has no DuckDB equivalent; kept as written");
        return node;
      case Kind::Func: {
        // TRUNC of a date column.
        const auto& f = node->as<Func>();
        if (f.args.size() != 1 || !is_date_like(f.args[0], &types)) return node;
        if (NodeP truncated = date_trunc_of(node)) return truncated;
        return node;
      }
      case Kind::Column: {
        // DBMS_RANDOM.VALUE without parentheses: a random number in [0, 1).
        const auto& c = node->as<Column>();
        const bool random = c.qualifier.size() == 1 &&
                            support::ascii::iequals(c.qualifier[0], "DBMS_RANDOM") &&
                            support::ascii::iequals(c.name, "VALUE");
        return random ? func("RANDOM") : node;
      }
      default:
        return node;
    }
  });
  return out;
}

namespace {

// INSERT ALL | FIRST as one INSERT per table, each taking the rows of the query its condition holds for
// (FIRST: that no earlier condition holds for; ELSE: that no condition holds for).
std::vector<NodeP> single_inserts(const InsertAll& m) {
  std::vector<NodeP> whens;  // the conditions of the WHEN clauses, in order, each once
  for (std::size_t k = 0; k < m.inserts.size(); ++k)
    if (m.conditions[k] && (whens.empty() || whens.back() != m.conditions[k]))
      whens.push_back(m.conditions[k]);
  auto none_of = [](const std::vector<NodeP>& conditions, std::size_t count) {
    NodeP out;
    for (std::size_t j = 0; j < count; ++j) {
      auto test = std::make_shared<IsNull>();
      test->operand = conditions[j];
      test->negated = true;
      test->value = IsValue::True;
      out = out ? and_(std::move(out), std::move(test)) : NodeP(std::move(test));
    }
    return out;
  };
  // A query of DUAL alone gives one row of no columns: the values stand by themselves.
  const auto* s = m.source->try_as<Select>();
  const bool dual = s && s->from.size() == 1 && s->joins.empty() && !s->where && s->items.size() == 1 &&
                    s->items[0]->is<Star>() && s->from[0]->is<Table>() &&
                    support::ascii::iequals(s->from[0]->as<Table>().path.back(), "DUAL");
  std::vector<NodeP> out;
  for (std::size_t k = 0; k < m.inserts.size(); ++k) {
    const auto& ins = m.inserts[k]->as<Insert>();
    NodeP condition;
    if (m.otherwise[k]) {
      condition = none_of(whens, whens.size());
    } else if (m.conditions[k]) {
      condition = m.conditions[k];
      if (m.first) {
        const auto at = std::find(whens.begin(), whens.end(), m.conditions[k]);
        NodeP earlier = none_of(whens, static_cast<std::size_t>(at - whens.begin()));
        if (earlier) condition = and_(std::move(earlier), std::move(condition));
      }
    }
    auto rows = std::make_shared<Select>();
    rows->items = ins.source ? ins.source->as<Tuple>().items : std::vector<NodeP>{star()};
    if (!dual) rows->from = {derived(m.source, "insert_all_rows")};
    rows->where = std::move(condition);
    auto one = std::make_shared<Insert>(ins);
    one->source = std::move(rows);
    out.push_back(std::move(one));
  }
  return out;
}

}  // namespace

void rewrite_script(std::vector<NodeP>& statements, std::vector<ScriptProblem>& /*problems*/) {
  std::vector<NodeP> out;
  out.reserve(statements.size());
  for (auto& statement : statements) {
    const auto* m = statement ? statement->try_as<InsertAll>() : nullptr;
    if (!m) {
      out.push_back(std::move(statement));
      continue;
    }
    for (auto& one : single_inserts(*m)) out.push_back(std::move(one));
  }
  statements = std::move(out);
}

}  // namespace vz::sql::detail::oracle
