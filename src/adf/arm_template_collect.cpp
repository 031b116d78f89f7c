// Reading a Data Factory project directory into an ARM template builder.
#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "adf/arm_template_builder.hpp"
#include "support/fs.hpp"
#include "support/json.hpp"

namespace vz::adf {

namespace {

struct ResourceDirectory {
  std::string_view name;
  ResourceKind kind;
};

// The subdirectories read, in this order.
constexpr std::array<ResourceDirectory, 6> kDirectories{{
    {"linkedservices", ResourceKind::LinkedService},
    {"datasets", ResourceKind::Dataset},
    {"dataflows", ResourceKind::Dataflow},
    {"flowlets", ResourceKind::Flowlet},
    {"pipelines", ResourceKind::Pipeline},
    {"triggers", ResourceKind::Trigger},
}};

// The *.json files directly in `dir` (not hidden ones), in ordinal order of their paths.
std::vector<std::filesystem::path> json_files(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    // The suffix test is case-sensitive, so `a.JSON` is passed over, and a directory named
    // `x.json` is skipped instead of being read as a file.
    if (name.starts_with('.') || !name.ends_with(".json") || entry.is_directory()) continue;
    files.push_back(entry.path());
  }
  // A directory iterator gives its entries in no set order. Sorting here fixes the order of the
  // add() calls, which build() keeps within one resource type because its sort is stable.
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.native() < b.native(); });
  return files;
}

}  // namespace

void ArmTemplateBuilder::collect_from_directory(const std::filesystem::path& output_dir) {
  for (const auto& [subdirectory, kind] : kDirectories) {
    const std::filesystem::path dir = output_dir / subdirectory;
    std::error_code error;
    // The error_code overload returns false for a missing directory instead of throwing, so every
    // subdirectory is optional.
    if (!std::filesystem::is_directory(dir, error)) continue;
    for (const auto& file : json_files(dir)) {
      const Json definition = support::parse_json(support::read_text_file(file), file.string());
      try {
        add(kind, definition);
      } catch (const std::invalid_argument& e) {
        // add() names only its operation and argument, as in "add_dataset: ds must be a JSON
        // object", so the path goes in front. parse_json is handed the path itself and stays
        // outside the try.
        throw std::invalid_argument(file.string() + ": " + e.what());
      }
    }
  }
}

}  // namespace vz::adf
