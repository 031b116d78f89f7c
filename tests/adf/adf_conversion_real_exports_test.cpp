// The Data Factory conversion of every real export with a workflow or worklet (skipped when the shared
// folder is absent): the template deploys without a dangling dependency, the files read back, the
// shell scripts parse.
#include <chrono>
#include <filesystem>
#include <iostream>
#include <set>

#include <gtest/gtest.h>

#include "adf/adf_conversion.hpp"
#include "adf/arm_template_builder.hpp"
#include "inf/reader/reader_api.hpp"
#include "support/fs.hpp"
#include "support/json.hpp"
#include "support/process.hpp"
#include "support/regex.hpp"
#include "test_support/test_paths.hpp"

namespace vz::adf {
namespace {

namespace fs = std::filesystem;
namespace model = inf::model;
using namespace std::chrono_literals;

struct Counts {
  std::size_t pipelines = 0;
  std::size_t session_instances = 0;
};

Counts count(const model::PowermartAST& ast) {
  Counts counts;
  std::set<std::string> names;
  for (const auto& repository : ast.repositories)
    for (const auto& folder : repository.folders)
      for (const auto* list : {&folder.workflows, &folder.worklets})
        for (const auto& workflow : *list) {
          names.insert(pipeline_name(workflow.name));
          for (const auto& task : workflow.tasks) counts.session_instances += task.task_type == "Session";
        }
  counts.pipelines = names.size();
  return counts;
}

TEST(AdfConversionRealExportsTest, EveryWorkflowGivesADeployableTemplate) {
  const auto files = vz::test::shared_export_files();
  if (files.empty()) GTEST_SKIP() << "the shared exports folder is absent";
  const auto bash = support::find_program("bash");
  const char* ci = std::getenv("CI");
  if (!bash && ci != nullptr && std::string_view(ci) == "true") FAIL() << "bash is missing";
  if (!bash) std::cout << "bash is missing: the deploy scripts are not checked\n";

  // Data Factory takes only letters, digits and inner hyphens in a runtime's name.
  static const support::Regex kRuntimeName("[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?");
  ASSERT_TRUE(kRuntimeName.fullmatch(kIntegrationRuntimeName));
  std::size_t converted = 0;
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    const model::PowermartAST ast = inf::reader::parse_powermart(file);
    const Counts expected = count(ast);
    if (expected.pipelines == 0) continue;
    ++converted;

    const fs::path out = fs::temp_directory_path() / ("vz_adf_real_" + std::to_string(::getpid()));
    fs::remove_all(out);
    const AdfConversion result = convert_to_adf(ast, out);

    // Both JSON files read back as what was built.
    EXPECT_EQ(support::parse_json(support::read_text_file(out / "deploy" / "gondrel.json"), "gondrel.json"),
              result.arm_template);
    EXPECT_EQ(support::parse_json(support::read_text_file(out / "deploy" / "arm_parameters.json"),
                                  "arm_parameters.json"),
              result.arm_parameters);

    // No expression names a variable the pipeline does not declare, nothing names the runtime by a
    // name Data Factory refuses, and built-in task variables ($s_load.Status) are no parameters.
    const std::string text = result.arm_template.dump();
    EXPECT_EQ(text.find("variables("), std::string::npos);
    EXPECT_EQ(text.find("ir_zelto_managed"), std::string::npos);

    // Every dependency names a resource of the template.
    std::set<std::string> resources;
    for (const Json& resource : result.arm_template["resources"]) resources.insert(resource["name"]);
    EXPECT_TRUE(resources.contains(child_name_expression(kIntegrationRuntimeName)));
    std::size_t pipelines = 0;
    std::size_t session_activities = 0;
    for (const Json& resource : result.arm_template["resources"]) {
      SCOPED_TRACE(resource["name"].get<std::string>());
      for (const Json& dependency : resource.value("dependsOn", Json::array()))
        EXPECT_TRUE(resources.contains(dependency.get<std::string>())) << dependency;
      if (resource["type"] != "Microsoft.DataFactory/factories/pipelines") continue;
      ++pipelines;
      // Within a pipeline, every activity waits only for activities of that pipeline; every worklet
      // run names a pipeline of the template; at most 50 parameters.
      const Json& properties = resource["properties"];
      const Json parameters = properties.value("parameters", Json::object());
      EXPECT_LE(parameters.size(), 50u);
      for (const auto& parameter : parameters.items())
        EXPECT_EQ(parameter.key().find('.'), std::string::npos);
      std::set<std::string> activities;
      for (const Json& activity : properties["activities"]) activities.insert(activity["name"]);
      for (const Json& activity : properties["activities"]) {
        for (const Json& dependency : activity["dependsOn"])
          EXPECT_TRUE(activities.contains(dependency["activity"])) << dependency;
        if (activity["type"] == "ExecuteDataFlow") {
          ++session_activities;
          EXPECT_EQ(activity["typeProperties"]["integrationRuntime"]["referenceName"], "ir-zelto-managed");
        }
        if (activity["type"] == "ExecutePipeline")
          EXPECT_TRUE(resources.contains(child_name_expression(
              activity["typeProperties"]["pipeline"]["referenceName"].get<std::string>())));
      }
    }
    EXPECT_EQ(pipelines, expected.pipelines);
    EXPECT_EQ(session_activities, expected.session_instances);

    if (bash)
      for (const char* script : {"deploy_arm.sh", "validate_arm.sh"}) {
        const auto syntax =
            support::run_process({bash->string(), "-n", (out / "deploy" / script).string()}, out, 20s);
        EXPECT_EQ(syntax.exit_status, 0) << script << ": " << syntax.stderr_text;
      }
    fs::remove_all(out);
  }
  std::cout << converted << " exports with workflows converted\n";
  EXPECT_GT(converted, 0u);
}

}  // namespace
}  // namespace vz::adf
