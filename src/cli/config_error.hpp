// The error of a configuration that cannot be loaded or fails its checks.
#pragma once

#include <stdexcept>
#include <string>

namespace vz::cli {

/// A configuration failure, carrying one message meant for the user.
class ConfigValidationError : public std::runtime_error {
 public:
  explicit ConfigValidationError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace vz::cli
