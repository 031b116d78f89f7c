/*
 * Tests the store that turns a conversion's output directory into the JSON the workbench shows.
 * The tests lay out a temporary directory by hand, through the fixture's report writers or through
 * OutputFiles, open a ConversionData on it and compare what its getters return. The store keeps
 * what it has read, so several tests turn on when it reads again: after invalidate, an approval, a
 * reconciliation or a conversion. The threaded tests share one store between readers and a writer,
 * and a Pin holds a group of getter calls to one reading.
 */
#include "workbench/conversion_data.hpp"

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "convert/output_directory.hpp"
#include "support/logging.hpp"
#include "test_support/temp_dir.hpp"
#include "workbench/approvals_file.hpp"
#include "workbench_fixture.hpp"

namespace vz::workbench {
namespace {

using Json = nlohmann::ordered_json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Keeps the order of the array, so callers check the order as well; at() throws for a record
// without a name.
std::vector<std::string> names_of(const Json& models) {
  std::vector<std::string> names;
  for (const auto& model : models) names.push_back(model.at("name").get<std::string>());
  return names;
}

// A dbt project: a model named by its header, its reject model, a snapshot (named after its table, as
// the converter names snapshots) and a model without a header, with macros, a stub, an ingestion placeholder
// and orchestration files.
void write_dbt_project(const vz::test::TempDir& dir) {
  dir.write("dbt_project.yml", "name: p\n");
  // The header says M_Orders while the file says m_orders. Tests below depend on this difference
  // in case to tell a match by model name from one by mapping.
  dir.write("models/m_orders.sql", test::model_sql("M_Orders", "SELECT 1"));
  // The reject model carries the same header, so both models share one mapping and its audit.
  dir.write("models/m_orders__rejects.sql", test::model_sql("M_Orders", "SELECT 2"));
  dir.write("models/m_orders.yml", "version: 2\n");
  dir.write("models/sources.yml", "version: 2\n");
  dir.write("models/legacy.sql", "SELECT 3\n");
  dir.write("snapshots/snap_dim_customer.sql", "{% snapshot snap_dim_customer %}\n{% endsnapshot %}\n");
  dir.write("macros/mplt_a.sql", "{% macro a() %}{% endmacro %}\n");
  dir.write("stubs/GET_TIER.sql", "-- TODO\n");
  // Expected in no list: get_stubs is to return GET_TIER.sql alone, and get_orchestration_scripts
  // the .py file without the parameters below it.
  dir.write("stubs/ingestion/FILE_SRC.yml", "source: x\n");
  dir.write("orchestration/wf_daily_dag.py", "\n");
  dir.write("orchestration/params/wf_daily/dbt_vars.yml", "\n");
}

TEST(ConversionData, RefusesADirectoryThatDoesNotExist) {
  const vz::test::TempDir dir;
  dir.write("file.txt", "x");
  for (const auto& path : {dir / "missing", dir / "file.txt"}) {
    try {
      // The constructor itself has to throw, before a getter is called, for a missing path and for
      // a plain file alike.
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
  // This summary keeps its fields and shows zeros, where the summaries above are empty. Json is
  // ordered_json, so the order of the keys counts in the comparison.
  EXPECT_EQ(data.get_approval_summary(), Json({{"records", 0},
                                               {"records_text", "0 decisions recorded"},
                                               {"reviewed", 0},
                                               {"pending", 0},
                                               {"actions", Json::array()}}));
  // A model that does not exist has no detail at all, while the lookups in the reports give an
  // empty value for it.
  EXPECT_EQ(data.get_model_detail("m_orders"), std::nullopt);
  EXPECT_TRUE(data.get_audit_for_model("m_orders").empty());
  EXPECT_TRUE(data.get_recon_for_model("m_orders").empty());
}

TEST(ConversionData, FindsTheModelsAndFilesOfADbtProject) {
  const vz::test::TempDir dir;
  write_dbt_project(dir);
  // The mapping loads the snapshot's table through two target instances named after it.
  std::vector<core::AuditRecord> records = {
      test::audit_record("M_Load_Customer", "EXP_A", "exact_equivalent"),
      test::audit_record("M_Load_Customer", "DIM_CUSTOMER_insert", ""),
      test::audit_record("M_Load_Customer", "DIM_CUSTOMER_update", ""),
      test::audit_record("M_Other", "DIM_CUSTOMERS", "stub")};
  // Records 1 to 3 become target instances, the kind that ties a snapshot to a mapping. Copying
  // the confidence of record 0 replaces the empty and "stub" values given above, so
  // M_Load_Customer stays exact and its risk green.
  for (std::size_t i = 1; i < records.size(); ++i) {
    records[i].node_type = "Target Definition";
    records[i].confidence = records[0].confidence;
  }
  test::write_run_reports(dir, records);
  const ConversionData data(dir);
  EXPECT_EQ(data.target_platform(), "dbt");
  const Json models = data.get_models();
  // Other tests index this list by position: models[1] is m_orders and models[2] its reject model.
  // The .yml files in models/ are not listed.
  EXPECT_THAT(names_of(models), ElementsAre("legacy", "m_orders", "m_orders__rejects", "snap_dim_customer"));
  // The whole record is compared, which also shows that legacy has no confidence or risk: no
  // audited mapping bears its name.
  EXPECT_EQ(
      models[0],
      Json({{"name", "legacy"}, {"kind", "model"}, {"path", "models/legacy.sql"}, {"mapping", "legacy"}}));
  EXPECT_EQ(models[1]["mapping"], "M_Orders");
  EXPECT_EQ(models[2]["kind"], "reject");
  EXPECT_EQ(models[2]["mapping"], "M_Orders");
  // A snapshot names no mapping: the audited mapping that loads its table.
  EXPECT_EQ(models[3]["kind"], "snapshot");
  // DIM_CUSTOMER_insert and DIM_CUSTOMER_update both lead to dim_customer, the table in
  // snap_dim_customer; DIM_CUSTOMERS of M_Other is a different table.
  EXPECT_EQ(models[3]["mapping"], "M_Load_Customer");
  EXPECT_EQ(models[3]["confidence"], "exact_equivalent");
  EXPECT_EQ(models[3]["risk"], "green");
  EXPECT_EQ(data.get_macros(), Json({"macros/mplt_a.sql"}));
  EXPECT_EQ(data.get_snapshots(), Json({"snapshots/snap_dim_customer.sql"}));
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
  // M_Orders gets one exact and one approximate decision. The mapping "other" has no model here,
  // yet it counts in the summaries.
  const std::vector<core::AuditRecord> records = {
      test::audit_record("M_Orders", "SQ_ORDERS", "exact_equivalent"),
      test::audit_record("other", "EXP_X", "stub"),
      test::audit_record("M_Orders", "EXP_TOTAL", "approximation", {"DECODE approximated \u2014 review"}),
  };
  test::write_run_reports(dir, records);
  // Two entries bear the same name, to show which one wins. The checks of the second hold a
  // string, a number, a null and an object, so that the conversion of each to text is covered.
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
  // The weaker of the mapping's two decisions sets its confidence: exact_equivalent and
  // approximation give approximation, and with it a yellow risk.
  EXPECT_EQ(model["confidence"], "approximation");
  EXPECT_EQ(model["risk"], "yellow");
  EXPECT_EQ(model["risk_reason"], "Contains approximations \u2014 review recommended");
  EXPECT_EQ(
      data.get_confidence_breakdown(),
      Json::parse(
          R"([{"level":"exact_equivalent","count":1},{"level":"approximation","count":1},{"level":"stub","count":1}])"));
  // The breakdown above counts decisions, 1 + 1 + 1 = 3. The risk summary counts mappings:
  // M_Orders is yellow and "other" is red, so the total is 2.
  EXPECT_EQ(data.get_risk_summary(), Json({{"green", 0}, {"yellow", 1}, {"red", 1}, {"total", 2}}));
  // Counts the entries of the report: m_orders appears twice and adds one yellow and one red,
  // although a lookup by name shows only one of them.
  EXPECT_EQ(data.get_recon_summary(), Json({{"timestamp", "2024-01-02T03:04:05Z"},
                                            {"total_mappings", 2},
                                            {"green", 0},
                                            {"yellow", 1},
                                            {"red", 1},
                                            {"errors", 0}}));

  const Json audit = data.get_audit_for_model("m_orders");
  // Two of the three records belong to M_Orders, the mapping of m_orders. They keep the order of
  // the trail, so EXP_TOTAL comes second.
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
  // difference_pct is a fraction: (1.6 - 1.5) / 1.5 gives 0.066667, shown as 6.6667 %. The number
  // 1.6 becomes text, and the string "1.50" keeps its last zero.
  EXPECT_EQ(recon["checks"][0], Json({{"check", "total"},
                                      {"source", "1.50"},
                                      {"target", "1.6"},
                                      {"status", "tolerance"},
                                      {"difference", "6.6667 %"}}));
  EXPECT_EQ(recon["checks"][1]["source"], "null");
  // The text has a space after the colon, which a plain dump() would not write.
  EXPECT_EQ(recon["checks"][1]["target"], "{\"n\": 1}");
  EXPECT_EQ(recon["checks"][1]["error"], "Could not retrieve both rows");
  EXPECT_TRUE(data.get_recon_for_model("legacy").empty());
}

TEST(ConversionData, ReportsThatCannotBeReadAreNotAvailable) {
  const vz::test::TempDir dir;
  write_dbt_project(dir);
  // Each report is unreadable in its own way: JSON that breaks off, an array where an object
  // belongs, a byte that cannot occur in UTF-8, and an empty file.
  dir.write("reports/audit_trail.json", "{\"decisions\": [");
  dir.write("reports/risk_scores.json", "[1, 2]");
  dir.write("reports/equivalence_report.json", "{\"mappings\": \"\xff\"}");
  dir.write("reports/reconciliation_report.json", "");
  support::LogCapture logs;
  const ConversionData data(dir);
  // Models are found from their files; the reports only add fields to them, so the list is
  // complete without any report.
  EXPECT_EQ(data.get_models().size(), 4u);
  EXPECT_TRUE(data.get_confidence_breakdown().empty());
  EXPECT_TRUE(data.get_risk_summary().empty());
  EXPECT_TRUE(data.get_recon_summary().empty());
  EXPECT_TRUE(data.get_reconciliation().is_null());
  // The key is absent, not present with an empty value.
  EXPECT_FALSE(data.get_models()[1].contains("confidence"));
  // One warning for each of the four reports, although get_models was called twice: a failed
  // reading is kept like a good one.
  EXPECT_EQ(logs.texts(support::LogLevel::warn).size(), 4u);
}

TEST(ConversionData, SkipsApprovalLinesThatAreNoRecordsAndKeepsTheRest) {
  const vz::test::TempDir dir;
  write_dbt_project(dir);
  // Nine lines: four records, four that are skipped (cut short, not JSON, an array, no mapping)
  // and a blank one, which is not counted as skipped.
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
  // The last record of a model decides: ann's rejection is followed by cy's approval.
  EXPECT_EQ(models[1]["approval"], "approved");
  EXPECT_EQ(models[1]["approved_by"], "cy");
  // Decisions go by the model's name, so the reject model stays undecided although it shares the
  // mapping M_Orders.
  EXPECT_FALSE(models[2].contains("approval"));
  // "records" counts the four valid lines, the one for the unknown "gone" included. "reviewed"
  // counts models: legacy and m_orders out of four, which leaves 2 pending. "actions" takes the
  // latest decision of each reviewed model, so the earlier rejection does not appear.
  EXPECT_EQ(
      data.get_approval_summary(),
      Json::parse(
          R"({"records":4,"records_text":"4 decisions recorded","reviewed":2,"pending":2,"actions":[{"action":"approved","count":2}]})"));
}

// What was read is kept until a conversion, a reconciliation or a reviewer changes the directory, or
// until invalidate: a file changed by hand alone is not seen before.
TEST(ConversionData, ReadsAgainWhenTheDirectoryChangesOrAfterInvalidate) {
  const vz::test::TempDir dir;
  write_dbt_project(dir);
  ConversionData data(dir);
  // Makes sure the directory has been read before the new model is written; otherwise the count of
  // 4 below would say nothing about what the store keeps.
  EXPECT_TRUE(data.get_approvals_for("legacy").empty());
  dir.write("models/new_model.sql", "SELECT 4\n");
  EXPECT_EQ(data.get_models().size(), 4u);
  data.invalidate();
  EXPECT_EQ(data.get_models().size(), 5u);
  // Another reviewer's decision, and a new reconciliation.
  append_approval(dir, {{"mapping", "legacy"}, {"action", "approved"}});
  // No invalidate comes before this call: the store has to notice the longer approvals file by
  // itself, and likewise the new reconciliation report below.
  EXPECT_EQ(data.get_approvals_for("legacy").size(), 1u);
  // A single record takes the singular, where zero and four take "decisions".
  EXPECT_EQ(data.get_approval_summary()["records_text"], "1 decision recorded");
  test::write_reconciliation(dir, {{.mapping = "legacy", .status = "red"}});
  EXPECT_EQ(data.get_recon_for_model("legacy")["status"], "red");
}

// One conversion of the race below: `models` model files named after the generation and as many shared
// by both, every one naming the generation's mapping, with an audit trail of that mapping.
convert::OutputFiles generation(const std::string& gen, int models) {
  convert::OutputFiles files;
  files.add("dbt_project.yml", "name: p\n");
  for (int i = 0; i < models; ++i) {
    // A mix of two conversions shows in two ways: leftover files bear the other generation's name,
    // and a shared file not yet replaced names the other mapping.
    files.add(fmt::format("models/{}_{}.sql", gen, i), test::model_sql(gen, "SELECT 1"));
    files.add(fmt::format("models/shared_{}.sql", i), test::model_sql(gen, "SELECT " + gen));
  }
  // The nested braces make "decisions" an array that holds one object. Its node name carries the
  // generation, so an audit from the wrong conversion can be told.
  const Json trail = {{"decisions", {{{"mapping_name", gen}, {"node_name", "EXP_" + gen}}}}};
  files.add("reports/audit_trail.json", trail.dump());
  return files;
}

// The generation a reading shows, when it shows one whole; empty for a mix.
std::string whole_generation(const Json& models, int count) {
  std::set<std::string> mappings, names;
  for (const auto& model : models) {
    mappings.insert(model.at("mapping").get<std::string>());
    names.insert(model.at("name").get<std::string>());
  }
  // Two mappings mean a mix; no models at all gives an empty result too.
  if (mappings.size() != 1) return "";
  const std::string gen = *mappings.begin();
  // The names have to match exactly: for generation a with a count of 2 they are a_0, a_1,
  // shared_0 and shared_1. A file left over or missing makes the result empty.
  std::set<std::string> expected;
  for (int i = 0; i < count; ++i) {
    expected.insert(fmt::format("{}_{}", gen, i));
    expected.insert(fmt::format("shared_{}", i));
  }
  return names == expected ? gen : "";
}

// Conversions replace the directory again and again while reviewers read it, forcing readings as
// approvals do: every reading, and every page (a pin), shows one conversion whole.
TEST(ConversionData, ReadersRacingConversionsSeeOneConversionWhole) {
  const vz::test::TempDir dir;
  constexpr int kModels = 60;
  constexpr int kConversions = 24;
  // Written before the threads start, so that the readers find a whole conversion from their first
  // reading.
  generation("a", kModels).write(dir.path());
  ConversionData data(dir.path());
  std::atomic<bool> converting{true};
  std::set<std::string> seen;
  std::mutex seen_mutex;
  {
    // A jthread joins when it is destroyed, so the end of this block waits for the writer and the
    // readers before the results are checked.
    std::vector<std::jthread> threads;
    threads.emplace_back([&] {
      for (int i = 0; i < kConversions; ++i) generation(i % 2 == 0 ? "b" : "a", kModels).write(dir.path());
      // Lets the readers leave their loops once the last conversion is written.
      converting = false;
    });
    for (int t = 0; t < 3; ++t)
      threads.emplace_back([&, t] {
        while (converting) {
          // Only the first reader forces readings; the other two depend on the store noticing by
          // itself that the directory changed.
          if (t == 0) data.invalidate();
          const std::string gen = whole_generation(data.get_models(), kModels);
          EXPECT_NE(gen, "") << "a reading mixed two conversions";
          // From here to the end of the round the getters answer from one reading. The SQL and the
          // audit therefore have to belong to the generation in "pinned", even if a conversion is
          // written between the calls. That generation may be newer than "gen", which was read
          // before the pin.
          const ConversionData::Pin pin(data);
          const std::string pinned = whole_generation(data.get_models(), kModels);
          const auto detail = data.get_model_detail("shared_0");
          // A failed assertion in a lambda leaves only that lambda, so it ends this reader and not
          // the test.
          ASSERT_TRUE(detail);
          EXPECT_EQ(detail->at("sql"), test::model_sql(pinned, "SELECT " + pinned));
          const Json audit = data.get_audit_for_model("shared_0");
          ASSERT_EQ(audit.size(), 1u);
          EXPECT_EQ(audit[0]["node"], "EXP_" + pinned);
          // The three readers insert into one std::set, which does not allow inserts at the same
          // time.
          const std::lock_guard lock(seen_mutex);
          seen.insert(gen);
        }
      });
  }
  EXPECT_EQ(seen, (std::set<std::string>{"a", "b"})) << "the readers saw the conversions change";
  // Even rounds write b and odd rounds a; with 24 conversions the last round is i = 23, so a
  // remains.
  EXPECT_EQ(whole_generation(data.get_models(), kModels), kConversions % 2 == 0 ? "a" : "b");
}

// A conversion cut off while it placed its files leaves its journal: the workbench keeps showing what it
// read before, and a store that read nothing yet says what is going on.
TEST(ConversionData, AConversionCutOffWhilePlacingKeepsTheStateReadBefore) {
  const vz::test::TempDir dir;
  generation("a", 2).write(dir.path());
  const ConversionData data(dir.path());
  // Fills the store while the directory is still whole; this is the reading it falls back on
  // below.
  EXPECT_EQ(whole_generation(data.get_models(), 2), "a");
  dir.write(std::string(convert::kJournalPath), "{}");
  // Stands for a file the conversion had placed before it stopped: the directory now holds one
  // model of b among those of a.
  dir.write("models/shared_0.sql", test::model_sql("b", "SELECT b"));
  support::LogCapture logs;
  EXPECT_EQ(whole_generation(data.get_models(), 2), "a");
  // The SQL comes from the earlier reading as well, not from the file, which now holds b's text.
  EXPECT_EQ(data.get_model_detail("shared_0")->at("sql"), test::model_sql("a", "SELECT a"));
  EXPECT_THAT(logs.texts(support::LogLevel::warn),
              ElementsAre(HasSubstr("a conversion has been placing its files for more than 5 s")));
  // The reading above already waited out the 5 s. Waiting again on each call would hold up every
  // page for as long as the journal stays.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(whole_generation(data.get_models(), 2), "a");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << "waited out once";
  try {
    // A new store on the same directory has no earlier reading to fall back on, so it has to throw
    // instead of showing a mix.
    ConversionData(dir.path()).get_models();
    ADD_FAILURE() << "a half-placed directory was read";
  } catch (const std::runtime_error& e) {
    EXPECT_THAT(e.what(), HasSubstr("a conversion is placing its files"));
  }
}

// Reviewers read every page while others record decisions: no value handed out may outlive what the
// store read (ASan tells).
TEST(ConversionData, ServesEveryGetterWhileApprovalsInvalidateIt) {
  const vz::test::TempDir dir;
  write_dbt_project(dir);
  const std::vector<core::AuditRecord> records = {
      test::audit_record("M_Orders", "EXP_TOTAL", "approximation", {"DECODE approximated"})};
  test::write_run_reports(dir, records);
  test::write_reconciliation(dir, {{.mapping = "m_orders", .status = "green"}});
  // Recorded before the expected values are taken, so that get_approvals_for("gone") has something
  // to return from the start.
  append_approval(dir, {{"mapping", "gone"}, {"action", "approved"}, {"reviewer", "r"}});
  ConversionData data(dir);
  // Gives every getter the same signature, with the model name already filled in, so that the
  // readers can run through them in one loop.
  struct GetterRow {
    const char* name;
    std::function<Json(const ConversionData&)> get;
    bool changes = false;  // by the decisions recorded meanwhile
  };
  const std::vector<GetterRow> getters = {
      {"target_platform", [](const ConversionData& d) { return Json(d.target_platform()); }},
      {"get_reconciliation", [](const ConversionData& d) { return d.get_reconciliation(); }},
      {"get_models", [](const ConversionData& d) { return d.get_models(); }},
      {"get_macros", [](const ConversionData& d) { return d.get_macros(); }},
      {"get_snapshots", [](const ConversionData& d) { return d.get_snapshots(); }},
      {"get_stubs", [](const ConversionData& d) { return d.get_stubs(); }},
      {"get_orchestration_scripts", [](const ConversionData& d) { return d.get_orchestration_scripts(); }},
      {"get_risk_summary", [](const ConversionData& d) { return d.get_risk_summary(); }},
      {"get_approval_summary", [](const ConversionData& d) { return d.get_approval_summary(); }, true},
      {"get_confidence_breakdown", [](const ConversionData& d) { return d.get_confidence_breakdown(); }},
      {"get_recon_summary", [](const ConversionData& d) { return d.get_recon_summary(); }},
      {"get_adf_artifacts", [](const ConversionData& d) { return d.get_adf_artifacts(); }},
      {"get_deploy_readiness", [](const ConversionData& d) { return d.get_deploy_readiness(); }},
      {"get_model_detail", [](const ConversionData& d) { return *d.get_model_detail("m_orders"); }},
      {"get_audit_for_model", [](const ConversionData& d) { return d.get_audit_for_model("m_orders"); }},
      {"get_risk_for_model", [](const ConversionData& d) { return d.get_risk_for_model("m_orders"); }},
      {"get_approvals_for", [](const ConversionData& d) { return d.get_approvals_for("gone"); }, true},
      {"get_recon_for_model", [](const ConversionData& d) { return d.get_recon_for_model("m_orders"); }},
  };
  std::map<std::string, Json> expected;
  for (const auto& getter : getters) {
    expected[getter.name] = getter.get(data);
    // An empty value would compare equal to another empty one and prove nothing.
    EXPECT_FALSE(expected[getter.name].empty()) << getter.name << ": the fixture gives every getter a value";
  }
  constexpr int kRounds = 400;
  {
    // Declared before the threads, so it is destroyed after them: the vector goes first and joins
    // the threads that still use the flag.
    std::atomic<bool> recording{true};
    std::vector<std::jthread> threads;
    // Decisions recorded as the approval route records them: a line, then the store forgets. They name
    // no model, so that every other value stays as it was.
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        append_approval(dir, {{"mapping", "gone"}, {"action", "approved"}, {"reviewer", "r"}});
        data.invalidate();
        // Readers read the cached values meanwhile, so that the next approval lands amid a read.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      recording = false;
    });
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&] {
        while (recording)
          for (const auto& getter : getters) {
            // Makes a Json from what the getter hands out while the writer may be making the store
            // forget it, so a read of freed memory would happen here.
            const Json value = getter.get(data);
            // The values marked as changing grow with each record and have no fixed expectation;
            // their final counts are checked after the threads end.
            if (!getter.changes) {
              EXPECT_EQ(value, expected[getter.name]) << getter.name;
            }
          }
      });
  }
  // 400 rounds and the one record written before the threads make 401, so no line was lost or left
  // unseen.
  EXPECT_EQ(data.get_approvals_for("gone").size(), static_cast<std::size_t>(kRounds + 1));
  EXPECT_EQ(data.get_approval_summary()["records"], kRounds + 1);
}

