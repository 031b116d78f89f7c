// T-SQL's value rules that DuckDB computes otherwise: a division of integers drops the remainder, + joins
// texts and converts a text added to a number into that number's type, a datetime plus a number counts
// days, text is converted where a function wants a date or a number wants text, and a comparison of text
// follows the database's collation, which is case-insensitive by default. Operands are typed by their
// form, or by the schema's column types where the reading has one.
#include <set>
#include <string>

#include "sql/builders.hpp"
#include "sql/column_types.hpp"
#include "sql/dialect_helpers.hpp"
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

bool is_number_type(const DataType& t) {
  static constexpr std::string_view kTypes[] = {"DECIMAL", "NUMERIC", "NUMBER", "FLOAT", "REAL", "DOUBLE"};
  for (std::string_view name : kTypes)
    if (t.name == name) return true;
  return is_integer_type(t);
}

bool is_date_type(const DataType& t) {
  return t.name == "DATE" || t.name == "TIME" || t.name.starts_with("TIMESTAMP");
}

const DataType* column_type(const NodeP& node, const ColumnTypes* types) {
  return types && node->is<Column>() ? types->of(*node) : nullptr;
}

// The type of a column or a cast: what a text converted for it is cast to.
const DataType* declared_type(const NodeP& node, const ColumnTypes* types) {
  if (const auto* c = node->try_as<Cast>()) return &c->type;
  if (const auto* p = node->try_as<Paren>()) return p->inner ? declared_type(p->inner, types) : nullptr;
  return column_type(node, types);
}

