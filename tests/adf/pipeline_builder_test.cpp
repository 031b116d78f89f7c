#include "adf/pipeline_builder.hpp"

#include <gtest/gtest.h>

#include "inf/parser/xml_export_reader.hpp"

namespace vz::adf {
namespace {

namespace model = inf::model;

// A workflow as the tool exports it: a reusable session of the folder run under another instance
// name, an assignment between two sessions, a decision whose condition sits on its task definition, a
// worklet, built-in variables beside one user-defined variable.
constexpr std::string_view kExport = R"(<?xml version="1.0" encoding="UTF-8"?>
<POWERMART CREATION_DATE="" REPOSITORY_VERSION="1">
<REPOSITORY NAME="r" VERSION="1" CODEPAGE="UTF-8" DATABASETYPE="Oracle">
<FOLDER NAME="F">
  <SESSION NAME="s_shared" MAPPINGNAME="m_Orders" REUSABLE="YES"/>
  <WORKFLOW NAME="WF_Daily Load">
    <TASK NAME="dec_ok" TYPE="Decision"><ATTRIBUTE NAME="Decision Name" VALUE="$$LoadFlag = 1"/></TASK>
    <TASK NAME="asg" TYPE="Assignment"/>
    <SESSION NAME="s_local" MAPPINGNAME="m_Local" REUSABLE="NO"/>
    <TASKINSTANCE NAME="Start" TASKNAME="Start" TASKTYPE="Start"/>
    <TASKINSTANCE NAME="s_shared1" TASKNAME="s_shared" TASKTYPE="Session"/>
    <TASKINSTANCE NAME="asg" TASKNAME="asg" TASKTYPE="Assignment"/>
    <TASKINSTANCE NAME="s_local" TASKNAME="s_local" TASKTYPE="Session"/>
    <TASKINSTANCE NAME="dec_ok" TASKNAME="dec_ok" TASKTYPE="Decision"/>
    <TASKINSTANCE NAME="wkl_A" TASKNAME="wklt_Shared" TASKTYPE="Worklet"/>
    <WORKFLOWLINK FROMTASK="Start" TOTASK="s_shared1" CONDITION=""/>
    <WORKFLOWLINK FROMTASK="s_shared1" TOTASK="asg" CONDITION=""/>
    <WORKFLOWLINK FROMTASK="asg" TOTASK="s_local" CONDITION=""/>
    <WORKFLOWLINK FROMTASK="s_shared1" TOTASK="s_local" CONDITION="$s_shared1.Status=SUCCEEDED"/>
    <WORKFLOWLINK FROMTASK="s_local" TOTASK="dec_ok" CONDITION=""/>
    <WORKFLOWLINK FROMTASK="dec_ok" TOTASK="wkl_A" CONDITION="$dec_ok.Condition=TRUE"/>
    <WORKFLOWVARIABLE NAME="$Start.Status" DATATYPE="integer" DEFAULTVALUE="" USERDEFINED="NO"/>
    <WORKFLOWVARIABLE NAME="$$LoadFlag" DATATYPE="integer" DEFAULTVALUE="0" USERDEFINED="YES"/>
  </WORKFLOW>
</FOLDER>
</REPOSITORY>
</POWERMART>
)";

Json dependency(std::string_view activity) {
  return Json::parse(R"({"activity": ")" + std::string(activity) +
                     R"(", "dependencyConditions": ["Succeeded"]})");
}

