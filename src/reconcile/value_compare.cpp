// Grading a source value against a target value: exact equality across number kinds, then the
// difference relative to the source value under a tolerance.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "reconcile/reconcile.hpp"
#include "support/ascii.hpp"

namespace vz::reconcile {
namespace {

// A number in exact decimal form: value = (negative ? -1 : 1) × digits × 10^exponent, digits without
// leading or trailing zeros (empty for zero). Non-finite values are kept apart.
struct ExactNumber {
  enum class Kind { kFinite, kNan, kPositiveInfinity, kNegativeInfinity };
  Kind kind = Kind::kFinite;
  bool negative = false;
  std::string digits;
  long exponent = 0;

  static ExactNumber special(Kind k) {
    ExactNumber n;
    n.kind = k;
    return n;
  }

  bool operator==(const ExactNumber& o) const {
    if (kind == Kind::kNan || o.kind == Kind::kNan) return false;
    return kind == o.kind && (kind != Kind::kFinite ||
                              (negative == o.negative && digits == o.digits && exponent == o.exponent));
  }
};

// Reads decimal text ("-12.3400", "1E+5", "NaN", "Infinity"); none when it is not a number.
std::optional<ExactNumber> read_decimal(std::string_view text) {
  ExactNumber n;
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) n.negative = text[i++] == '-';
  const std::string_view rest = text.substr(i);
  if (support::ascii::iequals(rest, "NaN")) return ExactNumber::special(ExactNumber::Kind::kNan);
  if (support::ascii::iequals(rest, "Infinity") || support::ascii::iequals(rest, "inf"))
    return ExactNumber::special(n.negative ? ExactNumber::Kind::kNegativeInfinity
                                           : ExactNumber::Kind::kPositiveInfinity);
  bool any_digit = false;
  for (; i < text.size() && support::ascii::is_digit(text[i]); ++i, any_digit = true) n.digits += text[i];
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && support::ascii::is_digit(text[i]); ++i, any_digit = true) {
      n.digits += text[i];
      --n.exponent;
    }
  }
  if (!any_digit) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    char* end = nullptr;
    const std::string exponent(text.substr(i + 1));
    const long e = std::strtol(exponent.c_str(), &end, 10);
    if (exponent.empty() || *end != '\0') return std::nullopt;
    n.exponent += e;
    i = text.size();
  }
  if (i != text.size()) return std::nullopt;
  const std::size_t first = n.digits.find_first_not_of('0');
  n.digits.erase(0, first == std::string::npos ? n.digits.size() : first);
  while (!n.digits.empty() && n.digits.back() == '0') {
    n.digits.pop_back();
    ++n.exponent;
  }
  if (n.digits.empty()) {
    n.negative = false;
    n.exponent = 0;
  }
  return n;
}

// A double's exact decimal value (every double has a finite decimal expansion).
ExactNumber exact(double d) {
  if (std::isnan(d)) return ExactNumber::special(ExactNumber::Kind::kNan);
  if (std::isinf(d))
    return ExactNumber::special(d > 0 ? ExactNumber::Kind::kPositiveInfinity
                                      : ExactNumber::Kind::kNegativeInfinity);
  // 767 significant digits cover the longest expansion of a double.
  char buffer[800];
  std::snprintf(buffer, sizeof buffer, "%.767e", d);
  return *read_decimal(buffer);
}

// A number of the comparison: integers and booleans, floats, exact decimals.
struct Number {
  const DbValue* value;

  std::optional<std::int64_t> integer() const {
    if (const auto* b = std::get_if<bool>(value)) return *b ? 1 : 0;
    if (const auto* i = std::get_if<std::int64_t>(value)) return *i;
    return std::nullopt;
  }
  const double* floating() const { return std::get_if<double>(value); }
  const Decimal* decimal() const { return std::get_if<Decimal>(value); }

  ExactNumber exact_value() const {
    if (const auto i = integer()) return *read_decimal(std::to_string(*i));
    if (const double* f = floating()) return exact(*f);
    return read_decimal(decimal()->text).value_or(ExactNumber::special(ExactNumber::Kind::kNan));
  }
  double approximate() const {
    if (const auto i = integer()) return static_cast<double>(*i);
    if (const double* f = floating()) return *f;
    return std::strtod(decimal()->text.c_str(), nullptr);
  }
};

std::optional<Number> as_number(const DbValue& v) {
  if (std::holds_alternative<bool>(v) || std::holds_alternative<std::int64_t>(v) ||
      std::holds_alternative<double>(v) || std::holds_alternative<Decimal>(v))
    return Number{&v};
  return std::nullopt;
}

bool numbers_equal(const Number& a, const Number& b) {
  if (const auto x = a.integer(), y = b.integer(); x && y) return *x == *y;
  if (a.floating() && b.floating()) return *a.floating() == *b.floating();
  return a.exact_value() == b.exact_value();
}

bool values_equal(const DbValue& a, const DbValue& b) {
  const auto x = as_number(a);
  const auto y = as_number(b);
  if (x && y) return numbers_equal(*x, *y);
  if (x || y) return false;
  return a == b;
}

bool is_zero(const Number& n) {
  if (const auto i = n.integer()) return *i == 0;
  if (const double* f = n.floating()) return *f == 0.0;
  const ExactNumber e = n.exact_value();
  return e.kind == ExactNumber::Kind::kFinite && e.digits.empty();
}

double difference(const Number& s, const Number& t) {
  // Integers subtract exactly; the quotient is then the nearest double.
  if (const auto x = s.integer(), y = t.integer(); x && y) {
    // The distance of two 64-bit integers fits an unsigned 64-bit integer (modular subtraction).
    const auto ux = static_cast<std::uint64_t>(*x);
    const auto uy = static_cast<std::uint64_t>(*y);
    const std::uint64_t distance = *x >= *y ? ux - uy : uy - ux;
    return static_cast<double>(distance) / std::fabs(static_cast<double>(*x));
  }
  const double source = s.approximate();
  return std::fabs(source - t.approximate()) / std::fabs(source);
}

}  // namespace

std::optional<double> relative_difference(const DbValue& source, const DbValue& target) {
  const auto s = as_number(source);
  const auto t = as_number(target);
  if (!s || !t) return std::nullopt;
  const double d = difference(*s, *t);
  // Exact decimals and large integers can differ by less than a double resolves.
  if (d == 0.0 && !numbers_equal(*s, *t)) return std::numeric_limits<double>::denorm_min();
  return d;
}

std::string_view compare_values(const DbValue& source, const DbValue& target, double tolerance) {
  const bool source_null = std::holds_alternative<std::monostate>(source);
  const bool target_null = std::holds_alternative<std::monostate>(target);
  if (source_null && target_null) return "match";
  if (values_equal(source, target)) return "match";
  if (source_null || target_null) return "mismatch";
  const auto s = as_number(source);
  const auto t = as_number(target);
  if (!s || !t || is_zero(*s)) return "mismatch";
  const double d = *relative_difference(source, target);
  if (d <= tolerance) return d > 0 ? "tolerance" : "match";
  return "mismatch";
}

}  // namespace vz::reconcile
