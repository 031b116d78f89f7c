#include "workbench/conversion_data.hpp"

#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/logging.hpp"
#include "test_support/temp_dir.hpp"
#include "workbench/approvals_file.hpp"
#include "workbench_fixture.hpp"

namespace vz::workbench {
namespace {

using Json = nlohmann::ordered_json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

std::vector<std::string> names_of(const Json& models) {
  std::vector<std::string> names;
  for (const auto& model : models) names.push_back(model.at("name").get<std::string>());
  return names;
}

// A dbt project: a model named by its header, its reject model, a snapshot and a model without a
// header, with macros, a stub, an ingestion placeholder and orchestration files.
void write_dbt_project(const vz::test::TempDir& dir) {
  dir.write("dbt_project.yml", "name: p\n");
  dir.write("models/m_orders.sql", test::model_sql("M_Orders", "SELECT 1"));
  dir.write("models/m_orders__rejects.sql", test::model_sql("M_Orders", "SELECT 2"));
  dir.write("models/m_orders.yml", "version: 2\n");
  dir.write("models/sources.yml", "version: 2\n");
  dir.write("models/legacy.sql", "SELECT 3\n");
  dir.write("snapshots/dim_customer.sql", "{% snapshot dim_customer %}\n{% endsnapshot %}\n");
  dir.write("macros/mplt_a.sql", "{% macro a() %}{% endmacro %}\n");
  dir.write("stubs/GET_TIER.sql", "-- TODO\n");
  dir.write("stubs/ingestion/FILE_SRC.yml", "source: x\n");
  dir.write("orchestration/wf_daily_dag.py", "\n");
  dir.write("orchestration/params/wf_daily/dbt_vars.yml", "\n");
}

TEST(ConversionData, RefusesADirectoryThatDoesNotExist) {
  const vz::test::TempDir dir;
  dir.write("file.txt", "x");
  for (const auto& path : {dir / "missing", dir / "file.txt"}) {
    try {
      ConversionData data(path);
      FAIL() << path;
    } catch (const std::invalid_argument& e) {
      EXPECT_THAT(e.what(), HasSubstr(path.string()));
    }
  }
}

TEST(ConversionData, AnEmptyDirectoryGivesEmptyValues) {
  const vz::test::TempDir dir;
  const ConversionData data(dir);
  EXPECT_EQ(data.target_platform(), "unknown");
  EXPECT_TRUE(data.get_reconciliation().is_null());
  for (const Json& empty : {data.get_models(), data.get_macros(), data.get_snapshots(), data.get_stubs(),
                            data.get_orchestration_scripts(), data.get_confidence_breakdown(),
                            data.get_risk_summary(), data.get_recon_summary()})
    EXPECT_TRUE(empty.empty()) << empty.dump();
  EXPECT_EQ(data.get_approval_summary(),
            Json({{"records", 0}, {"reviewed", 0}, {"pending", 0}, {"actions", Json::array()}}));
  EXPECT_EQ(data.get_model_detail("m_orders"), std::nullopt);
  EXPECT_TRUE(data.get_audit_for_model("m_orders").empty());
  EXPECT_TRUE(data.get_recon_for_model("m_orders").empty());
}

TEST(ConversionData, FindsTheModelsAndFilesOfADbtProject) {
  const vz::test::TempDir dir;
  write_dbt_project(dir);
  const std::vector<core::AuditRecord> records = {
      test::audit_record("DIM_Customer", "EXP_A", "exact_equivalent")};
  test::write_run_reports(dir, records);
  const ConversionData data(dir);
  EXPECT_EQ(data.target_platform(), "dbt");
  const Json models = data.get_models();
  EXPECT_THAT(names_of(models), ElementsAre("legacy", "m_orders", "m_orders__rejects", "dim_customer"));
  EXPECT_EQ(
      models[0],
      Json({{"name", "legacy"}, {"kind", "model"}, {"path", "models/legacy.sql"}, {"mapping", "legacy"}}));
  EXPECT_EQ(models[1]["mapping"], "M_Orders");
  EXPECT_EQ(models[2]["kind"], "reject");
  EXPECT_EQ(models[2]["mapping"], "M_Orders");
  // A snapshot names no mapping: the audited mapping whose lower-case name it carries.
  EXPECT_EQ(models[3]["kind"], "snapshot");
  EXPECT_EQ(models[3]["mapping"], "DIM_Customer");
  EXPECT_EQ(models[3]["confidence"], "exact_equivalent");
  EXPECT_EQ(models[3]["risk"], "green");
  EXPECT_EQ(data.get_macros(), Json({"macros/mplt_a.sql"}));
  EXPECT_EQ(data.get_snapshots(), Json({"snapshots/dim_customer.sql"}));
  EXPECT_EQ(data.get_stubs(), Json({"stubs/GET_TIER.sql"}));
  EXPECT_EQ(data.get_orchestration_scripts(), Json({"orchestration/wf_daily_dag.py"}));

  const auto detail = data.get_model_detail("m_orders");
  ASSERT_TRUE(detail);
  EXPECT_EQ((*detail)["sql"], test::model_sql("M_Orders", "SELECT 1"));
  // Names are compared, never made into paths.
  for (const char* name : {"../models/m_orders", "m_orders.sql", "sources", "M_ORDERS", ""})
    EXPECT_EQ(data.get_model_detail(name), std::nullopt) << name;
}

TEST(ConversionData, JoinsTheReportsToTheModels) {
  const vz::test::TempDir dir;
  write_dbt_project(dir);
  const std::vector<core::AuditRecord> records = {
      test::audit_record("M_Orders", "SQ_ORDERS", "exact_equivalent"),
      test::audit_record("other", "EXP_X", "stub"),
      test::audit_record("M_Orders", "EXP_TOTAL", "approximation", {"DECODE approximated \u2014 review"}),
  };
  test::write_run_reports(dir, records);
  test::write_reconciliation(dir, {{.mapping = "m_orders", .status = "yellow"},
                                   {.mapping = "m_orders",
                                    .status = "red",
                                    .checks = {{{"check", "total"},
                                                {"source", "1.50"},
                                                {"target", 1.6},
                                                {"status", "tolerance"},
                                                {"difference_pct", 0.066667}},
                                               {{"check", "rows"},
                                                {"source", nullptr},
                                                {"target", {{"n", 1}}},
                                                {"status", "error"},
                                                {"error", "Could not retrieve both rows"}}}}});
  const ConversionData data(dir);

  const Json model = data.get_models()[1];
  EXPECT_EQ(model["confidence"], "approximation");
  EXPECT_EQ(model["risk"], "yellow");
  EXPECT_EQ(model["risk_reason"], "Contains approximations \u2014 review recommended");
  EXPECT_EQ(
      data.get_confidence_breakdown(),
      Json::parse(
          R"([{"level":"exact_equivalent","count":1},{"level":"approximation","count":1},{"level":"stub","count":1}])"));
  EXPECT_EQ(data.get_risk_summary(), Json({{"green", 0}, {"yellow", 1}, {"red", 1}, {"total", 2}}));
  EXPECT_EQ(data.get_recon_summary(), Json({{"timestamp", "2024-01-02T03:04:05Z"},
                                            {"total_mappings", 2},
                                            {"green", 0},
                                            {"yellow", 1},
                                            {"red", 1},
                                            {"errors", 0}}));

  const Json audit = data.get_audit_for_model("m_orders");
  ASSERT_EQ(audit.size(), 2u);
  EXPECT_EQ(audit[1]["node"], "EXP_TOTAL");
  EXPECT_EQ(audit[1]["confidence"], "approximation");
  EXPECT_EQ(audit[1]["warnings"], Json({"DECODE approximated \u2014 review"}));
  EXPECT_EQ(audit[1]["expressions"],
            Json::parse(R"json([{"port":"OUT_TOTAL","expression":"IIF(A > 0, A, 0)"}])json"));
  EXPECT_EQ(audit[1]["sql_fragment"], "SELECT CASE WHEN A > 0 THEN A ELSE 0 END AS OUT_TOTAL");
  EXPECT_EQ(data.get_audit_for_model("m_orders__rejects"), audit);  // one mapping, one audit
  EXPECT_EQ(data.get_risk_for_model("m_orders")["score"], "yellow");

  // The later entry of a name wins; values are shown as text.
  const Json recon = data.get_recon_for_model("m_orders");
  EXPECT_EQ(recon["status"], "red");
  EXPECT_EQ(recon["timestamp"], "2024-01-02T03:04:05Z");
  EXPECT_EQ(recon["checks"][0], Json({{"check", "total"},
                                      {"source", "1.50"},
                                      {"target", "1.6"},
                                      {"status", "tolerance"},
                                      {"difference", "6.6667 %"}}));
  EXPECT_EQ(recon["checks"][1]["source"], "null");
  EXPECT_EQ(recon["checks"][1]["target"], "{\"n\": 1}");
  EXPECT_EQ(recon["checks"][1]["error"], "Could not retrieve both rows");
  EXPECT_TRUE(data.get_recon_for_model("legacy").empty());
}

TEST(ConversionData, ReportsThatCannotBeReadAreNotAvailable) {
  const vz::test::TempDir dir;
  write_dbt_project(dir);
  dir.write("reports/audit_trail.json", "{\"decisions\": [");
  dir.write("reports/risk_scores.json", "[1, 2]");
  dir.write("reports/equivalence_report.json", "{\"mappings\": \"\xff\"}");
  dir.write("reports/reconciliation_report.json", "");
  support::LogCapture logs;
  const ConversionData data(dir);
  EXPECT_EQ(data.get_models().size(), 4u);
  EXPECT_TRUE(data.get_confidence_breakdown().empty());
  EXPECT_TRUE(data.get_risk_summary().empty());
  EXPECT_TRUE(data.get_recon_summary().empty());
  EXPECT_TRUE(data.get_reconciliation().is_null());
  EXPECT_FALSE(data.get_models()[1].contains("confidence"));
  EXPECT_EQ(logs.texts(support::LogLevel::warn).size(), 4u);
}

TEST(ConversionData, SkipsApprovalLinesThatAreNoRecordsAndKeepsTheRest) {
  const vz::test::TempDir dir;
  write_dbt_project(dir);
  dir.write("reports/approvals.jsonl",
            "{\"mapping\": \"m_orders\", \"action\": \"rejected\", \"reviewer\": \"ann\"}\n"
            "{\"mapping\": \"m_orders\", \"action\": \"appr\n"  // a line cut short
            "not json\n"
            "[1]\n"
            "{\"action\": \"approved\"}\n"
            "\n"
            "{\"mapping\": \"legacy\", \"action\": \"approved\", \"reviewer\": \"bob\"}\n"
            "{\"mapping\": \"m_orders\", \"action\": \"approved\", \"reviewer\": \"cy\"}\n"
            "{\"mapping\": \"gone\", \"action\": \"approved\"}\n");
  support::LogCapture logs;
  const ConversionData data(dir);
  const Json approvals = data.get_approvals_for("m_orders");
  EXPECT_THAT(logs.texts(support::LogLevel::warn), ElementsAre(HasSubstr("4 line(s)")));
  ASSERT_EQ(approvals.size(), 2u);
  EXPECT_EQ(approvals[0]["action"], "rejected");
  EXPECT_EQ(approvals[1]["reviewer"], "cy");
  const Json models = data.get_models();
  EXPECT_EQ(models[1]["approval"], "approved");
  EXPECT_EQ(models[1]["approved_by"], "cy");
  EXPECT_FALSE(models[2].contains("approval"));
  EXPECT_EQ(
      data.get_approval_summary(),
      Json::parse(R"({"records":4,"reviewed":2,"pending":2,"actions":[{"action":"approved","count":2}]})"));
}

TEST(ConversionData, ReadsAgainOnlyAfterInvalidate) {
  const vz::test::TempDir dir;
  write_dbt_project(dir);
  ConversionData data(dir);
  EXPECT_TRUE(data.get_approvals_for("legacy").empty());
  append_approval(dir, {{"mapping", "legacy"}, {"action", "approved"}});
  dir.write("models/new_model.sql", "SELECT 4\n");
  EXPECT_TRUE(data.get_approvals_for("legacy").empty());
  EXPECT_EQ(data.get_models().size(), 4u);
  data.invalidate();
  EXPECT_EQ(data.get_approvals_for("legacy").size(), 1u);
  EXPECT_EQ(data.get_models().size(), 5u);
}

TEST(ConversionData, ServesReadersWhileItIsInvalidated) {
  const vz::test::TempDir dir;
  write_dbt_project(dir);
  ConversionData data(dir);
  std::vector<std::jthread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&data, t] {
      for (int i = 0; i < 50; ++i) {
        if (t == 0) data.invalidate();
        EXPECT_EQ(data.get_models().size(), 4u);
        EXPECT_TRUE(data.get_model_detail("m_orders").has_value());
      }
    });
}

