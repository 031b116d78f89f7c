// Every real export converts with every target and every orchestration form, and what is written works
// where it runs: YAML reads back, Python compiles with no undefined name, ARM templates read back with
// every dependency present, shell scripts parse, model files pass the syntax check, and no text holds a
// NUL character or a placeholder of the translation. Over the example and every shared export; skipped
// when the exports folder is absent.
#include <gtest/gtest.h>

#include <yaml-cpp/yaml.h>

#include <cstdio>
#include <map>
#include <set>

#include "convert/conversion.hpp"
#include "convert_fixtures.hpp"
#include "python_runner.hpp"
#include "support/json.hpp"
#include "support/process.hpp"
#include "test_support/temp_dir.hpp"
#include "test_support/test_paths.hpp"

namespace vz::convert {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using orchestration::OrchestratorTarget;

// The names pyflakes reports as undefined in the Python files of `files` (all checked in one run); empty
// when pyflakes is absent outside CI.
std::string undefined_names(const std::map<std::string, std::string>& files) {
  static const auto pyflakes = support::find_program("pyflakes3");
  if (!pyflakes) {
    if (std::getenv("CI"))
      ADD_FAILURE() << "pyflakes3 is required in CI (scripts/setup installs python3-pyflakes)";
    return "";
  }
  vz::test::TempDir dir;
  std::vector<std::string> args{pyflakes->string()};
  for (const auto& [path, text] : files)
    if (path.ends_with(".py")) args.push_back(dir.write(path, text).string());
  if (args.size() == 1) return "";
  // The notebook platform's globals are built-ins of a notebook.
  ::setenv("PYFLAKES_BUILTINS", "dbutils,spark,display", 1);
  const auto result = support::run_process(args, dir.path(), std::chrono::seconds(120));
  ::unsetenv("PYFLAKES_BUILTINS");
  std::string found;
  std::size_t pos = 0;
  const std::string& text = result.stdout_text;
  while (pos < text.size()) {
    const std::size_t end = std::min(text.find('\n', pos), text.size());
    const std::string line = text.substr(pos, end - pos);
    if (line.find("undefined name") != std::string::npos) found += line + "\n";
    pos = end + 1;
  }
  return found;
}

// Every "dependsOn" of the template names a resource of the template.
void expect_dependencies_present(const Json& arm) {
  std::set<std::string> names;
  for (const auto& resource : arm["resources"]) names.insert(resource.value("name", ""));
  for (const auto& resource : arm["resources"])
    for (const auto& dependency : resource.value("dependsOn", Json::array())) {
      const std::string text = dependency.get<std::string>();
      bool found = false;
      for (const auto& name : names) {
        // A resource name is a template expression such as "[concat(parameters('factoryName'), '/x')]";
        // a dependency names its resource id with the same last part.
        const auto slash = name.rfind('/');
        const std::string tail = slash == std::string::npos ? name : name.substr(slash);
        if (!tail.empty() && text.find(tail.substr(0, tail.find('\''))) != std::string::npos) found = true;
      }
      EXPECT_TRUE(found) << text;
    }
}

void check_tree(const fs::path& out) {
  const auto files = testing::tree(out);
  EXPECT_EQ(testing::unreadable_yaml(out), "");
  std::map<std::string, std::string> python;
  for (const auto& [path, text] : files)
    if (path.ends_with(".py")) python[path] = text;
  if (!python.empty() && vz::test::python3()) {
    std::map<std::string, std::string> by_name;
    for (const auto& [path, text] : python) by_name[fs::path(path).filename().string()] = text;
    EXPECT_EQ(vz::test::py_compile_errors(by_name), (std::map<std::string, std::string>{}));
    EXPECT_EQ(undefined_names(python), "");
  }
  for (const auto& [path, text] : files) {
    // No internal mark of template code (a NUL character) is left in any text, JSON escapes included,
    // nor a placeholder in which the translation carries a parameter or a source table.
    if (!path.ends_with(".pdf")) {
      EXPECT_EQ(text.find('\0'), std::string::npos) << path;
      EXPECT_EQ(text.find("\\u0000"), std::string::npos) << path;
      for (const char* placeholder : {"__PCVAR_", "__SOURCE_"})
        EXPECT_EQ(text.find(placeholder), std::string::npos) << path << ": " << placeholder;
    }
    if (path == "deploy/gondrel.json") expect_dependencies_present(support::parse_json(text, path));
    if (path.ends_with(".sh")) {
      const auto checked =
          support::run_process({"bash", "-n", (out / path).string()}, {}, std::chrono::seconds(30));
      EXPECT_EQ(checked.exit_status, 0) << path << ": " << checked.stderr_text;
    }
  }
}

TEST(RoadRealExportsTest, EveryExportWithEveryTargetAndOrchestrator) {
  auto exports = vz::test::shared_export_files();
  if (exports.empty()) GTEST_SKIP() << "the shared exports are absent";
  exports.insert(exports.begin(), vz::test::source_dir() / "examples" / "sales_export.xml");
  if (!vz::test::python3() && std::getenv("CI")) FAIL() << "python3 is required in CI";
  vz::test::TempDir dir;
  const OrchestratorTarget forms[] = {OrchestratorTarget::PYTHON, OrchestratorTarget::AIRFLOW,
                                      OrchestratorTarget::DAGSTER, OrchestratorTarget::PREFECT};
  int n = 0;
  for (const auto& xml : exports) {
    SCOPED_TRACE(xml.string());
    std::vector<ConvertOptions> runs;
    for (const auto form : forms)
      runs.push_back({.export_path = xml, .target = "dbt", .orchestrator = form, .bail_on_error = false});
    runs.push_back({.export_path = xml, .target = "dataform", .bail_on_error = false});
    runs.push_back({.export_path = xml, .target = "adf", .bail_on_error = false});
    runs.push_back({.export_path = xml, .target = "pyspark", .bail_on_error = false});
    for (auto& options : runs) {
      options.output_dir = dir / std::to_string(n++);
      SCOPED_TRACE(options.target +
                   (options.orchestrator
                        ? " " + std::string(orchestration::target_value(*options.orchestrator))
                        : std::string()));
      ConvertReport report;
      try {
        report = run_conversion(options);
      } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
        continue;
      }
      std::string failures;
      for (const auto& f : report.failures) failures += f.mapping + ": " + f.error + "\n";
      EXPECT_TRUE(report.complete()) << failures;
      // The compile tier depends on a dbt installation and its profiles; the syntax tier is ours.
      for (const auto& notice : report.notices)
        EXPECT_FALSE(notice.starts_with("dbt validation: SQL parse error in ")) << notice;
      check_tree(options.output_dir);
      fs::remove_all(options.output_dir);
    }
  }
}

