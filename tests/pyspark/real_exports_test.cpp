// Every mapping of every real export and of the example export gives notebooks that compile and in
// which pyflakes finds no undefined name.
#include <gtest/gtest.h>

#include <set>

#include "inf/reader/reader_api.hpp"
#include "notebook_runner.hpp"
#include "pyspark/pyspark_generator.hpp"
#include "test_support/temp_dir.hpp"
#include "test_support/test_paths.hpp"

namespace vz::pyspark {
namespace {

// Checks the notebooks of every mapping of an export; `mappings` counts the mappings with a notebook.
void expect_clean_notebooks(const std::filesystem::path& export_path, std::size_t& mappings) {
  SCOPED_TRACE(export_path.string());
  const auto ast = inf::reader::parse_powermart(export_path);
  const ExportNotebooks result = generate_notebooks(ast);
  for (const auto& failure : result.failures)
    ADD_FAILURE() << failure.folder << "/" << failure.mapping << ": " << failure.error;
  std::set<std::string> names;
  for (const auto& file : result.notebooks.files) names.insert(file.mapping_name);
  mappings += names.size();
  vz::test::TempDir dir;
  EXPECT_EQ(testing::check_notebooks(dir.path(), result.notebooks.files), "");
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
