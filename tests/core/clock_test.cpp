/*
 * Checks now() and run_id() with the clock running, where identifiers end in random digits, and
 * with it frozen, where time stands still and identifiers follow a repeatable sequence. The frozen
 * instant and the place in the sequence are shared by all callers, so the fixture resets them
 * around each test. The order of calls matters: each run_id() moves the sequence on, and each
 * freeze() starts it again, even one that throws.
 */
#include "core/clock.hpp"

#include <cstdlib>
#include <ctime>
#include <limits>
#include <stdexcept>

#include <gtest/gtest.h>

namespace vz::core::clock {
namespace {

using namespace std::chrono;
using support::isoformat;

support::UtcTime utc(int y, unsigned mo, unsigned d, int h = 0, int mi = 0, int s = 0) {
  return support::UtcTime{sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s}};
}

// Empty text passes as well, so the caller checks the length first.
bool is_lower_hex(const std::string& s) {
  return s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// TearDown runs even after a failed ASSERT, so a frozen clock does not carry over into the next
// test.
class ClockTest : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
};

TEST_F(ClockTest, RunningClockGivesCurrentTimeAndRandomIdentifiers) {
  EXPECT_FALSE(is_frozen());
  auto a = now();
  auto b = now();
  EXPECT_LE(a, b);
  EXPECT_LE(b - a, seconds{5});

  std::string id = run_id();
  // 24 is 15 characters of date and time, an underscore and eight hex digits. A shorter text would
  // make substr(16) throw or check too little.
  ASSERT_EQ(id.size(), 24u);
  EXPECT_EQ(id[15], '_');
  EXPECT_TRUE(is_lower_hex(id.substr(16))) << id;
  EXPECT_NE(run_id().substr(16), run_id().substr(16));
  EXPECT_FALSE(is_frozen());
}

TEST_F(ClockTest, FrozenIdentifiersFollowAFixedSequence) {
  freeze(Epoch{std::string("2024-03-15T09:30:00Z")});
  EXPECT_TRUE(is_frozen());
  EXPECT_EQ(isoformat(now()), "2024-03-15T09:30:00+00:00");
  // uuid5(namespace, "2024-03-15T09:30:00+00:00:1") and ":2", first eight digits.
  EXPECT_EQ(run_id(), "20240315T093000_48f45175");
  // Reading the time must not use up a step of the sequence.
  EXPECT_EQ(isoformat(now()), "2024-03-15T09:30:00+00:00");
  EXPECT_EQ(run_id(), "20240315T093000_ace562a9");

  // Freezing again at the same instant restarts the sequence.
  freeze(Epoch{std::int64_t{1710495000}});
  EXPECT_EQ(run_id(), "20240315T093000_48f45175");
}

// The fraction does not show in the date part, but it changes the digits: a whole second gives
// 48f45175 first.
TEST_F(ClockTest, FrozenMicrosecondsTakePartInTheName) {
  freeze(Epoch{std::string("2024-03-15T09:30:00.250000+00:00")});
  EXPECT_EQ(run_id(), "20240315T093000_a50d159b");
}

TEST_F(ClockTest, EpochKindsNameTheirInstant) {
  struct Row {
    const char* label;
    Epoch epoch;
    support::UtcTime expected;
  };
  // Fractions are cut toward zero: -1.5 becomes -1, which is 23:59:59, where rounding down would
  // give 23:59:58. A local 11:30 at offset +2 hours is 09:30 UTC.
  const std::vector<Row> rows{
      {"zero", std::int64_t{0}, utc(1970, 1, 1)},
      {"false", false, utc(1970, 1, 1)},
      {"true", true, utc(1970, 1, 1, 0, 0, 1)},
      {"float truncates", 1.9, utc(1970, 1, 1, 0, 0, 1)},
      {"negative float truncates toward zero", -1.5, utc(1969, 12, 31, 23, 59, 59)},
      {"negative seconds", std::int64_t{-86400}, utc(1969, 12, 31)},
      {"Z suffix", std::string("2024-03-15T09:30:00Z"), utc(2024, 3, 15, 9, 30)},
      {"blanks around", std::string("  2024-03-15T09:30:00+00:00 \n"), utc(2024, 3, 15, 9, 30)},
      {"unicode blanks around", std::string("\u00a02024-03-15T09:30:00Z\u3000"), utc(2024, 3, 15, 9, 30)},
      {"space separator", std::string("2024-03-15 09:30:00+00:00"), utc(2024, 3, 15, 9, 30)},
      {"other offset", std::string("2024-03-15T10:30:00+01:00"), utc(2024, 3, 15, 9, 30)},
      {"date-time value with offset",
       support::IsoDateTime{local_days{year{2024} / 3 / 15} + hours{11} + minutes{30}, hours{2}},
       utc(2024, 3, 15, 9, 30)},
      {"first second", std::int64_t{-62135596800}, utc(1, 1, 1)},
      {"last second", std::int64_t{253402300799}, utc(9999, 12, 31, 23, 59, 59)},
  };
  for (const Row& row : rows) {
    freeze(row.epoch);
    EXPECT_EQ(now(), row.expected) << row.label;
  }
}

TEST_F(ClockTest, TextsForOneInstantGiveTheSameIdentifiers) {
  std::vector<std::string> first;
  for (const char* text : {"2024-03-15T09:30:00Z", " 2024-03-15T09:30:00+00:00 ", "2024-03-15 09:30:00+00:00",
                           "2024-03-15T10:30:00+01:00"}) {
    freeze(Epoch{std::string(text)});
    std::vector<std::string> ids{run_id(), run_id()};
    if (first.empty()) first = ids;
    EXPECT_EQ(ids, first) << text;
  }
}

TEST_F(ClockTest, LocalTimesUseTheHostZone) {
  const char* old = std::getenv("TZ");
  // Copied because setenv() may invalidate the pointer from getenv(). Afterwards old only tells
  // whether TZ was set at all, since unset and empty differ.
  std::string saved = old ? old : "";
  // One hour ahead of UTC in winter and two in summer. Midnight on 15 March is therefore 23:00 UTC
  // the day before, and noon on 1 July is 10:00 UTC.
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  tzset();
  freeze(Epoch{std::string("2024-03-15")});
  EXPECT_EQ(now(), utc(2024, 3, 14, 23));
  freeze(Epoch{support::IsoDateTime{local_days{year{2024} / 7 / 1} + hours{12}, std::nullopt}});
  EXPECT_EQ(now(), utc(2024, 7, 1, 10));
  if (old) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST_F(ClockTest, RejectedEpochKeepsTheInstantButRestartsTheSequence) {
  freeze(Epoch{std::int64_t{0}});
  std::string first = run_id();
  // Moves past the first identifier, so getting it again below proves a restart.
  run_id();

  struct Row {
    const char* label;
    Epoch epoch;
    bool range_error;
  };
  // The two integer rows lie one second outside the limits accepted above. Digits in a string are
  // not read as seconds.
  const std::vector<Row> rows{
      {"seconds as text", std::string("1700000000"), false},
      {"lower-case zone letter", std::string("2024-03-15T09:30:00z"), false},
      {"time of day", TimeOfDay{hours{9}}, false},
      {"before year 1", std::int64_t{-62135596801}, true},
      {"after year 9999", std::int64_t{253402300800}, true},
      {"not finite", std::numeric_limits<double>::quiet_NaN(), true},
      {"infinite", std::numeric_limits<double>::infinity(), true},
      {"huge float", 1e300, true},
  };
  for (const Row& row : rows) {
    if (row.range_error) {
      EXPECT_THROW(freeze(row.epoch), std::out_of_range) << row.label;
    } else {
      EXPECT_THROW(freeze(row.epoch), std::invalid_argument) << row.label;
    }
    EXPECT_EQ(isoformat(now()), "1970-01-01T00:00:00+00:00") << row.label;
    EXPECT_EQ(run_id(), first) << row.label;
  }

  // From a running clock, a rejected epoch must leave it running.
  reset();
  EXPECT_THROW(freeze(Epoch{std::string("soon")}), std::invalid_argument);
  EXPECT_FALSE(is_frozen());
}

TEST_F(ClockTest, ResetLetsTheClockRun) {
  freeze(Epoch{std::int64_t{0}});
  reset();
  EXPECT_FALSE(is_frozen());
  EXPECT_GT(now(), utc(2020, 1, 1));
  // 19700101 is the date part the frozen clock would still give.
  EXPECT_NE(run_id().substr(0, 8), "19700101");
}

}  // namespace
}  // namespace vz::core::clock
