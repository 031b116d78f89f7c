// Every mapping of every real export translates without an error; the log shows per export the models
// made, the audit records per confidence level and each mapping's SCD classification. Every model's SQL
// parses in DuckDB once its templates are resolved, and every snapshot binds over empty tables made
// from the export's definitions (skipped when the exports folder is absent).
#include <gtest/gtest.h>

#include <map>

#include "dbt/mapping_translator.hpp"
#include "dbt_template_resolver.hpp"
#include "inf/reader/reader_api.hpp"
#include "project_binding.hpp"
#include "sql/duckdb_engine.hpp"
#include "test_support/test_paths.hpp"

namespace vz::dbt {
namespace {

// "model=type_2 (high)" for a model whose metadata carries an SCD verdict, "model=none" otherwise.
std::string classification(const DbtModel& model) {
  const auto& scd = model.meta.scd_analysis;
  if (!scd) return model.name + "=none";
  std::string text = model.name + "=" + std::string(core::scd_type_value(scd->scd_type)) + " (" +
                     scd->detection_confidence + ")";
  if (!model.meta.snapshot_instances.empty()) {
    text += " from";
    for (const auto& member : model.meta.snapshot_instances)
      text += " " + member.instance + ":" + member.role;
  }
  return text;
}

TEST(TranslateMappingRealExports, EveryMappingTranslates) {
  const auto files = vz::test::shared_export_files();
  if (files.empty()) GTEST_SKIP() << "the shared exports folder is absent";
  VZ_REQUIRE_DUCKDB(engine);
  std::size_t total = 0;
  for (const auto& file : files) {
    SCOPED_TRACE(file.string());
    const inf::model::PowermartAST ast = inf::reader::parse_powermart(file);
    std::vector<std::string> names;
    std::vector<std::string> classifications;
    std::vector<testing::ModelFile> snapshots;
    std::map<std::string, std::size_t> confidence;
    for (const auto& repository : ast.repositories) {
      for (const auto& folder : repository.folders) {
        for (const auto& mapping : folder.mappings) {
          SCOPED_TRACE(mapping.name);
          std::vector<DbtModel> models;
          ASSERT_NO_THROW(models = translate_mapping(mapping, folder));
          std::string verdicts;
          for (const auto& model : models) {
            names.push_back(model.name);
            verdicts += (verdicts.empty() ? "" : ", ") + classification(model);
            // The reject model repeats its main model's trail.
            if (!model.meta.is_reject_model())
              for (const auto& record : model.meta.audit_records) ++confidence[record.confidence];
            const std::string text = testing::resolve_dbt_templates(
                testing::expand_macro_calls(model.sql, testing::macro_files(model.meta)), "0");
            const std::string error = engine->prepare(text);
            EXPECT_FALSE(error.starts_with("Parser Error")) << model.name << "\n" << text << "\n" << error;
            if (model.meta.is_snapshot()) snapshots.push_back({model.name, model.sql});
          }
          classifications.push_back("  " + mapping.name + ": " + verdicts);
        }
      }
    }
    if (!snapshots.empty()) {
      for (const auto& binding : testing::bind_models(*engine, ast, snapshots).models) {
        EXPECT_EQ(binding.error, "") << binding.model << "\n" << binding.query;
      }
    }
    std::string line = file.filename().string() + ": " + std::to_string(names.size()) + " models [";
    for (std::size_t i = 0; i < names.size(); ++i) line += (i ? ", " : "") + names[i];
    line += "]; audit records:";
    for (const auto& [level, count] : confidence) line += " " + level + "=" + std::to_string(count);
    std::printf("%s\n", line.c_str());
    for (const auto& verdict : classifications) std::printf("%s\n", verdict.c_str());
    total += names.size();
  }
  EXPECT_GT(total, 0u);
}

}  // namespace
}  // namespace vz::dbt
