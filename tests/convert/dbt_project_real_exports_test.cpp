// Every real export converted as a user would becomes a dbt project whose models all run in it: only the
// tables its sources declare exist (with the columns the export defines), var() reads the project's vars,
// and every model and snapshot runs on DuckDB after the models it refers to. The log shows the share that
// runs per export and in all, and each model that does not with DuckDB's error (skipped when the exports
// folder is absent).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "convert/conversion.hpp"
#include "inf/reader/reader_api.hpp"
#include "project_binding.hpp"
#include "test_support/temp_dir.hpp"
#include "test_support/test_paths.hpp"

namespace vz::convert {
namespace {

namespace fs = std::filesystem;

TEST(DbtProjectRealExports, EveryModelRunsInItsOwnProject) {
  const auto files = vz::test::shared_export_files();
  if (files.empty()) GTEST_SKIP() << "the shared exports folder is absent";
  VZ_REQUIRE_DUCKDB(engine);
  const vz::test::TempDir dir;
  std::size_t all_models = 0;
  std::size_t all_run = 0;
  for (const auto& file : files) {
    SCOPED_TRACE(file.string());
    const fs::path project = dir / file.stem();
    ConvertReport report;
    ASSERT_NO_THROW(report = run_conversion({.export_path = file, .output_dir = project, .target = "dbt"}));
    const auto models = dbt::testing::read_project_models(project);
    if (models.empty()) continue;
    const auto tables = dbt::testing::declared_tables(project, inf::reader::parse_powermart(file));
    const auto run = dbt::testing::run_project(*engine, tables, models, dbt::testing::project_vars(project));
    EXPECT_TRUE(run.table_errors.empty()) << ::testing::PrintToString(run.table_errors);
    std::printf("[   RUN    ] %s: %zu of %zu models run\n", file.filename().c_str(), run.bound(),
                run.models.size());
    for (const auto& model : run.models)
      if (!model.error.empty())
        ADD_FAILURE() << model.model << " does not run: " << model.error << "\n" << model.query;
    all_models += run.models.size();
    all_run += run.bound();
  }
  std::printf("[   RUN    ] all exports: %zu of %zu models run\n", all_run, all_models);
  EXPECT_GT(all_models, 0u);
}

}  // namespace
}  // namespace vz::convert