TEST(ConversionData, TellsWhetherADataFactoryDeploymentIsReady) {
  const vz::test::TempDir dir;
  dir.write("deploy/gondrel.json", R"({"resources": [
    {"type": "Microsoft.DataFactory/factories", "name": "f"},
    {"type": "Microsoft.DataFactory/factories/pipelines", "name": "p1"},
    {"type": "Microsoft.DataFactory/factories/linkedServices", "name": "l"},
    {"type": "Microsoft.DataFactory/factories/pipelines", "name": "p2"}]})");
  dir.write(
      "deploy/arm_parameters.json",
      R"({"parameters": {"factoryName": {"value": "TODO-factory-name"}, "location": {"value": "westeurope"}}})");
  dir.write("deploy/deploy_arm.sh", "#!/bin/sh\n");
  ConversionData data(dir);
  EXPECT_EQ(data.target_platform(), "adf");
  EXPECT_EQ(
      data.get_adf_artifacts(),
      Json::parse(R"({"files":["deploy/arm_parameters.json","deploy/deploy_arm.sh","deploy/gondrel.json"],
              "resources":[{"kind":"factories","count":1},{"kind":"pipelines","count":2},{"kind":"linkedServices","count":1}]})"));
  Json readiness = data.get_deploy_readiness();
  EXPECT_EQ(readiness["ready"], false);
  EXPECT_EQ(readiness["checks"][0]["ok"], true);
  EXPECT_EQ(readiness["checks"][2],
            Json({{"check", "Deploy scripts"}, {"ok", false}, {"detail", "missing: deploy/deploy_arm.ps1"}}));
  EXPECT_EQ(readiness["checks"][3]["detail"], "still to fill in: factoryName");

  dir.write("deploy/deploy_arm.ps1", "\n");
  dir.write("deploy/arm_parameters.json", R"({"parameters": {"factoryName": {"value": "adf-sales"}}})");
  data.invalidate();
  EXPECT_EQ(data.get_deploy_readiness()["ready"], true);
}

}  // namespace
}  // namespace vz::workbench
