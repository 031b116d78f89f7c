/*
 * Builds pipelines from workflows, one parsed from an XML export and the others put together in
 * code, and compares the JSON. A PipelineBuilder takes the workflow, optionally a mapping table
 * and the folder; build() returns the pipeline, and condition_todos() and left_out() are read
 * after it. The larger tests are tables that vary links, attributes or conditions over a nearly
 * fixed workflow. There `shape` shortens the activities to one line of text, and
 * collect_expression_errors checks the expressions the line is made from.
 */
#include "adf/pipeline_builder.hpp"

#include <algorithm>
#include <tuple>

#include <gtest/gtest.h>

#include "adf/expression_checker.hpp"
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

// The name is pasted into the JSON text unescaped, so it must hold no quote or backslash.
Json dependency(std::string_view activity) {
  return Json::parse(R"({"activity": ")" + std::string(activity) +
                     R"(", "dependencyConditions": ["Succeeded"]})");
}

TEST(PipelineBuilderTest, BuildsTheActivitiesOfAnExportedWorkflow) {
  const model::PowermartAST ast = inf::parser::parse_powermart_xml_memory(kExport);
  const model::Folder& folder = ast.repositories.at(0).folders.at(0);
  // The folder is needed for s_shared, which is defined outside the workflow. The instance
  // s_shared1 leads to the session s_shared, that to the mapping m_Orders, and with an empty
  // mapping table the data flow becomes df_m_orders.
  const Json pipeline = PipelineBuilder(folder.workflows.at(0), {}, &folder).build();

  // Pipeline names are lower-cased but keep their spaces, unlike the names of linked services.
  EXPECT_EQ(pipeline["name"], "pl_wf_daily load");
  // Only the user-defined variable becomes a parameter.
  EXPECT_EQ(pipeline["properties"]["parameters"].dump(),
            R"({"LoadFlag":{"type":"string","defaultValue":"0"}})");

  const Json& activities = pipeline["properties"]["activities"];
  // Six task instances give three activities at the top: Start and the assignment have none, and
  // the worklet sits inside the decision.
  ASSERT_EQ(activities.size(), 3u);
  // The folder's reusable session runs under the instance's name.
  EXPECT_EQ(activities[0]["name"], "act_s_shared1");
  EXPECT_EQ(activities[0]["typeProperties"]["dataFlow"]["referenceName"], "df_m_orders");
  EXPECT_EQ(activities[0]["typeProperties"]["integrationRuntime"]["referenceName"], "ir-zelto-managed");
  EXPECT_EQ(activities[0]["dependsOn"], Json::array());
  // The assignment has no activity: s_local waits for the session before it, once.
  EXPECT_EQ(activities[1]["name"], "act_s_local");
  // Two routes lead from s_shared1 to s_local, the direct link with its status test and the one
  // through asg. Both come down to waiting for act_s_shared1 to succeed, so a single dependency is
  // left.
  EXPECT_EQ(activities[1]["dependsOn"], Json::array({dependency("act_s_shared1")}));
  // The decision over a variable is an If Condition; the worklet its TRUE link leads to runs in its branch.
  const Json& decision = activities[2];
  EXPECT_EQ(decision["name"], "act_dec_ok");
  EXPECT_EQ(decision["type"], "IfCondition");
  // The parameter is declared as a string, so a comparison with a number converts both sides with
  // float.
  EXPECT_EQ(decision["typeProperties"]["expression"]["value"],
            "@equals(float(pipeline().parameters.LoadFlag), float('1'))");
  EXPECT_EQ(decision["dependsOn"], Json::array({dependency("act_s_local")}));
  ASSERT_EQ(decision["typeProperties"]["ifTrueActivities"].size(), 1u);
  const Json& worklet = decision["typeProperties"]["ifTrueActivities"][0];
  EXPECT_EQ(worklet["name"], "act_wkl_a");
  // The pipeline is named after the worklet's definition, wklt_Shared, and the activity after its
  // instance, wkl_A.
  EXPECT_EQ(
      worklet["typeProperties"].dump(),
      R"({"pipeline":{"referenceName":"pl_wklt_shared","type":"PipelineReference"},"waitOnCompletion":true})");
  // Inside the branch there is nothing left to wait for: the If Condition around it already waits
  // and tests.
  EXPECT_EQ(worklet["dependsOn"], Json::array());
  EXPECT_EQ(decision["typeProperties"]["ifFalseActivities"], Json::array());
}

