#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <optional>
#include <set>

#include "convert/conversion.hpp"
#include "convert/output_files.hpp"
#include "convert/project_parts.hpp"
#include "convert_fixtures.hpp"
#include "core/clock.hpp"
#include "inf/reader/reader_api.hpp"
#include "mapping_fixture.hpp"
#include "project_binding.hpp"
#include "pyspark/pyspark_generator.hpp"
#include "python_runner.hpp"
#include "support/fs.hpp"
#include "support/json.hpp"
#include "support/process.hpp"
#include "support/xml.hpp"
#include "test_support/temp_dir.hpp"

namespace vz::convert {
namespace {

namespace fs = std::filesystem;
using testing::example;
using testing::tree;

// Binds every model of the dbt project at `project`, converted from `xml`, as a DuckDB view over empty
// tables made from the export's definitions; nothing when DuckDB's library is absent (a failure in CI).
std::optional<dbt::testing::BindingReport> bind_project(const fs::path& xml, const fs::path& project) {
  auto* engine = sql::testing::DuckdbEngine::instance();
  if (!engine) {
    if (sql::testing::in_ci()) ADD_FAILURE() << sql::testing::kDuckdbMissing;
    return std::nullopt;
  }
  return dbt::testing::bind_models(*engine, inf::reader::parse_powermart(xml),
                                   dbt::testing::read_project_models(project));
}

bool has(const std::map<std::string, std::string>& files, const std::string& path) {
  return files.contains(path);
}

TEST(RoadTest, ExampleBecomesACompleteDbtProject) {
  vz::test::TempDir dir;
  const auto project = dir / "out";
  const auto report =
      run_conversion({.export_path = example(), .output_dir = project, .project_name = "Sales DWH"});
  EXPECT_TRUE(report.complete());
  EXPECT_EQ(report.mappings, 6u);
  EXPECT_EQ(report.converted, 6u);
  EXPECT_EQ(report.count("models"), 6u);
  EXPECT_EQ(report.count("reject models"), 1u);
  EXPECT_FALSE(report.audit_by_confidence.empty());

  const auto files = tree(project);
  for (const char* expected : {"dbt_project.yml", "README.md", "profiles_snippet.yml", "models/sources.yml",
                               "models/m_load_customer_orders.sql", "models/m_load_customer_orders.yml",
                               "models/m_customer_sales_summary__rejects.sql"})
    EXPECT_TRUE(has(files, expected)) << expected;
  for (const char* dir_name : {"snapshots", "macros", "stubs"})
    EXPECT_TRUE(fs::is_directory(project / dir_name));
  EXPECT_EQ(testing::unreadable_yaml(project), "");
  // The README comes last of the project's files; the run reports follow it.
  ASSERT_GE(report.files.size(), 5u);
  EXPECT_EQ(report.files[report.files.size() - 5], "README.md") << "the README comes last";
  EXPECT_EQ(std::vector<std::string>(report.files.end() - 4, report.files.end()),
            (std::vector<std::string>{"reports/audit_trail.json", "reports/equivalence_report.json",
                                      "reports/risk_scores.json", "reports/degradation_report.pdf"}));
  EXPECT_EQ(report.files.size(), files.size());
  // The run reports cover every audit record of the models, under one run identifier.
  const auto trail = support::parse_json(files.at("reports/audit_trail.json"), "audit_trail.json");
  std::size_t records = 0;
  for (const auto& [level, count] : report.audit_by_confidence) records += count;
  EXPECT_EQ(trail["total_decisions"], records);
  EXPECT_EQ(trail["total_mappings"], 6);
  EXPECT_EQ(trail["run_id"], report.run_id);
  EXPECT_EQ(support::parse_json(files.at("reports/risk_scores.json"), "risk")["summary"]["total"], 6);
  EXPECT_FALSE(report.degradation_error);

  const auto project_yml = YAML::Load(files.at("dbt_project.yml"));
  EXPECT_EQ(project_yml["name"].as<std::string>(), "sales_dwh");
  // The variables of the models and of the session's hooks are declared, each once; a mapping
  // variable's declared default is its value, the others are placeholders.
  EXPECT_EQ(project_yml["vars"]["ARCHIVE_BEFORE"].as<std::string>(), "PLACEHOLDER_ARCHIVE_BEFORE");
  EXPECT_EQ(project_yml["vars"]["LOAD_REGION"].as<std::string>(), "'EMEA'");
  EXPECT_EQ(project_yml["vars"].size(), 2u);
  const auto sources = YAML::Load(files.at("models/sources.yml"));
  // Every table a model reads, each once: the sources and the table COUNTRIES a lookup reads.
  EXPECT_EQ(sources["sources"][0]["tables"].size(), 6u);
  // The session that runs a mapping gives its model the load mode and the pre and post SQL, written
  // for the model's database with the model's own table as its relation and without the COMMIT that
  // would end dbt's transaction (deleting from it once it exists); the reject model gets no hooks.
  EXPECT_NE(files.at("models/m_load_customer_orders.sql").find("{{ config("), std::string::npos);
  const auto& summary = files.at("models/m_customer_sales_summary.sql");
  EXPECT_NE(summary.find(R"(pre_hook="{% if load_relation(this) is not none %}DELETE FROM {{ this }} WHERE )"
                         R"(LAST_ORDER_DATE < DATE '{{ var(\"ARCHIVE_BEFORE\") }}'{% endif %}")"),
            std::string::npos)
      << summary;
  EXPECT_NE(summary.find(R"(post_hook="UPDATE ETL_CONTROL SET LAST_RUN = CURRENT_TIMESTAMP WHERE)"),
            std::string::npos)
      << summary;
  EXPECT_EQ(files.at("models/m_customer_sales_summary__rejects.sql").find("_hook"), std::string::npos);
  EXPECT_NE(files.at("README.md").find("- Mappings converted: 6\n"), std::string::npos);
  // Validation findings are notices; without dbt that says so plainly.
  if (!support::find_program("dbt"))
    EXPECT_NE(std::find(report.notices.begin(), report.notices.end(),
                        "dbt validation: 'dbt' not found in PATH \u2014 skipping dbt compile check"),
              report.notices.end());

