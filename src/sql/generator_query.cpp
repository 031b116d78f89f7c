// Generic rendering of queries: SELECT, set operations, WITH, tables and joins, flat or pretty.
#include <cstdio>
#include <cstdlib>

#include "sql/generator.hpp"

namespace vz::sql::detail {

namespace {

// Writes one optional clause. For a null value even the break is left out, so callers pass their
// fields without testing them; the keyword must bring its own trailing blank.
void clause(Generator& g, std::string_view keyword, const NodeP& value) {
  if (!value) return;
  g.clause_break();
  g.text(keyword);
  g.flat([&] { g.node(value); });
}

// Writes the tail shared by a SELECT and a set operation. PERCENT qualifies the LIMIT and has to
// come directly after it, before OFFSET, and is dropped when there is no limit.
void order_limit(Generator& g, const std::vector<NodeP>& order_by, const NodeP& limit, const NodeP& offset,
                 bool siblings = false, bool percent = false) {
  if (!order_by.empty()) {
    g.clause_break();
    g.item_block(siblings ? "ORDER SIBLINGS BY" : "ORDER BY", order_by);
  }
  clause(g, "LIMIT ", limit);
  if (limit && percent) g.text(" PERCENT");
  clause(g, "OFFSET ", offset);
}

// True only for a plain DUAL in any letter case. A qualified name, an alias or a database link
// makes it false, because such a table may be another one or be referred to elsewhere in the
// query.
bool is_dual(const NodeP& factor) {
  const auto* t = factor ? factor->try_as<Table>() : nullptr;
  if (!t || t->path.size() != 1 || !t->alias.empty() || !t->dblink.empty()) return false;
  const auto& name = t->path[0];
  return name.size() == 4 && (name[0] == 'D' || name[0] == 'd') && (name[1] == 'U' || name[1] == 'u') &&
         (name[2] == 'A' || name[2] == 'a') && (name[3] == 'L' || name[3] == 'l');
}

// Teradata's SAMPLE n (rows) or SAMPLE 0.25 (a fraction) in DuckDB's spelling.
void using_sample(Generator& g, const NodeP& sample) {
  g.clause_break();
  g.text("USING SAMPLE ");
  const auto* number = sample ? sample->try_as<Number>() : nullptr;
  // A decimal point or an exponent in the number's text marks a fraction, a plain integer a row
  // count: 0.25 gives 25 PERCENT and 100 gives 100 ROWS.
  if (number && number->text.find_first_of(".eE") != std::string::npos) {
    double percent = std::strtod(number->text.c_str(), nullptr) * 100.0;
    char buffer[32];
    // %g drops trailing zeros, so 0.25 gives 25 and not 25.000000; it keeps six significant
    // digits.
    std::snprintf(buffer, sizeof buffer, "%g", percent);
    g.text(buffer);
    g.text(" PERCENT");
    return;
  }
  g.flat([&] { g.node(sample, kPrecAtom); });
  g.text(" ROWS");
}

void gen_select(Generator& g, const Node& n) { render_select(g, n.as<Select>(), SelectStyle{}); }

// INTERSECT binds tighter than UNION and EXCEPT, which share a level and group from the left.
int set_level(SetOpKind op) { return op == SetOpKind::Intersect ? 2 : 1; }

// A set operand goes in parentheses when written bare it would bind differently or not parse.
bool operand_needs_parens(const NodeP& operand, int parent_level, bool right) {
  if (!operand) return false;
  switch (operand->kind()) {
    case Kind::Select: {
      const auto& s = operand->as<Select>();
      // Written bare, the operand's ORDER BY, LIMIT or OFFSET would be taken as that of the whole
      // set operation.
      return !s.order_by.empty() || s.limit || s.offset;
    }
    case Kind::SetOp: {
      const auto& o = operand->as<SetOp>();
      if (!o.order_by.empty() || o.limit || o.offset) return true;
      int level = set_level(o.op);
      // Equal levels group to the left, so only a right operand needs parentheses at the same
      // level: a EXCEPT (b UNION c) keeps them, while (a EXCEPT b) UNION c is written without. On
      // either side a looser operand needs them, as in (a UNION b) INTERSECT c.
      return right ? level <= parent_level : level < parent_level;
    }
    case Kind::With:
      // A WITH on the left binds the whole set operation unless its own ORDER BY or LIMIT needs it closed.
      return right || operand_needs_parens(operand->as<With>().body, parent_level, right);
    default:
      return false;
  }
}

void set_operand(Generator& g, const NodeP& operand, int parent_level, bool right) {
  if (operand_needs_parens(operand, parent_level, right)) {
    g.nested_query(operand);
  } else {
    g.table_factor(operand);
  }
}

// A chain of set operations of one level (a UNION ALL b UNION ALL c) is a left-deep tree: its left
// spine is walked in a loop, so that thousands of branches do not recurse once per branch.
void gen_set_op(Generator& g, const Node& n) {
  const auto& s = n.as<SetOp>();
  int level = set_level(s.op);
  std::vector<const SetOp*> spine{&s};
  while (const auto* left = spine.back()->left ? spine.back()->left->try_as<SetOp>() : nullptr) {
    // Stops at a left operand that needs parentheses or has another level; set_operand then
    // renders it as a unit. A node that passes has no ORDER BY, LIMIT or OFFSET of its own, so
    // skipping its gen_set_op loses nothing.
    if (operand_needs_parens(spine.back()->left, level, false) || set_level(left->op) != level) break;
    spine.push_back(left);
  }
  // The spine runs from the outermost operation inwards, so the deepest left operand is written
  // first and the loop goes backwards. For a UNION b UNION c the spine is {outer, inner}: a is
  // written here, then UNION b from inner and UNION c from outer.
  set_operand(g, spine.back()->left, level, false);
  for (auto it = spine.rbegin(); it != spine.rend(); ++it) {
    g.clause_break();
    switch ((*it)->op) {
      case SetOpKind::Union:
        g.text("UNION");
        break;
      case SetOpKind::Intersect:
        g.text("INTERSECT");
        break;
      case SetOpKind::Except:
        g.text("EXCEPT");
        break;
    }
    if ((*it)->all) g.text(" ALL");
    g.clause_break();
    set_operand(g, (*it)->right, level, true);
  }
  // Only the outermost operation can have these, as the walk above refuses inner ones that do.
  order_limit(g, s.order_by, s.limit, s.offset);
}

void gen_with(Generator& g, const Node& n) {
  const auto& w = n.as<With>();
  g.text(w.recursive ? "WITH RECURSIVE " : "WITH ");
  for (std::size_t i = 0; i < w.ctes.size(); ++i) {
    if (i) g.text(", ");
    g.node(w.ctes[i]);
  }
  g.clause_break();
  g.node(w.body);
}

// Writes name (columns) AS followed by the query; the column list appears only when there is one.
void gen_cte(Generator& g, const Node& n) {
  const auto& c = n.as<Cte>();
  g.ident(c.name);
  if (!c.columns.empty()) {
    g.ch(' ');
    g.names(c.columns);
  }
  g.text(" AS ");
  g.nested_query(c.body);
}

void gen_table(Generator& g, const Node& n) {
  const auto& t = n.as<Table>();
  g.path(t.path);
  // The link name follows the path directly and before the alias, and is copied without identifier
  // quoting.
  if (!t.dblink.empty()) {
    g.ch('@');
    g.text(t.dblink);
  }
  if (!t.alias.empty()) {
    g.text(" AS ");
    g.ident(t.alias);
  }
}

// A subquery inside an expression stays on one line.
void gen_subquery(Generator& g, const Node& n) {
  const auto& s = n.as<Subquery>();
  g.ch('(');
  g.flat([&] { g.node(s.query); });
  g.ch(')');
  if (!s.alias.empty()) {
    g.text(" AS ");
    g.ident(s.alias);
  }
  if (!s.columns.empty()) {
    g.ch(' ');
    g.names(s.columns);
  }
}

// The words must come in SQL's fixed order: NATURAL, side, kind, JOIN, LATERAL. Each word brings
// its own trailing blank, so absent parts leave no gap.
void gen_join(Generator& g, const Node& n) {
  const auto& j = n.as<Join>();
  if (j.natural) g.text("NATURAL ");
  switch (j.side) {
    case JoinSide::Left:
      g.text("LEFT ");
      break;
    case JoinSide::Right:
      g.text("RIGHT ");
      break;
    case JoinSide::Full:
      g.text("FULL ");
      break;
    case JoinSide::None:
      break;
  }
  switch (j.kind) {
    case JoinKind::Inner:
      g.text("INNER ");
      break;
    case JoinKind::Outer:
      g.text("OUTER ");
      break;
    case JoinKind::Cross:
      g.text("CROSS ");
      break;
    case JoinKind::None:
      break;
  }
  g.text(j.lateral ? "JOIN LATERAL " : "JOIN ");
  g.table_factor(j.table);
  if (j.on) {
    g.text(" ON ");
    g.flat([&] { g.node(j.on); });
  }
  if (!j.using_columns.empty()) {
    g.text(" USING ");
    g.names(j.using_columns);
  }
}

// Keeps the joins on the same line as their table, whereas render_select starts a new clause for
// each of its joins.
void gen_joined_table(Generator& g, const Node& n) {
  const auto& j = n.as<JoinedTable>();
  g.table_factor(j.table);
  for (const auto& join : j.joins) {
    g.ch(' ');
    g.node(join);
  }
}

void gen_values(Generator& g, const Node& n) {
  const auto& v = n.as<Values>();
  g.text("VALUES ");
  g.flat([&] { g.list(v.rows); });
}

}  // namespace

// Writes the clauses in the order SQL demands, each one only if present; the style switches cover
// the points where dialects differ.
void render_select(Generator& g, const Select& s, const SelectStyle& style) {
  g.item_block(s.distinct ? "SELECT DISTINCT" : "SELECT", s.items);
  // FROM DUAL may go only when it is the sole source; with another table or a join the one-row
  // table is still part of the query.
  bool omit_from = style.omit_dual && s.from.size() == 1 && s.joins.empty() && is_dual(s.from[0]);
  if (!s.from.empty() && !omit_from) {
    g.clause_break();
    g.text("FROM ");
    for (std::size_t i = 0; i < s.from.size(); ++i) {
      if (i) g.text(", ");
      g.table_factor(s.from[i]);
    }
  }
  for (const auto& j : s.joins) {
    g.clause_break();
    g.node(j);
  }
  clause(g, "WHERE ", s.where);
  clause(g, "START WITH ", s.start_with);
  clause(g, s.nocycle ? "CONNECT BY NOCYCLE " : "CONNECT BY ", s.connect_by);
  if (!s.group_by.empty()) {
    g.clause_break();
    g.item_block("GROUP BY", s.group_by);
  }
  clause(g, "HAVING ", s.having);
  clause(g, "QUALIFY ", s.qualify);
  // DuckDB takes USING SAMPLE before ORDER BY, whereas the SAMPLE clause below comes after the
  // limit; the style picks one, so a sample is written once. The null test is needed here because
  // using_sample writes its keywords unconditionally.
  if (style.using_sample && s.sample) using_sample(g, s.sample);
  order_limit(g, s.order_by, s.limit, s.offset, s.order_siblings, s.limit_percent);
  if (!style.using_sample) clause(g, "SAMPLE ", s.sample);
  if (s.for_update && !style.omit_for_update) {
    g.clause_break();
    g.text("FOR UPDATE");
  }
  if (!s.for_output.empty()) {
    g.clause_break();
    g.text(s.for_output);
  }
}

// Assigns unconditionally, so a dialect's replacements for these kinds must be stored after this
// call.
void add_query_generators(HandlerTable& t) {
  t[static_cast<std::size_t>(Kind::Select)] = gen_select;
  t[static_cast<std::size_t>(Kind::SetOp)] = gen_set_op;
  t[static_cast<std::size_t>(Kind::With)] = gen_with;
  t[static_cast<std::size_t>(Kind::Cte)] = gen_cte;
  t[static_cast<std::size_t>(Kind::Table)] = gen_table;
  t[static_cast<std::size_t>(Kind::Subquery)] = gen_subquery;
  t[static_cast<std::size_t>(Kind::Join)] = gen_join;
  t[static_cast<std::size_t>(Kind::JoinedTable)] = gen_joined_table;
  t[static_cast<std::size_t>(Kind::Values)] = gen_values;
}

}  // namespace vz::sql::detail
