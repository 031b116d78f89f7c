// Runs generated notebooks the way the tests check them: compiled and checked by pyflakes (the notebook
// platform's globals declared as built-ins), and run by tools/run_notebook.py over CSV tables.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codegen/codegen_records.hpp"
#include "support/process.hpp"

namespace vz::pyspark::testing {

/// A python3 that has pandas, pyflakes and sqlglot (the one on PATH, else the system's), or none.
std::optional<std::filesystem::path> notebook_python();

/// True when the tests run in CI (CI is "true"), where nothing may skip.
bool in_ci();

/// Writes `files` under `dir` (their paths kept) and returns the compile errors and pyflakes findings of
/// every Python file among them, empty when there are none.
std::string check_notebooks(const std::filesystem::path& dir,
                            const std::vector<codegen::GeneratedFile>& files);

/// Runs the notebook at `notebook` with the runner over the CSV tables of `input`, writing into `output`.
support::ProcessResult run_notebook(const std::filesystem::path& notebook, const std::filesystem::path& input,
                                    const std::filesystem::path& output,
                                    const std::vector<std::string>& params = {});

/// A CSV table: its header and its rows (fields as written, NULL as the empty field).
struct CsvTable {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
};

/// Writes a CSV table to `path`.
void write_csv(const std::filesystem::path& path, const CsvTable& table);
/// Reads a CSV table; throws when the file cannot be read.
CsvTable read_csv(const std::filesystem::path& path);

/// A value as the row comparisons read it: "NULL" for NULL or the empty text, numbers without trailing
/// zeros (and within 12 significant digits), dates without a midnight time, true/false as 1/0.
std::string normalized(const std::optional<std::string>& value);

}  // namespace vz::pyspark::testing

/// Declares `python` as the notebook python; when it is missing, skips the test (fails it in CI).
#define VZ_REQUIRE_NOTEBOOK_PYTHON(python)                                                                \
  const auto python = ::vz::pyspark::testing::notebook_python();                                          \
  if (!python) {                                                                                          \
    if (::vz::pyspark::testing::in_ci()) FAIL() << "python3 with pandas, pyflakes and sqlglot is needed"; \
    GTEST_SKIP() << "python3 with pandas, pyflakes or sqlglot is missing (scripts/setup installs them)";  \
  }
