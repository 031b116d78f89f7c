// T-SQL's value rules that DuckDB computes otherwise: a division of integers drops the remainder, and a
// comparison of text follows the database's collation, which is case-insensitive by default.
#include <set>
#include <string>

#include "sql/builders.hpp"
#include "sql/dialects/tsql_forms.hpp"
#include "support/ascii.hpp"

namespace vz::sql::detail::tsql {

namespace {

// What is known of an expression's type: an integer, not an integer, or nothing (a column).
enum class Whole { Yes, No, Unknown };

Whole both(Whole a, Whole b) {
  if (a == Whole::No || b == Whole::No) return Whole::No;
  if (a == Whole::Yes && b == Whole::Yes) return Whole::Yes;
  return Whole::Unknown;
}

bool is_integer_type(const DataType& t) {
  static constexpr std::string_view kTypes[] = {"INT",      "INTEGER", "BIGINT",
                                                "SMALLINT", "TINYINT", "UTINYINT"};
  for (std::string_view name : kTypes)
    if (t.name == name) return true;
  return false;
}

Whole whole(const NodeP& node) {
  if (!node) return Whole::Unknown;
  switch (node->kind()) {
    case Kind::Number: {
      std::string_view text = node->as<Number>().text;
      if (!text.empty() && text.front() == '-') text.remove_prefix(1);
      return text.find_first_not_of("0123456789") == std::string_view::npos ? Whole::Yes : Whole::No;
    }
    case Kind::String:
    case Kind::TypedLiteral:
    case Kind::Current:
    case Kind::Interval:
      return Whole::No;
    case Kind::Cast:
      return is_integer_type(node->as<Cast>().type) ? Whole::Yes : Whole::No;
    case Kind::Length:
    case Kind::Count:
    case Kind::DateDiff:
      return Whole::Yes;
    case Kind::Func:
      return support::ascii::iequals(node->as<Func>().name, "DIVIDE") ? Whole::Yes : Whole::Unknown;
    case Kind::Paren:
      return whole(node->as<Paren>().inner);
    case Kind::Unary:
      return node->as<Unary>().op == UnOp::Neg ? whole(node->as<Unary>().operand) : Whole::Unknown;
    case Kind::Binary: {
      const auto& b = node->as<Binary>();
      if (b.op == BinOp::Add || b.op == BinOp::Sub || b.op == BinOp::Mul || b.op == BinOp::Mod)
        return both(whole(b.left), whole(b.right));
      return b.op == BinOp::Div ? Whole::No : Whole::Unknown;
    }
    default:
      return Whole::Unknown;
  }
}

// A string literal whose letters have a case, so that a case-insensitive comparison with it differs;
// a mapping parameter's placeholder ('__PCVAR_NAME__') holds a value that is not known here.
const String* cased_literal(const NodeP& node) {
  const auto* s = node ? node->try_as<String>() : nullptr;
  if (!s || s->value.starts_with("__PCVAR_")) return nullptr;
  for (char c : s->value)
    if (support::ascii::is_letter(c)) return s;
  return nullptr;
}

// UPPER(x) or LOWER(x): the comparison then sees one case already (for a literal written in it).
bool folds_case(const NodeP& other, const String& literal) {
  if (!other) return false;
  if (other->kind() == Kind::Upper) return literal.value == support::ascii::upper(literal.value);
  if (other->kind() == Kind::Lower) return literal.value == support::ascii::lower(literal.value);
  return false;
}

bool is_comparison(BinOp op) {
  return op == BinOp::Eq || op == BinOp::Neq || op == BinOp::Lt || op == BinOp::Lte || op == BinOp::Gt ||
         op == BinOp::Gte;
}

// The cased literals that a comparison node compares text with, unless the other side folds case.
void compared_literals(const Node& node, std::vector<const String*>& out) {
  auto check = [&out](const NodeP& subject, const NodeP& value) {
    const String* literal = cased_literal(value);
    if (literal && !folds_case(subject, *literal) && !cased_literal(subject)) out.push_back(literal);
  };
  if (const auto* b = node.try_as<Binary>(); b && is_comparison(b->op)) {
    check(b->left, b->right);
    check(b->right, b->left);
  } else if (const auto* l = node.try_as<Like>()) {
    check(l->subject, l->pattern);
  } else if (const auto* in = node.try_as<In>()) {
    for (const auto& item : in->items) check(in->subject, item);
  } else if (const auto* between = node.try_as<Between>()) {
    check(between->subject, between->low);
    check(between->subject, between->high);
  }
}

}  // namespace

NodeP integer_division(const NodeP& node, std::vector<std::string>& problems) {
  const auto* b = node->try_as<Binary>();
  if (!b || b->op != BinOp::Div) return node;
  const Whole left = whole(b->left);
  const Whole right = whole(b->right);
  const Whole result = both(left, right);
  if (result == Whole::Yes) return func("DIVIDE", {b->left, b->right});
  if (result == Whole::Unknown) {
    problems.push_back(
        "Division of values whose types are not known here: SQL Server drops the remainder when both are "
        "integers, DuckDB keeps it; verify");
  }
  return node;
}

void collation_problems(const NodeP& statement, std::vector<std::string>& problems) {
  std::set<std::string> seen;
  transform(statement, [&](const NodeP& node) {
    std::vector<const String*> literals;
    compared_literals(*node, literals);
    for (const String* literal : literals) {
      if (!seen.insert(literal->value).second) continue;
      problems.push_back("Comparison with '" + literal->value +
                         "' depends on collation: SQL Server's default compares text without regard to case, "
                         "DuckDB with it; verify");
    }
    return node;
  });
}

}  // namespace vz::sql::detail::tsql
