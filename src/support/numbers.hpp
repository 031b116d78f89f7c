// Python's numbers from and to text: int() of a text, float repr, round() and "%.Nf" formatting.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vz::support {

/// Python's `int(text)`: surrounding white space, an optional sign, then decimal digits, single "_"
/// allowed between digits ("1_000"). None for any other text (Python raises ValueError) and for values
/// beyond 64 bits. Only ASCII digits count.
std::optional<std::int64_t> py_int(std::string_view text);

/// The text of `repr(x)` for a Python float: shortest round-trip digits, fixed notation for
/// decimal exponents from -4 to 15 (whole numbers end in ".0"), otherwise "1.5e-05" / "1e+16";
/// "nan", "inf" and "-inf" for the special values.
std::string float_repr(double x);

/// Python's `round(x, ndigits)`: rounds the exact binary value to `ndigits` decimal places
/// (negative: to tens, hundreds, ...), exact halves to even. NaN and infinities come back
/// unchanged. Throws std::overflow_error when the result is too large for a double.
double py_round(double x, int ndigits);

/// Python's `round(x)`: the nearest integer, exact halves to even. Throws std::domain_error for
/// NaN and std::overflow_error for infinities and values beyond 64 bits.
std::int64_t py_round(double x);

/// The text of `"%.<precision>f" % x` in Python: correctly rounded from the binary value, exact
/// halves to even ("%.0f" of 12.5 is "12"); "nan", "inf" and "-inf" for the special values.
std::string format_fixed(double x, int precision);

}  // namespace vz::support
