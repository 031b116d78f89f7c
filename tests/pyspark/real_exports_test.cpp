// Every mapping of every real export and of the example export gives notebooks, as the conversion road
// writes them, that compile and in which pyflakes finds no undefined name.
#include <gtest/gtest.h>

#include <filesystem>

#include "convert/conversion.hpp"
#include "notebook_runner.hpp"
#include "support/fs.hpp"
#include "test_support/temp_dir.hpp"
#include "test_support/test_paths.hpp"

namespace vz::pyspark {
namespace {

namespace fs = std::filesystem;

// Converts an export to notebooks and checks them; `mappings` counts the mappings with a notebook.
void expect_clean_notebooks(const fs::path& export_path, std::size_t& mappings) {
  SCOPED_TRACE(export_path.string());
  vz::test::TempDir dir;
  const convert::ConvertReport report = convert::run_conversion(
      {.export_path = export_path, .output_dir = dir / "out", .target = "pyspark", .bail_on_error = false});
  for (const auto& failure : report.failures)
    ADD_FAILURE() << failure.folder << "/" << failure.mapping << ": " << failure.error;
  mappings += report.count("notebooks");
  std::vector<codegen::GeneratedFile> notebooks;
  if (fs::exists(dir / "out" / "notebooks"))
    for (const auto& entry : fs::recursive_directory_iterator(dir / "out" / "notebooks"))
      if (entry.is_regular_file() && entry.path().extension() == ".py")
        notebooks.push_back({.path = fs::relative(entry.path(), dir / "out").string(),
                             .content = support::read_text_file(entry.path())});
  EXPECT_EQ(testing::check_notebooks(dir / "check", notebooks), "");
}

TEST(RealExportsTest, EveryNotebookCompilesWithoutUndefinedNames) {
  const auto files = vz::test::shared_export_files();
  if (files.empty()) GTEST_SKIP() << "no shared exports";
  VZ_REQUIRE_NOTEBOOK_PYTHON(python);
  std::size_t mappings = 0;
  for (const auto& file : files) expect_clean_notebooks(file, mappings);
  EXPECT_GT(mappings, 0u);
}

TEST(RealExportsTest, ExampleExportNotebooksCompile) {
  VZ_REQUIRE_NOTEBOOK_PYTHON(python);
  std::size_t mappings = 0;
  expect_clean_notebooks(vz::test::source_dir() / "examples" / "sales_export.xml", mappings);
  EXPECT_EQ(mappings, 6u);
}

}  // namespace
}  // namespace vz::pyspark