TEST(PipelineBuilderTest, ActivityKeysComeInDataFactoryOrder) {
  // The decision's type is in capitals here, so the types must be matched without regard to case.
  const model::Workflow workflow{
      .name = "wf",
      .tasks = {{.name = "s1", .task_type = "Session"}, {.name = "d1", .task_type = "DECISION"}},
  };
  const Json pipeline = PipelineBuilder(workflow).build();
  // Compares the whole text because the order of the keys counts. The line of the decision needs
  // the delimiter j, since its text contains a parenthesis followed by a quote, which would end a
  // plain raw string. With no folder given, the data flow takes its name from the task.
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
  // A task without an activity passes on what it waits for itself: in cmd, asg, s2 the wait goes
  // back to s1. Start has nothing before it, so nothing remains. A link from an unknown task is
  // dropped, since a dependency on an activity that doesn't exist would make the pipeline invalid.
  // In the last case act_d1 comes first, following the links and not the task list, where s1 is
  // earlier.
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
    // Decisions are placed after the sessions: d1 stands before s2 in the task list, yet s2 is the
    // second activity.
    EXPECT_EQ(pipeline["properties"]["activities"][1]["name"], "act_s2");
    EXPECT_EQ(pipeline["properties"]["activities"][1]["dependsOn"], c.expected);
  }
}

TEST(PipelineBuilderTest, DecisionsOverVariablesBecomeExpressions) {
  struct Case {
    const char* what;
    std::vector<model::Attribute> attributes;
    std::string value;
    std::string parameters;  // the pipeline's parameters, "null" for none
  };
  const std::vector<Case> cases{
      {"no condition", {}, "@equals('true', 'true')", "null"},
      {"empty decision name", {{.name = "Decision Name", .value = ""}}, "@equals('true', 'true')", "null"},
      {"first condition attribute wins even when empty",
       {{.name = "Condition", .value = ""}, {.name = "Decision Name", .value = "$$X = 1"}},
       "@equals('true', 'true')",
       "null"},
      {"undeclared variables become parameters",
       {{.name = "Decision Name", .value = "$$Run_Mode = 'FULL' AND $$Déjà > 0"}},
       "@and(equals(pipeline().parameters.Run_Mode, 'FULL'), greater(float(pipeline().parameters.Déjà), "
       "float('0')))",
       R"({"Run_Mode":{"type":"string","defaultValue":""},"Déjà":{"type":"string","defaultValue":""}})"},
      {"or, not and grouping",
       {{.name = "Decision Name", .value = "NOT ($$A = TRUE OR $$B <> 'N/A')"}},
       "@not(or(not(contains(createArray('', '0', 'F', 'FALSE', 'N', 'NO'), "
       "toUpper(trim(pipeline().parameters.A)))), "
       "not(equals(pipeline().parameters.B, 'N/A'))))",
       R"({"A":{"type":"string","defaultValue":""},"B":{"type":"string","defaultValue":""}})"},
      // Not of the condition language: a visible placeholder that stops validation, never text.
      {"capital TRUE", {{.name = "Decision Name", .value = "TRUE"}}, "[TODO('dec: TRUE')]", "null"},
      {"variable against variable",
       {{.name = "Decision Name", .value = "$$A = $$B"}},
       "[TODO('dec: $$A = $$B')]",
       "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const model::Workflow workflow{
        .name = "wf", .tasks = {{.name = "dec", .task_type = "Decision", .attributes = c.attributes}}};
    PipelineBuilder builder(workflow);
    const Json pipeline = builder.build();
    EXPECT_EQ(pipeline["properties"]["activities"][0]["typeProperties"]["expression"]["value"], c.value);
    // A missing key gives a null Json, which dumps as "null"; the cases can thus tell it from an
    // empty object.
    EXPECT_EQ(pipeline["properties"].value("parameters", Json()).dump(), c.parameters);
    // Each placeholder must also be reported, so that the caller can list what is left to
    // translate by hand.
    EXPECT_EQ(builder.condition_todos().size(), c.value.starts_with("[TODO") ? 1u : 0u);
  }
}

