// Whether the tests run in CI, where a missing tool fails a test instead of skipping it.
#pragma once

#include <cstdlib>
#include <string_view>

namespace vz::test {

/// True when the environment variable CI is "true".
inline bool in_ci() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string_view(ci) == "true";
}

}  // namespace vz::test
