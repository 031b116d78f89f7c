/*
 * Converts between UTC instants, wall-clock times and text. Output goes through split, which
 * breaks an instant into calendar fields for isoformat and format_time. For input, parse_isoformat
 * lets find_separator decide where the date ends, reads the two halves with parse_date and
 * parse_time through bounded cursors, and range-checks the date, time and offset afterwards.
 * to_utc then makes an instant of the result by its offset or, without one, by the host's time
 * zone through local_to_utc. The parsing helpers report failure by return value, while the public
 * functions throw.
 */
#include "support/datetime.hpp"

#include <cerrno>
#include <ctime>
#include <stdexcept>

#include <fmt/format.h>

namespace vz::support {
namespace {

using namespace std::chrono;

constexpr sys_days kFirstDay = sys_days{year{1} / January / 1};
constexpr sys_days kPastLastDay = sys_days{year{10000} / January / 1};

struct Fields {
  int year = 0;
  unsigned month = 0, day = 0;
  int hour = 0, minute = 0, second = 0;
  long microsecond = 0;
};

Fields split(UtcTime t) {
  // Flooring rounds towards the past, so instants before 1970 still get a non-negative time of
  // day: one microsecond before the epoch gives 1969-12-31 and 23:59:59.999999.
  auto day = floor<days>(t);
  year_month_day ymd{day};
  hh_mm_ss hms{t - day};
  return {int(ymd.year()),
          unsigned(ymd.month()),
          unsigned(ymd.day()),
          int(hms.hours().count()),
          int(hms.minutes().count()),
          int(hms.seconds().count()),
          long(hms.subseconds().count())};
}

// ---- ISO 8601 reading -------------------------------------------------------------------------------
// The reader follows CPython's C implementation: a cursor over the bytes where reading past the end
// yields NUL, so the same look-ahead decisions fall out.

class Cursor {
 public:
  explicit Cursor(std::string_view s) : s_(s) {}
  char at(std::size_t i) const { return i < s_.size() ? s_[i] : '\0'; }
  std::size_t size() const { return s_.size(); }

