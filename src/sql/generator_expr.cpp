// Generic rendering of expressions: columns, operators, predicates, CASE, CAST and aliases.
#include <array>

#include "sql/generator.hpp"

namespace vz::sql::detail {

namespace {

// Each text carries its own blanks, so gen_binary adds none around an operator.
std::string_view op_text(BinOp op) {
  switch (op) {
    case BinOp::And:
      return " AND ";
    case BinOp::Or:
      return " OR ";
    case BinOp::Add:
      return " + ";
    case BinOp::Sub:
      return " - ";
    case BinOp::Mul:
      return " * ";
    case BinOp::Div:
      return " / ";
    case BinOp::Mod:
      return " % ";
    case BinOp::Concat:
      return " || ";
    case BinOp::Eq:
      return " = ";
    case BinOp::Neq:
      return " <> ";
    case BinOp::Lt:
      return " < ";
    case BinOp::Lte:
      return " <= ";
    case BinOp::IsDistinctFrom:
      return " IS DISTINCT FROM ";
    case BinOp::IsNotDistinctFrom:
      return " IS NOT DISTINCT FROM ";
    case BinOp::Gt:
      return " > ";
    case BinOp::Gte:
      return " >= ";
    case BinOp::BitAnd:
      return " & ";
    case BinOp::BitOr:
      return " | ";
  }
  return " ";
}

void gen_column(Generator& g, const Node& n) {
  const auto& c = n.as<Column>();
  // Each part is quoted on its own, so a dot inside a name stays within its quotes and is not
  // taken for a separator.
  for (const auto& q : c.qualifier) {
    g.ident(q);
    g.ch('.');
  }
  g.ident(c.name);
  if (c.outer_join_mark) g.text("(+)");
}

// Operands are parenthesised by precedence only: the left one when it binds less than the operator,
// the right one also when it binds the same (left associativity); comparisons take no comparison operand.
// A chain of operators of one precedence (a OR b OR c, a + b - c) is a left-deep tree: its left spine
// is walked in a loop, so that a chain of thousands of terms does not recurse once per term.
// (No dialect renders Binary its own way, so skipping the per-node dispatch changes nothing.)
void gen_binary(Generator& g, const Node& n) {
  const auto& b = n.as<Binary>();
  int p = precedence(b.op);
  // For a + b - c the spine holds the minus, then the plus. The leftmost operand a is written
  // first, and the walk back from the end adds + b and then - c.
  std::vector<const Binary*> spine{&b};
  // Comparisons are not chained: the spine keeps its single node and the left operand must bind
  // tighter, so (a = b) = c keeps its parentheses.
  if (p != kPrecCmp) {
    while (const auto* left = spine.back()->left ? spine.back()->left->try_as<Binary>() : nullptr) {
      // A left operand of another precedence ends the chain and is left to node: in a * b + c the
      // product stays bare, in (a OR b) AND c the OR gets parentheses.
      if (precedence(left->op) != p) break;
      spine.push_back(left);
    }
  }
  g.node(spine.back()->left, p == kPrecCmp ? p + 1 : p);
  for (auto it = spine.rbegin(); it != spine.rend(); ++it) {
    g.text(op_text((*it)->op));
    // The extra level saves the grouping of a - (b + c): the sum has level 6, the place asks for
    // 7.
    g.node((*it)->right, p + 1);
  }
}

void gen_unary(Generator& g, const Node& n) {
  const auto& u = n.as<Unary>();
  switch (u.op) {
    case UnOp::Not:
      g.text("NOT ");
      // NOT binds looser than a comparison, so NOT a = b needs no parentheses, while NOT (a AND b)
      // does.
      g.node(u.operand, kPrecNot);
      return;
    case UnOp::Prior:
      g.text("PRIOR ");
      g.node(u.operand, kPrecUnary);
      return;
    case UnOp::BitNot:
      g.ch('~');
      g.node(u.operand, kPrecUnary);
      return;
    case UnOp::ConnectByRoot:
      g.text("CONNECT_BY_ROOT ");
      g.node(u.operand, kPrecUnary);
      return;
    case UnOp::Neg: {
      // A nested minus sign would start a comment: the operand goes in parentheses then.
      g.ch('-');
      // The sign can come from a nested negation or from a number stored as -5, and both pass the
      // precedence check. Looking at the first character rendered catches either one and gives
      // -(-5). An operand that node has already wrapped starts with a parenthesis and is left
      // alone.
      std::size_t start = g.mark();
      g.node(u.operand, kPrecUnary);
      if (g.char_at(start) == '-') g.parenthesize_from(start);
      return;
    }
  }
}

void gen_paren(Generator& g, const Node& n) {
  g.ch('(');
  // The parentheses of the source are kept as a node of their own. That node counts as an atom, so
  // node does not add a second pair.
  g.flat([&] { g.node(n.as<Paren>().inner); });
  g.ch(')');
}

void gen_is_null(Generator& g, const Node& n) {
  const auto& x = n.as<IsNull>();
  g.node(x.operand, kPrecCmp + 1);
  g.text(x.negated ? " IS NOT " : " IS ");
  // Indexed by the numeric value of x.value, so the order here must follow that enum.
  static constexpr std::array<std::string_view, 4> kValues = {"NULL", "TRUE", "FALSE", "UNKNOWN"};
  g.text(kValues[static_cast<std::size_t>(x.value)]);
}

void gen_in(Generator& g, const Node& n) {
  const auto& x = n.as<In>();
  g.node(x.subject, kPrecCmp + 1);
  g.text(x.negated ? " NOT IN (" : " IN (");
  // The query takes precedence over the item list. The parentheses are already open, so it is
  // rendered without a minimum.
  if (x.query) {
    g.flat([&] { g.node(x.query); });
  } else {
    g.list(x.items);
  }
  g.ch(')');
}

void gen_between(Generator& g, const Node& n) {
  const auto& x = n.as<Between>();
  g.node(x.subject, kPrecCmp + 1);
  g.text(x.negated ? " NOT BETWEEN " : " BETWEEN ");
  // The bounds must bind tighter than a comparison. Otherwise an AND inside a bound would be read
  // as the one that separates them: x BETWEEN (a AND b) AND c.
  g.node(x.low, kPrecCmp + 1);
  g.text(" AND ");
  g.node(x.high, kPrecCmp + 1);
}

void gen_like(Generator& g, const Node& n) {
  const auto& x = n.as<Like>();
  g.node(x.subject, kPrecCmp + 1);
  if (x.negated) g.text(" NOT");
  g.text(x.op == LikeOp::ILike ? " ILIKE " : " LIKE ");
  g.node(x.pattern, kPrecCmp + 1);
  if (x.escape) {
    g.text(" ESCAPE ");
    g.node(x.escape, kPrecCmp + 1);
  }
}

void gen_exists(Generator& g, const Node& n) {
  g.text("EXISTS (");
  g.flat([&] { g.node(n.as<Exists>().query); });
  g.ch(')');
}

void gen_case(Generator& g, const Node& n) {
  const auto& c = n.as<Case>();
  g.flat([&] {
    g.text("CASE");
    if (c.operand) {
      g.ch(' ');
      g.node(c.operand);
    }
    // Conditions and results alternate in one vector: with four entries the loop runs at 0 and 2.
    // Testing i + 1 keeps an empty vector from wrapping below zero and passes over an unpaired
    // last entry.
    for (std::size_t i = 0; i + 1 < c.branches.size(); i += 2) {
      g.text(" WHEN ");
      g.node(c.branches[i]);
      g.text(" THEN ");
      g.node(c.branches[i + 1]);
    }
    if (c.else_value) {
      g.text(" ELSE ");
      g.node(c.else_value);
    }
    g.text(" END");
  });
}

void gen_cast(Generator& g, const Node& n) {
  const auto& c = n.as<Cast>();
  g.text(c.try_cast ? "TRY_CAST(" : "CAST(");
  g.flat([&] { g.node(c.operand); });
  g.text(" AS ");
  // The type goes through the dialect's spelling, so the target may carry another name than the
  // tree does.
  g.data_type(c.type);
  g.ch(')');
}

void gen_extract(Generator& g, const Node& n) {
  const auto& e = n.as<Extract>();
  g.text("EXTRACT(");
  // Written through unit, so that a unit held as a string appears as a bare word: EXTRACT(year
  // FROM d).
  g.unit(e.unit);
  g.text(" FROM ");
  g.flat([&] { g.node(e.operand); });
  g.ch(')');
}

void gen_alias(Generator& g, const Node& n) {
  const auto& a = n.as<Alias>();
  // The minimum of 1 wraps just the level 0 kinds: a query becomes (SELECT 1) AS x, while a OR b
  // stays bare before AS.
  g.flat([&] { g.node(a.operand, kPrecRaw + 1); });
  g.text(" AS ");
  g.ident(a.name);
  if (!a.columns.empty()) {
    g.text(" (");
    for (std::size_t i = 0; i < a.columns.size(); ++i) {
      if (i) g.text(", ");
      g.ident(a.columns[i]);
    }
    g.ch(')');
  }
}

void gen_ordered(Generator& g, const Node& n) {
  const auto& o = n.as<Ordered>();
  g.flat([&] { g.node(o.operand); });
  // A direction or null order that the tree leaves open is not written, so the target's own
  // default applies.
  if (o.dir == SortDir::Asc) g.text(" ASC");
  if (o.dir == SortDir::Desc) g.text(" DESC");
  if (o.nulls == NullsOrder::First) g.text(" NULLS FIRST");
  if (o.nulls == NullsOrder::Last) g.text(" NULLS LAST");
}

void gen_tuple(Generator& g, const Node& n) {
  g.ch('(');
  g.flat([&] { g.list(n.as<Tuple>().items); });
  g.ch(')');
}

// lambda a, b: body, Spark's (a, b) -> body.
void gen_lambda(Generator& g, const Node& n) {
  const auto& l = n.as<Lambda>();
  // The backtick setting of the dialect also selects the arrow form.
  const bool arrow = g.dialect().tokens().backtick_identifiers;
  g.flat([&] {
    if (!arrow) g.text("lambda ");
    // A single parameter goes bare, as in x -> x + 1; none or several take parentheses, as in ()
    // -> 1 and (a, b) -> a + b.
    if (arrow && l.params.size() != 1) g.ch('(');
    for (std::size_t i = 0; i < l.params.size(); ++i) {
      if (i) g.text(", ");
      g.ident(l.params[i]);
    }
    if (arrow && l.params.size() != 1) g.ch(')');
    g.text(arrow ? " -> " : ": ");
    g.node(l.body);
  });
}

// operand.name(args).
void gen_method_call(Generator& g, const Node& n) {
  const auto& m = n.as<MethodCall>();
  g.flat([&] {
    // The dot binds tighter than any operator, so a sum as the operand is written (a + b) before
    // it.
    g.node(m.operand, kPrecAtom);
    g.ch('.');
    render_call(g, m.name, m.args, false);
  });
}

}  // namespace

void add_expression_generators(HandlerTable& t) {
  t[static_cast<std::size_t>(Kind::Column)] = gen_column;
  t[static_cast<std::size_t>(Kind::Binary)] = gen_binary;
  t[static_cast<std::size_t>(Kind::Unary)] = gen_unary;
  t[static_cast<std::size_t>(Kind::Paren)] = gen_paren;
  t[static_cast<std::size_t>(Kind::IsNull)] = gen_is_null;
  t[static_cast<std::size_t>(Kind::In)] = gen_in;
  t[static_cast<std::size_t>(Kind::Between)] = gen_between;
  t[static_cast<std::size_t>(Kind::Like)] = gen_like;
  t[static_cast<std::size_t>(Kind::Exists)] = gen_exists;
  t[static_cast<std::size_t>(Kind::Case)] = gen_case;
  t[static_cast<std::size_t>(Kind::Cast)] = gen_cast;
  t[static_cast<std::size_t>(Kind::Extract)] = gen_extract;
  t[static_cast<std::size_t>(Kind::Alias)] = gen_alias;
  t[static_cast<std::size_t>(Kind::Ordered)] = gen_ordered;
  t[static_cast<std::size_t>(Kind::MethodCall)] = gen_method_call;
  t[static_cast<std::size_t>(Kind::Tuple)] = gen_tuple;
  t[static_cast<std::size_t>(Kind::Lambda)] = gen_lambda;
}

}  // namespace vz::sql::detail