Whole whole(const NodeP& node, const ColumnTypes* types) {
  if (!node) return Whole::Unknown;
  switch (node->kind()) {
    case Kind::Number: {
      std::string_view text = node->as<Number>().text;
      if (!text.empty() && text.front() == '-') text.remove_prefix(1);
      return text.find_first_not_of("0123456789") == std::string_view::npos ? Whole::Yes : Whole::No;
    }
    case Kind::Column: {
      const DataType* t = column_type(node, types);
      if (!t) return Whole::Unknown;
      if (is_integer_type(*t)) return Whole::Yes;
      return is_number_type(*t) ? Whole::No : Whole::Unknown;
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
      return whole(node->as<Paren>().inner, types);
    case Kind::Unary:
      return node->as<Unary>().op == UnOp::Neg ? whole(node->as<Unary>().operand, types) : Whole::Unknown;
    case Kind::Binary: {
      const auto& b = node->as<Binary>();
      if (b.op == BinOp::Add || b.op == BinOp::Sub || b.op == BinOp::Mul || b.op == BinOp::Mod)
        return both(whole(b.left, types), whole(b.right, types));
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

// The cased literals that a comparison node compares text with, unless the other side folds case or is
// known to be no text (the literal is then converted to its type).
void compared_literals(const Node& node, const ColumnTypes& types, std::vector<const String*>& out) {
  auto check = [&](const NodeP& subject, const NodeP& value) {
    const String* literal = cased_literal(value);
    if (!literal || folds_case(subject, *literal) || cased_literal(subject)) return;
    const Sort sort = sort_of(subject, &types);
    if (sort == Sort::Number || sort == Sort::Date) return;
    out.push_back(literal);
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
  } else if (const auto* f = node.try_as<Func>(); f && f->args.size() >= 2) {
    // REPLACE and CHARINDEX (read as INSTR) find text as the collation compares it.
    if (support::ascii::iequals(f->name, "REPLACE") || support::ascii::iequals(f->name, "INSTR"))
      check(f->args[0], f->args[1]);
  }
}

bool is_numeric_text(const NodeP& node) {
  const auto* s = node->try_as<String>();
  if (!s || s->value.empty()) return false;
  std::string_view v = s->value;
  if (v.front() == '-' || v.front() == '+') v.remove_prefix(1);
  return !v.empty() && v.find_first_not_of("0123456789.") == std::string_view::npos;
}

// The type a text added to `number` is converted to: the number's own, an integer literal's INT.
DataType number_type(const NodeP& number, const ColumnTypes& types) {
  if (const DataType* t = declared_type(number, &types)) return *t;
  return whole(number, &types) == Whole::Yes ? DataType{"INT", {}} : DataType{"DOUBLE", {}};
}

}  // namespace

bool is_text_type(const DataType& t) { return t.name == "VARCHAR" || t.name == "CHAR" || t.name == "TEXT"; }

Sort sort_of(const NodeP& node, const ColumnTypes* types) {
  if (!node) return Sort::Unknown;
  switch (node->kind()) {
    case Kind::String:
      return Sort::Text;
    case Kind::Number:
    case Kind::Length:
    case Kind::Count:
    case Kind::DateDiff:
      return Sort::Number;
    case Kind::Current:
    case Kind::TypedLiteral:
    case Kind::DateAdd:
      return Sort::Date;
    case Kind::Paren:
      return sort_of(node->as<Paren>().inner, types);
    case Kind::Column:
    case Kind::Cast: {
      const DataType* t = declared_type(node, types);
      if (!t) return Sort::Unknown;
      if (is_text_type(*t)) return Sort::Text;
      if (is_number_type(*t)) return Sort::Number;
      return is_date_type(*t) ? Sort::Date : Sort::Unknown;
    }
    case Kind::Binary: {
      const auto& b = node->as<Binary>();
      if (b.op == BinOp::Concat) return Sort::Text;
      if (b.op == BinOp::Mul || b.op == BinOp::Div || b.op == BinOp::Mod)
        return sort_of(b.left, types) == Sort::Number && sort_of(b.right, types) == Sort::Number
                   ? Sort::Number
                   : Sort::Unknown;
      return Sort::Unknown;
    }
    case Kind::Func:
      return support::ascii::iequals(node->as<Func>().name, "DIVIDE") ? Sort::Number : Sort::Unknown;
    default:
      return Sort::Unknown;
  }
}

bool is_text(const NodeP& node) { return sort_of(node, nullptr) == Sort::Text; }

namespace {

// A division of two integers as DIVIDE (DuckDB's integer division), which drops the remainder as T-SQL
// does; a division whose operands' types are not known stays, reported.
NodeP division(const NodeP& node, const ColumnTypes& types, std::vector<std::string>& problems) {
  const auto& b = node->as<Binary>();
  const Whole result = both(whole(b.left, &types), whole(b.right, &types));
  if (result == Whole::Yes) return func("DIVIDE", {b.left, b.right});
  if (result == Whole::Unknown) {
    problems.push_back(
        "Division of values whose types are not known here: SQL Server drops the remainder when both are "
        "integers, DuckDB keeps it; verify");
  }
  return node;
}

// a + b as T-SQL computes it by the operands' types.
NodeP addition(const NodeP& node, const ColumnTypes& types, std::vector<std::string>& problems) {
  const auto& b = node->as<Binary>();
  const Sort left = sort_of(b.left, &types);
  const Sort right = sort_of(b.right, &types);
  const bool text_left = left == Sort::Text;
  const bool text_right = right == Sort::Text;
  if (!text_left && !text_right) {
    // A datetime plus a number of days (a date or datetime2 plus a number does not read in T-SQL).
    if (left == Sort::Date && right == Sort::Number) return add(b.left, days_interval(b.right));
    if (left == Sort::Number && right == Sort::Date) return add(b.right, days_interval(b.left));
    return node;
  }
  if (text_left && text_right) return concat(b.left, b.right);
  const Sort other = text_left ? right : left;
  const NodeP& text = text_left ? b.left : b.right;
  if (other == Sort::Number) {
    // The text is converted to the number's type, and added.
    const NodeP& number = text_left ? b.right : b.left;
    auto converted = std::make_shared<Cast>();
    converted->operand = text;
    converted->type = number_type(number, types);
    return text_left ? add(std::move(converted), number) : add(number, std::move(converted));
  }
  if (other == Sort::Unknown && is_numeric_text(text)) {
    problems.push_back(
        "Addition of '" + text->as<String>().value +
        "' to a value whose type is not known here: SQL Server adds it to a number and joins it "
        "to a text; joined, verify");
  }
  return concat(b.left, b.right);
}

}  // namespace

NodeP arithmetic(const NodeP& node, const ColumnTypes& types, std::vector<std::string>& problems) {
  const auto* b = node->try_as<Binary>();
  if (!b) return node;
  switch (b->op) {
    case BinOp::Add:
      return addition(node, types, problems);
    case BinOp::Sub:
      if (sort_of(b->left, &types) == Sort::Date && sort_of(b->right, &types) == Sort::Number)
        return sub(b->left, days_interval(b->right));
      return node;
    case BinOp::Div:
      return division(node, types, problems);
    default:
      return node;
  }
}

NodeP typed_forms(const NodeP& node, const ColumnTypes& types) {
  // A whole number cast to a date or datetime: that many days after 1900-01-01.
  if (const auto* c = node->try_as<Cast>();
      c && c->operand && c->operand->is<Number>() && is_date_type(c->type)) {
    NodeP date = as_datetime(c->operand);
    if (date == c->operand) return node;
    return c->type.name == "TIMESTAMP" ? date : cast(date, c->type.name);
  }
  // LEN of a number or date: T-SQL converts it to text first.
  if (node->kind() == Kind::Length) {
    const auto& c = node->as<Call>();
    const auto* trimmed = c.args.size() == 1 && c.args[0] ? c.args[0]->try_as<Func>() : nullptr;
    if (!trimmed || !support::ascii::iequals(trimmed->name, "RTRIM") || trimmed->args.size() != 1)
      return node;
    const Sort sort = sort_of(trimmed->args[0], &types);
    if (sort != Sort::Number && sort != Sort::Date) return node;
    return length(func("RTRIM", {cast(trimmed->args[0], "VARCHAR")}));
  }
  // A date function's text column: T-SQL reads it as a datetime.
  if (node->kind() == Kind::DateAdd || node->kind() == Kind::DateDiff) {
    const auto& c = node->as<Call>();
    if (c.args.size() != 3) return node;
    auto copy = std::make_shared<Call>(c);
    const std::size_t dates = node->kind() == Kind::DateAdd ? 1 : 2;
    bool changed = false;
    for (std::size_t k = 0; k < dates; ++k) {
      if (!copy->args[k] || !copy->args[k]->is<Column>() || sort_of(copy->args[k], &types) != Sort::Text)
        continue;
      copy->args[k] = cast(copy->args[k], "TIMESTAMP");
      changed = true;
    }
    return changed ? NodeP(std::move(copy)) : node;
  }
  return node;
}

void collation_problems(const NodeP& statement, const ColumnTypes& types, std::string_view database,
                        std::vector<std::string>& problems) {
  std::set<std::string> seen;
  transform(statement, [&](const NodeP& node) {
    std::vector<const String*> literals;
    compared_literals(*node, types, literals);
    for (const String* literal : literals) {
      if (!seen.insert(literal->value).second) continue;
      problems.push_back("Comparison with '" + literal->value +
                         "' depends on collation: " + std::string(database) +
                         " compares text without regard to case, DuckDB with it; verify");
    }
    return node;
  });
}

}  // namespace vz::sql::detail::tsql
