// The Data Factory conversion of the example export and of every real export with a workflow or worklet
// (the real ones skipped when the shared folder is absent): the template reads back, deploys without a
// dangling dependency, holds only valid expressions or TODO placeholders, has the datasets of what its
// pipelines read; the shell scripts parse.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "adf/adf_conversion.hpp"
#include "adf/arm_template_builder.hpp"
#include "adf/expression_checker.hpp"
#include "adf_run.hpp"
#include "inf/reader/reader_api.hpp"
#include "support/fs.hpp"
#include "support/json.hpp"
#include "support/process.hpp"
#include "support/regex.hpp"
#include "support/text.hpp"
#include "test_support/test_paths.hpp"

namespace vz::adf {
namespace {

namespace fs = std::filesystem;
namespace model = inf::model;
using namespace std::chrono_literals;

struct Expected {
  std::size_t pipelines = 0;
  std::size_t session_instances = 0;
  /// The datasets of the tables of every session a workflow runs whose mapping is in the export.
  std::set<std::string> datasets;
};

Expected expected_of(const model::PowermartAST& ast) {
  Expected expected;
  std::set<std::string> names;
  for (const auto& repository : ast.repositories)
    for (const auto& folder : repository.folders)
      for (const auto* list : {&folder.workflows, &folder.worklets})
        for (const auto& workflow : *list) {
          names.insert(pipeline_name(workflow.name));
          for (const auto& task : workflow.tasks) {
            if (task.task_type != "Session") continue;
            ++expected.session_instances;
            const std::string& session_name = task.task_name.empty() ? task.name : task.task_name;
            for (const auto* sessions : {&workflow.sessions, &folder.sessions})
              for (const auto& session : *sessions)
                if (session.name == session_name)
                  for (const auto& mapping : folder.mappings)
                    if (mapping.name == session.mapping_name)
                      for (const auto& instance : mapping.instances) {
                        if (instance.instance_type == model::InstanceType::SOURCE)
                          expected.datasets.insert("ds_src_" + instance.transformation_name);
                        if (instance.instance_type == model::InstanceType::TARGET)
                          expected.datasets.insert("ds_tgt_" + instance.transformation_name);
                      }
          }
        }
  expected.pipelines = names.size();
  return expected;
}

// Checks one activity list: every activity waits only for activities of its own list (Data Factory
// allows nothing else, also inside an If Condition's branch); counts data-flow runs, nested ones too.
void check_activities(const Json& activities, const std::set<std::string>& resources,
                      std::size_t& data_flows) {
  std::set<std::string> names;
  for (const Json& activity : activities)
    EXPECT_TRUE(names.insert(activity["name"]).second) << activity["name"];
  for (const Json& activity : activities) {
    for (const Json& dependency : activity["dependsOn"])
      EXPECT_TRUE(names.contains(dependency["activity"])) << dependency;
    if (activity["type"] == "ExecuteDataFlow") {
      ++data_flows;
      EXPECT_EQ(activity["typeProperties"]["integrationRuntime"]["referenceName"], "ir-zelto-managed");
    } else if (activity["type"] == "IfCondition") {
      for (const char* branch : {"ifTrueActivities", "ifFalseActivities"}) {
        for (const Json& inner : activity["typeProperties"][branch])
          EXPECT_NE(inner["type"], "IfCondition") << "Data Factory nests no If Condition: " << inner["name"];
        check_activities(activity["typeProperties"][branch], resources, data_flows);
      }
    }
  }
}

std::vector<fs::path> exports_to_convert() {
  std::vector<fs::path> files{vz::test::source_dir() / "examples" / "sales_export.xml"};
  for (const fs::path& file : vz::test::shared_export_files()) files.push_back(file);
  return files;
}

TEST(AdfConversionRealExportsTest, EveryWorkflowGivesADeployableTemplate) {
  if (vz::test::shared_export_files().empty()) std::cout << "the shared exports folder is absent\n";
  const auto bash = support::find_program("bash");
  const char* ci = std::getenv("CI");
  if (!bash && ci != nullptr && std::string_view(ci) == "true") FAIL() << "bash is missing";
  if (!bash) std::cout << "bash is missing: the deploy scripts are not checked\n";

  // Data Factory takes only letters, digits and inner hyphens in a runtime's name.
  static const support::Regex kRuntimeName("[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?");
  ASSERT_TRUE(kRuntimeName.fullmatch(kIntegrationRuntimeName));
  std::size_t converted = 0;
  std::size_t datasets = 0;
  std::size_t todos = 0;
  for (const fs::path& file : exports_to_convert()) {
    SCOPED_TRACE(file.string());
    const model::PowermartAST ast = inf::reader::parse_powermart(file);
    const Expected expected = expected_of(ast);
    if (expected.pipelines == 0) continue;
    ++converted;

    const fs::path out = fs::temp_directory_path() / ("vz_adf_real_" + std::to_string(::getpid()));
    fs::remove_all(out);
    // The target's files written as the conversion road writes them; both JSON files read back as what
    // was built; the README is written.
    const AdfConversion built = build_adf_conversion(ast, out);
    const test::AdfRun result = test::run_adf(ast, out);
    result.output.files.write(out);
    EXPECT_EQ(support::parse_json(support::read_text_file(out / "deploy" / "gondrel.json"), "gondrel.json"),
              built.arm_template);
    EXPECT_EQ(support::parse_json(support::read_text_file(out / "deploy" / "arm_parameters.json"),
                                  "arm_parameters.json"),
              built.arm_parameters);
    const std::string readme = support::read_text_file(out / "deploy" / "README.md");

    // Nothing names the runtime by a name Data Factory refuses, and built-in task variables
    // ($s_load.Status) are no parameters.
    const std::string text = result.arm_template.dump();
    EXPECT_EQ(text.find("ir_zelto_managed"), std::string::npos);

    // Every dependency names a resource of the template; every dataset's linked service is one.
    std::set<std::string> resources;
    std::set<std::string> dataset_names;
    for (const Json& resource : result.arm_template["resources"]) resources.insert(resource["name"]);
    EXPECT_TRUE(resources.contains(child_name_expression(kIntegrationRuntimeName)));
    std::size_t pipelines = 0;
    std::size_t session_activities = 0;
    for (const Json& resource : result.arm_template["resources"]) {
      SCOPED_TRACE(resource["name"].get<std::string>());
      for (const Json& dependency : resource.value("dependsOn", Json::array()))
        EXPECT_TRUE(resources.contains(dependency.get<std::string>())) << dependency;
      if (resource["type"] == "Microsoft.DataFactory/factories/datasets") {
        const std::string name = resource["name"];
        dataset_names.insert(name.substr(name.find('/') + 1, name.size() - name.find('/') - 4));
        EXPECT_TRUE(resources.contains(child_name_expression(
            resource["properties"]["linkedServiceName"]["referenceName"].get<std::string>())));
      }
      if (resource["type"] != "Microsoft.DataFactory/factories/pipelines") continue;
      ++pipelines;
      // At most 50 parameters, named without points; valid expressions, or placeholders the README lists.
      const Json& properties = resource["properties"];
      const Json parameters = properties.value("parameters", Json::object());
      EXPECT_LE(parameters.size(), 50u);
      for (const auto& parameter : parameters.items())
        EXPECT_EQ(parameter.key().find('.'), std::string::npos);
      check_activities(properties["activities"], resources, session_activities);
      std::vector<std::string> errors;
      test::collect_expression_errors(properties["activities"], errors);
      EXPECT_EQ(errors, std::vector<std::string>{});
    }
    for (const Json& resource : result.arm_template["resources"]) {
      // A data flow or pipeline the template lacks is one the README says to supply.
      std::vector<std::string> references;
      const std::function<void(const Json&)> walk = [&](const Json& value) {
        if (value.is_object() && value.contains("referenceName") &&
            (value.value("type", "") == "DataFlowReference" ||
             value.value("type", "") == "PipelineReference"))
          references.push_back(value["referenceName"]);
        if (value.is_structured())
          for (const Json& item : value) walk(item);
      };
      walk(resource["properties"]);
      for (const std::string& reference : references) {
        if (resources.contains(child_name_expression(reference))) continue;
        EXPECT_NE(readme.find("| " + support::markdown_form(reference) + " |"), std::string::npos)
            << reference;
      }
    }
    for (std::size_t at = text.find("[TODO('"); at != std::string::npos; at = text.find("[TODO('", at + 1))
      ++todos;
    EXPECT_EQ(pipelines, expected.pipelines);
    EXPECT_EQ(session_activities, expected.session_instances);
    for (const std::string& name : expected.datasets) EXPECT_TRUE(dataset_names.contains(name)) << name;
    datasets += dataset_names.size();

    if (bash)
      for (const char* script : {"deploy_arm.sh", "validate_arm.sh"}) {
        const auto syntax =
            support::run_process({bash->string(), "-n", (out / "deploy" / script).string()}, out, 20s);
        EXPECT_EQ(syntax.exit_status, 0) << script << ": " << syntax.stderr_text;
      }
    fs::remove_all(out);
  }
  std::cout << converted << " exports with workflows converted, " << datasets << " datasets, " << todos
            << " conditions to translate\n";
  EXPECT_GT(converted, 0u);
}

// wf_Scd2_ppl3: the decision "$ss_dept_audit.Status = SUCCEEDED" chooses its FALSE side, so the session
// on that side runs when the audit session fails and only then.
TEST(AdfConversionRealExportsTest, ADecisionOverAStatusGovernsItsSuccessors) {
  const auto dir = vz::test::shared_exports_dir();
  const fs::path file = dir ? *dir / "Fatimagithubacc__Informatica_pc_pp3" / "wf_Scd2_ppl3.XML" : fs::path();
  if (!dir || !fs::exists(file)) GTEST_SKIP() << "the shared exports folder is absent";
  const AdfConversion result = build_adf_conversion(inf::reader::parse_powermart(file), fs::path());
  ASSERT_EQ(result.pipelines.size(), 1u);
  std::map<std::string, Json> activities;
  for (const Json& activity : result.pipelines[0]["properties"]["activities"])
    activities[activity["name"]] = activity;
  EXPECT_FALSE(activities.contains("act_reconcilation_test"));
  EXPECT_EQ(activities["act_ss_fact_emp_pp3"]["dependsOn"],
            Json::parse(R"([{"activity": "act_ss_dept_audit", "dependencyConditions": ["Failed"]}])"));
  EXPECT_EQ(activities["act_ss_dept_audit"]["dependsOn"][0]["activity"], "act_ss_dim_dept_scd3");
}

TEST(AdfConversionRealExportsTest, SkippedStepsChainTheirGates) {
  const auto dir = vz::test::shared_exports_dir();
  const fs::path file = dir ? *dir / "scanbix__Informatica-Training" / "wf_skip_session.XML" : fs::path();
  if (!dir || !fs::exists(file)) GTEST_SKIP() << "the shared exports folder is absent";
  const AdfConversion result = build_adf_conversion(inf::reader::parse_powermart(file), fs::path());
  ASSERT_EQ(result.pipelines.size(), 1u);
  // Each step, or the assignment that skips it, leads to the next: each gate waits for the one before it
  // to succeed (its step succeeded or was skipped) and tests its own variable.
  std::map<std::string, Json> gates;
  for (const Json& activity : result.pipelines[0]["properties"]["activities"])
    gates[activity["name"]] = activity;
  for (const auto& [step, before] : std::map<std::string, std::string>{{"2", "gate_s_m_test_file_step1"},
                                                                       {"3", "gate_s_m_test_file_step2"}}) {
    const Json& gate = gates["gate_s_m_test_file_step" + step];
    EXPECT_EQ(gate["dependsOn"],
              Json::parse(R"([{"activity": ")" + before + R"(", "dependencyConditions": ["Succeeded"]}])"));
    EXPECT_EQ(gate["typeProperties"]["expression"]["value"],
              "@contains(createArray('', '0', 'F', 'FALSE', 'N', 'NO'), "
              "toUpper(trim(pipeline().parameters.SKIP_STEP" +
                  step + ")))");
  }
  EXPECT_NE(result.readme.find("None: every condition of the workflows has a Data Factory form."),
            std::string::npos)
      << result.readme;
  // The two assignments make no activity: the README and a warning say so.
  EXPECT_NE(result.readme.find("| pl\\_wf\\_skip\\_session | Dummy\\_Assignment1 | Assignment |"),
            std::string::npos)
      << result.readme;
  // One warning names them (another says which data flows the template lacks).
  EXPECT_EQ(std::count_if(result.warnings.begin(), result.warnings.end(),
                          [](const std::string& warning) {
                            return warning.find("(Dummy_Assignment1, Dummy_Assignment2)") !=
                                   std::string::npos;
                          }),
            1);
}

TEST(AdfConversionRealExportsTest, CommandTasksAreListedWithTheirCommands) {
  const auto dir = vz::test::shared_exports_dir();
  const fs::path file = dir ? *dir / "Habiba83__informatica-dwh-project" / "CONTROL_WF.XML" : fs::path();
  if (!dir || !fs::exists(file)) GTEST_SKIP() << "the shared exports folder is absent";
  const AdfConversion result = build_adf_conversion(inf::reader::parse_powermart(file), fs::path());
  // Every command task of the worklets, with its command, and one warning per pipeline that has any.
  std::size_t listed = 0;
  for (std::size_t at = result.readme.find("| Command |"); at != std::string::npos;
       at = result.readme.find("| Command |", at + 1))
    ++listed;
  EXPECT_EQ(listed, 18u);
  EXPECT_NE(result.readme.find("| pl\\_wl\\_load\\_dim\\_ | CMD\\_AUDIT\\_FAIL1 | Command | "
                               "C:\\\\ETL\\\\audit\\_table.bat M\\_LOAD\\_BANK\\_DIM\\_ FAILED |"),
            std::string::npos)
      << result.readme;
  std::size_t warned = 0;
  for (const auto& warning : result.warnings)
    if (warning.find("without a Data Factory activity") != std::string::npos) ++warned;
  EXPECT_EQ(warned, 3u);
}

}  // namespace
}  // namespace vz::adf