// One case of the test below. A mapping equal to the snapshot's own name means that no target
// instance matched.
struct SnapshotRow {
  std::vector<std::pair<std::string, std::string>> targets;  // mapping, target instance
  std::string snapshot;                                      // as the converter names it
  std::string mapping;
};

// The converter names a snapshot after the table it keeps; the mapping is the one whose target instance
// is named after that table.
TEST(ConversionData, FindsTheMappingOfASnapshotByItsTable) {
  // The rows show what still counts as dim_x: another case, a trailing number (DIM_X1), an ending
  // such as _upd or _insert_update, and a hyphen for the underscore. DIM_XY and DIM do not count.
  // Where both DIM_X_upd and DIM_X exist, M_B wins although M_A comes first in the report.
  const std::vector<SnapshotRow> rows = {
      {{{"m_scd2_emp", "DIM_EMPLOYEE1"}, {"m_scd2_emp", "DIM_EMPLOYEE"}}, "snap_dim_employee", "m_scd2_emp"},
      {{{"M_A", "DIM_X1"}}, "snap_dim_x", "M_A"},
      {{{"M_A", "DIM_X_insert_update"}}, "snap_dim_x", "M_A"},
      {{{"M_A", "DIM_X_upd"}, {"M_B", "DIM_X"}}, "snap_dim_x", "M_B"},  // the table's own name wins
      {{{"M_A", "Dim-X"}}, "snap_dim_x", "M_A"},
      {{{"M_A", "DIM_XY"}, {"M_B", "DIM"}}, "snap_dim_x", "snap_dim_x"},  // another table: not known
  };
  for (const auto& row : rows) {
    const vz::test::TempDir dir;
    dir.write("dbt_project.yml", "name: p\n");
    dir.write("snapshots/" + row.snapshot + ".sql",
              "{% snapshot " + row.snapshot + " %}\n{% endsnapshot %}\n");
    std::vector<core::AuditRecord> records;
    for (const auto& [mapping, instance] : row.targets) {
      records.push_back(test::audit_record(mapping, instance, "exact_equivalent"));
      records.back().node_type = "Target Definition";
    }
    test::write_run_reports(dir, records);
    const Json models = ConversionData(dir).get_models();
    // Stops the test before models[0] is read from an empty array.
    ASSERT_EQ(models.size(), 1u);
    EXPECT_EQ(models[0]["mapping"], row.mapping) << row.snapshot << " " << row.targets.front().second;
    // Risk comes from the audited mapping, so it is there exactly when a mapping was found; a
    // snapshot known only by its own name has none.
    EXPECT_EQ(models[0].contains("risk"), row.mapping != row.snapshot) << row.snapshot;
  }
}

