// Generic rendering of function calls, typed functions and window functions.
#include "sql/generator.hpp"

namespace vz::sql::detail {

namespace {

// An aggregate's FILTER (WHERE condition).
void filter_clause(Generator& g, const NodeP& filter) {
  // A null filter writes nothing, so gen_func and gen_call can call this without testing first.
  if (!filter) return;
  g.text(" FILTER (WHERE ");
  g.node(filter);
  g.ch(')');
}

// Renders a function the reader knows only by name: the name comes from the node itself, whereas
// gen_call takes it from the node's kind.
void gen_func(Generator& g, const Node& n) {
  const auto& f = n.as<Func>();
  g.flat([&] {
    render_call(g, f.name, f.args, f.distinct);
    if (f.ignore_nulls) {
      // IGNORE NULLS belongs inside the parentheses, so the closing one that render_call wrote is
      // taken back and written again after the words: LAST_VALUE(x) becomes LAST_VALUE(x IGNORE
      // NULLS). This needs the call's last character to be that parenthesis, so it must run before
      // the FILTER clause is added.
      g.unput(1);
      g.text(" IGNORE NULLS)");
    }
    filter_clause(g, f.filter);
  });
}

// Default writer for the typed functions. The special writers below also hand their node to it
// when the arguments are not in the shape they expect.
void gen_call(Generator& g, const Node& n) {
  const auto& c = n.as<Call>();
  g.flat([&] {
    render_call(g, typed_function_name(n.kind()), c.args, c.distinct);
    filter_clause(g, c.filter);
  });
}

// DATE_ADD(date, INTERVAL amount UNIT).
void gen_date_add(Generator& g, const Node& n) {
  const auto& c = n.as<Call>();
  // The arguments are date, amount and unit, in that order; with any other count the call is
  // written with its arguments as they stand.
  if (c.args.size() != 3) return gen_call(g, n);
  g.flat([&] {
    g.text("DATE_ADD(");
    g.node(c.args[0]);
    g.text(", ");
    Interval iv;
    iv.value = c.args[1];
    // Interval holds its unit as text, while here the unit is a node, so a scratch generator of
    // the same dialect renders it to a string first.
    Generator unit_text(g.dialect(), false);
    unit_text.unit(c.args[2]);
    iv.unit = unit_text.take();
    // The interval goes through the dialect's handler table rather than straight to gen_interval,
    // so a dialect that replaces the Interval writer also changes the interval written here.
    g.dialect().generators[static_cast<std::size_t>(Kind::Interval)](g, iv);
    g.ch(')');
  });
}

// DATE_DIFF('UNIT', earlier, later): the later date minus the earlier one.
void gen_date_diff(Generator& g, const Node& n) {
  const auto& c = n.as<Call>();
  if (c.args.size() != 3) return gen_call(g, n);
  g.flat([&] {
    g.text("DATE_DIFF(");
    Generator unit_text(g.dialect(), false);
    unit_text.unit(c.args[2]);
    // The unit is an argument of its own here and has to be a quoted string, unlike the bare unit
    // word of DATE_ADD.
    g.string_literal(unit_text.take());
    g.text(", ");
    // The node keeps the later date first (args[0]) and this spelling wants the earlier one first,
    // so the two are swapped: args {b, a, DAY} gives DATE_DIFF('DAY', a, b).
    g.node(c.args[1]);
    g.text(", ");
    g.node(c.args[0]);
    g.ch(')');
  });
}

// TO_DATE(text, format): the flag that the text may end before the time of day is the writers' to read.
void gen_to_date(Generator& g, const Node& n) {
  const auto& c = n.as<Call>();
  // Only the type of the third argument is tested, not its value. A Boolean there is the flag and
  // is left out of the output; a third argument of another type is a real one, and gen_call writes
  // it.
  if (c.args.size() != 3 || !c.args[2] || !c.args[2]->is<Boolean>()) return gen_call(g, n);
  g.flat([&] { render_call(g, "TO_DATE", {c.args[0], c.args[1]}, false); });
}

void order_list(Generator& g, const std::vector<NodeP>& items) {
  g.text("ORDER BY ");
  g.list(items);
}

// Writes one end of a window frame. The value is read only for Preceding and Following, and is
// rendered at atom precedence so that a compound offset stays together in front of the keyword: (a
// + 1) PRECEDING.
void frame_bound(Generator& g, BoundKind kind, const NodeP& value) {
  switch (kind) {
    case BoundKind::UnboundedPreceding:
      return g.text("UNBOUNDED PRECEDING");
    case BoundKind::UnboundedFollowing:
      return g.text("UNBOUNDED FOLLOWING");
    case BoundKind::CurrentRow:
      return g.text("CURRENT ROW");
    case BoundKind::Preceding:
      g.node(value, kPrecAtom);
      return g.text(" PRECEDING");
    case BoundKind::Following:
      g.node(value, kPrecAtom);
      return g.text(" FOLLOWING");
    case BoundKind::None:
      return;
  }
}

// Writes function OVER (...), where each of the three parts is optional; with none of them the
// result is OVER ().
void gen_window(Generator& g, const Node& n) {
  const auto& w = n.as<Window>();
  g.flat([&] {
    g.node(w.function, kPrecAtom);
    g.text(" OVER (");
    // Set once a part has been written, so that the next one puts a blank before itself and the
    // first part follows the parenthesis directly.
    bool space = false;
    if (!w.partition_by.empty()) {
      g.text("PARTITION BY ");
      g.list(w.partition_by);
      space = true;
    }
    if (!w.order_by.empty()) {
      if (space) g.ch(' ');
      order_list(g, w.order_by);
      space = true;
    }
    if (w.frame != FrameKind::None) {
      if (space) g.ch(' ');
      g.text(w.frame == FrameKind::Rows ? "ROWS " : w.frame == FrameKind::Range ? "RANGE " : "GROUPS ");
      // Without an end bound the short form is used: a Rows frame starting at UnboundedPreceding
      // gives ROWS UNBOUNDED PRECEDING. BETWEEN appears only when both ends can be written.
      if (w.end != BoundKind::None) {
        g.text("BETWEEN ");
        frame_bound(g, w.start, w.start_value);
        g.text(" AND ");
        frame_bound(g, w.end, w.end_value);
      } else {
        frame_bound(g, w.start, w.start_value);
      }
    }
    g.ch(')');
  });
}

void gen_within_group(Generator& g, const Node& n) {
  const auto& w = n.as<WithinGroup>();
  g.flat([&] {
    g.node(w.function, kPrecAtom);
    g.text(" WITHIN GROUP (");
    order_list(g, w.order_by);
    g.ch(')');
  });
}

void gen_keep(Generator& g, const Node& n) {
  const auto& k = n.as<Keep>();
  g.flat([&] {
    g.node(k.function, kPrecAtom);
    // The ordering follows DENSE_RANK FIRST or LAST inside the same parentheses, so the opening
    // text ends in a blank and order_list adds ORDER BY.
    g.text(k.last ? " KEEP (DENSE_RANK LAST " : " KEEP (DENSE_RANK FIRST ");
    order_list(g, k.order_by);
    g.ch(')');
  });
}

}  // namespace

// Gives the generic spelling of a typed function. Kinds without a case fall back to kind_name, so
// a new kind needs a line here only if its SQL name differs from that.
std::string_view typed_function_name(Kind kind) {
  switch (kind) {
    case Kind::Count:
      return "COUNT";
    case Kind::Sum:
      return "SUM";
    case Kind::Avg:
      return "AVG";
    case Kind::Min:
      return "MIN";
    case Kind::Max:
      return "MAX";
    case Kind::Stddev:
      return "STDDEV";
    case Kind::Variance:
      return "VARIANCE";
    case Kind::Greatest:
      return "GREATEST";
    case Kind::Least:
      return "LEAST";
    case Kind::Coalesce:
      return "COALESCE";
    case Kind::Length:
      return "LENGTH";
    case Kind::Lower:
      return "LOWER";
    case Kind::Upper:
      return "UPPER";
    case Kind::Abs:
      return "ABS";
    case Kind::Ceil:
      return "CEIL";
    case Kind::Floor:
      return "FLOOR";
    case Kind::Exp:
      return "EXP";
    case Kind::Ln:
      return "LN";
    case Kind::Log:
      return "LOG";
    case Kind::Sqrt:
      return "SQRT";
    case Kind::Round:
      return "ROUND";
    case Kind::Power:
      return "POWER";
    case Kind::RegexpLike:
      return "REGEXP_LIKE";
    case Kind::RegexpFullMatch:
      return "REGEXP_FULL_MATCH";
    case Kind::RegexpReplace:
      return "REGEXP_REPLACE";
    case Kind::DateAdd:
      return "DATE_ADD";
    case Kind::DateDiff:
      return "DATE_DIFF";
    case Kind::ToDate:
      return "TO_DATE";
    default:
      return kind_name(kind);
  }
}

void add_function_generators(HandlerTable& t) {
  t[static_cast<std::size_t>(Kind::Func)] = gen_func;
  // Fills every slot from Count to ToDate, both included, which relies on the function kinds
  // standing together in the Kind enum. The special writers are assigned after the loop because it
  // would overwrite them.
  for (auto k = static_cast<std::size_t>(Kind::Count); k <= static_cast<std::size_t>(Kind::ToDate); ++k) {
    t[k] = gen_call;
  }
  t[static_cast<std::size_t>(Kind::DateAdd)] = gen_date_add;
  t[static_cast<std::size_t>(Kind::DateDiff)] = gen_date_diff;
  t[static_cast<std::size_t>(Kind::ToDate)] = gen_to_date;
  t[static_cast<std::size_t>(Kind::Window)] = gen_window;
  t[static_cast<std::size_t>(Kind::WithinGroup)] = gen_within_group;
  t[static_cast<std::size_t>(Kind::Keep)] = gen_keep;
}

}  // namespace vz::sql::detail
