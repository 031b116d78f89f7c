#include "cli/commands/convert.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include "cli/commands/program_run.hpp"
#include "inf/reader/reader_api.hpp"
#include "project_binding.hpp"
#include "support/fs.hpp"
#include "support/process.hpp"
#include "test_support/temp_dir.hpp"
#include "test_support/test_paths.hpp"

namespace vz::cli {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using sql::testing::in_ci;

fs::path example() { return vz::test::source_dir() / "examples" / "sales_export.xml"; }

// The example export with an empty mapping before its own: the empty one has no target and fails.
fs::path export_with_broken_mapping(const vz::test::TempDir& dir) {
  std::string text = support::read_text_file(example());
  const auto at = text.find("<MAPPING ");
  text.insert(at,
              "<MAPPING DESCRIPTION =\"\" ISVALID =\"YES\" NAME =\"m_broken\" OBJECTVERSION =\"1\" "
              "VERSIONNUMBER =\"1\">\n</MAPPING>\n");
  return dir.write("broken.xml", text);
}

// Every file under `dir`, relative, sorted.
std::vector<std::string> files_under(const fs::path& dir) {
  std::vector<std::string> files;
  if (!fs::exists(dir)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    if (entry.is_regular_file()) files.push_back(entry.path().lexically_relative(dir).string());
  std::sort(files.begin(), files.end());
  return files;
}

// Reads every YAML file of a project back; returns the failures, one per file.
std::string unreadable_yaml(const fs::path& dir) {
  std::string failures;
  for (const auto& file : files_under(dir)) {
    if (!file.ends_with(".yml") && !file.ends_with(".yaml")) continue;
    try {
      YAML::LoadFile((dir / file).string());
    } catch (const YAML::Exception& e) {
      failures += file + ": " + e.what() + "\n";
    }
  }
  return failures;
}

// Binds every model of the dbt project at `project`, converted from `xml`, as a DuckDB view over empty
// tables made from the export's definitions; nothing when DuckDB's library is absent (a failure in CI).
std::optional<dbt::testing::BindingReport> bind_project(const fs::path& xml, const fs::path& project) {
  auto* engine = sql::testing::DuckdbEngine::instance();
  if (!engine) {
    if (in_ci()) ADD_FAILURE() << sql::testing::kDuckdbMissing;
    return std::nullopt;
  }
  return dbt::testing::bind_models(*engine, inf::reader::parse_powermart(xml),
                                   dbt::testing::read_project_models(project));
}

struct Converted {
  ConvertReport report;
  std::string out, err;
};

Converted convert(const ConvertOptions& options) {
  std::ostringstream out, err;
  Converted result{convert_export(options, out, err), "", ""};
  result.out = out.str();
  result.err = err.str();
  return result;
}

TEST(ConvertTest, ExampleBecomesACompleteDbtProject) {
  vz::test::TempDir dir;
  const auto project = dir / "out";
  const auto result = convert({.export_path = example(), .output_dir = project, .project_name = "Sales DWH"});
  EXPECT_TRUE(result.report.complete());
  EXPECT_EQ(result.report.mappings, 6u);
  EXPECT_EQ(result.report.converted, 6u);
  EXPECT_EQ(result.report.models, 6u);
  EXPECT_EQ(result.report.reject_models, 1u);
  EXPECT_FALSE(result.report.audit_by_confidence.empty());

  const auto files = files_under(project);
  for (const char* expected : {"dbt_project.yml", "README.md", "profiles_snippet.yml", "models/sources.yml",
                               "models/m_load_customer_orders.sql", "models/m_load_customer_orders.yml",
                               "models/m_customer_sales_summary__rejects.sql"})
    EXPECT_NE(std::find(files.begin(), files.end(), expected), files.end()) << expected;
  for (const char* dir_name : {"snapshots", "macros", "stubs"})
    EXPECT_TRUE(fs::is_directory(project / dir_name));
  EXPECT_EQ(unreadable_yaml(project), "");

  const auto project_yml = YAML::LoadFile((project / "dbt_project.yml").string());
  EXPECT_EQ(project_yml["name"].as<std::string>(), "sales_dwh");
  // The variables of the models and of the session's hooks are declared, each once; a mapping
  // variable's declared default is its value, the others are placeholders.
  EXPECT_EQ(project_yml["vars"]["ARCHIVE_BEFORE"].as<std::string>(), "PLACEHOLDER_ARCHIVE_BEFORE");
  EXPECT_EQ(project_yml["vars"]["LOAD_REGION"].as<std::string>(), "'EMEA'");
  EXPECT_EQ(project_yml["vars"].size(), 2u);
  const auto sources = YAML::LoadFile((project / "models" / "sources.yml").string());
  EXPECT_EQ(sources["sources"][0]["tables"].size(), 5u);  // every source table a model reads, each once
  // The session that runs a mapping gives its model the load mode and the pre and post SQL; the
  // reject model gets no hooks.
  EXPECT_NE(vz::test::read_file(project / "models" / "m_load_customer_orders.sql").find("{{ config("),
            std::string::npos);
  const auto summary = vz::test::read_file(project / "models" / "m_customer_sales_summary.sql");
  EXPECT_NE(summary.find(R"(pre_hook="DELETE FROM CUSTOMER_SALES_SUMMARY)"), std::string::npos) << summary;
  EXPECT_NE(summary.find(R"(post_hook=["UPDATE ETL_CONTROL)"), std::string::npos) << summary;
  EXPECT_EQ(vz::test::read_file(project / "models" / "m_customer_sales_summary__rejects.sql").find("_hook"),
            std::string::npos);
  const auto readme = vz::test::read_file(project / "README.md");
  EXPECT_NE(readme.find("- Mappings converted: 6\n"), std::string::npos) << readme;
  // Validation findings are warnings; without dbt that says so plainly.
  if (!support::find_program("dbt")) {
    EXPECT_NE(result.err.find("warning: dbt validation: 'dbt' not found in PATH"), std::string::npos)
        << result.err;
  }
  EXPECT_EQ(result.out.rfind("Converted 6 of 6 mappings from ", 0), 0u) << result.out;
  EXPECT_NE(result.out.find("  audit records    "), std::string::npos) << result.out;

  // Every model, hooks and reject model included, works in a real engine.
  if (const auto binding = bind_project(example(), project)) {
    EXPECT_EQ(binding->models.size(), 7u);
    for (const auto& model : binding->models)
      EXPECT_EQ(model.error, "") << model.model << "\n" << model.query;
  }
}

TEST(ConvertTest, ExampleBecomesADataformProject) {
  vz::test::TempDir dir;
  const auto project = dir / "df";
  const auto result =
      convert({.export_path = example(), .output_dir = project, .target = ConvertTarget::kDataform});
  EXPECT_TRUE(result.report.complete());
  const auto files = files_under(project);
  EXPECT_EQ(files.front(), "definitions/sources/src_customers.sqlx");
  for (const char* expected : {"workflow_settings.yaml", "orchestration/cloud_workflow.yaml",
                               "orchestration/dag_vastrel_zelto_project.py"})
    EXPECT_NE(std::find(files.begin(), files.end(), expected), files.end()) << expected;
  EXPECT_TRUE(fs::is_directory(project / "definitions" / "models"));
  EXPECT_EQ(unreadable_yaml(project), "");

  if (!support::find_program("python3")) {
    if (in_ci()) FAIL() << "python3 is needed to check the generated DAG";
    GTEST_SKIP() << "python3 not found: the generated DAG is not compiled";
  }
  const auto compiled = support::run_process(
      {"python3", "-m", "py_compile", (project / "orchestration" / "dag_vastrel_zelto_project.py").string()},
      {}, 60s);
  EXPECT_EQ(compiled.exit_status, 0) << compiled.stderr_text;
}

TEST(ConvertTest, AFailingMappingIsReportedAndTheOthersConvert) {
  vz::test::TempDir dir;
  const auto xml = export_with_broken_mapping(dir);
  const auto result = convert({.export_path = xml, .output_dir = dir / "out", .bail_on_error = false});
  ASSERT_EQ(result.report.failures.size(), 1u);
  EXPECT_EQ(result.report.failures[0].mapping, "m_broken");
  EXPECT_FALSE(result.report.complete());
  EXPECT_EQ(result.report.converted, 6u);
  EXPECT_NE(result.err.find("error: mapping 'm_broken' (folder SALES_DW) not converted: "), std::string::npos)
      << result.err;
  EXPECT_TRUE(fs::exists(dir / "out" / "models" / "m_load_customer_orders.sql"));
  EXPECT_NE(result.out.find("  failed mappings  1\n"), std::string::npos) << result.out;
}

TEST(ConvertTest, BailOnErrorStopsBeforeWritingAnything) {
  vz::test::TempDir dir;
  const auto xml = export_with_broken_mapping(dir);
  std::ostringstream out, err;
  EXPECT_THROW(
      convert_export({.export_path = xml, .output_dir = dir / "out", .bail_on_error = true}, out, err),
      ConversionStopped);
  EXPECT_FALSE(fs::exists(dir / "out"));
  EXPECT_NE(err.str().find("m_broken"), std::string::npos);
}

TEST(ConvertTest, QuietKeepsOnlyErrors) {
  vz::test::TempDir dir;
  const auto clean =
      convert({.export_path = example(), .output_dir = dir / "a", .quiet = true, .progress = true});
  EXPECT_EQ(clean.out, "");
  EXPECT_EQ(clean.err, "");
  const auto broken = convert({.export_path = export_with_broken_mapping(dir),
                               .output_dir = dir / "b",
                               .bail_on_error = false,
                               .quiet = true});
  EXPECT_EQ(broken.out, "");
  EXPECT_EQ(broken.err.rfind("error: mapping 'm_broken'", 0), 0u) << broken.err;
  EXPECT_EQ(std::count(broken.err.begin(), broken.err.end(), '\n'), 1);
}

TEST(ConvertTest, ProgressNamesEachMapping) {
  vz::test::TempDir dir;
  const auto result = convert({.export_path = example(), .output_dir = dir / "out", .progress = true});
  EXPECT_EQ(result.err.rfind("[1/6] m_load_customer_orders: 1 model\n"
                             "[2/6] m_customer_sales_summary: 2 models\n"
                             "[3/6] m_top_customer_orders: 1 model\n"
                             "[4/6] m_load_channel_sales: 1 model\n"
                             "[5/6] m_load_region_quarter_targets: 1 model\n"
                             "[6/6] m_load_customer_contacts: 1 model\n",
                             0),
            0u)
      << result.err;
}

TEST(ConvertTest, AnUnreadableExportNamesTheFile) {
  vz::test::TempDir dir;
  std::ostringstream out, err;
  try {
    convert_export({.export_path = dir / "missing.xml", .output_dir = dir / "out"}, out, err);
    FAIL() << "no error";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("missing.xml"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(fs::exists(dir / "out"));
}

// The command as the program runs it: options, the run specification, the configuration, exit statuses.
using ConvertCommandTest = testing::CommandTest<add_convert_command>;

TEST_F(ConvertCommandTest, ExitStatusesAndErrors) {
  const auto out = (dir_ / "out").string();
  const auto no_bail = dir_.write("no_bail.json", R"({"migration": {"bail_on_error": false}})").string();
  const auto broken = export_with_broken_mapping(dir_).string();
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;  // a text the error stream holds
  };
  const std::vector<Case> cases{
      {{"convert", example().string(), "--output", out}, 0, ""},
      {{"convert", example().string(), "--output", out, "--target", "pyspark"},
       2,
       "Error: convert: target 'pyspark' is not available; choose dbt or dataform\n"},
      {{"convert", example().string(), "--output", out, "--rules-dir", dir_.path().string()},
       2,
       "custom rule directories are not supported"},
      {{"convert", (dir_ / "missing.xml").string(), "--output", out}, 1, "missing.xml"},
      // A project that cannot be written is an error naming the place, never a finished conversion.
      {{"convert", example().string(), "--output", no_bail + "/project"}, 1, "no_bail.json"},
      {{"convert", "--output", out}, 2, "path is required"},
      {{"--config", no_bail, "convert", broken, "--output", out},
       1,
       "Error: 1 of 7 mappings could not be converted; the project at " + out + " holds the other 6\n"},
      {{"convert", broken, "--output", out}, 1, "bail_on_error is set"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run_command(c.args), c.status) << c.args.back() << "\n" << err_;
    EXPECT_NE(err_.find(c.err), std::string::npos) << err_;
  }
}

TEST_F(ConvertCommandTest, OptionsComeFromTheRunSpecificationUnlessGiven) {
  const auto spec = dir_.write("run.toml",
                               "[convert]\n"
                               "path = \"" +
                                   example().string() +
                                   "\"\n"
                                   "output = \"spec-out\"\n"
                                   "target = \"dataform\"\n");
  ASSERT_EQ(run_command({"--spec", spec.string(), "convert", "--quiet"}), 0) << err_;
  EXPECT_EQ(out_, "");
  EXPECT_TRUE(fs::exists(dir_ / "spec-out" / "workflow_settings.yaml"));

  ASSERT_EQ(run_command({"--spec", spec.string(), "convert", "--output", (dir_ / "cli-out").string(),
                         "--target", "dbt"}),
            0)
      << err_;
  EXPECT_TRUE(fs::exists(dir_ / "cli-out" / "dbt_project.yml"));
}

// Every real export converts to both targets, every YAML file it gives reads back, and the models of the
// dbt project bind in DuckDB; the log shows the share that binds. A model may fail to bind only because
// it reads a table that the export does not define.
TEST(ConvertRealExportsTest, EveryExportConvertsToDbtAndDataform) {
  const auto exports = vz::test::shared_export_files();
  if (exports.empty()) GTEST_SKIP() << "the shared exports are absent";
  vz::test::TempDir dir;
  int n = 0;
  std::size_t models = 0, bound = 0;
  for (const auto& xml : exports) {
    SCOPED_TRACE(xml.string());
    for (const auto target : {ConvertTarget::kDbt, ConvertTarget::kDataform}) {
      const auto project = dir / std::to_string(n++);
      ConvertReport report;
      try {
        report =
            convert({.export_path = xml, .output_dir = project, .target = target, .bail_on_error = false})
                .report;
      } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
        continue;
      }
      std::string failures;
      for (const auto& f : report.failures) failures += f.mapping + ": " + f.error + "\n";
      EXPECT_TRUE(report.complete()) << failures;
      EXPECT_EQ(unreadable_yaml(project), "");
      if (target == ConvertTarget::kDataform) {
        EXPECT_TRUE(fs::exists(project / "workflow_settings.yaml"));
        continue;
      }
      EXPECT_TRUE(fs::exists(project / "README.md"));
      const auto binding = bind_project(xml, project);
      if (!binding) continue;
      models += binding->models.size();
      bound += binding->bound();
      for (const auto& model : binding->models) {
        if (model.error.empty()) continue;
        std::printf("[   BIND   ] %s %s: %s\n", xml.filename().c_str(), model.model.c_str(),
                    model.error.c_str());
        const bool undefined_table =
            model.error.find("Catalog Error: Table with name") != std::string::npos &&
            model.error.find("does not exist") != std::string::npos;
        EXPECT_TRUE(undefined_table) << model.model << ": " << model.error << "\n" << model.query;
      }
    }
  }
  std::printf("[   BIND   ] converted projects: %zu of %zu models bind\n", bound, models);
}

}  // namespace
}  // namespace vz::cli