  // Every model, hooks and reject model included, works in a real engine.
  if (const auto binding = bind_project(example(), project)) {
    EXPECT_EQ(binding->models.size(), 7u);
    for (const auto& model : binding->models)
      EXPECT_EQ(model.error, "") << model.model << "\n" << model.query;
  }
}

TEST(RoadTest, ExampleBecomesADataformProject) {
  vz::test::TempDir dir;
  const auto project = dir / "df";
  const auto report = run_conversion({.export_path = example(), .output_dir = project, .target = "dataform"});
  EXPECT_TRUE(report.complete());
  const auto files = tree(project);
  EXPECT_EQ(files.begin()->first, "definitions/sources/src_countries.sqlx");  // a lookup's table
  for (const char* expected : {"workflow_settings.yaml", "orchestration/cloud_workflow.yaml",
                               "orchestration/dag_vastrel_zelto_project.py"})
    EXPECT_TRUE(has(files, expected)) << expected;
  EXPECT_TRUE(fs::is_directory(project / "definitions" / "models"));
  EXPECT_EQ(testing::unreadable_yaml(project), "");
  // The summary counts what was written: declarations, not models.
  EXPECT_EQ(report.count("models"), 0u);
  EXPECT_EQ(report.count("declarations"),
            static_cast<std::size_t>(std::count_if(files.begin(), files.end(), [](const auto& f) {
              return f.first.starts_with("definitions/sources/");
            })));
  VZ_REQUIRE_PYTHON();
  EXPECT_EQ(vz::test::py_compile_error(files.at("orchestration/dag_vastrel_zelto_project.py")), "");
}

TEST(RoadTest, ExampleBecomesPySparkNotebooks) {
  vz::test::TempDir dir;
  const auto out = dir / "nb";
  const auto report = run_conversion({.export_path = example(), .output_dir = out, .target = "pyspark"});
  EXPECT_TRUE(report.complete());
  const auto files = tree(out);
  for (const char* expected :
       {"README.md", "notebooks/m_load_customer_orders.py", "notebooks/m_customer_sales_summary.py",
        "notebooks/m_top_customer_orders.py", "notebooks/m_load_channel_sales.py",
        "notebooks/m_load_region_quarter_targets.py", "notebooks/m_load_customer_contacts.py",
        "notebooks/mplt_mplt_clean_contact.py", "notebooks/stubs/sp_get_loyalty_tier.py"})
    EXPECT_TRUE(has(files, expected)) << expected;
  EXPECT_EQ(report.count("notebooks"), 6u);
  EXPECT_EQ(report.count("mapplet notebooks"), 1u);
  EXPECT_EQ(report.count("procedure stubs"), 1u);
  EXPECT_NE(files.at("README.md").find("- `notebooks/stubs/sp_get_loyalty_tier.py` (stored-procedure stub)"),
            std::string::npos);
  // The README tells the user that the notebooks' runtime library for Spark is theirs to install.
  EXPECT_NE(files.at("README.md").find("The converter does not ship `zelto_lib_pyspark`"), std::string::npos);
  std::size_t audited = 0;
  for (const auto& [level, count] : report.audit_by_confidence) audited += count;
  EXPECT_GT(audited, 0u);
  VZ_REQUIRE_PYTHON();
  for (const auto& [path, text] : files)
    if (path.ends_with(".py")) {
      EXPECT_EQ(vz::test::py_compile_error(text), "") << path;
    }
}

// The generator's warnings of a mapping are each carried by one record, in order: a node's record those
// that came while its code was written, a record of the notebook those after the last node.
TEST(RoadTest, EachPySparkWarningIsCarriedByOneRecord) {
  vz::test::TempDir dir;
  const auto out = dir / "nb";
  const auto report = run_conversion({.export_path = example(), .output_dir = out, .target = "pyspark"});
  const auto trail =
      support::parse_json(support::read_text_file(out / "reports" / "audit_trail.json"), "trail");
  std::map<std::string, std::vector<std::string>> carried;
  for (const auto& decision : trail["decisions"])
    for (const auto& warning : decision["warnings"])
      carried[decision["mapping_name"].get<std::string>()].push_back(warning.get<std::string>());
  const auto ast = inf::reader::parse_powermart(example());
  const auto sessions = all_sessions(ast);
  std::size_t total = 0;
  for (const auto& folder : ast.repositories[0].folders)
    for (const auto& mapping : folder.mappings) {
      const auto session = std::find_if(sessions.begin(), sessions.end(), [&](const inf::model::Session* s) {
        return s->mapping_name == mapping.name;
      });
      const auto set =
          pyspark::generate_notebooks(mapping, folder, session == sessions.end() ? nullptr : *session);
      EXPECT_EQ(carried[mapping.name], set.warnings) << mapping.name;
      total += set.warnings.size();
    }
  EXPECT_GT(total, 0u);
  EXPECT_EQ(report.warnings, total);
}

TEST(RoadTest, AFailingMappingIsLeftOutAndTheOthersConvert) {
  vz::test::TempDir dir;
  const auto xml = testing::example_with(dir, "broken.xml", testing::kBrokenMapping);
  std::vector<std::string> seen;
  const auto report = run_conversion(
      {.export_path = xml, .output_dir = dir / "out", .bail_on_error = false},
      [&](const MappingEvent& event) {
        seen.push_back(event.failure ? "!" + event.failure->mapping : event.result->mapping->name);
      });
  ASSERT_EQ(report.failures.size(), 1u);
  EXPECT_EQ(report.failures[0].mapping, "m_broken");
  EXPECT_EQ(report.failures[0].folder, "SALES_DW");
  EXPECT_EQ(report.converted, 6u);
  EXPECT_EQ(seen.front(), "!m_broken") << "events come in export order";
  EXPECT_EQ(seen.size(), 7u);
  EXPECT_TRUE(fs::exists(dir / "out" / "models" / "m_load_customer_orders.sql"));
}

// The example's last mapping again, first, named `name`.
std::filesystem::path example_with_copy(const vz::test::TempDir& dir, const std::string& name) {
  const std::string text = support::read_text_file(example());
  const auto start = text.find("<MAPPING ", text.find("NAME =\"m_load_customer_contacts\"") - 200);
  std::string copy = text.substr(start, text.find("</MAPPING>", start) + 11 - start);
  const auto at = copy.find("NAME =\"m_load_customer_contacts\"");
  copy.replace(at, 32, "NAME =\"" + name + "\"");
  return testing::example_with(dir, "twice.xml", copy);
}

// Two notebooks that would be one file where letter case is ignored are both written, the later one
// under a suffix, with a warning; the README lists each where it lies.
TEST(RoadTest, NotebooksOnOnePathAreSeparated) {
  vz::test::TempDir dir;
  const auto xml = example_with_copy(dir, "M_LOAD_CUSTOMER_CONTACTS");
  const auto report = run_conversion({.export_path = xml, .output_dir = dir / "out", .target = "pyspark"});
  EXPECT_EQ(report.count("notebooks"), 7u);
  const auto files = tree(dir / "out");
  ASSERT_TRUE(has(files, "notebooks/M_LOAD_CUSTOMER_CONTACTS.py"));
  ASSERT_TRUE(has(files, "notebooks/m_load_customer_contacts_2.py"));
  EXPECT_NE(files.at("notebooks/m_load_customer_contacts_2.py").find("m_load_customer_contacts"),
            std::string::npos);
  EXPECT_NE(files.at("README.md").find("- `notebooks/m_load_customer_contacts_2.py`"), std::string::npos);
  const auto& warnings = report.run_warnings.list();
  EXPECT_EQ(std::count_if(warnings.begin(), warnings.end(),
                          [](const reports::RunWarning& warning) {
                            return warning.source == "output" &&
                                   warning.message.find("'notebooks/m_load_customer_contacts_2.py'") !=
                                       std::string::npos;
                          }),
            1);
  // The mapplet notebook both mappings use is one file.
  EXPECT_FALSE(has(files, "notebooks/mplt_mplt_clean_contact_2.py"));
}

// A mapping whose model would take the name of an earlier mapping's model fails, and its records stay out
// of the run reports, with one thread and with many.
TEST(RoadTest, AModelNameTakenEarlierFailsItsMapping) {
  vz::test::TempDir dir;
  // The last mapping again, first, under a name that gives its model the same name.
  const auto xml = example_with_copy(dir, "M_LOAD_CUSTOMER_CONTACTS");
  std::vector<std::map<std::string, std::string>> trees;
  for (const unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    const auto out = dir / ("out" + std::to_string(threads));
    core::clock::freeze(std::string("2025-01-02T03:04:05+00:00"));
    const auto report =
        run_conversion({.export_path = xml, .output_dir = out, .bail_on_error = false, .threads = threads});
    core::clock::reset();
    ASSERT_EQ(report.failures.size(), 1u);
    EXPECT_EQ(report.failures[0].mapping, "m_load_customer_contacts");
    EXPECT_EQ(report.failures[0].error,
              "its model 'm_load_customer_contacts' has the name of a model of mapping "
              "'M_LOAD_CUSTOMER_CONTACTS' (folder SALES_DW)");
    EXPECT_EQ(report.converted, 6u);
    const auto trail =
        support::parse_json(support::read_text_file(out / "reports" / "audit_trail.json"), "trail");
    std::set<std::string> mappings;
    std::vector<nlohmann::ordered_json> failed;
    for (const auto& decision : trail["decisions"]) {
      mappings.insert(decision["mapping_name"].get<std::string>());
      if (decision["mapping_name"] == "m_load_customer_contacts") failed.push_back(decision);
    }
    EXPECT_TRUE(mappings.contains("M_LOAD_CUSTOMER_CONTACTS"));
    // Of the failed mapping only the record that says why it gave no model is listed.
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0]["node_type"], "mapping");
    EXPECT_EQ(failed[0]["confidence"], "stub");
    EXPECT_EQ(failed[0]["warnings"][0], "Mapping 'm_load_customer_contacts' was not converted (" +
                                            report.failures[0].error +
                                            ") \u2014 no model generated, implement manually");
    EXPECT_NE(support::read_text_file(out / "README.md")
                  .find("- m\\_load\\_customer\\_contacts (folder SALES\\_DW): not converted: its model"),
              std::string::npos);
    trees.push_back(tree(out));
  }
  EXPECT_EQ(trees[0], trees[1]);
}

