// The generic dialect: the default reader and writer, and the base every other dialect differs from.
#include "sql/dialect_helpers.hpp"

namespace vz::sql::detail {

namespace {

// DATE_ADD(date, INTERVAL amount UNIT): the typed date addition.
NodeP read_date_add(FunctionCall& call) {
  // Any other argument count is declined with a null result and, unlike the Oracle readers that
  // call report, without a problem being recorded.
  if (call.args.size() != 2) return nullptr;
  // The argument slot itself may be null, so it is tested before try_as; an amount that is not an
  // Interval node, such as a plain 3, is declined too.
  const auto* iv = call.args[1] ? call.args[1]->try_as<Interval>() : nullptr;
  if (!iv || iv->unit.empty()) return nullptr;
  auto c = std::make_shared<Call>(Kind::DateAdd);
  // The interval is taken apart into amount and unit: DATE_ADD(d, INTERVAL 3 DAY) gives the
  // arguments d, 3, DAY.
  c->args = {call.args[0], iv->value, unit_keyword(iv->unit)};
  return c;
}

// DATE_DIFF('UNIT', earlier, later): the typed difference, later minus earlier.
NodeP read_date_diff(FunctionCall& call) {
  if (call.args.size() != 3) return nullptr;
  // The unit has to be a string literal, because its text becomes a keyword node while reading; a
  // column or expression there is declined.
  const auto* unit = call.args[0] ? call.args[0]->try_as<String>() : nullptr;
  if (!unit) return nullptr;
  auto c = std::make_shared<Call>(Kind::DateDiff);
  // The dates swap places, so the node holds the later one first: DATE_DIFF('day', a, b) gives b,
  // a, DAY. Code that builds or reads this node must keep that order, or the sign flips.
  c->args = {call.args[2], call.args[1], unit_keyword(unit->value)};
  return c;
}

// MOD(a, b): the modulo operator.
NodeP read_mod(FunctionCall& call) {
  if (call.args.size() != 2) return nullptr;
  auto b = std::make_shared<Binary>();
  b->op = BinOp::Mod;
  b->left = call.args[0];
  b->right = call.args[1];
  return b;
}

}  // namespace

// The spec is built on the first call and shared by all later ones, so the reference stays valid
// and the tables cannot change afterwards.
const DialectSpec& generic_spec() {
  static const DialectSpec spec = [] {
    DialectSpec s;
    s.name = "";
    s.writes = true;
    s.tokens.jinja = true;
    s.tokens.double_colon_cast = true;
    s.reserved = {Kw::ILIKE, Kw::LIMIT, Kw::QUALIFY};
    s.qualify_clause = true;
    s.using_sample_clause = true;
    // The two numbers after a kind are the fewest and most arguments, with -1 for no upper limit.
    // Spellings that share a kind, such as CEIL and CEILING, become the same node.
    s.functions = {
        typed("COUNT", Kind::Count, 1, 1),
        typed("SUM", Kind::Sum, 1, 1),
        typed("AVG", Kind::Avg, 1, 1),
        typed("MIN", Kind::Min, 1, 1),
        typed("MAX", Kind::Max, 1, 1),
        typed("STDDEV", Kind::Stddev, 1, 1),
        typed("VARIANCE", Kind::Variance, 1, 1),
        typed("GREATEST", Kind::Greatest, 1, -1),
        typed("LEAST", Kind::Least, 1, -1),
        typed("COALESCE", Kind::Coalesce, 1, -1),
        typed("LENGTH", Kind::Length, 1, 1),
        typed("LOWER", Kind::Lower, 1, 1),
        typed("UPPER", Kind::Upper, 1, 1),
        typed("ABS", Kind::Abs, 1, 1),
        typed("CEIL", Kind::Ceil, 1, 1),
        typed("CEILING", Kind::Ceil, 1, 1),
        typed("FLOOR", Kind::Floor, 1, 1),
        typed("EXP", Kind::Exp, 1, 1),
        typed("LN", Kind::Ln, 1, 1),
        typed("LOG", Kind::Log, 1, 2),
        typed("SQRT", Kind::Sqrt, 1, 1),
        typed("ROUND", Kind::Round, 1, 2),
        typed("POWER", Kind::Power, 2, 2),
        typed("REGEXP_LIKE", Kind::RegexpLike, 2, 2),
        typed("REGEXP_MATCHES", Kind::RegexpLike, 2, 2),
        typed("REGEXP_FULL_MATCH", Kind::RegexpFullMatch, 2, 2),
        typed("REGEXP_REPLACE", Kind::RegexpReplace, 3, 3),
        custom("DATE_ADD", read_date_add),
        custom("DATE_DIFF", read_date_diff),
        custom("MOD", read_mod),
    };
    return s;
  }();
  return spec;
}

}  // namespace vz::sql::detail
