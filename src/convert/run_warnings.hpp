// The warnings of a conversion run that concern no one mapping: what the road, a target writer or the
// orchestration finds about the run as a whole.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "reports/run_reports.hpp"

namespace vz::convert {

/// The run's warnings, in the order they were found. Whatever is added here reaches the convert summary
/// and the "run_warnings" of the run reports; a warning about one mapping's output belongs in that
/// mapping's audit trail instead.
class RunWarnings {
 public:
  /// Adds `message`, found by `source`: a short name of the part of the run ("export", "adf",
  /// "orchestration", "output", ...).
  void add(std::string_view source, std::string message) {
    warnings_.push_back({std::string(source), std::move(message)});
  }
  /// Adds each of `messages`, all found by `source`.
  void add(std::string_view source, const std::vector<std::string>& messages) {
    for (const auto& message : messages) add(source, message);
  }
  /// Adds every warning of `other`, in its order.
  void add(const RunWarnings& other) {
    warnings_.insert(warnings_.end(), other.warnings_.begin(), other.warnings_.end());
  }

  const std::vector<reports::RunWarning>& list() const { return warnings_; }
  std::size_t size() const { return warnings_.size(); }
  bool empty() const { return warnings_.empty(); }

 private:
  std::vector<reports::RunWarning> warnings_;
};

}  // namespace vz::convert