TEST(PipelineBuilderTest, BuildsTheActivitiesOfAnExportedWorkflow) {
  const model::PowermartAST ast = inf::parser::parse_powermart_xml_memory(kExport);
  const model::Folder& folder = ast.repositories.at(0).folders.at(0);
  const Json pipeline = PipelineBuilder(folder.workflows.at(0), {}, &folder).build();

  EXPECT_EQ(pipeline["name"], "pl_wf_daily load");
  // Only the user-defined variable becomes a parameter.
  EXPECT_EQ(pipeline["properties"]["parameters"].dump(),
            R"({"LoadFlag":{"type":"string","defaultValue":"0"}})");

  const Json& activities = pipeline["properties"]["activities"];
  ASSERT_EQ(activities.size(), 4u);
  // The folder's reusable session runs under the instance's name.
  EXPECT_EQ(activities[0]["name"], "act_s_shared1");
  EXPECT_EQ(activities[0]["typeProperties"]["dataFlow"]["referenceName"], "df_m_orders");
  EXPECT_EQ(activities[0]["typeProperties"]["integrationRuntime"]["referenceName"], "ir-zelto-managed");
  EXPECT_EQ(activities[0]["dependsOn"], Json::array());
  // The assignment has no activity: s_local waits for the session before it, once.
  EXPECT_EQ(activities[1]["name"], "act_s_local");
  EXPECT_EQ(activities[1]["dependsOn"], Json::array({dependency("act_s_shared1")}));
  EXPECT_EQ(activities[2]["name"], "act_dec_ok");
  EXPECT_EQ(activities[2]["type"], "IfCondition");
  EXPECT_EQ(activities[2]["typeProperties"]["expression"]["value"], "@pipeline().parameters.LoadFlag = 1");
  EXPECT_EQ(activities[2]["dependsOn"], Json::array({dependency("act_s_local")}));
  EXPECT_EQ(activities[3]["name"], "act_wkl_a");
  EXPECT_EQ(
      activities[3]["typeProperties"].dump(),
      R"({"pipeline":{"referenceName":"pl_wklt_shared","type":"PipelineReference"},"waitOnCompletion":true})");
  EXPECT_EQ(activities[3]["dependsOn"], Json::array({dependency("act_dec_ok")}));
}

TEST(PipelineBuilderTest, ActivityKeysComeInDataFactoryOrder) {
  const model::Workflow workflow{
      .name = "wf",
      .tasks = {{.name = "s1", .task_type = "Session"}, {.name = "d1", .task_type = "DECISION"}},
  };
  const Json pipeline = PipelineBuilder(workflow).build();
  EXPECT_EQ(
      pipeline.dump(),
      R"({"name":"pl_wf","properties":{"activities":[)"
      R"({"name":"act_s1","type":"ExecuteDataFlow","typeProperties":{"dataFlow":{"referenceName":"df_s1",)"
      R"("type":"DataFlowReference"},"compute":{"coreCount":8,"computeType":"General"},)"
      R"("integrationRuntime":{"referenceName":"ir-zelto-managed","type":"IntegrationRuntimeReference"}},)"
      R"("dependsOn":[]},)"
      R"j({"name":"act_d1","type":"IfCondition","typeProperties":{"expression":{"value":"@equals('true', 'true')",)j"
      R"("type":"Expression"},"ifTrueActivities":[],"ifFalseActivities":[]},"dependsOn":[]}]}})");
}