// The activities in short: "name<-waited:Outcome,..." and, for an If Condition, " if <expression>
// then [...] else [...]", separated by "; ".
std::string shape(const Json& activities) {
  std::string text;
  for (const Json& activity : activities) {
    // The separator goes before each activity except the first, so nested lists read the same as
    // the top one.
    text += (text.empty() ? "" : "; ") + activity["name"].get<std::string>();
    std::string waits;
    // Shows the first outcome of each dependency; "<-" opens the list and commas continue it.
    for (const Json& dependency : activity["dependsOn"])
      waits += (waits.empty() ? "<-" : ",") + dependency["activity"].get<std::string>() + ":" +
               dependency["dependencyConditions"][0].get<std::string>();
    text += waits;
    // Other activities have no branches, and their typeProperties lack the keys read below.
    if (activity["type"] != "IfCondition") continue;
    const Json& properties = activity["typeProperties"];
    // Calls itself for the branches, so a decision inside a branch would be written in full too.
    text += " if " + properties["expression"]["value"].get<std::string>() + " then [" +
            shape(properties["ifTrueActivities"]) + "]";
    // An empty false branch is left out, whereas an empty true branch shows as "then []".
    if (!properties["ifFalseActivities"].empty())
      text += " else [" + shape(properties["ifFalseActivities"]) + "]";
  }
  return text;
}

