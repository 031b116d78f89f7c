/*
 * Checks UTC formatting, the reading of ISO 8601 text and the conversion of read values to UTC
 * against fixed expectations. Parsed values go back through render(), so wall time and offset are
 * compared as one string, while utc() builds the instants that conversions are compared with. Text
 * without an offset depends on the process-wide TZ setting, so the tests that convert such text
 * hold a ScopedTimeZone while they do.
 */
#include "support/datetime.hpp"

#include <cstdlib>
#include <ctime>
#include <stdexcept>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace vz::support {
namespace {

using namespace std::chrono;

// The time parts are added as durations, so they are not range-checked: h = 24 would give midnight
// of the next day.
UtcTime utc(int y, unsigned mo, unsigned d, int h = 0, int mi = 0, int s = 0, int us = 0) {
  return UtcTime{sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s} +
                 microseconds{us}};
}

// The value as Python's isoformat() writes a naive or aware datetime.
std::string render(const IsoDateTime& v) {
  // Rounding down, not toward zero, keeps the time of day non-negative before 1970: one second
  // before the epoch becomes day -1 plus 23:59:59.
  auto day = floor<days>(v.wall);
  year_month_day ymd{day};
  hh_mm_ss hms{v.wall - day};
  std::string out =
      fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", int(ymd.year()), unsigned(ymd.month()),
                  unsigned(ymd.day()), hms.hours().count(), hms.minutes().count(), hms.seconds().count());
  if (hms.subseconds().count()) out += fmt::format(".{:06}", hms.subseconds().count());
  if (v.utc_offset) {
    auto off = *v.utc_offset;
    out += off < microseconds{0} ? '-' : '+';
    // The sign is already written, so the fields come from the absolute value: -05:30 is split as
    // 5 hours and 30 minutes.
    hh_mm_ss o{abs(off)};
    out += fmt::format("{:02}:{:02}", o.hours().count(), o.minutes().count());
    // Seconds are also written when only the fraction is non-zero, since the fraction has to
    // follow a seconds field.
    if (o.seconds().count() || o.subseconds().count()) out += fmt::format(":{:02}", o.seconds().count());
    if (o.subseconds().count()) out += fmt::format(".{:06}", o.subseconds().count());
  }
  return out;
}

// Runs the body with the host's local time zone set to `tz`.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) {
    // The value is copied because setenv may invalidate the pointer getenv returned.
    if (const char* old = std::getenv("TZ")) saved_ = old;
    setenv("TZ", tz, 1);
    // The C library takes up a changed TZ at tzset(); without the call, local conversions could
    // keep using the previous zone.
    tzset();
  }
  ~ScopedTimeZone() {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      // An unset variable selects the system's default zone, which an empty one does not, so the
      // two states are restored differently.
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  // Empty when TZ was not set at construction.
  std::optional<std::string> saved_;
};

TEST(DatetimeTest, IsoformatOmitsZeroMicroseconds) {
  EXPECT_EQ(isoformat(utc(1970, 1, 1)), "1970-01-01T00:00:00+00:00");
  EXPECT_EQ(isoformat(utc(2024, 3, 15, 9, 30, 0, 250000)), "2024-03-15T09:30:00.250000+00:00");
  EXPECT_EQ(isoformat(utc(1, 1, 1)), "0001-01-01T00:00:00+00:00");
  EXPECT_EQ(isoformat(utc(1969, 12, 31, 23, 59, 59, 1)), "1969-12-31T23:59:59.000001+00:00");
}

TEST(DatetimeTest, FormatPatterns) {
  // One-digit fields and 42 microseconds make missing zero padding visible: %f must give 000042.
  UtcTime t = utc(2024, 3, 5, 7, 8, 9, 42);
  struct Row {
    const char* pattern;
    const char* expected;
  };
  for (const Row& row : std::vector<Row>{
           {"%Y%m%dT%H%M%S", "20240305T070809"},
           {"%Y-%m-%d %H:%M:%S UTC", "2024-03-05 07:08:09 UTC"},
           {"%Y-%m-%d %H:%M UTC", "2024-03-05 07:08 UTC"},
           {"D:%Y%m%d%H%M%SZ", "D:20240305070809Z"},
           {"%f|100%%", "000042|100%"},
       }) {
    EXPECT_EQ(format_time(t, row.pattern), row.expected) << row.pattern;
  }
  EXPECT_THROW(format_time(t, "%A"), std::invalid_argument);
  EXPECT_THROW(format_time(t, "trailing %"), std::invalid_argument);
}

