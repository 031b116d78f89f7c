// Runs generated Python with the machine's python3: compile checks, syntax-tree queries, whole runs.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/process.hpp"
#include "test_support/temp_dir.hpp"

namespace vz::test {

/// The python3 program, or none. Tests that need it skip outside CI and fail in CI (CI=true).
std::optional<std::filesystem::path> python3();

/// Runs python3 with `args` in `cwd`; PATH is prefixed with `path_prefix` when given, and the variables
/// of `environment` are set for the run.
support::ProcessResult run_python(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                                  const std::filesystem::path& path_prefix = {},
                                  const std::map<std::string, std::string>& environment = {},
                                  std::chrono::seconds timeout = std::chrono::seconds(60));

/// The error text of `python3 -m py_compile` on `source`, or "" when it compiles.
std::string py_compile_error(const std::string& source, const std::string& name = "generated.py");

/// The compile errors of several sources in one python3 run: file name to error text, only for the
/// sources that do not compile.
std::map<std::string, std::string> py_compile_errors(const std::map<std::string, std::string>& sources);

/// The pyflakes program (Debian's python3-pyflakes), or none. Tests that need it skip outside CI and fail
/// in CI.
std::optional<std::filesystem::path> pyflakes();

/// What pyflakes reports about the sources (file name to source), one "file:line:column: message" per
/// report; only the reports whose message contains one of `kinds` (all when empty).
std::vector<std::string> pyflakes_reports(const std::map<std::string, std::string>& sources,
                                          const std::vector<std::string>& kinds = {});

/// Runs `script` (python3 code reading the generated file as sys.argv[1]) over `source`; its stdout.
std::string python_query(const std::string& script, const std::string& source);

}  // namespace vz::test

/// Skips (outside CI) or fails (in CI) the current test when `found` (an optional path) is empty.
#define VZ_REQUIRE_TOOL(found, what)                                               \
  do {                                                                             \
    if (!(found)) {                                                                \
      const char* ci = std::getenv("CI");                                          \
      if (ci && std::string(ci) == "true") FAIL() << what << " is required in CI"; \
      GTEST_SKIP() << what << " not found";                                        \
    }                                                                              \
  } while (false)

/// Skips (outside CI) or fails (in CI) the current test when python3 is missing.
#define VZ_REQUIRE_PYTHON() VZ_REQUIRE_TOOL(vz::test::python3(), "python3")

/// The same when pyflakes is missing.
#define VZ_REQUIRE_PYFLAKES() \
  VZ_REQUIRE_TOOL(vz::test::pyflakes(), "pyflakes (Debian package python3-pyflakes)")
