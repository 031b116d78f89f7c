// The Airflow, Dagster and Prefect modules of one workflow with parallel branches, a decision, two
// instances of one worklet, a timer, an e-mail, an assignment and conditioned links: each compiles, and
// its syntax tree holds the tasks and dependencies the links ask for.
#include <algorithm>

#include <gtest/gtest.h>

#include "framework_structure.hpp"
#include "orchestration/orchestration.hpp"
#include "python_runner.hpp"
#include "workflow_fixtures.hpp"

namespace vz::orchestration {
namespace {

using vz::test::link;
using vz::test::task;
using vz::test::task_def;

struct Fixture {
  model::Folder folder;
  model::Workflow workflow;
  SessionModelMap models;
};

model::Task command(const std::string& name, const std::string& text) {
  return task_def(name, "Command", {{.name = "Fail task if any command fails", .value = "NO"}},
                  {{"Command1", text, "1"}});
}

Fixture fixture() {
  Fixture f;
  model::Workflow worklet{
      .name = "WL",
      .task_defs = {command("CMD_A", "C:\\ETL\\audit.bat START"),
                    command("CMD_F", "C:\\ETL\\audit.bat FAILED"), command("CMD_S", "C:\\ETL\\audit.bat OK")},
      .tasks = {task("Start", "Start"), task("CMD_A", "Command"), task("s_w", "Session"),
                task("CMD_F", "Command"), task("CMD_S", "Command")},
      .links = {link("Start", "CMD_A", "$Start.Status=SUCCEEDED"),
                link("CMD_A", "s_w", "$CMD_A.Status=SUCCEEDED"), link("s_w", "CMD_F", "$s_w.Status=FAILED"),
                link("s_w", "CMD_S", "$s_w.Status=SUCCEEDED")}};
  worklet.sessions.resize(1);
  f.folder.worklets = {worklet};
  f.workflow = model::Workflow{
      .name = "Daily_Load",
      .task_defs = {task_def("dec", "Decision",
                             {{.name = "Decision Name",
                               .value = "$s_a.Status = SUCCEEDED AND $s_b.Status = SUCCEEDED"}}),
                    command("c_yes", "echo \"yes\" > C:\\out.txt"), command("c_fail", "echo failed"),
                    task_def("mail", "Email",
                             {{.name = "Email User Name", .value = "ops@example.com"},
                              {.name = "Email Subject", .value = "Load 'skipped'"},
                              {.name = "Email Text", .value = "see log"}}),
                    task_def("t_wait", "Timer", {{.name = "Timer Value", .value = "30"}}),
                    task_def("asg", "Assignment", {}, {{"$$DONE", "1", "1"}})},
      .tasks = {task("Start", "Start"), task("s_a", "Session"), task("s_b", "Session"),
                task("dec", "Decision"), task("c_yes", "Command"), task("mail", "Email"),
                task("c_fail", "Command"), task("wl", "Worklet", "WL"), task("t_wait", "Timer"),
                task("asg", "Assignment"), task("wl2", "Worklet", "wl")},
      .links = {link("Start", "s_a"), link("Start", "s_b"), link("s_a", "dec"), link("s_b", "dec"),
                link("dec", "c_yes", "$dec.Condition = TRUE"), link("dec", "mail", "$dec.Condition = FALSE"),
                link("s_a", "c_fail", "$s_a.Status = FAILED"), link("c_yes", "wl"),
                link("wl", "t_wait", "$$SKIP = FALSE"), link("t_wait", "asg", "$$SKIP = FALSE"),
                link("c_fail", "asg"), link("asg", "wl2")},
      .workflow_variables = {vz::test::variable("$$SKIP", "0", "integer"),
                             vz::test::variable("$$DONE", "0")}};
  // The assignment runs after the timer or after the failure command, whichever comes.
  f.workflow.tasks[9].raw_attrs["TREAT_INPUTLINK_AS_AND"] = "NO";
  f.models.set("s_a", {"stg_a", "snap_a"});
  f.models.set("s_w", {"fct_w"});
  return f;
}

TEST(FrameworkGeneratorsTest, AirflowOperatorsAndDependenciesFollowTheLinks) {
  VZ_REQUIRE_PYTHON();
  const Fixture f = fixture();
  const auto script = generate_orchestration(f.workflow, f.models, &f.folder, OrchestratorTarget::AIRFLOW);
  EXPECT_EQ(script.filename, "wf_daily_load_dag.py");
  ASSERT_EQ(vz::test::py_compile_error(script.content), "") << script.content;
  const auto dag = vz::test::airflow_structure(script.content);
  EXPECT_EQ(dag.edges, vz::test::expected_airflow_edges(f.workflow, f.models, &f.folder));
  EXPECT_EQ(dag.operators.at("s_a").cls, "BashOperator");
  EXPECT_EQ(dag.operators.at("dec").cls, "BranchPythonOperator");
  EXPECT_EQ(dag.operators.at("wl").cls, "TaskGroup");
  EXPECT_EQ(dag.operators.at("t_wait").cls, "TimeDeltaSensor");
  EXPECT_EQ(dag.operators.at("mail").cls, "EmailOperator");
  // A link that tests its source's failure runs on that failure; worklet members keep their own names.
  EXPECT_EQ(dag.operators.at("c_fail").trigger_rule, "all_failed");
  EXPECT_EQ(dag.operators.at("wl__cmd_f").trigger_rule, "all_failed");
  // A decision runs whatever the state of the tasks it tests; what follows a worklet is not skipped
  // because a member on the branch not taken was.
  EXPECT_EQ(dag.operators.at("dec").trigger_rule, "all_done");
  EXPECT_EQ(dag.operators.at("t_wait").trigger_rule, "none_failed_min_one_success");
  EXPECT_EQ(dag.operators.at("wl__cmd_a").trigger_rule, "");
  // The assignment may start after either of its links: the check decides once both sources ended.
  EXPECT_EQ(dag.operators.at("asg").trigger_rule, "all_done");
  EXPECT_NE(script.content.find("        if not (not _wf_bool(SKIP) or c_fail_ok):\n"), std::string::npos);
  // Conditions on variables are checked when the task is about to run; it is skipped when they fail.
  EXPECT_NE(script.content.find("        pre_execute=_gate_t_wait,\n"), std::string::npos);
  EXPECT_NE(
      script.content.find("        if not (not _wf_bool(SKIP)):\n            raise AirflowSkipException("),
      std::string::npos);
  EXPECT_EQ(dag.operators.at("wl2__cmd_f").task_id, "CMD_F");
  EXPECT_EQ(dag.operators.at("wl__cmd_a").cls, "BashOperator");
  EXPECT_NE(script.content.find("bash_command=\"C:\\\\ETL\\\\audit.bat START\""), std::string::npos);
  EXPECT_NE(script.content.find("bash_command=\"echo \\\"yes\\\" > C:\\\\out.txt\""), std::string::npos);
  EXPECT_NE(script.content.find("dec_condition = bool(s_a_ok and s_b_ok)"), std::string::npos);
  EXPECT_NE(script.content.find("Variable.set(\"DONE\", '1')"), std::string::npos);
}

TEST(FrameworkGeneratorsTest, DagsterOpsAreUniqueAndWaitAlongTheLinks) {
  VZ_REQUIRE_PYTHON();
  const Fixture f = fixture();
  const auto script = generate_orchestration(f.workflow, f.models, &f.folder, OrchestratorTarget::DAGSTER);
  ASSERT_EQ(vz::test::py_compile_error(script.content), "") << script.content;
  const auto job = vz::test::dagster_structure(script.content);
  std::set<std::string> unique(job.ops.begin(), job.ops.end());
  EXPECT_EQ(unique.size(), job.ops.size());
  std::set<vz::test::Edge> waits;
  std::vector<std::string> called;
  for (const auto& [op, after] : job.calls) {
    for (const std::string& upstream : after) {
      EXPECT_NE(std::find(called.begin(), called.end(), upstream), called.end())
          << op << " waits for a later op";
      waits.insert({upstream, op});
    }
    called.push_back(op);
  }
  EXPECT_EQ(waits, vz::test::expected_dagster_waits(f.workflow, f.models, &f.folder));
  // An op checks the conditions on workflow variables itself, right after its docstring.
  EXPECT_NE(
      script.content.find(
          "    # TODO: Replace with Dagster sensor or schedule\n    \"\"\"\n"
          "    if not (not _wf_bool(SKIP)):\n"
          "        context.log.info(\"Condition not met for t_wait \u2014 skipped\")\n        return\n"),
      std::string::npos);
  EXPECT_EQ(std::set<std::string>(called.begin(), called.end()), unique);
}

TEST(FrameworkGeneratorsTest, PrefectFlowCallsInLinkOrderAndLeavesNoNameUndefined) {
  VZ_REQUIRE_PYTHON();
  const Fixture f = fixture();
  const auto script = generate_orchestration(f.workflow, f.models, &f.folder, OrchestratorTarget::PREFECT);
  ASSERT_EQ(vz::test::py_compile_error(script.content), "") << script.content;
  const auto module = vz::test::prefect_structure(script.content);
  ASSERT_TRUE(module.flows.contains("wf_daily_load"));
  for (const auto& [name, flow] : module.flows)
    EXPECT_TRUE(flow.undefined.empty()) << name << ": " << flow.undefined[0];
  for (const auto& [flow, edge] : vz::test::expected_prefect_order(f.workflow, f.models, &f.folder)) {
    const auto& calls = module.flows.at(flow.empty() ? "wf_daily_load" : flow).calls;
    const auto before = std::find(calls.begin(), calls.end(), edge.first);
    const auto after = std::find(calls.begin(), calls.end(), edge.second);
    ASSERT_NE(before, calls.end()) << edge.first;
    ASSERT_NE(after, calls.end()) << edge.second;
    EXPECT_LT(before - calls.begin(), after - calls.begin()) << edge.first << " -> " << edge.second;
  }
  // The decision's branches gate the tasks after it; a failure branch sees the failure.
  EXPECT_NE(script.content.find(
                "    if dec_condition:\n        c_yes_ok = c_yes(return_state=True).is_completed()"),
            std::string::npos);
  EXPECT_NE(script.content.find("    if not s_a_ok:\n"), std::string::npos);
}

}  // namespace
}  // namespace vz::orchestration
