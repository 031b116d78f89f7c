// The one source of the current time and of run identifiers; can be frozen for reproducible runs.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <variant>

#include "support/datetime.hpp"
#include "support/uuid.hpp"

namespace vz::core::clock {

/// A time of day without a date (as a TOML local time gives it); never names an instant.
struct TimeOfDay {
  std::chrono::microseconds since_midnight{0};
};

/// What `freeze` accepts: a truth value (0 or 1 seconds), whole or fractional seconds since
/// 1970-01-01T00:00:00 UTC, ISO 8601 text, or a date-time value (with an offset it names that instant,
/// without one it is local wall-clock time; a date alone is local midnight).
using Epoch = std::variant<bool, std::int64_t, double, std::string, support::IsoDateTime, TimeOfDay>;

/// Namespace of the name-based run identifiers; fixed for good, since frozen identifiers depend on it.
const support::Uuid& zelto_namespace();

/// Freezes the clock at the instant `epoch` names and restarts the identifier sequence. The sequence
/// restarts even when `epoch` is rejected: std::invalid_argument for unreadable text or a time of day,
/// std::out_of_range for an instant outside the years 1 to 9999 or a number that is not finite.
void freeze(const Epoch& epoch);

/// True while the clock is frozen.
bool is_frozen();

/// The frozen instant, or the current system time in UTC.
support::UtcTime now();

/// The next run identifier: the time as "%Y%m%dT%H%M%S", "_", and eight hexadecimal digits, random
/// while the clock runs and reproducible while it is frozen.
std::string run_id();

/// Lets the clock run again.
void reset();

}  // namespace vz::core::clock
