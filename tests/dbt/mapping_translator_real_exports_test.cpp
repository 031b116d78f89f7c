// Every mapping of every real export translates without an error; the log shows per export the models
// made and the audit records per confidence level, and every model's SQL parses in DuckDB once its
// templates are resolved (skipped when the exports folder is absent).
#include <gtest/gtest.h>

#include <map>

#include "dbt/mapping_translator.hpp"
#include "dbt_template_resolver.hpp"
#include "inf/reader/reader_api.hpp"
#include "sql/duckdb_engine.hpp"
#include "test_support/test_paths.hpp"

namespace vz::dbt {
namespace {

TEST(TranslateMappingRealExports, EveryMappingTranslates) {
  const auto files = vz::test::shared_export_files();
  if (files.empty()) GTEST_SKIP() << "the shared exports folder is absent";
  VZ_REQUIRE_DUCKDB(engine);
  std::size_t total = 0;
  for (const auto& file : files) {
    SCOPED_TRACE(file.string());
    const inf::model::PowermartAST ast = inf::reader::parse_powermart(file);
    std::vector<std::string> names;
    std::map<std::string, std::size_t> confidence;
    for (const auto& repository : ast.repositories) {
      for (const auto& folder : repository.folders) {
        for (const auto& mapping : folder.mappings) {
          SCOPED_TRACE(mapping.name);
          std::vector<DbtModel> models;
          ASSERT_NO_THROW(models = translate_mapping(mapping, folder));
          for (const auto& model : models) {
            names.push_back(model.name);
            // The reject model repeats its main model's trail.
            if (!model.meta.contains("is_reject_model"))
              for (const auto& record : model.meta["audit_records"])
                ++confidence[record["confidence"].get<std::string>()];
            const std::string text = testing::resolve_dbt_templates(
                testing::expand_macro_calls(model.sql, testing::macro_files(model.meta)), "0");
            const std::string error = engine->prepare(text);
            EXPECT_FALSE(error.starts_with("Parser Error")) << model.name << "\n" << text << "\n" << error;
          }
        }
      }
    }
    std::string line = file.filename().string() + ": " + std::to_string(names.size()) + " models [";
    for (std::size_t i = 0; i < names.size(); ++i) line += (i ? ", " : "") + names[i];
    line += "]; audit records:";
    for (const auto& [level, count] : confidence) line += " " + level + "=" + std::to_string(count);
    std::printf("%s\n", line.c_str());
    total += names.size();
  }
  EXPECT_GT(total, 0u);
}

}  // namespace
}  // namespace vz::dbt
