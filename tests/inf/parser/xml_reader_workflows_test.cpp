/*
 * Reads workflows, worklets, task instances and schedulers from snippets and checks the records
 * they give. One shared body of children is wrapped first in a WORKFLOW and then in a WORKLET
 * element, and the two results must be equal. The other tests isolate the enabled flag of a task
 * instance and the children of a schedule. Throughout, known tags fill typed members, and the
 * generic lists take what is left, wrongly cased tags included.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "xml_snippet.hpp"

namespace vz::inf::parser::detail {
namespace {

using model::TextMap;
using test::read_snippet;

// Wrapped in two different root tags, so it holds children only. It repeats SCHEDULER to show
// which one is kept, and it includes a nested WORKLET and wrongly cased tags, which have no typed
// place.
constexpr const char* kWorkflowBody = R"(
      <SCHEDULER NAME="first"/>
      <TASK NAME="cmd" TYPE="Command" REUSABLE="yes"><ATTRIBUTE NAME="a"/><ATTRIBUTE NAME="b"/><VALUEPAIR/><Attribute/></TASK>
      <SESSION NAME="s" MAPPINGNAME="m"/>
      <TASKINSTANCE NAME="start" TASKTYPE="Start" TASKNAME="start"/>
      <TASKINSTANCE NAME="s1" TASKTYPE="Session" TASKNAME="s" ISENABLED="">
        <ATTRIBUTE NAME="Fail parent if this task fails" VALUE="NO"/>
        <SESSIONEXTENSION NAME="x"/><SESSIONCOMPONENT TYPE="y"/><VALUEPAIR/>
      </TASKINSTANCE>
      <WORKFLOWLINK FROMTASK="start" TOTASK="s1" CONDITION=" $s1.Status = SUCCEEDED "><X/></WORKFLOWLINK>
      <WORKFLOWVARIABLE NAME="$$V"/>
      <ATTRIBUTE NAME="Parameter Filename" VALUE=""/>
      <METADATAEXTENSION NAME="m"/>
      <SCHEDULER NAME="second"><SCHEDULEINFO SCHEDULETYPE="ONDEMAND"/><ATTRIBUTE NAME="dropped"/></SCHEDULER>
      <WORKLET NAME="nested"/>
      <TaskInstance NAME="wrong case"/>)";

TEST(XmlReaderWorkflowsTest, WorkflowWithEveryKindOfChild) {
  auto workflow = read_snippet(
      std::string(R"(<WORKFLOW NAME="wf" ISENABLED="NO" SERVERNAME="IS">)") + kWorkflowBody + "</WORKFLOW>",
      read_record<model::Workflow>);
  EXPECT_EQ(workflow.is_enabled, "NO");  // text, not a flag
  EXPECT_FALSE(workflow.is_worklet);
  ASSERT_TRUE(workflow.scheduler);
  EXPECT_EQ(workflow.scheduler->name, "second");  // the last scheduler wins
  ASSERT_TRUE(workflow.scheduler->schedule_info);
  EXPECT_EQ(workflow.scheduler->schedule_info->schedule_type, "ONDEMAND");

  ASSERT_EQ(workflow.task_defs.size(), 1u);
  const auto& task = workflow.task_defs[0];
  EXPECT_TRUE(task.reusable);
  // Both ATTRIBUTE elements count. "Attribute" does not match that tag and follows VALUEPAIR in
  // the generic list.
  EXPECT_EQ(task.attributes.size(), 2u);
  ASSERT_EQ(task.generic_children.size(), 2u);
  EXPECT_EQ(task.generic_children[1].tag, "Attribute");

  EXPECT_EQ(workflow.sessions.size(), 1u);
  // Three kinds of element are kept apart: TASK definitions go to task_defs, SESSION elements to
  // sessions, and TASKINSTANCE elements to tasks.
  ASSERT_EQ(workflow.tasks.size(), 2u);
  EXPECT_TRUE(workflow.tasks[0].is_enabled);
  const auto& s1 = workflow.tasks[1];
  // The first instance has no ISENABLED and is enabled, but this one has it empty, which counts as
  // disabled. The raw entry still shows that the attribute was there.
  EXPECT_FALSE(s1.is_enabled);
  EXPECT_EQ(s1.raw_attrs, (TextMap{{"ISENABLED", ""}}));
  EXPECT_EQ(s1.attributes.size(), 1u);
  EXPECT_EQ(s1.session_extensions.size(), 1u);
  EXPECT_EQ(s1.session_components.size(), 1u);
  EXPECT_EQ(s1.generic_children.size(), 1u);

  ASSERT_EQ(workflow.links.size(), 1u);
  // Trimming affects the ends only; the blanks around the equals sign remain.
  EXPECT_EQ(workflow.links[0].condition, "$s1.Status = SUCCEEDED");
  EXPECT_EQ(workflow.workflow_variables.size(), 1u);
  EXPECT_EQ(workflow.attributes.size(), 1u);
  EXPECT_EQ(workflow.metadata_extensions.size(), 1u);
  ASSERT_EQ(workflow.generic_children.size(), 2u);
  // A worklet nested in a workflow body is not read into a typed record; it stays a generic
  // element.
  EXPECT_EQ(workflow.generic_children[0].tag, "WORKLET");
  EXPECT_EQ(workflow.generic_children[1].tag, "TaskInstance");

  // A worklet element reads exactly like a workflow.
  auto worklet = read_snippet(
      std::string(R"(<WORKLET NAME="wf" ISENABLED="NO" SERVERNAME="IS">)") + kWorkflowBody + "</WORKLET>",
      read_record<model::Workflow>);
  // Both snippets use the same name and attributes, so the root tag is the one difference between
  // them, and it must leave no trace in the dictionary.
  EXPECT_EQ(worklet.to_dict(), workflow.to_dict());
}

TEST(XmlReaderWorkflowsTest, TaskInstanceEnabledFlag) {
  struct Row {
    std::string attrs;
    bool enabled;
  };
  // An absent attribute means enabled. Once it is present, "YES" enables the instance, while "no",
  // the short "Y" and an empty value all disable it.
  for (const Row& row : std::vector<Row>{{"", true},
                                         {R"(ISENABLED="YES")", true},
                                         {R"(ISENABLED="no")", false},
                                         {R"(ISENABLED="Y")", false},
                                         {R"(ISENABLED="")", false}}) {
    auto instance =
        read_snippet("<TASKINSTANCE NAME=\"t\" " + row.attrs + "/>", read_record<model::TaskInstance>);
    EXPECT_EQ(instance.is_enabled, row.enabled) << row.attrs;
    EXPECT_FALSE(instance.reusable);
    EXPECT_EQ(instance.version_number, "1");
  }
}

TEST(XmlReaderWorkflowsTest, ScheduleInfoKeepsEveryChildWhole) {
  auto scheduler = read_snippet(R"(
    <SCHEDULER NAME="daily" REUSABLE="YES">
      <SCHEDULEINFO SCHEDULETYPE="CONTINUOUS" X="1">
        <STARTOPTIONS STARTDATE="01/01/2024"/><ENDOPTIONS><CUSTOM DAYS="1"/></ENDOPTIONS>
      </SCHEDULEINFO>
    </SCHEDULER>)",
                                read_record<model::Scheduler>);
  EXPECT_TRUE(scheduler.reusable);
  ASSERT_TRUE(scheduler.schedule_info);
  // SCHEDULETYPE has its own field, so just the unknown X remains here.
  EXPECT_EQ(scheduler.schedule_info->raw_attrs, (TextMap{{"X", "1"}}));
  ASSERT_EQ(scheduler.schedule_info->generic_children.size(), 2u);
  // ENDOPTIONS comes second and still holds its CUSTOM child, so generic elements keep their depth
  // and not just their own attributes.
  EXPECT_EQ(scheduler.schedule_info->generic_children[1].children.size(), 1u);
}

}  // namespace
}  // namespace vz::inf::parser::detail