// The mapping a model's schema file comes from, read from its description; empty for a reject model,
// whose warnings are its main model's.
std::string mapping_of_schema(const YAML::Node& entry) {
  const std::string description = entry["description"].as<std::string>();
  for (const char* prefix :
       {"Generated from Informatica mapping: ", "SCD Type 2 snapshot from Informatica mapping: "})
    if (description.starts_with(prefix)) return description.substr(std::string_view(prefix).size());
  return "";
}

// Whether `warning` of a model's metadata is one of `texts`, the warnings of its mapping's records: a node
// that no rule takes says so at length there and in short in its record.
bool recorded(const std::string& warning, const std::multiset<std::string>& texts) {
  if (texts.contains(warning)) return true;
  return warning.starts_with("No translation rule for ") && texts.contains("No translation rule matched");
}

// A conversion counts its warnings alike everywhere: each mapping's in the audit trail, in its equivalence
// entry and in its risk score; the README and the summary count the trail's; each model's schema file
// holds warnings its mapping's records carry, as many as them for a mapping's only model, and every
// warning of the records of a mapping with models reaches one of them. Over the example and every shared
// export (the example alone when they are absent), with each target that writes models and reports.
TEST(RoadRealExportsTest, ModelWarningsAreTheReportsWarnings) {
  auto exports = vz::test::shared_export_files();
  exports.insert(exports.begin(), vz::test::source_dir() / "examples" / "sales_export.xml");
  vz::test::TempDir dir;
  int n = 0;
  for (const auto& xml : exports)
    for (const std::string target : {"dbt", "dataform", "pyspark"}) {
      SCOPED_TRACE(xml.string() + " " + target);
      const auto out = dir / std::to_string(n++);
      const ConvertReport report =
          run_conversion({.export_path = xml, .output_dir = out, .target = target, .bail_on_error = false});
      const auto files = testing::tree(out);
      const Json trail = support::parse_json(files.at("reports/audit_trail.json"), "trail");
      const Json equivalence =
          support::parse_json(files.at("reports/equivalence_report.json"), "equivalence");
      const Json risk = support::parse_json(files.at("reports/risk_scores.json"), "risk");
      std::map<std::string, std::multiset<std::string>> by_mapping;
      std::size_t total = 0;
      for (const auto& decision : trail["decisions"]) {
        auto& texts = by_mapping[decision["mapping_name"].get<std::string>()];
        for (const auto& warning : decision["warnings"]) texts.insert(warning.get<std::string>());
        total += decision["warnings"].size();
      }
      EXPECT_EQ(report.warnings, total);
      ASSERT_EQ(equivalence["mappings"].size(), by_mapping.size());
      for (std::size_t i = 0; i < by_mapping.size(); ++i) {
        const std::string name = equivalence["mappings"][i]["mapping_name"];
        EXPECT_EQ(equivalence["mappings"][i]["warnings_count"], by_mapping[name].size()) << name;
        EXPECT_EQ(risk["mappings"][i]["mapping_name"], name);
        EXPECT_EQ(risk["mappings"][i]["warning_count"], by_mapping[name].size()) << name;
      }
      if (target != "dbt") continue;
      const std::string& readme = files.at("README.md");
      EXPECT_NE(readme.find("- Warnings: " + std::to_string(total) + "\n"), std::string::npos) << readme;
      // The schema files of the models and snapshots, by mapping.
      std::map<std::string, std::vector<std::vector<std::string>>> schemas;
      for (const auto& [path, text] : files) {
        if (!path.ends_with(".yml") || path.ends_with("sources.yml")) continue;
        if (!path.starts_with("models/") && !path.starts_with("snapshots/")) continue;
        const YAML::Node doc = YAML::Load(text);
        const YAML::Node entry = doc[path.starts_with("models/") ? "models" : "snapshots"][0];
        ASSERT_TRUE(entry) << path;
        const std::string mapping = mapping_of_schema(entry);
        if (mapping.empty()) continue;
        auto& warnings = schemas[mapping].emplace_back();
        if (const YAML::Node meta = entry["meta"]; meta && meta["warnings"])
          for (const auto& warning : meta["warnings"]) warnings.push_back(warning.as<std::string>());
      }
      for (const auto& [mapping, models] : schemas) {
        SCOPED_TRACE(mapping);
        const auto& texts = by_mapping[mapping];
        std::set<std::string> reached;
        for (const auto& warnings : models)
          for (const auto& warning : warnings) {
            EXPECT_TRUE(recorded(warning, texts)) << warning;
            reached.insert(warning.starts_with("No translation rule for ") ? "No translation rule matched"
                                                                           : warning);
          }
        for (const auto& text : texts) EXPECT_TRUE(reached.contains(text)) << text;
        if (models.size() == 1) EXPECT_EQ(models[0].size(), texts.size());
      }
    }
}

}  // namespace
}  // namespace vz::convert
