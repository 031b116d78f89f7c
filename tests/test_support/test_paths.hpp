// Where tests find the project's fixtures and the shared real-world exports.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace vz::test {

/// The repository root (for examples/ and fixtures).
std::filesystem::path source_dir();

/// The folder of real exports (VZ_SHARED_EXPORTS, else ../shared/exports beside the repository),
/// or nothing when it is absent: tests over it skip then.
std::optional<std::filesystem::path> shared_exports_dir();

/// Every export file (*.XML / *.xml) under the shared exports folder, sorted; empty when absent.
std::vector<std::filesystem::path> shared_export_files();

}  // namespace vz::test
