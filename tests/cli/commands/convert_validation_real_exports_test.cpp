// The dbt project of every real export passes its own syntax check: project validation finds nothing in
// the models that the convert command writes (skipped when the exports folder is absent).
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "cli/commands/convert.hpp"
#include "test_support/temp_dir.hpp"
#include "test_support/test_paths.hpp"

namespace vz::cli {
namespace {

TEST(ConvertValidationRealExports, ModelsOfEveryExportPassTheSyntaxCheck) {
  const auto exports = vz::test::shared_export_files();
  if (exports.empty()) GTEST_SKIP() << "the shared exports are absent";
  vz::test::TempDir dir;
  int n = 0;
  for (const auto& xml : exports) {
    SCOPED_TRACE(xml.string());
    std::ostringstream out, err;
    const auto report = convert_export(
        {.export_path = xml, .output_dir = dir / std::to_string(n++), .bail_on_error = false, .quiet = true},
        out, err);
    // The compile tier depends on a dbt installation and its profiles; the syntax tier is ours.
    for (const auto& message : report.validation)
      EXPECT_FALSE(message.starts_with("dbt validation: SQL parse error in ")) << message;
  }
}

}  // namespace
}  // namespace vz::cli
