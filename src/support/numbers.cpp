/*
 * Converts between numbers and text with Python's results, using std::to_chars and
 * std::from_chars, which do not depend on the locale. float_repr lays out the shortest round-trip
 * digits itself. The two-argument py_round rounds the full decimal expansion as text and parses
 * the outcome, so the rounding step adds no binary error. NaN and infinities are dealt with before
 * digits are produced, because the digit helpers expect finite values.
 */
#include "support/numbers.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "support/ascii.hpp"
#include "support/text.hpp"

namespace vz::support {
namespace {

// A finite double as its significant decimal digits and the position of the decimal point:
// the value is 0.<digits> x 10^point.
struct ShortestDigits {
  bool negative = false;
  std::string digits;
  int point = 0;
};

ShortestDigits shortest_digits(double x) {
  std::array<char, 32> buf{};
  auto result = std::to_chars(buf.data(), buf.data() + buf.size(), x, std::chars_format::scientific);
  std::string_view text(buf.data(), static_cast<std::size_t>(result.ptr - buf.data()));  // "-d.ddde+XX"

  ShortestDigits out;
  if (text.front() == '-') {
    out.negative = true;
    text.remove_prefix(1);
  }
  const auto e_pos = text.find('e');
  out.digits.push_back(text[0]);
  // A single digit, as in "5e-01", has no decimal point and puts the "e" at index 1; otherwise the
  // fraction starts at index 2.
  if (e_pos > 1) out.digits.append(text.substr(2, e_pos - 2));

  std::string_view exponent_text = text.substr(e_pos + 1);
  const bool exponent_negative = exponent_text.front() == '-';
  exponent_text.remove_prefix(1);  // to_chars always writes the exponent's sign
  int exponent = 0;
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);
  // Scientific form has one digit before the decimal point, while `point` counts from in front of
  // the first digit, hence the 1.
  out.point = (exponent_negative ? -exponent : exponent) + 1;
  return out;
}

// The exact decimal expansion of a finite double: every binary fraction ends within 1074 places.
std::string exact_decimal(double x) {
  constexpr int kMaxFractionDigits = 1074;
  // The largest double has 309 integer digits; the 8 spare characters cover the one beyond
  // max_exponent10, the sign and the point.
  std::string buf(std::numeric_limits<double>::max_exponent10 + kMaxFractionDigits + 8, '\0');
  auto result =
      std::to_chars(buf.data(), buf.data() + buf.size(), x, std::chars_format::fixed, kMaxFractionDigits);
  buf.resize(static_cast<std::size_t>(result.ptr - buf.data()));
  return buf;
}

// Rounds the unsigned decimal text "<int>.<frac>" to `ndigits` places (negative: to tens, hundreds,
// ...), exact halves to even, and returns the rounded value as decimal text.
std::string round_decimal_text(const std::string& text, int ndigits) {
  // 2.675 is stored slightly below its decimal text, so its expansion starts "2.67499". For two
  // places, point is 1 and cut is 3: "267" is kept, the rest starts with 4, and the result is
  // "2.67".
  const auto dot = text.find('.');
  const std::string int_part = text.substr(0, dot);
  std::string digits = int_part + (dot == std::string::npos ? "" : text.substr(dot + 1));
  const long point = static_cast<long>(int_part.size());
  const long cut = point + ndigits;  // digits[0, cut) are kept

  // The rounding unit is more than ten times the value's leading place, so the value is below half
  // of it: 7 to hundreds has cut -1.
  if (cut < 0) return "0";
  if (cut >= static_cast<long>(digits.size())) return text;

  std::string kept = digits.substr(0, static_cast<std::size_t>(cut));
  const std::string_view rest(digits.data() + cut, digits.size() - static_cast<std::size_t>(cut));
  bool up = rest[0] > '5';
  if (rest[0] == '5') {
    // Only a 5 followed by nothing but zeros is an exact half. Then the last kept digit decides:
    // 2.5 stays at 2 and 3.5 goes to 4. An empty `kept` counts as even, so 5 to tens gives zero.
    const bool above_half = rest.find_first_not_of('0', 1) != std::string_view::npos;
    const bool kept_odd = !kept.empty() && (kept.back() - '0') % 2 == 1;
    up = above_half || kept_odd;
  }
  if (up) {
    long i = static_cast<long>(kept.size()) - 1;
    while (i >= 0 && kept[static_cast<std::size_t>(i)] == '9') kept[static_cast<std::size_t>(i--)] = '0';
    // Nothing was kept, or all of it was nines. 7 to tens turns "" into "1", then "10"; 9.96 to
    // one place turns "99" into "00", then "100", then "10.0".
    if (i < 0) {
      kept.insert(kept.begin(), '1');
    } else {
      ++kept[static_cast<std::size_t>(i)];
    }
  }
  if (kept.empty()) kept.push_back('0');
  if (ndigits <= 0) {
    kept.append(static_cast<std::size_t>(-ndigits), '0');
  } else {
    // Counted from the end: a carry may have lengthened the integer part by one digit.
    kept.insert(kept.size() - static_cast<std::size_t>(ndigits), 1, '.');
  }
  return kept;
}

}  // namespace