TEST(PipelineBuilderTest, DependenciesSkipTasksWithoutActivities) {
  struct Case {
    const char* what;
    std::vector<model::WorkflowLink> links;
    Json expected;  // dependsOn of the session "s2"
  };
  const std::vector<Case> cases{
      {"start only", {{.from_task = "Start", .to_task = "s2"}}, Json::array()},
      {"no link", {}, Json::array()},
      {"two links from one session", {{"s1", "s2"}, {"s1", "s2"}}, Json::array({dependency("act_s1")})},
      {"through a command and an assignment",
       {{"s1", "cmd"}, {"cmd", "asg"}, {"asg", "s2"}},
       Json::array({dependency("act_s1")})},
      {"from a task the workflow lacks", {{"ghost", "s2"}}, Json::array()},
      {"two branches joined",
       {{"s1", "cmd"}, {"d1", "s2"}, {"cmd", "s2"}},
       Json::array({dependency("act_d1"), dependency("act_s1")})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    model::Workflow workflow{
        .name = "wf",
        .tasks = {{.name = "Start", .task_type = "Start"},
                  {.name = "s1", .task_type = "Session"},
                  {.name = "cmd", .task_type = "Command"},
                  {.name = "asg", .task_type = "Assignment"},
                  {.name = "d1", .task_type = "Decision"},
                  {.name = "s2", .task_type = "Session"}},
        .links = c.links,
    };
    const Json pipeline = PipelineBuilder(workflow).build();
    EXPECT_EQ(pipeline["properties"]["activities"][1]["name"], "act_s2");
    EXPECT_EQ(pipeline["properties"]["activities"][1]["dependsOn"], c.expected);
  }
}

TEST(PipelineBuilderTest, DecisionConditions) {
  struct Case {
    const char* what;
    std::vector<model::Attribute> attributes;
    std::string value;
    std::string parameters;  // the pipeline's parameters, "null" for none
  };
  const std::vector<Case> cases{
      {"no condition", {}, "@equals('true', 'true')", "null"},
      {"empty decision name", {{.name = "Decision Name", .value = ""}}, "@equals('true', 'true')", "null"},
      {"capital TRUE kept", {{.name = "Decision Name", .value = "TRUE"}}, "TRUE", "null"},
      {"task status kept",
       {{.name = "Decision Name", .value = "$s1.Status = SUCCEEDED"}},
       "$s1.Status = SUCCEEDED",
       "null"},
      {"first condition attribute wins even when empty",
       {{.name = "Condition", .value = ""}, {.name = "Decision Name", .value = "$$X = 1"}},
       "@equals('true', 'true')",
       "null"},
      {"undeclared variable becomes a parameter",
       {{.name = "Decision Name", .value = "$$Run_Mode = 'FULL' AND $$Déjà > 0"}},
       "@pipeline().parameters.Run_Mode = 'FULL' AND @pipeline().parameters.Déjà > 0",
       R"({"Run_Mode":{"type":"string","defaultValue":""},"Déjà":{"type":"string","defaultValue":""}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const model::Workflow workflow{
        .name = "wf", .tasks = {{.name = "dec", .task_type = "Decision", .attributes = c.attributes}}};
    const Json pipeline = PipelineBuilder(workflow).build();
    EXPECT_EQ(pipeline["properties"]["activities"][0]["typeProperties"]["expression"]["value"], c.value);
    EXPECT_EQ(pipeline["properties"].value("parameters", Json()).dump(), c.parameters);
  }
}

TEST(PipelineBuilderTest, DeclaredVariableKeepsItsDefaultWhenADecisionNamesIt) {
  const model::Workflow workflow{
      .name = "wf",
      .tasks = {{.name = "dec",
                 .task_type = "Decision",
                 .attributes = {{.name = "Decision Name", .value = "$$A=1"}}}},
      .workflow_variables = {{.name = "$$A", .default_value = "7", .user_defined = "YES"},
                             {.name = "$A", .default_value = "8", .user_defined = "YES"}},
  };
  // Two variables that differ only in their dollar signs give one parameter: the later one's default.
  EXPECT_EQ(PipelineBuilder(workflow).build()["properties"]["parameters"].dump(),
            R"({"A":{"type":"string","defaultValue":"8"}})");
}

TEST(PipelineBuilderTest, DataFlowNames) {
  const model::Folder folder{
      .sessions = {{.name = "s_Orders", .mapping_name = "m_Orders"}, {.name = "s_NoMapping"}}};
  struct Case {
    const char* task_name;
    MappingToDataflow mapping;
    std::string expected;
  };
  const std::vector<Case> cases{
      {"s_Orders", {{"m_Orders", "df_orders_v2"}}, "df_orders_v2"},
      {"s_Orders", {{"m_orders", "df_other"}}, "df_m_orders"},  // the lookup keeps the export's case
      {"s_NoMapping", {}, "df_s_nomapping"},
      {"s_Missing", {}, "df_s_missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.task_name);
    const model::Workflow workflow{
        .name = "wf", .tasks = {{.name = "run", .task_type = "Session", .task_name = c.task_name}}};
    const Json pipeline = PipelineBuilder(workflow, c.mapping, &folder).build();
    EXPECT_EQ(pipeline["properties"]["activities"][0]["name"], "act_run");
    EXPECT_EQ(pipeline["properties"]["activities"][0]["typeProperties"]["dataFlow"]["referenceName"],
              c.expected);
  }
}

TEST(PipelineBuilderTest, EmptyWorkflowHasNoParametersKey) {
  const Json pipeline = PipelineBuilder(model::Workflow{.name = "W"}).build();
  EXPECT_EQ(pipeline.dump(), R"({"name":"pl_w","properties":{"activities":[]}})");
}

TEST(PipelineBuilderTest, SingleMappingPipelineKeepsTheMappingsCase) {
  EXPECT_EQ(
      build_pipeline_json("df_orders", "m_Orders").dump(),
      R"({"name":"pl_m_Orders","properties":{"activities":[{"name":"df_m_Orders","type":"ExecuteDataFlow",)"
      R"("typeProperties":{"dataflow":{"referenceName":"df_orders","type":"DataFlowReference"},)"
      R"("compute":{"coreCount":8,"computeType":"General"}}}]}})");
}

}  // namespace
}  // namespace vz::adf