TEST(DatetimeTest, ParseIsoformatAcceptsWhatPythonAccepts) {
  // Expected: the value as Python 3.11 writes it back, or empty when Python rejects the text.
  struct Row {
    const char* text;
    const char* expected;
  };
  // Some rows need working out. Week 1 of 2024 starts on Monday 1 January, so W11-5 is 70 + 4 days
  // later, 15 March. An offset of +00:99 is 99 minutes, hence +01:39. In "2024-03-15+00:00" the
  // plus sign stands where the T would, so 00:00 is the time and no offset results. A seventh
  // fraction digit is cut off, not rounded. 2020 has a week 53 and 2021 does not.
  for (const Row& row : std::vector<Row>{
           {"2024-03-15", "2024-03-15T00:00:00"},
           {"2024-03-15T09:30", "2024-03-15T09:30:00"},
           {"2024-03-15T09", "2024-03-15T09:00:00"},
           {"2024-03-15 09:30:00", "2024-03-15T09:30:00"},
           {"2024-03-15T09:30:00.250", "2024-03-15T09:30:00.250000"},
           {"2024-03-15T09:30:00.1234567", "2024-03-15T09:30:00.123456"},
           {"2024-03-15T09:30:00,5", "2024-03-15T09:30:00.500000"},
           {"2024-03-15T09:30:00+01:00", "2024-03-15T09:30:00+01:00"},
           {"2024-03-15T09:30:00-05:30", "2024-03-15T09:30:00-05:30"},
           {"2024-03-15T09:30:00+01:00:30.5", "2024-03-15T09:30:00+01:00:30.500000"},
           {"2024-03-15T09:30:00Z", "2024-03-15T09:30:00+00:00"},
           {"2024-03-15T09:30:00+0130", "2024-03-15T09:30:00+01:30"},
           {"2024-03-15T09:30:00+00:99", "2024-03-15T09:30:00+01:39"},
           {"20240315", "2024-03-15T00:00:00"},
           {"20240315T093000", "2024-03-15T09:30:00"},
           {"2024-W11-5", "2024-03-15T00:00:00"},
           {"2024W115T10", "2024-03-15T10:00:00"},
           {"2020-W53-1", "2020-12-28T00:00:00"},
           {"2024-03-15\xC3\xA9"
            "09:30",
            "2024-03-15T09:30:00"},
           {"2024-03-15T12:30:45:12", "2024-03-15T12:30:45.120000"},
           {"2024-03-15+00:00", "2024-03-15T00:00:00"},
           {"2024-03-15T24:00", ""},
           {"2024-02-30", ""},
           {"2024-13-01", ""},
           {"0000-01-01", ""},
           {"2024-03-15T", ""},
           {"2024-03-15T09:30:00+1", ""},
           {"2024-03-15T09:30:00+24:00", ""},
           {"2024-3-15", ""},
           {"1700000000", ""},
           {"2024-03-15T09:30:00z", ""},
           {"2024-03-15T09:3", ""},
           {"2024-03-1", ""},
           {"2024-03-15T09:30:00.", ""},
           {"2021-W53-1", ""},
           {"2024-03-15T09:30:00Zx", ""},
           {"2024-0315", ""},
           {" 2024-03-15", ""},
           {"", ""},
       }) {
    if (*row.expected) {
      EXPECT_EQ(render(parse_isoformat(row.text)), row.expected) << row.text;
    } else {
      EXPECT_THROW(parse_isoformat(row.text), std::invalid_argument) << row.text;
    }
  }
}

TEST(DatetimeTest, ParseErrorNamesTheText) {
  try {
    parse_isoformat("tomorrow");
    // Without this, a parser that accepted the text would let the test pass.
    FAIL() << "no error";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Invalid isoformat string: 'tomorrow'");
  }
}

TEST(DatetimeTest, ToUtcAppliesTheOffsetOrTheLocalZone) {
  // The offset is subtracted: 10:30 at +01:00 is 09:30 UTC, and 04:00 at -05:30 is 09:30 UTC too.
  EXPECT_EQ(to_utc(parse_isoformat("2024-03-15T10:30:00+01:00")), utc(2024, 3, 15, 9, 30));
  EXPECT_EQ(to_utc(parse_isoformat("2024-03-15T04:00:00.5-05:30")), utc(2024, 3, 15, 9, 30, 0, 500000));
  {
    ScopedTimeZone tz("UTC0");
    EXPECT_EQ(to_utc(parse_isoformat("2024-03-15T09:30:00.000001")), utc(2024, 3, 15, 9, 30, 0, 1));
  }
  {
    // Central European rules without the zone database: one hour ahead in winter, two in summer.
    ScopedTimeZone tz("CET-1CEST,M3.5.0,M10.5.0/3");
    // POSIX zone strings count hours west of Greenwich, so CET-1 is one hour ahead and local
    // midnight falls at 23:00 UTC on the day before.
    EXPECT_EQ(to_utc(parse_isoformat("2024-01-15")), utc(2024, 1, 14, 23));
    EXPECT_EQ(to_utc(parse_isoformat("2024-07-15T12:00")), utc(2024, 7, 15, 10));
  }
}

TEST(DatetimeTest, ConversionOutsideTheCalendarFails) {
  // Each text is valid by itself; only the shift leaves years 1 to 9999, here to 23:00 on the last
  // day of year 0 and below to 01:00 on the first day of year 10000.
  EXPECT_THROW(to_utc(parse_isoformat("0001-01-01T00:00:00+01:00")), std::out_of_range);
  EXPECT_THROW(to_utc(parse_isoformat("9999-12-31T23:00:00-02:00")), std::out_of_range);
  ScopedTimeZone tz("CET-1");
  EXPECT_THROW(to_utc(parse_isoformat("0001-01-01")), std::out_of_range);
}

TEST(DatetimeTest, NowIsRecentAndInUtc) {
  // Rounded down to microseconds, because a finer clock reading could be later than a microsecond
  // value taken just after it.
  auto before = floor<microseconds>(system_clock::now());
  UtcTime t = utc_now();
  EXPECT_GE(t, before);
  EXPECT_TRUE(in_calendar_range(t));
  EXPECT_LE(t - before, seconds{5});
}

}  // namespace
}  // namespace vz::support