// A test on a session's status fits into the outcome of a dependency. A test on a variable
// doesn't, so the task moves into an If Condition named gate_ and its successors wait for that
// gate. With $$SKIP = FALSE before s1, the task s2 after it repeats the test: gate_s1 also
// succeeds when it skipped act_s1, so waiting for it alone would start s2 in a skipped run.
TEST(PipelineBuilderTest, LinksAndDecisionsDecideWhatRuns) {
  // The translation of $$SKIP = FALSE: it holds when SKIP is one of the false words, that is, when
  // the step is to run.
  const std::string skip =
      "contains(createArray('', '0', 'F', 'FALSE', 'N', 'NO'), toUpper(trim(pipeline().parameters.SKIP)))";
  const std::string full = "equals(pipeline().parameters.MODE, 'FULL')";
  struct Case {
    const char* what;
    // When empty, the workflow gets no d. A decision that tests only a session's status yields no
    // activity either: its successors wait for the session directly. With $s1.Status = SUCCEEDED,
    // the task on the FALSE link waits for Failed, the one on the TRUE link for Succeeded, and the
    // one on a link without a test for Completed, since it runs after either answer.
    std::string decision;  // the condition of the decision d
    std::vector<model::WorkflowLink> links;
    // In the notation of `shape`. All four sessions exist in every case, so those that no link
    // touches appear bare.
    std::string expected;
    std::vector<std::string> or_joined{};    // tasks that start on any one of their links
    // Data Factory counts a failure as handled once an activity that runs on it succeeds. The
    // extra fail_s1 is therefore added when something waits for act_s1 to fail; otherwise the
    // failed activity already fails the run.
    std::vector<std::string> fail_parent{};  // tasks whose failure fails the workflow
  };
  const std::vector<Case> cases{
      {"a success test waits for success",
       "",
       {{"s1", "s2", "$s1.Status = SUCCEEDED"}},
       "act_s1; act_s2<-act_s1:Succeeded; act_s3; act_s4"},
      {"a failure test waits for failure",
       "",
       {{"s1", "s2", "$s1.Status=failed"}},
       "act_s1; act_s2<-act_s1:Failed; act_s3; act_s4"},
      {"not succeeded is failed",
       "",
       {{"s1", "s2", "$S1.Status <> SUCCEEDED"}},
       "act_s1; act_s2<-act_s1:Failed; act_s3; act_s4"},
      {"a failure passed on through a command",
       "",
       {{"s1", "cmd", "$s1.Status = FAILED"}, {"cmd", "s2", "$cmd.Status = SUCCEEDED"}},
       "act_s1; act_s2<-act_s1:Failed; act_s3; act_s4"},
      {"the failure of a task without an activity stays to translate",
       "",
       {{"s1", "cmd", ""}, {"cmd", "s2", "$cmd.Status = FAILED"}},
       "act_s1; gate_s2<-act_s1:Succeeded if [TODO('translate what starts s2: $cmd.Status = FAILED')] then "
       "[act_s2]; act_s3; act_s4"},
      {"a condition outside the language stays to translate",
       "",
       {{"s1", "s2", "$s1.ErrorCode > 0"}},
       "act_s1; gate_s2<-act_s1:Succeeded if [TODO('translate what starts s2: $s1.ErrorCode > 0')] then "
       "[act_s2]; act_s3; act_s4"},
      {"a variable test gates the task and what waits for it",
       "",
       {{"Start", "s1", "$$SKIP = FALSE"}, {"s1", "s2", ""}},
       "gate_s1 if @" + skip + " then [act_s1]; gate_s2<-gate_s1:Succeeded if @" + skip +
           " then [act_s2]; act_s3; act_s4"},
      {"a decision over a variable holds what it chooses, a chain included",
       "$$MODE = 'FULL'",
       {{"s1", "d", ""},
        {"d", "s2", "$d.Condition = TRUE"},
        {"d", "s3", "$d.Condition=FALSE"},
        {"s2", "s4", ""}},
       "act_s1; act_d<-act_s1:Succeeded if @" + full +
           " then [act_s2; act_s4<-act_s2:Succeeded] else [act_s3]"},
      {"a task after both branches tests both answers",
       "$$MODE = 'FULL'",
       {{"d", "s2", "$d.Condition"}, {"d", "s3", "NOT $d.Condition"}, {"s2", "s4", ""}, {"s3", "s4", ""}},
       "act_s1; gate_s4<-act_d:Succeeded if @and(" + full + ", not(" + full + ")) then [act_s4]; act_d if @" +
           full + " then [act_s2] else [act_s3]"},
      {"a task after either branch tests either answer",
       "$$MODE = 'FULL'",
       {{"d", "s2", "$d.Condition = TRUE"},
        {"d", "s3", "$d.Condition = FALSE"},
        {"s2", "s4", ""},
        {"s3", "s4", ""}},
       "act_s1; gate_s4<-act_d:Succeeded if @or(" + full + ", not(" + full + ")) then [act_s4]; act_d if @" +
           full + " then [act_s2] else [act_s3]",
       {"s4"}},
      {"a decision over a status is carried by its successors' dependencies",
       "$s1.Status = SUCCEEDED",
       {{"s1", "d", ""},
        {"d", "s2", "$d.Condition = FALSE"},
        {"d", "s3", "$d.Condition = TRUE"},
        {"d", "s4", ""}},
       "act_s1; act_s2<-act_s1:Failed; act_s3<-act_s1:Succeeded; act_s4<-act_s1:Completed"},
      {"a decision over a status and a variable",
       "$s1.Status = SUCCEEDED AND $$MODE = 'FULL'",
       {{"s1", "d", ""}, {"d", "s2", "$d.Condition = TRUE"}, {"d", "s3", "$d.Condition = FALSE"}},
       "act_s1; gate_s2<-act_s1:Succeeded if @" + full +
           " then [act_s2]; gate_s3<-act_s1:Completed if [TODO('translate what starts s3: $s1.Status = "
           "SUCCEEDED AND $$MODE = ''FULL''')] then [act_s3]; act_s4"},
      {"links any one of which starts the task, waiting for different outcomes",
       "",
       {{"s1", "s3", "$$SKIP = TRUE"}, {"s1", "s3", "$s1.Status = FAILED"}},
       "act_s1; act_s2; gate_s3<-act_s1:Completed if [TODO('translate what starts s3: s3 starts when any one "
       "of its links holds: from s1 ($$SKIP = TRUE), from s1 ($s1.Status = FAILED)')] then [act_s3]; act_s4",
       {"s3"}},
      // Not a valid workflow: what starts the tasks of the loop stays to translate.
      {"a loop",
       "",
       {{"s1", "s2", ""}, {"s2", "s1", ""}, {"s2", "s3", ""}},
       "gate_s1 if [TODO('translate what starts s1: the workflow''s links run in a loop')] then [act_s1]; "
       "gate_s2 "
       "if [TODO('translate what starts s2: the workflow''s links run in a loop')] then [act_s2]; "
       "gate_s3<-gate_s2:Succeeded if [TODO('translate what starts s3: the workflow''s links run in a "
       "loop')] then "
       "[act_s3]; act_s4"},
      {"a loop through tasks without activities",
       "$$MODE = 'FULL'",
       {{"cmd", "d", ""}, {"d", "cmd", "$d.Condition = TRUE"}, {"d", "s1", "$d.Condition = TRUE"}},
       "gate_s1 if [TODO('translate what starts s1: the workflow''s links run in a loop')] then [act_s1]; "
       "act_s2; act_s3; act_s4"},
      {"a free link among links any one of which starts the task",
       "",
       {{"Start", "s3", ""}, {"s1", "s3", "$s1.Status = FAILED"}},
       "act_s1; act_s2; act_s3; act_s4",
       {"s3"}},
      {"a step or the link that skips it, any one of which starts the next: the step's gate succeeded",
       "",
       {{"Start", "s1", "$$SKIP = FALSE"},
        {"Start", "cmd", "$$SKIP = TRUE"},
        {"s1", "cmd", ""},
        {"cmd", "s2", "$$MODE = 'FULL'"}},
       "gate_s1 if @" + skip + " then [act_s1]; gate_s2<-gate_s1:Succeeded if @" + full +
           " then [act_s2]; act_s3; act_s4",
       {"cmd"}},
      {"a failure that fails its parent fails the run, although an activity runs on it",
       "",
       {{"s1", "s2", "$s1.Status = FAILED"}, {"s1", "s3", "$s1.Status = SUCCEEDED"}},
       "act_s1; act_s2<-act_s1:Failed; act_s3<-act_s1:Succeeded; act_s4; fail_s1<-act_s1:Failed",
       {},
       {"s1"}},
      {"a failure that fails its parent and that no activity runs on fails the run by itself",
       "",
       {{"s1", "cmd", "$s1.Status = FAILED"}},
       "act_s1; act_s2; act_s3; act_s4",
       {},
       {"s1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    model::Workflow workflow{.name = "wf",
                             .tasks = {{.name = "Start", .task_type = "Start"},
                                       {.name = "s1", .task_type = "Session"},
                                       {.name = "s2", .task_type = "Session"},
                                       {.name = "s3", .task_type = "Session"},
                                       {.name = "s4", .task_type = "Session"},
                                       {.name = "cmd", .task_type = "Command"}},
                             .links = c.links};
    // Added only on demand, because a decision without a condition would still give an activity
    // and show up in every expected text.
    if (!c.decision.empty())
      workflow.tasks.push_back({.name = "d",
                                .task_type = "Decision",
                                .attributes = {{.name = "Decision Name", .value = c.decision}}});
    // Sets the flags as raw export attributes on the tasks themselves, hence the reference. It has
    // to happen before the workflow goes to the builder. A task without the first flag needs all
    // of its links.
    for (auto& task : workflow.tasks) {
      if (std::find(c.or_joined.begin(), c.or_joined.end(), task.name) != c.or_joined.end())
        task.raw_attrs.set("TREAT_INPUTLINK_AS_AND", "NO");
      if (std::find(c.fail_parent.begin(), c.fail_parent.end(), task.name) != c.fail_parent.end())
        task.raw_attrs.set("FAIL_PARENT_IF_INSTANCE_FAILS", "YES");
    }
    const Json pipeline = PipelineBuilder(workflow).build();
    EXPECT_EQ(shape(pipeline["properties"]["activities"]), c.expected);
    std::vector<std::string> errors;
    test::collect_expression_errors(pipeline, errors);
    EXPECT_EQ(errors, std::vector<std::string>{});
  }
}

// The assignment writes $$Mode while the conditions read $$MODE, so the names must be matched
// without regard to case. $$OTHER is not assigned anywhere and still becomes an expression, which
// shows that the assignment blocks only the variable it sets.
TEST(PipelineBuilderTest, ConditionsOnVariablesAnAssignmentSetsStayToTranslate) {
  // A parameter holds a variable's value at the start of the run; the assignment changes it on the way.
  const model::Workflow workflow{
      .name = "wf",
      .tasks = {{.name = "asg",
                 .task_type = "Assignment",
                 .attributes = {{.name = "$$Mode", .value = "'FULL'"}}},
                {.name = "s1", .task_type = "Session"},
                {.name = "s2", .task_type = "Session"},
                {.name = "d",
                 .task_type = "Decision",
                 .attributes = {{.name = "Decision Name", .value = "$$MODE = 'FULL'"}}}},
      .links = {{"asg", "s1", "$$MODE = 'FULL'"}, {"asg", "s2", "$$OTHER = 1"}, {"asg", "d", ""}},
  };
  PipelineBuilder builder(workflow);
  // None of the three waits for anything: the assignment has no activity and nothing runs before
  // it.
  EXPECT_EQ(
      shape(builder.build()["properties"]["activities"]),
      "gate_s1 if [TODO('translate what starts s1: $$MODE = ''FULL''')] then [act_s1]; gate_s2 if "
      "@equals(float(pipeline().parameters.OTHER), float('1')) then [act_s2]; act_d if [TODO('d: $$MODE = "
      "''FULL''')] then []");
  // One entry for the gate of s1 and one for the decision, in that order; the translated test of
  // s2 adds none.
  ASSERT_EQ(builder.condition_todos().size(), 2u);
  EXPECT_EQ(builder.condition_todos()[1].activity, "act_d");
}

// The decision names $$A too, but a declared variable must not be replaced by the empty default
// that undeclared ones get.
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

TEST(PipelineBuilderTest, CommandsAndAssignmentsAreLeftOutAndListed) {
  model::Workflow workflow{
      .name = "wf",
      .task_defs = {{.name = "cmd", .type = "Command"}, {.name = "asg", .type = "Assignment"}},
      .tasks = {{.name = "Start", .task_type = "Start"},
                {.name = "cmd", .task_type = "Command"},
                {.name = "s1", .task_type = "Session"},
                {.name = "asg", .task_type = "Assignment"},
                {.name = "mail", .task_type = "Email"}},
      .links = {{"Start", "cmd", ""}, {"cmd", "s1", ""}, {"s1", "asg", ""}}};
  // The commands are added in reverse, so the list checked below comes out right only if EXECORDER
  // decides and not the position.
  for (const auto& [name, value, order] :
       {std::tuple{"Command2", "run_b.sh", "2"}, {"Command1", "run_a.sh", "1"}})
    workflow.task_defs[0].generic_children.push_back(
        {.tag = "VALUEPAIR", .attributes = {{"NAME", name}, {"VALUE", value}, {"EXECORDER", order}}});
  // An assignment keeps the variable in NAME and its new value in VALUE, and is reported as
  // "$$DONE = 1".
  workflow.task_defs[1].generic_children.push_back(
      {.tag = "VALUEPAIR", .attributes = {{"NAME", "$$DONE"}, {"VALUE", "1"}, {"EXECORDER", "1"}}});
  PipelineBuilder builder(workflow);
  const Json pipeline = builder.build();
  EXPECT_EQ(shape(pipeline["properties"]["activities"]), "act_s1");
  // Start and the mail task have no activity either, but are not reported; the list follows the
  // order of the tasks.
  ASSERT_EQ(builder.left_out().size(), 2u);
  EXPECT_EQ(builder.left_out()[0].task, "cmd");
  EXPECT_EQ(builder.left_out()[0].does, (std::vector<std::string>{"run_a.sh", "run_b.sh"}));
  EXPECT_EQ(builder.left_out()[1].type, "Assignment");
  EXPECT_EQ(builder.left_out()[1].does, std::vector<std::string>{"$$DONE = 1"});
}

TEST(PipelineBuilderTest, DataFlowNames) {
  const model::Folder folder{
      .sessions = {{.name = "s_Orders", .mapping_name = "m_Orders"}, {.name = "s_NoMapping"}}};
  struct Case {
    const char* task_name;
    MappingToDataflow mapping;
    std::string expected;
  };
  // The session is looked up in the folder by its task name, then its mapping in the table. The
  // key m_orders doesn't match m_Orders, so that case falls back to the lower-cased mapping name,
  // df_m_orders. A session without a mapping, or one the folder lacks, falls back to the task's
  // name.
  const std::vector<Case> cases{
      {"s_Orders", {{"m_Orders", "df_orders_v2"}}, "df_orders_v2"},
      {"s_Orders", {{"m_orders", "df_other"}}, "df_m_orders"},  // the lookup keeps the export's case
      {"s_NoMapping", {}, "df_s_nomapping"},
      {"s_Missing", {}, "df_s_missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.task_name);
    // The instance is called "run" throughout, so the activity stays act_run while the data flow
    // changes with the task name.
    const model::Workflow workflow{
        .name = "wf", .tasks = {{.name = "run", .task_type = "Session", .task_name = c.task_name}}};
    const Json pipeline = PipelineBuilder(workflow, c.mapping, &folder).build();
    EXPECT_EQ(pipeline["properties"]["activities"][0]["name"], "act_run");
    EXPECT_EQ(pipeline["properties"]["activities"][0]["typeProperties"]["dataFlow"]["referenceName"],
              c.expected);
  }
}

// The parameters key is left out altogether when there are none, but the list of activities stays,
// empty.
TEST(PipelineBuilderTest, EmptyWorkflowHasNoParametersKey) {
  const Json pipeline = PipelineBuilder(model::Workflow{.name = "W"}).build();
  EXPECT_EQ(pipeline.dump(), R"({"name":"pl_w","properties":{"activities":[]}})");
}

// Unlike PipelineBuilder, which lower-cases names, build_pipeline_json uses the mapping name as
// given, and the activity starts with df_ instead of act_.
TEST(PipelineBuilderTest, SingleMappingPipelineKeepsTheMappingsCase) {
  EXPECT_EQ(
      build_pipeline_json("df_orders", "m_Orders").dump(),
      R"({"name":"pl_m_Orders","properties":{"activities":[{"name":"df_m_Orders","type":"ExecuteDataFlow",)"
      R"("typeProperties":{"dataflow":{"referenceName":"df_orders","type":"DataFlowReference"},)"
      R"("compute":{"coreCount":8,"computeType":"General"}}}]}})");
}

}  // namespace
}  // namespace vz::adf
