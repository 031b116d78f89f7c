// Checks a written dbt project: every model file parses as SQL, then `dbt compile` when dbt is here.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace vz::dbt {

/// How long `dbt compile` may run on a written project.
inline constexpr std::chrono::seconds kDbtCompileTimeout{120};

/// The findings on the project at `project_dir`, in order: one message per model file under
/// models/ (sorted by path) that cannot be read or parsed, then at most one message of
/// `dbt compile` (not on PATH, failed, timed out or could not run). Empty when all is well.
/// `compile_timeout` bounds the dbt run (tests shorten it); the model files are parsed on up to
/// `threads` threads (every core when 0).
std::vector<std::string> validate_dbt_project(const std::filesystem::path& project_dir,
                                              std::chrono::milliseconds compile_timeout = kDbtCompileTimeout,
                                              unsigned threads = 1);

}  // namespace vz::dbt