// One case: a report with a single entry, and the status that a lookup of the model has to give.
struct ReconRow {
  std::string entry;  // the report's "mapping": the comparison file's name without "compare_"
  std::string model;
  std::string status;  // empty: not reconciled
};

// A comparison file is named after the mapping, in the mapping's case; one named after the model counts
// too and comes first.
TEST(ConversionData, FindsTheReconciliationOfAModelByItsNameOrItsMapping) {
  // Names are compared with their case. M_Orders reaches m_orders through the mapping in its
  // header, while M_ORDERS equals neither the model nor the mapping. A reject model is found by
  // its own name alone.
  const std::vector<ReconRow> rows = {
      {"m_orders", "m_orders", "red"},
      {"M_Orders", "m_orders", "red"},
      {"M_Orders", "m_orders__rejects", ""},  // the comparison proves the target, not its rejects
      {"m_orders__rejects", "m_orders__rejects", "red"},
      {"M_ORDERS", "m_orders", ""},
      {"legacy", "legacy", "red"},
      {"M_Orders", "legacy", ""},
  };
  for (const auto& row : rows) {
    // A new directory for each row, so that the report holds only that row's entry.
    const vz::test::TempDir dir;
    write_dbt_project(dir);
    test::write_reconciliation(dir, {{.mapping = row.entry, .status = "red"}});
    const ConversionData data(dir);
    // value() returns its default when the key is absent, so a model without a reconciliation
    // reads as an empty status.
    EXPECT_EQ(data.get_recon_for_model(row.model).value("status", ""), row.status)
        << row.entry << " " << row.model;
  }
  // The model's own name wins over its mapping's.
  const vz::test::TempDir dir;
  write_dbt_project(dir);
  // The mapping's entry comes second. Green can thus only come from the model's own name taking
  // precedence, not from a later entry replacing an earlier one.
  test::write_reconciliation(
      dir, {{.mapping = "m_orders", .status = "green"}, {.mapping = "M_Orders", .status = "red"}});
  EXPECT_EQ(ConversionData(dir).get_recon_for_model("m_orders")["status"], "green");
}