std::string float_repr(double x) {
  if (std::isnan(x)) return "nan";
  if (std::isinf(x)) return x < 0 ? "-inf" : "inf";

  const ShortestDigits d = shortest_digits(x);
  const int n = static_cast<int>(d.digits.size());
  std::string out = d.negative ? "-" : "";

  // point is the decimal exponent plus one, so this range is exponents -4 to 15. 0.0001 has digits
  // "1" and point -3 and is written in full; 1e16 has point 17 and is not.
  if (d.point > -4 && d.point <= 16) {
    if (d.point <= 0) {
      out += "0.";
      out.append(static_cast<std::size_t>(-d.point), '0');
      out += d.digits;
    } else if (d.point >= n) {
      // A whole number: 1500 has digits "15" and point 4, so two zeros are added before ".0".
      out += d.digits;
      out.append(static_cast<std::size_t>(d.point - n), '0');
      out += ".0";
    } else {
      out.append(d.digits, 0, static_cast<std::size_t>(d.point));
      out += '.';
      out.append(d.digits, static_cast<std::size_t>(d.point));
    }
    return out;
  }

  out += d.digits[0];
  if (n > 1) {
    out += '.';
    out.append(d.digits, 1);
  }
  const int exponent = d.point - 1;
  out += exponent < 0 ? "e-" : "e+";
  const int magnitude = exponent < 0 ? -exponent : exponent;
  // The exponent has at least two digits: 1.5e-05, but 1e+100.
  if (magnitude < 10) out += '0';
  out += std::to_string(magnitude);
  return out;
}

double py_round(double x, int ndigits) {
  // Beyond these bounds every double is already exact, or rounds to zero.
  constexpr int kMaxDigits = 323;
  constexpr int kMinDigits = -308;
  if (!std::isfinite(x) || ndigits > kMaxDigits) return x;
  // Multiplying keeps the sign, so a negative x gives -0.0.
  if (ndigits < kMinDigits) return 0.0 * x;

  // The text helper takes magnitudes only. Putting the sign back on the text lets -0.4 to 0 places
  // come out as -0.0.
  const bool negative = std::signbit(x);
  std::string text = round_decimal_text(exact_decimal(std::fabs(x)), ndigits);
  if (negative) text.insert(text.begin(), '-');

  double value = 0.0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  // Rounding up can leave the range of a double: the largest one, about 1.797e308, becomes 2e308
  // at -308 digits.
  if (result.ec == std::errc::result_out_of_range)
    throw std::overflow_error("rounded value too large to represent");
  return value;
}

std::int64_t py_round(double x) {
  if (std::isnan(x)) throw std::domain_error("cannot convert float NaN to integer");
  if (std::isinf(x)) throw std::overflow_error("cannot convert float infinity to integer");
  const double rounded = std::nearbyint(x);  // the default rounding mode sends halves to even
  // 2^63 is exact as a double; every double below it in magnitude fits.
  constexpr double kLimit = 9223372036854775808.0;
  // The bounds differ because -2^63 fits in 64 bits and 2^63 does not. The cast below is undefined
  // for values outside them.
  if (rounded >= kLimit || rounded < -kLimit)
    throw std::overflow_error("rounded value does not fit in 64 bits");
  return static_cast<std::int64_t>(rounded);
}

std::string format_fixed(double x, int precision) {
  if (precision < 0) throw std::invalid_argument("format_fixed: negative precision");
  if (std::isnan(x)) return "nan";
  if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
  std::string buf(static_cast<std::size_t>(std::numeric_limits<double>::max_exponent10 + precision + 8),
                  '\0');
  auto result = std::to_chars(buf.data(), buf.data() + buf.size(), x, std::chars_format::fixed, precision);
  buf.resize(static_cast<std::size_t>(result.ptr - buf.data()));
  return buf;
}

}  // namespace vz::support

namespace vz::support {

std::optional<std::int64_t> py_int(std::string_view text) {
  const std::string stripped = py::strip(text);
  std::string_view rest = stripped;
  const bool negative = !rest.empty() && rest.front() == '-';
  if (!rest.empty() && (rest.front() == '-' || rest.front() == '+')) rest.remove_prefix(1);
  // Digits, with single underscores between them.
  std::string digits;
  digits.reserve(rest.size() + 1);
  // The sign is parsed together with the digits, so the lowest value, -2^63, is accepted although
  // its magnitude alone would not fit.
  if (negative) digits.push_back('-');
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const char c = rest[i];
    // "1_000" passes as "1000". In "_1", "1_" and "1__0" an underscore lacks a digit on one side,
    // reaches the digit check and is refused.
    if (c == '_' && i > 0 && i + 1 < rest.size() && ascii::is_digit(rest[i - 1]) &&
        ascii::is_digit(rest[i + 1]))
      continue;
    if (!ascii::is_digit(c)) return std::nullopt;
    digits.push_back(c);
  }
  // Nothing but a sign, or nothing at all, was left.
  if (digits.size() == (negative ? 1u : 0u)) return std::nullopt;
  std::int64_t value = 0;
  const char* end = digits.data() + digits.size();
  const auto [stop, error] = std::from_chars(digits.data(), end, value);
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}

}  // namespace vz::support
