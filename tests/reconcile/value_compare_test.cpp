/*
 * Pins how two database values are graded as match, tolerance or mismatch. A table of source,
 * target and tolerance runs through compare_values, and a second test checks relative_difference,
 * the figure that tolerances are measured against. Numbers are compared across types by exact
 * value, while text and other values get no tolerance.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "reconcile/reconcile.hpp"

namespace vz::reconcile {
namespace {

const DbValue kNull;

TEST(CompareValuesTest, Grades) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    DbValue source, target;
    // The limit is relative to the source: 1000 against 1000.5 differs by 0.5 / 1000 = 0.0005,
    // within 0.001, while 1002 gives 0.002 and fails. A zero source has no such scale, so 0
    // against 5 fails even at 10.0.
    double tolerance;
    std::string_view expected;
  } rows[] = {
      {kNull, kNull, 0.0, "match"},
      {kNull, std::int64_t{0}, 0.5, "mismatch"},
      {std::int64_t{0}, kNull, 0.5, "mismatch"},
      {std::int64_t{1000}, 1000.5, 0.001, "tolerance"},
      {std::int64_t{1000}, std::int64_t{1002}, 0.001, "mismatch"},
      {std::int64_t{0}, std::int64_t{5}, 10.0, "mismatch"},
      {std::int64_t{0}, 0.0, 0.0, "match"},
      {true, std::int64_t{1}, 0.0, "match"},
      {std::int64_t{9007199254740993}, 9007199254740992.0, 0.0, "mismatch"},
      {std::int64_t{9007199254740993}, std::int64_t{9007199254740992}, 0.0, "mismatch"},
      {nan, nan, 1.0, "mismatch"},
      {std::string("A"), std::string("a"), 1.0, "mismatch"},
      {std::string("caf\xe9"), std::string("caf\xe8"), 1.0, "mismatch"},
      {std::string("1"), std::int64_t{1}, 1.0, "mismatch"},
      {OtherValue{"date", "2024-01-02"}, OtherValue{"date", "2024-01-02"}, 0.0, "match"},
      {OtherValue{"date", "2024-01-02"}, std::string("2024-01-02"), 0.0, "mismatch"},
      // Exact decimals are numbers: equal by value, else graded under the tolerance.
      {Decimal{"10.5"}, 10.5, 0.0, "match"},
      {Decimal{"10.50"}, Decimal{"10.5000"}, 0.0, "match"},
      {Decimal{"0.1"}, 0.1, 0.0, "mismatch"},
      {Decimal{"10.50"}, Decimal{"10.51"}, 0.0, "mismatch"},
      {Decimal{"10.50"}, Decimal{"10.51"}, 0.001, "tolerance"},
      {Decimal{"1000000.30"}, Decimal{"1000000.00"}, 0.001, "tolerance"},
      {Decimal{"1000000.30"}, 1000000.0, 0.001, "tolerance"},
      {Decimal{"1.6666666666666667"}, 5.0 / 3.0, 0.001, "tolerance"},
      {Decimal{"12345678901234567890.01"}, Decimal{"12345678901234567890.02"}, 0.0, "mismatch"},
      {Decimal{"0.00"}, std::int64_t{0}, 0.0, "match"},
      {Decimal{"0.00"}, std::int64_t{1}, 10.0, "mismatch"},
      {Decimal{"NaN"}, Decimal{"NaN"}, 1.0, "mismatch"},
      {Decimal{"-Infinity"}, -std::numeric_limits<double>::infinity(), 0.0, "match"},
      {std::int64_t{3}, Decimal{"3"}, 0.0, "match"},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i)
    EXPECT_EQ(compare_values(rows[i].source, rows[i].target, rows[i].tolerance), rows[i].expected)
        << "row " << i;
}

TEST(CompareValuesTest, RelativeDifference) {
  EXPECT_DOUBLE_EQ(*relative_difference(std::int64_t{1000}, 1000.5), 0.0005);
  // The divisor is the magnitude of the source: 10 / 200 = 0.05, positive although both values are
  // negative.
  EXPECT_DOUBLE_EQ(*relative_difference(Decimal{"-200"}, Decimal{"-190"}), 0.05);
  // Converting the decimal to double first would give 0 here, since it rounds to the same double
  // as 5.0 / 3.0.
  EXPECT_GT(*relative_difference(Decimal{"1.6666666666666667"}, 5.0 / 3.0), 0.0);
  EXPECT_FALSE(relative_difference(std::string("1"), std::int64_t{1}));
}

}  // namespace
}  // namespace vz::reconcile
