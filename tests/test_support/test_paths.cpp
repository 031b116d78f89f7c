/*
 * Finds the fixture folders from a root fixed at compile time and an environment variable, and
 * lists the XML files below the exports folder.
 */
#include "test_support/test_paths.hpp"

#include <algorithm>
#include <cstdlib>

namespace fs = std::filesystem;

namespace vz::test {

fs::path source_dir() { return fs::path(VZ_SOURCE_DIR); }

std::optional<fs::path> shared_exports_dir() {
  // A variable that is set decides alone: if it names no folder, the default is not tried. An
  // empty value counts as unset.
  if (const char* env = std::getenv("VZ_SHARED_EXPORTS"); env && *env) {
    if (fs::is_directory(env)) return fs::path(env);
    return std::nullopt;
  }
  auto candidate = source_dir().parent_path() / "shared" / "exports";
  if (fs::is_directory(candidate)) return candidate;
  return std::nullopt;
}

std::vector<fs::path> shared_export_files() {
  std::vector<fs::path> files;
  auto dir = shared_exports_dir();
  if (!dir) return files;
  for (const auto& entry : fs::recursive_directory_iterator(*dir)) {
    if (!entry.is_regular_file()) continue;
    auto ext = entry.path().extension().string();
    if (ext == ".XML" || ext == ".xml") files.push_back(entry.path());
  }
  // Directory iteration has no specified order; sorting makes it the same on each run.
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace vz::test