// The run reports are files of the conversion like the others: listed in the manifest, and a link
// standing where one goes is replaced, never written through.
TEST(RoadTest, RunReportsAreWrittenWithTheOtherFiles) {
  vz::test::TempDir dir;
  const auto out = dir / "out";
  run_conversion({.export_path = example(), .output_dir = out, .target = "adf"});
  const auto manifest = support::read_text_file(out / std::string(kManifestPath));
  EXPECT_NE(manifest.find("reports/audit_trail.json"), std::string::npos) << manifest;
  const auto outside = dir.write("outside.json", "keep");
  fs::remove(out / "reports" / "audit_trail.json");
  fs::create_symlink(outside, out / "reports" / "audit_trail.json");
  run_conversion({.export_path = example(), .output_dir = out, .target = "adf"});
  EXPECT_EQ(support::read_text_file(outside), "keep");
  EXPECT_FALSE(fs::is_symlink(out / "reports" / "audit_trail.json"));
  EXPECT_NO_THROW(
      support::parse_json(support::read_text_file(out / "reports" / "audit_trail.json"), "trail"));
}

// A warning about the run as a whole reaches the report and ends each JSON run report, with every target.
TEST(RoadTest, RunWarningsReachTheRunReports) {
  vz::test::TempDir dir;
  std::string text = support::read_text_file(example());
  const std::string runs = "MAPPINGNAME =\"m_top_customer_orders\"";
  ASSERT_NE(text.find(runs), std::string::npos);
  text.replace(text.find(runs), runs.size(), "MAPPINGNAME =\"m_gone\"");
  const auto xml = dir.write("gone.xml", text);
  const std::string expected =
      "Folder 'SALES_DW', session 's_m_top_customer_orders': mapping 'm_gone' is not in the folder";
  for (const std::string target : {"dbt", "dataform", "adf", "pyspark"}) {
    SCOPED_TRACE(target);
    const auto out = dir / target;
    const auto report = run_conversion({.export_path = xml, .output_dir = out, .target = target});
    const auto& warnings = report.run_warnings.list();
    const auto found = std::find_if(warnings.begin(), warnings.end(), [&](const reports::RunWarning& w) {
      return w.source == "export" && w.message == expected;
    });
    EXPECT_NE(found, warnings.end());
    const auto files = tree(out);
    for (const char* name : {"audit_trail.json", "equivalence_report.json", "risk_scores.json"}) {
      const auto json = support::parse_json(files.at(std::string("reports/") + name), name);
      // The key comes last, after what the report says of the mappings.
      EXPECT_EQ(std::prev(json.end()).key(), "run_warnings") << name;
      ASSERT_EQ(json["run_warnings"].size(), warnings.size()) << name;
      for (std::size_t i = 0; i < warnings.size(); ++i)
        EXPECT_EQ(json["run_warnings"][i],
                  (nlohmann::ordered_json{{"source", warnings[i].source}, {"message", warnings[i].message}}))
            << name;
    }
  }
}

