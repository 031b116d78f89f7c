// UTC timestamps with microsecond resolution: reading the clock, ISO 8601 text and strftime-style forms.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace vz::support {

/// An instant in UTC with microsecond resolution.
using UtcTime = std::chrono::sys_time<std::chrono::microseconds>;

/// A wall-clock date and time without a zone, microsecond resolution.
using WallTime = std::chrono::local_time<std::chrono::microseconds>;

/// A date-time read from ISO 8601 text: the wall-clock time and, when the text gave one, its UTC offset.
struct IsoDateTime {
  WallTime wall;
  std::optional<std::chrono::microseconds> utc_offset;

  bool operator==(const IsoDateTime&) const = default;
};

/// The current system time in UTC, truncated to microseconds.
UtcTime utc_now();

/// The instant `t` as ISO text in the form "2024-01-02T03:04:05.123456+00:00"; the fraction is left out
/// when the microseconds are zero.
std::string isoformat(UtcTime t);

/// Formats `t` with a strftime-style pattern. Supported: %Y (four digits), %m, %d, %H, %M, %S (two digits),
/// %f (six digits) and %%; every other character is copied. Throws std::invalid_argument for any other
/// directive.
std::string format_time(UtcTime t, std::string_view pattern);

/// True when `t` lies in the years 1 to 9999.
bool in_calendar_range(UtcTime t);

/// Reads ISO 8601 text in the forms that Python 3.11's datetime.fromisoformat accepts (extended and basic
/// dates, week dates, any single separator character, fractions of any length truncated to microseconds,
/// "Z" and offsets with or without colons). Throws std::invalid_argument
/// ("Invalid isoformat string: '<text>'") for anything else, including out-of-range fields.
IsoDateTime parse_isoformat(std::string_view text);

/// The instant that a wall-clock time in the host's local time zone names. Throws std::out_of_range when
/// the result falls outside the years 1 to 9999.
UtcTime local_to_utc(WallTime wall);

/// The instant that `value` names: its offset applied, or read as local time when it has none.
UtcTime to_utc(const IsoDateTime& value);

}  // namespace vz::support
