/*
 * Checks number formatting, rounding and parsing against what Python gives for the same input.
 * Each test runs a table of inputs through one function: float_repr, the two forms of py_round,
 * format_fixed and py_int. The rows sit at the borders where notation, tie handling or range
 * changes. Failures of py_round come as exceptions, while py_int reports them with an empty
 * optional.
 */
#include "support/numbers.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace vz::support {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The text is the shortest one that reads back as the same double. The sum 0.1 + 0.2 is not the
// double nearest to 0.3, so it needs 17 digits.
TEST(NumbersTest, FloatReprMatchesPython) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.0, "1.0"},
      {-1.5, "-1.5"},
      {0.1 + 0.2, "0.30000000000000004"},
      {123456789.123, "123456789.123"},
      // fixed notation up to 16 digits before the point, scientific from there on
      {1e15, "1000000000000000.0"},
      {9999999999999998.0, "9999999999999998.0"},
      {1e16, "1e+16"},
      {12345678901234567.0, "1.2345678901234568e+16"},
      {1.2345e22, "1.2345e+22"},
      {1e100, "1e+100"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      // fixed notation down to 1e-4, scientific below with a two-digit exponent
      {0.0001, "0.0001"},
      {0.00015, "0.00015"},
      {1e-5, "1e-05"},
      {1.5e-5, "1.5e-05"},
      {-2.5e-7, "-2.5e-07"},
      {5e-324, "5e-324"},
      {kNaN, "nan"},
      {kInf, "inf"},
      {-kInf, "-inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(float_repr(c.value), c.text) << c.text;
}

TEST(NumbersTest, RoundToDigitsIsHalfEvenOnTheBinaryValue) {
  const struct {
    double value;
    // A negative count rounds to the left of the point: with -2, 1250 lies midway between 1200 and
    // 1300 and goes to 1200, because 12 is even.
    int ndigits;
    double expected;
  } cases[] = {
      {0.125, 2, 0.12},  // exact tie: to even
      {0.375, 2, 0.38},  // exact tie: to even
      {2.675, 2, 2.67},  // stored just below the tie
      {9.995, 2, 9.99},  // stored just below the tie
      {2.5, 0, 2.0},        {-2.5, 0, -2.0},
      {1.5, 0, 2.0},        {0.5, 0, 0.0},
      {1234.5, -1, 1230.0}, {1250.0, -2, 1200.0},
      {1350.0, -2, 1400.0}, {250.4, -2, 300.0},  // the fraction decides: above the tie
      {15.0, -1, 20.0},     {5.0, -1, 0.0},
      {123.456, -5, 0.0},   {5e-324, 323, 0.0},
      {1e300, -300, 1e300}, {0.1, 400, 0.1},  // beyond every double's precision: unchanged
  };
  for (const auto& c : cases) {
    // Rounding has to look at the exact stored value. 2.675 is held as 2.67499999..., so it gives
    // 2.67; multiplying by 100 first would yield exactly 267.5 and then 2.68.
    EXPECT_EQ(py_round(c.value, c.ndigits), c.expected) << c.value << " to " << c.ndigits;
  }
}

TEST(NumbersTest, RoundToDigitsKeepsSignsAndSpecialValues) {
  // The result is -0.0, which equals 0.0, so the sign bit has to be checked separately.
  EXPECT_TRUE(std::signbit(py_round(-0.4, 0)));
  EXPECT_TRUE(std::signbit(py_round(-0.004, 2)));
  EXPECT_TRUE(std::isnan(py_round(kNaN, 2)));
  EXPECT_EQ(py_round(-kInf, 2), -kInf);
  // The largest double would round up to 2e308, which no double can hold.
  EXPECT_THROW(py_round(1.7976931348623157e308, -308), std::overflow_error);
}

TEST(NumbersTest, RoundToIntegerIsHalfEven) {
  const struct {
    double value;
    // Without a digit count the result is an integer, so -0.5 gives plain 0 with no sign to keep.
    std::int64_t expected;
  } cases[] = {
      {0.5, 0}, {1.5, 2}, {2.5, 2}, {-0.5, 0}, {-1.5, -2}, {2.675, 3}, {1e15 + 0.5, 1000000000000000},
  };
  for (const auto& c : cases) EXPECT_EQ(py_round(c.value), c.expected) << c.value;
  // NaN has its own exception type, separate from values that are merely too large. 1e19 belongs
  // to the latter, as a signed 64-bit integer ends near 9.22e18.
  EXPECT_THROW(py_round(kNaN), std::domain_error);
  EXPECT_THROW(py_round(kInf), std::overflow_error);
  EXPECT_THROW(py_round(1e19), std::overflow_error);
}

TEST(NumbersTest, FormatFixedMatchesPercentF) {
  const struct {
    double value;
    int precision;
    const char* text;
  } cases[] = {
      {12.5, 0, "12"},  {13.5, 0, "14"},    {0.5, 0, "0"},       {-0.5, 0, "-0"},
      {2.675, 0, "3"},  {2.675, 2, "2.67"}, {-0.0, 3, "-0.000"}, {1e16, 0, "10000000000000000"},
      {kNaN, 2, "nan"}, {-kNaN, 2, "nan"},  {-kInf, 1, "-inf"},
  };
  // Ties go by the exact value too: 12.5 gives "12" and 13.5 gives "14". NaN is written without a
  // sign even when its sign bit is set, where a C library may print "-nan".
  for (const auto& c : cases) EXPECT_EQ(format_fixed(c.value, c.precision), c.text) << c.text;
}

TEST(NumbersTest, IntOfTextFollowsPython) {
  const std::vector<std::pair<std::string, std::optional<std::int64_t>>> rows = {
      {"42", 42},
      {" -7\n", -7},
      {"+0", 0},
      {"1_000", 1000},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"", std::nullopt},
      {"_1", std::nullopt},
      {"1_", std::nullopt},
      {"1__0", std::nullopt},
      {"+-1", std::nullopt},
      {"1.0", std::nullopt},
      {"0x10", std::nullopt},
      {"9223372036854775808", std::nullopt},  // beyond 64 bits
  };
  // Blanks around the number and single underscores between digits are accepted. The lowest 64-bit
  // value must parse although its digits without the sign are one above the highest.
  for (const auto& [text, number] : rows) EXPECT_EQ(py_int(text), number) << "'" << text << "'";
}

}  // namespace
}  // namespace vz::support
