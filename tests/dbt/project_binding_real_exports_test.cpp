// Every mapping of every real export becomes a dbt project whose models all bind in DuckDB over empty
// tables made from the export's definitions; the log shows the share that binds per export and in all,
// and each model that does not bind with DuckDB's error (skipped when the exports folder is absent).
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "dbt/mapping_translator.hpp"
#include "dbt/project_writer.hpp"
#include "inf/reader/reader_api.hpp"
#include "project_binding.hpp"
#include "test_support/temp_dir.hpp"
#include "test_support/test_paths.hpp"

namespace vz::dbt {
namespace {

namespace model = inf::model;

// Models that cannot bind for a reason outside the translation, by export file name and model name.
struct Unbindable {
  const char* file;
  const char* model;
  const char* reason;
};
constexpr std::array kUnbindable = {
    Unbindable{
        "m_Fact_Sales_CDC.XML", "m_fact_sales_dim",
        "its lookup LKP_DIM_DATE reads the table Dim_Date, which the export defines neither as a source "
        "nor as a target"},
};

const char* unbindable_reason(const std::string& file, const std::string& model) {
  for (const auto& row : kUnbindable)
    if (file == row.file && model == row.model) return row.reason;
  return nullptr;
}

// The session that runs `mapping` in `folder`, if any.
const model::Session* session_of(const model::Folder& folder, const model::Mapping& mapping) {
  const auto in = [&](const std::vector<model::Session>& sessions) -> const model::Session* {
    for (const auto& session : sessions)
      if (session.mapping_name == mapping.name) return &session;
    return nullptr;
  };
  if (const auto* session = in(folder.sessions)) return session;
  for (const auto* flows : {&folder.workflows, &folder.worklets})
    for (const auto& flow : *flows)
      if (const auto* session = in(flow.sessions)) return session;
  return nullptr;
}

TEST(ProjectBindingRealExports, EveryModelBindsInDuckdb) {
  const auto files = vz::test::shared_export_files();
  if (files.empty()) GTEST_SKIP() << "the shared exports folder is absent";
  VZ_REQUIRE_DUCKDB(engine);
  std::size_t all_models = 0;
  std::size_t all_bound = 0;
  for (const auto& file : files) {
    SCOPED_TRACE(file.string());
    const std::string name = file.filename().string();
    const model::PowermartAST ast = inf::reader::parse_powermart(file);
    const vz::test::TempDir project;
    std::set<std::string> macros;
    for (const auto& repository : ast.repositories) {
      for (const auto& folder : repository.folders) {
        for (const auto& mapping : folder.mappings) {
          std::vector<DbtModel> models;
          ASSERT_NO_THROW(models =
                              translate_mapping(mapping, folder, std::nullopt, session_of(folder, mapping)))
              << mapping.name;
          for (const auto& model : models) {
            write_dbt_model(model, project);
            write_macro_files(model, project / "macros", macros);
          }
        }
      }
    }
    const auto models = testing::read_project_models(project);
    if (models.empty()) continue;
    const auto report = testing::bind_models(*engine, ast, models);
    EXPECT_TRUE(report.table_errors.empty()) << ::testing::PrintToString(report.table_errors);
    std::printf("[   BIND   ] %s: %zu of %zu models bind\n", name.c_str(), report.bound(),
                report.models.size());
    for (const auto& binding : report.models) {
      if (binding.error.empty()) {
        if (unbindable_reason(name, binding.model))
          std::printf("[   BIND   ]   %s binds now: take it off the list of models that cannot\n",
                      binding.model.c_str());
        continue;
      }
      const char* reason = unbindable_reason(name, binding.model);
      std::printf("[   BIND   ]   %s: %s%s%s\n", binding.model.c_str(), binding.error.c_str(),
                  reason ? "\n                 expected: " : "", reason ? reason : "");
      if (!reason)
        ADD_FAILURE() << binding.model << " does not bind: " << binding.error << "\n" << binding.query;
    }
    all_models += report.models.size();
    all_bound += report.bound();
  }
  std::printf("[   BIND   ] all exports: %zu of %zu models bind (%.1f%%)\n", all_bound, all_models,
              all_models ? 100.0 * static_cast<double>(all_bound) / static_cast<double>(all_models) : 0.0);
  EXPECT_GT(all_models, 0u);
}

}  // namespace
}  // namespace vz::dbt
