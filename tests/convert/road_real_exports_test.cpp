// Every real export converts with every target and every orchestration form, and what is written works
// where it runs: YAML reads back, Python compiles with no undefined name, ARM templates read back with
// every dependency present, shell scripts parse, model files pass the syntax check, and no text holds a
// NUL character. Skipped when the
// exports folder is absent.
#include <gtest/gtest.h>

#include <cstdio>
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
    // No internal mark of template code (a NUL character) is left in any text, JSON escapes included.
    if (!path.ends_with(".pdf")) {
      EXPECT_EQ(text.find('\0'), std::string::npos) << path;
      EXPECT_EQ(text.find("\\u0000"), std::string::npos) << path;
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
  const auto exports = vz::test::shared_export_files();
  if (exports.empty()) GTEST_SKIP() << "the shared exports are absent";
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

}  // namespace
}  // namespace vz::convert
