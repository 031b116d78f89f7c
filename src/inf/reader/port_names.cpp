/*
 * Tells whether a list of ports holds a name, by scanning a list of up to 16 ports and by hashing
 * a longer one. The exact names are hashed at construction and the upper-cased ones on first need,
 * so the list must not change after construction.
 */
#include "inf/reader/port_names.hpp"

#include <algorithm>

#include "support/text.hpp"

namespace vz::inf::reader {

namespace {

// Lists up to this long are scanned: a hash costs more than it saves on them.
constexpr std::size_t kScanned = 16;

}  // namespace

PortNames::PortNames(const std::vector<Port>& ports) : ports_(ports) {
  if (ports.size() <= kScanned) return;
  exact_.reserve(ports.size());
  for (const auto& port : ports) exact_.insert(port.field_name);
}

bool PortNames::contains(std::string_view name) const {
  if (ports_.size() > kScanned) return exact_.contains(name);
  return std::any_of(ports_.begin(), ports_.end(), [&](const Port& port) { return port.field_name == name; });
}

bool PortNames::contains_any_case(std::string_view name) const {
  // An exact match spares the upper-casing.
  if (contains(name)) return true;
  const std::string upper = support::py::upper(name);
  if (ports_.size() <= kScanned)
    return std::any_of(ports_.begin(), ports_.end(),
                       [&](const Port& port) { return support::py::upper(port.field_name) == upper; });
  // This fills a member inside a const method without a lock, so threads sharing one object must
  // synchronise.
  if (!upper_) {
    upper_.emplace();
    upper_->reserve(ports_.size());
    for (const auto& port : ports_) upper_->insert(support::py::upper(port.field_name));
  }
  return upper_->contains(upper);
}

}  // namespace vz::inf::reader
