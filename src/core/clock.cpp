/*
 * Serves the time and run identifiers from one process-wide state: an optional fixed instant and a
 * counter. Freezing turns each kind of epoch value into a UTC instant through one visitor and
 * stores it; reading the time then returns that instant, and each identifier is derived from it
 * and the next count. With no instant stored, the system clock and a random UUID are used instead.
 */
#include "core/clock.hpp"

#include <cmath>
#include <optional>
#include <stdexcept>

#include <fmt/format.h>

#include "support/text.hpp"

namespace vz::core::clock {
namespace {

using namespace std::chrono;

struct State {
  std::optional<support::UtcTime> frozen;
  std::int64_t counter = 0;
};

State& state() {
  static State s;
  return s;
}

// Whole seconds since 1970-01-01 that stay within the years 1 to 9999.
constexpr std::int64_t kMinSeconds = -62135596800;  // 0001-01-01T00:00:00
constexpr std::int64_t kMaxSeconds = 253402300799;  // 9999-12-31T23:59:59

support::UtcTime from_seconds(std::int64_t s) {
  if (s < kMinSeconds || s > kMaxSeconds) throw std::out_of_range(fmt::format("epoch {} is out of range", s));
  return support::UtcTime{seconds{s}};
}

support::UtcTime from_text(std::string_view raw) {
  std::string text = support::py::strip(raw);
  // A closing capital Z is spelled as a numeric offset before parsing: "2024-05-01T00:00:00Z" is
  // read as "2024-05-01T00:00:00+00:00".
  if (!text.empty() && text.back() == 'Z') text.replace(text.size() - 1, 1, "+00:00");
  return support::to_utc(support::parse_isoformat(text));
}

struct InstantOf {
  support::UtcTime operator()(bool b) const { return from_seconds(b ? 1 : 0); }
  support::UtcTime operator()(std::int64_t s) const { return from_seconds(s); }
  support::UtcTime operator()(double s) const {
    if (!std::isfinite(s)) throw std::out_of_range(fmt::format("epoch {} is not a finite number", s));
    // Fractions are dropped toward zero, so -1.5 gives -1. The range is checked while the value is
    // still a double, as casting one that int64 cannot hold is undefined.
    double whole = std::trunc(s);
    if (whole < double(kMinSeconds) || whole > double(kMaxSeconds))
      throw std::out_of_range(fmt::format("epoch {} is out of range", s));
    return from_seconds(static_cast<std::int64_t>(whole));
  }
  support::UtcTime operator()(const std::string& s) const { return from_text(s); }
  support::UtcTime operator()(const support::IsoDateTime& dt) const { return support::to_utc(dt); }
  support::UtcTime operator()(const TimeOfDay& t) const {
    hh_mm_ss hms{t.since_midnight};
    throw std::invalid_argument(fmt::format("a time of day without a date is not an epoch: {:02}:{:02}:{:02}",
                                            hms.hours().count(), hms.minutes().count(),
                                            hms.seconds().count()));
  }
};

}  // namespace

const support::Uuid& zelto_namespace() {
  static const support::Uuid ns = support::uuid5(support::namespace_url(), "https://vastrel-zelto.dev/");
  return ns;
}

void freeze(const Epoch& epoch) {
  auto& s = state();
  // Cleared before the visitor runs, since that may throw; an instant frozen earlier then stays in
  // force.
  s.counter = 0;
  s.frozen = std::visit(InstantOf{}, epoch);
}

bool is_frozen() { return state().frozen.has_value(); }

support::UtcTime now() {
  const auto& s = state();
  return s.frozen ? *s.frozen : support::utc_now();
}

std::string run_id() {
  auto& s = state();
  support::UtcTime t = now();
  support::Uuid id;
  if (s.frozen) {
    // The first count after a freeze is 1, so freezing at the same instant again repeats the same
    // identifiers in the same order.
    ++s.counter;
    id = support::uuid5(zelto_namespace(), fmt::format("{}:{}", support::isoformat(*s.frozen), s.counter));
  } else {
    id = support::uuid4();
  }
  return support::format_time(t, "%Y%m%dT%H%M%S") + "_" + id.hex().substr(0, 8);
}

void reset() {
  auto& s = state();
  s.frozen.reset();
  s.counter = 0;
}

}  // namespace vz::core::clock