// No JSON report among `files` (an output tree) holds a placeholder of the translation's own.
void expect_no_placeholder_in_reports(const std::map<std::string, std::string>& files) {
  for (const auto& [path, text] : files)
    if (path.starts_with("reports/") && path.ends_with(".json"))
      for (const char* placeholder : {"__PCVAR_", "__SOURCE_"})
        EXPECT_EQ(text.find(placeholder), std::string::npos) << path << ": " << placeholder;
}

// The review reports show a step's parameter as the model writes it, with each target that reports the
// dbt translation, and no placeholder of the translation's own anywhere in them: neither for a filter
// nor for the example's expression parameter and mapplet step.
TEST(RoadTest, ReportsShowParametersAsTheModelWritesThem) {
  vz::test::TempDir dir;
  vz::test::MappingXml m("m_review");
  m.source("SRC_A", {"A", "B"})
      .transformation("SQ_A", "Source Qualifier", {{"A"}, {"B"}})
      .connect_all("SRC_A", "SQ_A", {"A", "B"})
      .parameter("$$MIN_A", "2", "integer")
      .transformation("FIL", "Filter", {{"A"}, {"B"}}, {{"Filter Condition", "A >= $$MIN_A"}})
      .connect_all("SQ_A", "FIL", {"A", "B"})
      .target("TGT", {"A", "B"})
      .connect_all("FIL", "TGT", {"A", "B"});
  const auto xml = dir.write("review.xml", m.xml());
  const std::string reference = "{{ var('MIN_A') }}";
  for (const std::string target : {"dbt", "dataform"}) {
    SCOPED_TRACE(target);
    const auto out = dir / target;
    ASSERT_TRUE(run_conversion({.export_path = xml, .output_dir = out, .target = target}).complete());
    const auto files = tree(out);
    if (target == "dbt") {
      const std::string& model = files.at("models/m_review.sql");
      EXPECT_NE(model.find("A >= " + reference), std::string::npos) << model;
    }
    expect_no_placeholder_in_reports(files);
    const auto trail = support::parse_json(files.at("reports/audit_trail.json"), "trail");
    const auto& decisions = trail["decisions"];
    const auto filter = std::find_if(decisions.begin(), decisions.end(),
                                     [](const auto& d) { return d["node_name"] == "FIL"; });
    ASSERT_NE(filter, decisions.end());
    const std::string fragment = (*filter)["dbt_detail"]["sql_fragment"];
    EXPECT_NE(fragment.find("A >= " + reference), std::string::npos) << fragment;
    const auto equivalence = support::parse_json(files.at("reports/equivalence_report.json"), "equivalence");
    const auto& steps = equivalence["mappings"][0]["steps"];
    const auto step =
        std::find_if(steps.begin(), steps.end(), [](const auto& s) { return s["node"] == "FIL"; });
    ASSERT_NE(step, steps.end());
    EXPECT_EQ((*step)["dbt_output"], fragment);

    const auto example_out = dir / ("example_" + target);
    run_conversion({.export_path = example(), .output_dir = example_out, .target = target});
    expect_no_placeholder_in_reports(tree(example_out));
  }
}