 private:
  std::string_view s_;
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads `n` digits at `pos`; false when any is not a digit.
bool parse_digits(const Cursor& c, std::size_t& pos, int& out, std::size_t n) {
  out = 0;
  for (std::size_t i = 0; i < n; ++i) {
    char ch = c.at(pos + i);
    if (!is_digit(ch)) return false;
    out = out * 10 + (ch - '0');
  }
  pos += n;
  return true;
}

// Returns the byte offset where the date ends, chosen from the text's length and shape before the
// fields are read, so it may exceed the text's length. `npos` marks a form that cannot be valid.
std::size_t find_separator(const Cursor& c) {
  std::size_t len = c.size();
  if (len == 7) return 7;
  if (c.at(4) == '-') {
    if (c.at(5) != 'W') return 10;    // YYYY-MM-DD
    if (len > 8 && c.at(8) == '-') {  // YYYY-Www-D or YYYY-Www-HH
      if (len == 9) return std::string_view::npos;
      // A digit at index 10 makes the dash the separator before a two-digit hour: "2024-W01-12"
      // splits into "2024-W01" and "12", while "2024-W01-3" is a date of ten bytes.
      if (len > 10 && is_digit(c.at(10))) return 8;
      return 10;
    }
    return 8;  // YYYY-Www
  }
  if (c.at(4) == 'W') {  // YYYYWww or YYYYWwwd
    std::size_t idx = 7;
    while (idx < len && is_digit(c.at(idx))) ++idx;
    if (idx < 9) return idx;
    // The separator itself is a digit here, so parity decides, leaving whole pairs of digits after
    // it. In "2024W0131230" the run ends at 12, which is even, so the separator is at 7 and the
    // time is "1230"; a run ending at 13 puts it at 8.
    return idx % 2 == 0 ? 7 : 8;
  }
  return 8;  // YYYYMMDD
}

std::optional<year_month_day> iso_week_date(int y, int week, int weekday) {
  auto jan1 = sys_days{year{y} / January / 1};
  if (week <= 0 || week >= 53) {
    bool ok = false;
    if (week == 53) {
      // A year has 53 ISO weeks only when January 1 is a Thursday, or a Wednesday in a leap year.
      unsigned first = std::chrono::weekday{jan1}.iso_encoding();  // Monday = 1
      ok = first == 4 || (first == 3 && year{y}.is_leap());
    }
    if (!ok) return std::nullopt;
  }
  if (weekday <= 0 || weekday >= 8) return std::nullopt;
  // January 4 always lies in ISO week 1, so its Monday starts the count. The result can fall in a
  // neighbouring year: 2025-W01-1 gives 2024-12-30.
  auto jan4 = sys_days{year{y} / January / 4};
  auto monday = jan4 - days{std::chrono::weekday{jan4}.iso_encoding() - 1};
  return year_month_day{monday + days{(week - 1) * 7 + weekday - 1}};
}

// The date of `len` bytes at the start of the text.
std::optional<year_month_day> parse_date(const Cursor& c) {
  std::size_t pos = 0;
  int y = 0, m = 0, d = 0;
  if (!parse_digits(c, pos, y, 4)) return std::nullopt;
  bool dash = c.at(pos) == '-';
  if (dash) ++pos;
  if (c.at(pos) == 'W') {
    ++pos;
    int week = 0, weekday = 1;
    if (!parse_digits(c, pos, week, 2)) return std::nullopt;
    if (pos < c.size()) {
      if (dash && c.at(pos++) != '-') return std::nullopt;
      if (!parse_digits(c, pos, weekday, 1)) return std::nullopt;
    }
    return iso_week_date(y, week, weekday);
  }
  if (!parse_digits(c, pos, m, 2)) return std::nullopt;
  // A dash after the year demands one after the month; without the first, `&&` skips the
  // increment, so the day is read from the right place.
  if (dash && c.at(pos++) != '-') return std::nullopt;
  if (!parse_digits(c, pos, d, 2)) return std::nullopt;
  return year_month_day{year{y}, month{unsigned(m)}, day{unsigned(d)}};
}

struct TimeParts {
  int hour = 0, minute = 0, second = 0, microsecond = 0;
};

// Reads HH[:?MM[:?SS]][{.,}f+] from [begin, end) of `c`. Returns 0 at the end of the text, 1 when
// something follows, a negative value on failure.
int parse_hh_mm_ss_ff(const Cursor& c, std::size_t begin, std::size_t end, TimeParts& out) {
  out = {};
  int* vals[3] = {&out.hour, &out.minute, &out.second};
  std::size_t p = begin;
  bool has_separator = true;
  for (int i = 0; i < 3; ++i) {
    if (!parse_digits(c, p, *vals[i], 2)) return -3;
    char ch = c.at(p++);
    if (i == 0) has_separator = ch == ':';
    // When the last pair stops at `end`, `ch` is the byte there: NUL at the end of the text, or
    // the offset's first character, which gives 1. parse_time rejects that 1 only when it found no
    // offset.
    if (p >= end) return ch != '\0' ? 1 : 0;
    if (has_separator && ch == ':') continue;
    if (ch == '.' || ch == ',') break;
    if (!has_separator) {
      // Puts back the look-ahead digit: in "1230" the 3 was already consumed, and the next pair
      // must start with it.
      --p;
    } else {
      return -4;
    }
  }
  std::size_t to_parse = std::min<std::size_t>(end - p, 6);
  if (!parse_digits(c, p, out.microsecond, to_parse)) return -3;
  static constexpr int kCorrection[] = {100000, 10000, 1000, 100, 10};
  // Scales a short fraction to microseconds: ".5" reads 5 from one digit and becomes 500000. `p`
  // is below `end` here, so `to_parse` is at least 1 and the index stays valid.
  if (to_parse < 6) out.microsecond *= kCorrection[to_parse - 1];
  while (is_digit(c.at(p))) ++p;
  return c.at(p) != '\0' ? 1 : 0;
}

// Reads the time (and offset) starting at `begin`. Returns 0 without offset, 1 with one, negative on
// failure.
int parse_time(const Cursor& c, std::size_t begin, TimeParts& time, microseconds& offset) {
  std::size_t end = c.size();
  std::size_t tz = begin;
  do {
    char ch = c.at(tz);
    if (ch == 'Z' || ch == '+' || ch == '-') break;
  } while (++tz < end);
  int rv = parse_hh_mm_ss_ff(c, begin, tz, time);
  if (rv < 0) return rv;
  if (tz >= end) return rv == 1 ? -5 : 0;
  if (c.at(tz) == 'Z') {
    offset = microseconds{0};
    return c.at(tz + 1) != '\0' ? -5 : 1;
  }
  int sign = c.at(tz) == '-' ? -1 : 1;
  TimeParts tzp;
  rv = parse_hh_mm_ss_ff(c, tz + 1, end, tzp);
  offset =
      sign * (hours{tzp.hour} + minutes{tzp.minute} + seconds{tzp.second} + microseconds{tzp.microsecond});
  return rv ? -5 : 1;
}

// Length in bytes of the UTF-8 sequence that starts with `lead`, as the reader counts it.
std::size_t utf8_length(char lead) {
  auto b = static_cast<unsigned char>(lead);
  if ((b & 0x80) == 0) return 1;
  switch (b & 0xf0) {
    case 0xe0:
      return 3;
    case 0xf0:
      return 4;
    default:
      return 2;
  }
}

std::size_t code_points(std::string_view s) {
  std::size_t n = 0;
  for (char ch : s)
    if ((static_cast<unsigned char>(ch) & 0xc0) != 0x80) ++n;
  return n;
}

[[noreturn]] void invalid(std::string_view text) {
  throw std::invalid_argument(fmt::format("Invalid isoformat string: '{}'", text));
}

}  // namespace

UtcTime utc_now() { return floor<microseconds>(system_clock::now()); }

bool in_calendar_range(UtcTime t) { return t >= kFirstDay && t < kPastLastDay; }

std::string isoformat(UtcTime t) {
  Fields f = split(t);
  std::string out =
      fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", f.year, f.month, f.day, f.hour, f.minute, f.second);
  if (f.microsecond != 0) out += fmt::format(".{:06}", f.microsecond);
  out += "+00:00";
  return out;
}

std::string format_time(UtcTime t, std::string_view pattern) {
  Fields f = split(t);
  std::string out;
  out.reserve(pattern.size() + 16);
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') {
      out += pattern[i];
      continue;
    }
    // A "%" at the very end leaves NUL here, which reaches the default case and throws.
    char d = i + 1 < pattern.size() ? pattern[++i] : '\0';
    switch (d) {
      case 'Y':
        fmt::format_to(std::back_inserter(out), "{:04}", f.year);
        break;
      case 'm':
        fmt::format_to(std::back_inserter(out), "{:02}", f.month);
        break;
      case 'd':
        fmt::format_to(std::back_inserter(out), "{:02}", f.day);
        break;
      case 'H':
        fmt::format_to(std::back_inserter(out), "{:02}", f.hour);
        break;
      case 'M':
        fmt::format_to(std::back_inserter(out), "{:02}", f.minute);
        break;
      case 'S':
        fmt::format_to(std::back_inserter(out), "{:02}", f.second);
        break;
      case 'f':
        fmt::format_to(std::back_inserter(out), "{:06}", f.microsecond);
        break;
      case '%':
        out += '%';
        break;
      default:
        throw std::invalid_argument(fmt::format("Unsupported time format directive in '{}'", pattern));
    }
  }
  return out;
}

