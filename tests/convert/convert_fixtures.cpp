/*
 * Builds inputs for the conversion tests by splicing mapping XML into the example export, and
 * reads written output back as a map from relative path to text. The YAML check runs over that
 * same map, so it skips the manifest too and gathers every parse failure instead of stopping at
 * the first.
 */
#include "convert_fixtures.hpp"

#include <yaml-cpp/yaml.h>

#include "convert/output_files.hpp"
#include "support/fs.hpp"
#include "test_support/test_paths.hpp"

namespace vz::convert::testing {

namespace fs = std::filesystem;

fs::path example() { return vz::test::source_dir() / "examples" / "sales_export.xml"; }

fs::path example_with(const vz::test::TempDir& dir, const std::string& name, const std::string& mapping_xml) {
  std::string text = support::read_text_file(example());
  // The blank after MAPPING keeps longer tag names that begin alike from matching.
  text.insert(text.find("<MAPPING "), mapping_xml);
  return dir.write(name, text);
}

std::map<std::string, std::string> tree(const fs::path& dir) {
  std::map<std::string, std::string> files;
  if (!fs::exists(dir)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    if (entry.is_regular_file() && entry.path().lexically_relative(dir).string() != kManifestPath)
      files[entry.path().lexically_relative(dir).string()] = support::read_text_file(entry.path());
  return files;
}

std::string unreadable_yaml(const fs::path& dir) {
  std::string failures;
  for (const auto& [file, text] : tree(dir)) {
    if (!file.ends_with(".yml") && !file.ends_with(".yaml")) continue;
    try {
      YAML::Load(text);
    } catch (const YAML::Exception& e) {
      failures += file + ": " + e.what() + "\n";
    }
  }
  return failures;
}

}  // namespace vz::convert::testing
