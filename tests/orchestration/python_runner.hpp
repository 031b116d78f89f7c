// Runs generated Python with the machine's python3: compile checks, syntax-tree queries, whole runs.
#pragma once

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

/// Runs python3 with `args` in `cwd`; PATH is prefixed with `path_prefix` when given.
support::ProcessResult run_python(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                                  const std::filesystem::path& path_prefix = {});

/// The error text of `python3 -m py_compile` on `source`, or "" when it compiles.
std::string py_compile_error(const std::string& source, const std::string& name = "generated.py");

/// The compile errors of several sources in one python3 run: file name to error text, only for the
/// sources that do not compile.
std::map<std::string, std::string> py_compile_errors(const std::map<std::string, std::string>& sources);

/// Runs `script` (python3 code reading the generated file as sys.argv[1]) over `source`; its stdout.
std::string python_query(const std::string& script, const std::string& source);

}  // namespace vz::test

/// Skips (outside CI) or fails (in CI) the current test when python3 is missing.
#define VZ_REQUIRE_PYTHON()                                                       \
  do {                                                                            \
    if (!vz::test::python3()) {                                                   \
      const char* ci = std::getenv("CI");                                         \
      if (ci && std::string(ci) == "true") FAIL() << "python3 is required in CI"; \
      GTEST_SKIP() << "python3 not found";                                        \
    }                                                                             \
  } while (false)