IsoDateTime parse_isoformat(std::string_view text) {
  if (code_points(text) < 7) invalid(text);
  Cursor c(text);
  std::size_t sep = find_separator(c);
  if (sep == std::string_view::npos) invalid(text);
  auto date = parse_date(Cursor(text.substr(0, std::min(sep, text.size()))));
  if (!date || sep > text.size()) invalid(text);

  TimeParts time;
  microseconds offset{0};
  int rv = 0;
  if (text.size() > sep) {
    // The separator may be a multi-byte character, so its whole UTF-8 sequence is skipped. If
    // nothing follows it, parse_time fails on the empty rest.
    std::size_t begin = sep + utf8_length(text[sep]);
    if (begin > text.size()) invalid(text);
    rv = parse_time(Cursor(text.substr(begin)), 0, time, offset);
    if (rv < 0) invalid(text);
  }

  // The fields must name a real date and time; an offset must stay within a day.
  if (int(date->year()) < 1 || int(date->year()) > 9999 || !date->ok()) invalid(text);
  if (time.hour > 23 || time.minute > 59 || time.second > 59) invalid(text);
  if (rv == 1 && abs(offset) >= hours{24}) invalid(text);

  IsoDateTime result;
  result.wall = local_days{*date} + hours{time.hour} + minutes{time.minute} + seconds{time.second} +
                microseconds{time.microsecond};
  // "Z" stores a zero offset, which differs from no offset: to_utc reads the latter as local time.
  if (rv == 1) result.utc_offset = offset;
  return result;
}

UtcTime local_to_utc(WallTime wall) {
  auto day = floor<days>(wall);
  year_month_day ymd{day};
  hh_mm_ss hms{wall - day};
  std::tm tm{};
  tm.tm_year = int(ymd.year()) - 1900;
  tm.tm_mon = int(unsigned(ymd.month())) - 1;
  tm.tm_mday = int(unsigned(ymd.day()));
  tm.tm_hour = int(hms.hours().count());
  tm.tm_min = int(hms.minutes().count());
  tm.tm_sec = int(hms.seconds().count());
  // A negative value lets mktime work out whether daylight saving time applies.
  tm.tm_isdst = -1;
  errno = 0;
  std::time_t t = std::mktime(&tm);
  // -1 is also the valid result for one second before the epoch, so errno, cleared above, tells a
  // failure apart.
  if (t == std::time_t(-1) && errno != 0) throw std::out_of_range("local time is out of range");
  UtcTime result = UtcTime{seconds{t}} + hms.subseconds();
  if (!in_calendar_range(result)) throw std::out_of_range("local time is out of range");
  return result;
}

UtcTime to_utc(const IsoDateTime& value) {
  if (!value.utc_offset) return local_to_utc(value.wall);
  // UTC is the wall time minus the offset: 12:00 at +02:00 is 10:00 UTC. The shift can leave the
  // supported years, as 0001-01-01T00:00+01:00 does.
  UtcTime result = UtcTime{value.wall.time_since_epoch() - *value.utc_offset};
  if (!in_calendar_range(result)) throw std::out_of_range("date-time is out of range");
  return result;
}

}  // namespace vz::support