// What the Data Factory template lacks and a workflow left without orchestration are warnings of the
// run, in its reports, never only a log line.
TEST(RoadTest, TemplateGapsAndWorkflowsLeftOutAreRunWarnings) {
  vz::test::TempDir dir;
  std::string text = support::read_text_file(example());
  // A link back to the first session makes a loop of the daily workflow: it gets no orchestration.
  const std::string link =
      "<WORKFLOWLINK CONDITION =\"\" FROMTASK =\"Start\" TOTASK =\"s_m_load_customers\"/>";
  ASSERT_NE(text.find(link), std::string::npos);
  text.insert(text.find(link) + link.size(),
              "<WORKFLOWLINK CONDITION =\"\" FROMTASK =\"s_m_load_customers_apac\" TOTASK "
              "=\"s_m_load_customers\"/>");
  const auto looped = dir.write("looped.xml", text);
  struct Row {
    ConvertOptions options;
    std::string source;
    std::string begins;
  };
  const Row rows[] = {
      {{.export_path = example(), .output_dir = dir / "adf", .target = "adf"},
       "adf",
       "The template lacks 5 data flow(s) or pipeline(s) that its pipelines run (df_m_load_channel_sales, "},
      {{.export_path = looped,
        .output_dir = dir / "dbt",
        .orchestrator = orchestration::OrchestratorTarget::AIRFLOW},
       "orchestration",
       "workflow 'wf_sales_daily' (folder SALES_DW): no orchestration written: "},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.source);
    const auto report = run_conversion(row.options);
    const auto& warnings = report.run_warnings.list();
    const auto found = std::find_if(warnings.begin(), warnings.end(), [&](const reports::RunWarning& w) {
      return w.source == row.source && w.message.starts_with(row.begins);
    });
    ASSERT_NE(found, warnings.end());
    const auto trail = support::parse_json(
        support::read_text_file(row.options.output_dir / "reports" / "audit_trail.json"), "trail");
    EXPECT_EQ(trail["run_warnings"][found - warnings.begin()]["message"], found->message);
  }
}

TEST(RoadTest, BailOnErrorStopsBeforeWritingAnything) {
  vz::test::TempDir dir;
  const auto xml = testing::example_with(dir, "broken.xml", testing::kBrokenMapping);
  for (const unsigned threads : {1u, 4u}) {
    try {
      run_conversion(
          {.export_path = xml, .output_dir = dir / "out", .bail_on_error = true, .threads = threads});
      FAIL() << "no error";
    } catch (const ConversionStopped& e) {
      EXPECT_NE(std::string(e.what()).find("conversion stopped at mapping 'm_broken'"), std::string::npos);
    }
    EXPECT_FALSE(fs::exists(dir / "out"));
  }
}

// A mapping without a target loads nothing: it gives no model, the reports and the README say why, and
// the rest converts.
TEST(RoadTest, AMappingWithoutATargetIsNamedNotAFailure) {
  vz::test::TempDir dir;
  const auto xml = testing::example_with(
      dir, "empty.xml",
      "<MAPPING DESCRIPTION =\"\" ISVALID =\"YES\" NAME =\"m_nothing\" OBJECTVERSION =\"1\" "
      "VERSIONNUMBER =\"1\">\n</MAPPING>\n");
  const auto report = run_conversion({.export_path = xml, .output_dir = dir / "out", .bail_on_error = true});
  EXPECT_TRUE(report.complete());
  EXPECT_EQ(report.converted, 7u);
  EXPECT_EQ(report.count("models"), 6u);
  const std::string why =
      "Mapping 'm_nothing' has no target \u2014 nothing to load, no model generated; implement manually if "
      "it should load a table";
  ASSERT_FALSE(report.mapping_warnings.empty());
  EXPECT_EQ(report.mapping_warnings[0].mapping, "m_nothing");
  EXPECT_EQ(report.mapping_warnings[0].warnings, std::vector<std::string>{why});
  const auto files = tree(dir / "out");
  const auto risk = support::parse_json(files.at("reports/risk_scores.json"), "risk");
  EXPECT_EQ(risk["mappings"][0]["mapping_name"], "m_nothing");
  EXPECT_EQ(risk["mappings"][0]["score"], "red");
  const auto equivalence = support::parse_json(files.at("reports/equivalence_report.json"), "equivalence");
  EXPECT_EQ(equivalence["mappings"][0]["steps"][0]["node"], "m_nothing");
  EXPECT_EQ(equivalence["mappings"][0]["steps"][0]["type"], "mapping");
  EXPECT_NE(files.at("README.md")
                .find("## Mappings without a model\n\nThese mappings of the export gave "
                      "no model:\n\n- m\\_nothing (folder SALES\\_DW): Mapping "
                      "'m\\_nothing' has no target"),
            std::string::npos)
      << files.at("README.md");
}

// What the dbt writer needs of a mapping's lookups is gathered as the mapping is translated: its body is
// gone by the time the project is written (with one thread and with many).
TEST(RoadTest, AFlatFileLookupGetsItsIngestionPlaceholder) {
  vz::test::TempDir dir;
  std::string text = support::read_text_file(example());
  const std::string table = "<TABLEATTRIBUTE NAME =\"Lookup table name\" VALUE =\"COUNTRIES\"/>";
  ASSERT_NE(text.find(table), std::string::npos);
  text.replace(text.find(table), table.size(), "<TABLEATTRIBUTE NAME =\"Lookup table name\" VALUE =\"\"/>");
  const std::string type = "<TABLEATTRIBUTE NAME =\"Source Type\" VALUE =\"Database\"/>";
  ASSERT_NE(text.find(type, text.find("LKP_COUNTRY")), std::string::npos);
  text.replace(text.find(type, text.find("LKP_COUNTRY")), type.size(),
               "<TABLEATTRIBUTE NAME =\"Source Type\" VALUE =\"Flat File\"/>");
  const auto xml = dir.write("flat.xml", text);
  for (const unsigned threads : {1u, 4u}) {
    const auto out = dir / ("out" + std::to_string(threads));
    const auto report = run_conversion({.export_path = xml, .output_dir = out, .threads = threads});
    EXPECT_TRUE(report.complete());
    const auto files = tree(out);
    ASSERT_TRUE(has(files, "stubs/ingestion/LKP_COUNTRY.yml")) << threads;
    EXPECT_NE(files.at("stubs/ingestion/LKP_COUNTRY.yml").find("COUNTRY_NAME"), std::string::npos);
  }
}