TEST(ConversionData, TellsWhetherADataFactoryDeploymentIsReady) {
  const vz::test::TempDir dir;
  // Four resources of three kinds, with two pipelines, so that counting by kind can be told from
  // listing.
  dir.write("deploy/gondrel.json", R"({"resources": [
    {"type": "Microsoft.DataFactory/factories", "name": "f"},
    {"type": "Microsoft.DataFactory/factories/pipelines", "name": "p1"},
    {"type": "Microsoft.DataFactory/factories/linkedServices", "name": "l"},
    {"type": "Microsoft.DataFactory/factories/pipelines", "name": "p2"}]})");
  dir.write(
      "deploy/arm_parameters.json",
      R"({"parameters": {"factoryName": {"value": "TODO-factory-name"}, "location": {"value": "westeurope"}}})");
  // Its .ps1 counterpart is left out at first, so that the check of the deploy scripts fails.
  dir.write("deploy/deploy_arm.sh", "#!/bin/sh\n");
  ConversionData data(dir);
  EXPECT_EQ(data.target_platform(), "adf");
  // The kind is the last part of the resource type, and the kinds keep the order in which they
  // first appear: factories, pipelines, linkedServices. The files are listed by name.
  EXPECT_EQ(
      data.get_adf_artifacts(),
      Json::parse(R"({"files":["deploy/arm_parameters.json","deploy/deploy_arm.sh","deploy/gondrel.json"],
              "resources":[{"kind":"factories","count":1},{"kind":"pipelines","count":2},{"kind":"linkedServices","count":1}]})"));
  Json readiness = data.get_deploy_readiness();
  // The missing script and the open parameter each fail a check, and the deployment is ready only
  // without such gaps.
  EXPECT_EQ(readiness["ready"], false);
  // The checks are addressed by position, so one added in front of them shifts these indexes.
  EXPECT_EQ(readiness["checks"][0]["ok"], true);
  EXPECT_EQ(readiness["checks"][2],
            Json({{"check", "Deploy scripts"}, {"ok", false}, {"detail", "missing: deploy/deploy_arm.ps1"}}));
  EXPECT_EQ(readiness["checks"][3]["detail"], "still to fill in: factoryName");

  dir.write("deploy/deploy_arm.ps1", "\n");
  // Closes the second gap, after the script above closed the first. Both files are written by
  // hand, so the store has to be told to read again.
  dir.write("deploy/arm_parameters.json", R"({"parameters": {"factoryName": {"value": "adf-sales"}}})");
  data.invalidate();
  EXPECT_EQ(data.get_deploy_readiness()["ready"], true);
}

}  // namespace
}  // namespace vz::workbench