TEST(RoadTest, UsageErrorsAndUnreadableExports) {
  vz::test::TempDir dir;
  EXPECT_THROW(run_conversion({.export_path = example(), .output_dir = dir / "a", .target = "snowflake"}),
               std::invalid_argument);
  EXPECT_THROW(run_conversion({.export_path = example(),
                               .output_dir = dir / "a",
                               .target = "adf",
                               .orchestrator = orchestration::OrchestratorTarget::AIRFLOW}),
               std::invalid_argument);
  try {
    run_conversion({.export_path = dir / "missing.xml", .output_dir = dir / "out"});
    FAIL() << "no error";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("missing.xml"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(fs::exists(dir / "a"));
  EXPECT_FALSE(fs::exists(dir / "out"));
}

// Mappings translate in parallel; what is written does not depend on how many threads did it.
TEST(RoadTest, OneThreadAndManyWriteTheSameTree) {
  vz::test::TempDir dir;
  const auto xml = testing::example_with(dir, "broken.xml", testing::kBrokenMapping);
  for (const std::string target : {"dbt", "dataform"}) {
    std::vector<std::map<std::string, std::string>> trees;
    for (const unsigned threads : {1u, 8u}) {
      const auto out = dir / (target + std::to_string(threads));
      ConvertOptions options{.export_path = xml,
                             .output_dir = out,
                             .target = target,
                             .bail_on_error = false,
                             .threads = threads};
      if (target == "dbt") options.orchestrator = orchestration::OrchestratorTarget::PREFECT;
      // The run reports carry the clock's time and a run identifier: frozen, they repeat too.
      core::clock::freeze(std::string("2025-01-02T03:04:05+00:00"));
      run_conversion(options);
      core::clock::reset();
      trees.push_back(tree(out));
    }
    EXPECT_EQ(trees[0], trees[1]) << target;
  }
}

// An export that breaks in a folder after the first fails the run with the reader's error, whatever the
// mappings read before it did (one fails, which stops the run under bail-on-error) and however many threads
// translate them: the observer hears of no mapping and nothing is written.
TEST(RoadTest, AnExportBrokenInALaterFolderFailsAsItsReadDoes) {
  vz::test::TempDir dir;
  std::string text =
      support::read_text_file(testing::example_with(dir, "broken.xml", testing::kBrokenMapping));
  text.erase(text.find("</REPOSITORY>"));
  const auto xml = dir.write("cut.xml", text + "<FOLDER NAME=\"LATE\">\n<SOURCE NAME=\"X\">\n");
  std::string expected;
  try {
    inf::reader::parse_powermart(xml);
  } catch (const support::XmlError& e) {
    expected = e.what();
  }
  ASSERT_FALSE(expected.empty());
  for (const bool bail : {true, false})
    for (const unsigned threads : {1u, 4u}) {
      SCOPED_TRACE(std::to_string(threads) + (bail ? " threads, bail on error" : " threads"));
      std::size_t events = 0;
      try {
        run_conversion(
            {.export_path = xml, .output_dir = dir / "out", .bail_on_error = bail, .threads = threads},
            [&](const MappingEvent&) { ++events; });
        ADD_FAILURE() << "no error";
      } catch (const support::XmlError& e) {
        EXPECT_EQ(std::string(e.what()), expected);
      }
      EXPECT_EQ(events, 0u);
      EXPECT_FALSE(fs::exists(dir / "out"));
    }
}

// The observer hears of every mapping in export order with the number of mappings of the whole export,
// though their translation begins while later folders are still read.
TEST(RoadTest, TheObserverCountsTheMappingsOfTheWholeExport) {
  vz::test::TempDir dir;
  std::string text = support::read_text_file(example());
  const std::size_t begin = text.find("<FOLDER ");
  const std::string folder = text.substr(begin, text.find("</FOLDER>", begin) + 10 - begin);
  std::string copies;
  for (const std::string name : {"F2", "F3"}) {
    std::string copy = folder;
    copy.replace(copy.find("NAME=\"SALES_DW\""), 15, "NAME=\"" + name + "\"");
    copies += copy;
  }
  text.insert(text.find("</REPOSITORY>"), copies);
  const auto xml = dir.write("three.xml", text);
  for (const unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    std::vector<std::pair<std::size_t, std::size_t>> events;
    const auto report =
        run_conversion({.export_path = xml,
                        .output_dir = dir / std::to_string(threads),
                        .bail_on_error = false,
                        .threads = threads},
                       [&](const MappingEvent& event) { events.emplace_back(event.position, event.total); });
    // The copies' models take names the first folder's hold: they fail, and are told of all the same.
    EXPECT_EQ(report.mappings, 18u);
    EXPECT_EQ(report.failures.size(), 12u);
    ASSERT_EQ(events.size(), 18u);
    for (std::size_t i = 0; i < events.size(); ++i)
      EXPECT_EQ(events[i], std::make_pair(i + 1, std::size_t{18}));
  }
}

// A mapping that reads and loads its tables through shortcuts into a folder read after its own converts as
// when that folder comes first, with one thread and with many.
TEST(RoadTest, ShortcutsIntoALaterFolderConvertAsIntoAnEarlierOne) {
  vz::test::TempDir dir;
  vz::test::MappingXml m("m_short");
  m.shortcut("SC_SRC", "SRC", {"ID", "NAME"}, true)
      .shortcut("SC_TGT", "TGT", {"ID", "NAME"}, false)
      .transformation("SQ", "Source Qualifier", {{"ID"}, {"NAME"}})
      .connect_all("SC_SRC", "SQ", {"ID", "NAME"})
      .connect_all("SQ", "SC_TGT", {"ID", "NAME"});
  const std::string later = m.xml();
  std::string earlier = later;
  const std::size_t shared = earlier.find("<FOLDER NAME =\"SHARED\"");
  ASSERT_NE(shared, std::string::npos);
  const std::size_t end = earlier.find("</FOLDER>\n", shared) + 10;
  const std::string folder = earlier.substr(shared, end - shared);
  earlier.erase(shared, end - shared);
  earlier.insert(earlier.find("<FOLDER NAME =\"F\""), folder);
  std::vector<std::map<std::string, std::string>> models;
  for (const auto& [name, text] : {std::pair{"later", later}, std::pair{"earlier", earlier}})
    for (const unsigned threads : {1u, 4u}) {
      SCOPED_TRACE(name + std::string(" ") + std::to_string(threads));
      const auto out = dir / (name + std::to_string(threads));
      const auto report = run_conversion({.export_path = dir.write(std::string(name) + ".xml", text),
                                          .output_dir = out,
                                          .threads = threads});
      EXPECT_TRUE(report.complete());
      for (const auto& mapping : report.mapping_warnings)
        for (const auto& warning : mapping.warnings)
          EXPECT_EQ(warning.find("Unresolved"), std::string::npos) << warning;
      std::map<std::string, std::string> written;
      for (const auto& [path, bytes] : tree(out))
        if (path.starts_with("models/")) written.emplace(path, bytes);
      models.push_back(std::move(written));
    }
  ASSERT_EQ(models.size(), 4u);
  ASSERT_TRUE(has(models[0], "models/m_short.sql")) << models[0].begin()->first;
  // The source's columns, read through the shortcut from the definition it refers to.
  EXPECT_NE(models[0].at("models/m_short.sql").find("SELECT\n  ID,\n  NAME\nFROM {{ source('f', 'SRC') }}"),
            std::string::npos)
      << models[0].at("models/m_short.sql");
  for (std::size_t i = 1; i < models.size(); ++i) EXPECT_EQ(models[i], models[0]) << i;
}

TEST(RoadTest, DataFactoryTemplateFromTheWorkflows) {
  vz::test::TempDir dir;
  const auto out = dir / "adf";
  const auto report = run_conversion({.export_path = example(), .output_dir = out, .target = "adf"});
  EXPECT_EQ(report.workflows, 2u);
  EXPECT_EQ(report.count("pipelines"), 2u);
  const auto files = tree(out);
  // Data Factory translates no mapping: its run reports say so.
  EXPECT_EQ(support::parse_json(files.at("reports/audit_trail.json"), "audit_trail.json")["total_decisions"],
            0);
  EXPECT_TRUE(has(files, "reports/degradation_report.pdf"));
  for (const char* name :
       {"gondrel.json", "arm_parameters.json", "deploy_arm.sh", "deploy_arm.ps1", "validate_arm.sh"})
    EXPECT_TRUE(has(files, std::string("deploy/") + name)) << name;
  const auto arm = support::parse_json(files.at("deploy/gondrel.json"), "gondrel.json");
  std::set<std::string> names;
  for (const auto& resource : arm["resources"]) names.insert(resource["name"].get<std::string>());
  // Every dependency names a resource of the template.
  for (const auto& resource : arm["resources"])
    for (const auto& dependency : resource.value("dependsOn", nlohmann::ordered_json::array())) {
      const std::string text = dependency.get<std::string>();
      const bool found = std::any_of(names.begin(), names.end(), [&](const std::string& name) {
        return text.find(name.substr(name.find('/') + 1)) != std::string::npos;
      });
      EXPECT_TRUE(found) << text;
    }
  for (const char* script : {"deploy/deploy_arm.sh", "deploy/validate_arm.sh"}) {
    const auto checked =
        support::run_process({"bash", "-n", (out / script).string()}, {}, std::chrono::seconds(30));
    EXPECT_EQ(checked.exit_status, 0) << script << ": " << checked.stderr_text;
  }
}

TEST(RoadTest, DataFactorySaysWhatItLeavesOut) {
  vz::test::TempDir dir;
  // The daily workflow notifies by a command after its sessions.
  std::string text = support::read_text_file(example());
  const std::size_t at = text.find("<TASKINSTANCE ");
  text.insert(at,
              "<TASK NAME=\"cmd_notify\" TYPE=\"Command\" REUSABLE=\"NO\"><VALUEPAIR EXECORDER=\"1\" "
              "NAME=\"Command1\" REVERSEASSIGNMENT=\"NO\" VALUE=\"notify.sh done\"/></TASK>\n"
              "<TASKINSTANCE NAME=\"cmd_notify\" TASKNAME=\"cmd_notify\" TASKTYPE=\"Command\"/>\n"
              "<WORKFLOWLINK CONDITION=\"\" FROMTASK=\"s_m_load_customers_apac\" TOTASK=\"cmd_notify\"/>\n");
  const auto xml = dir.write("command.xml", text);
  const auto report = run_conversion({.export_path = xml, .output_dir = dir / "adf", .target = "adf"});
  // One warning names the command (another says which data flows the template lacks).
  const auto& warnings = report.run_warnings.list();
  EXPECT_EQ(std::count_if(warnings.begin(), warnings.end(),
                          [](const reports::RunWarning& warning) {
                            return warning.source == "adf" &&
                                   warning.message.find("(cmd_notify)") != std::string::npos;
                          }),
            1);
  EXPECT_NE(tree(dir / "adf").at("deploy/README.md").find("| cmd\\_notify | Command | notify.sh done |"),
            std::string::npos);
}

TEST(RoadTest, OrchestrationBesideTheDbtProject) {
  vz::test::TempDir dir;
  struct Row {
    orchestration::OrchestratorTarget target;
    const char* daily_file;
  };
  const Row rows[] = {
      {orchestration::OrchestratorTarget::PYTHON, "orchestration/wf_sales_daily.py"},
      {orchestration::OrchestratorTarget::AIRFLOW, "orchestration/wf_sales_daily_dag.py"},
      {orchestration::OrchestratorTarget::DAGSTER, "orchestration/wf_sales_daily_dagster.py"},
      {orchestration::OrchestratorTarget::PREFECT, "orchestration/wf_sales_daily_prefect.py"}};
  for (const auto& row : rows) {
    const auto out = dir / std::string(orchestration::target_value(row.target));
    const auto report =
        run_conversion({.export_path = example(), .output_dir = out, .orchestrator = row.target});
    EXPECT_EQ(report.count("orchestration files"), 2u);
    const auto files = tree(out);
    ASSERT_TRUE(has(files, row.daily_file)) << row.daily_file;
    EXPECT_TRUE(has(files, "orchestration/params/wf_sales_daily/dbt_vars.yml"));
    EXPECT_TRUE(has(files, "orchestration/params/wf_sales_weekly/env_template.sh"));
    EXPECT_EQ(testing::unreadable_yaml(out), "");
    EXPECT_TRUE(has(files, "models/m_load_customer_orders.sql")) << "the dbt project is written too";
    // The session's models are named in the orchestration, never left unresolved.
    EXPECT_EQ(files.at(row.daily_file).find("(unresolved)"), std::string::npos) << files.at(row.daily_file);
    VZ_REQUIRE_PYTHON();
    std::map<std::string, std::string> sources;
    for (const auto& [path, text] : files)
      if (path.ends_with(".py")) sources[fs::path(path).filename().string()] = text;
    EXPECT_EQ(vz::test::py_compile_errors(sources), (std::map<std::string, std::string>{}));
  }
  // Without the option nothing of it is written.
  run_conversion({.export_path = example(), .output_dir = dir / "none"});
  EXPECT_FALSE(fs::exists(dir / "none" / "orchestration"));
}

TEST(RoadTest, WorkflowsOfOneNameGetFilesAndNamesOfTheirOwn) {
  vz::test::TempDir dir;
  // The daily workflow again in two more folders, and once with its name in capitals.
  std::string text = support::read_text_file(example());
  const std::size_t begin = text.find("    <WORKFLOW ");
  const std::string workflow = text.substr(begin, text.find("</WORKFLOW>", begin) + 12 - begin);
  std::string folders;
  for (const std::string name : {"EMEA", "APAC"})
    folders += "<FOLDER NAME=\"" + name + "\" GROUP=\"\" OWNER=\"etl\" SHARED=\"NOTSHARED\">\n" + workflow +
               "</FOLDER>\n";
  std::string upper = workflow;
  upper.replace(upper.find("wf_sales_daily"), 14, "WF_SALES_DAILY");
  folders += "<FOLDER NAME=\"OPS\" GROUP=\"\" OWNER=\"etl\" SHARED=\"NOTSHARED\">\n" + upper + "</FOLDER>\n";
  text.insert(text.find("</REPOSITORY>"), folders);
  const auto xml = dir.write("folders.xml", text);
  struct Row {
    orchestration::OrchestratorTarget target;
    std::string base;     // the first file, without ".py"
    std::string defines;  // how a file names what it defines, before the name
  };
  const Row rows[] = {
      {orchestration::OrchestratorTarget::PYTHON, "wf_sales_daily", "Orchestration script: "},
      {orchestration::OrchestratorTarget::AIRFLOW, "wf_sales_daily_dag", "    dag_id=\""},
      {orchestration::OrchestratorTarget::DAGSTER, "wf_sales_daily_dagster", "@job\ndef "},
      {orchestration::OrchestratorTarget::PREFECT, "wf_sales_daily_prefect", "@flow(name=\""}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.base);
    const auto out = dir / std::string(orchestration::target_value(row.target));
    const auto report = run_conversion({.export_path = xml, .output_dir = out, .orchestrator = row.target});
    EXPECT_EQ(report.count("orchestration files"), 5u);
    const auto files = tree(out);
    std::set<std::string> names;
    for (const std::string n : {"", "_2", "_3", "_4"}) {
      const std::string path = "orchestration/" + row.base + n + ".py";
      ASSERT_TRUE(has(files, path)) << path;
      const std::string& content = files.at(path);
      const std::size_t at = content.find(row.defines) + row.defines.size();
      names.insert(content.substr(at, content.find_first_of("\"(\n", at) - at));
      EXPECT_TRUE(has(files, "orchestration/params/wf_sales_daily" + n + "/dbt_vars.yml")) << n;
    }
    // Each file defines its own DAG, job or flow.
    EXPECT_EQ(names.size(), 4u) << *names.begin();
    // Each file that moved is said once in the run's warnings, as every clash of output files is.
    const auto& warnings = report.run_warnings.list();
    const auto said = std::count_if(warnings.begin(), warnings.end(), [&](const reports::RunWarning& w) {
      return w.message.find(row.base + ".py") != std::string::npos &&
             w.message.find("is written as") != std::string::npos;
    });
    EXPECT_EQ(said, 3);
  }
}

}  // namespace
}  // namespace vz::convert
