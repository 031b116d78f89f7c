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

using Fixture = vz::test::WorkflowFixture;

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
  f.workflow.tasks[9].raw_attrs.set("TREAT_INPUTLINK_AS_AND", "NO");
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
  // A link that tests its source's failure runs once the source is done and only when it failed (a
  // source that never ran has not failed); worklet members keep their own names.
  EXPECT_EQ(dag.operators.at("c_fail").trigger_rule, "all_done");
  EXPECT_NE(script.content.find("    def _gate_c_fail(context):\n"
                                "        s_a_ok = _outcome(context, \"s_a\")\n"
                                "        # Condition: $s_a.Status = FAILED\n"
                                "        if not (s_a_ok is False):\n"),
            std::string::npos);
  EXPECT_EQ(dag.operators.at("wl__cmd_f").trigger_rule, "all_done");
  // A decision that reads how its sources ended runs once they are done; what follows a worklet waits for
  // the worklet's end, which succeeds when no task that fails the worklet failed.
  EXPECT_EQ(dag.operators.at("dec").trigger_rule, "all_done");
  EXPECT_EQ(dag.operators.at("t_wait").trigger_rule, "all_done");
  EXPECT_EQ(dag.operators.at("wl__cmd_a").trigger_rule, "");
  // The assignment may start after either of its links: the check decides once both sources ended.
  EXPECT_EQ(dag.operators.at("asg").trigger_rule, "all_done");
  EXPECT_NE(script.content.find("        if not (c_fail_ok or (t_wait_ok and not _wf_bool(SKIP))):\n"),
            std::string::npos);
  // Conditions on variables are checked when the task is about to run; it is skipped when they fail.
  EXPECT_NE(script.content.find("        pre_execute=_gate_t_wait,\n"), std::string::npos);
  EXPECT_NE(script.content.find("        wl_ok = _outcome(context, \"wl.end\")\n"), std::string::npos);
  EXPECT_NE(script.content.find("        if not (wl_ok and not _wf_bool(SKIP)):\n"
                                "            raise AirflowSkipException("),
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
  EXPECT_EQ(std::set<std::string>(called.begin(), called.end()), unique);
}

TEST(FrameworkGeneratorsTest, DagsterJobRunsWhatTheLinkConditionsSay) {
  VZ_REQUIRE_PYTHON();
  const Fixture f = fixture();
  const std::string job =
      generate_orchestration(f.workflow, f.models, &f.folder, OrchestratorTarget::DAGSTER).content;

  // Everything succeeds: the decision says yes, the failure branches stay idle, both worklets run, and
  // the assignment's value reaches dbt after it.
  const auto all = vz::test::run_dagster_job(job, {}, {{"SKIP", "0"}});
  ASSERT_EQ(all.error, "");
  EXPECT_EQ(all.commands, (std::vector<std::string>{
                              "dbt run --select stg_a --vars {\"SKIP\": \"0\", \"DONE\": \"0\"}",
                              "dbt snapshot --select snap_a --vars {\"SKIP\": \"0\", \"DONE\": \"0\"}",
                              "dbt run --select s_b --vars {\"SKIP\": \"0\", \"DONE\": \"0\"}",
                              "echo \"yes\" > C:\\out.txt",
                              "C:\\ETL\\audit.bat START",
                              "dbt run --select fct_w --vars {\"SKIP\": \"0\", \"DONE\": \"0\"}",
                              "C:\\ETL\\audit.bat OK",
                              "C:\\ETL\\audit.bat START",
                              "dbt run --select fct_w --vars {\"SKIP\": \"0\", \"DONE\": \"1\"}",
                              "C:\\ETL\\audit.bat OK",
                          }));
  EXPECT_EQ(all.states.at("mail"), "skipped");
  EXPECT_EQ(all.states.at("c_fail"), "skipped");
  EXPECT_EQ(all.states.at("asg"), "succeeded");

  struct Case {
    std::string what;
    std::vector<std::string> failing;
    std::string skip;
    std::vector<std::string> ran, not_ran;
    std::map<std::string, std::string> states;
  };
  const std::vector<Case> cases{
      {"a session fails: its failure branch runs (its failure is an outcome, not the end of the run), the "
       "decision says no, the first worklet and the timer are skipped, the assignment needs either link",
       {"stg_a"},
       "0",
       {"echo failed"},
       {"yes"},
       {{"s_a", "succeeded"},
        {"mail", "succeeded"},
        {"wl__cmd_a", "skipped"},
        {"t_wait", "skipped"},
        {"asg", "succeeded"},
        {"wl2__cmd_a", "succeeded"}}},
      {"a worklet member fails: its failure branch only",
       {"fct_w"},
       "0",
       {"audit.bat FAILED"},
       {"audit.bat OK"},
       {}},
      {"a condition on a variable: the timer and what only it leads to are skipped",
       {},
       "1",
       {},
       {},
       {{"t_wait", "skipped"}, {"asg", "skipped"}, {"wl2__cmd_a", "skipped"}}},
      {"a failure no link follows stops its path and fails the run at its end",
       {"echo \"yes\""},
       "0",
       {},
       {"audit.bat START"},
       {{"c_yes", "succeeded"}, {"wl__start", "skipped"}, {"workflow_end", "failed"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto run = vz::test::run_dagster_job(job, c.failing, {{"SKIP", c.skip}});
    ASSERT_EQ(run.error, "");
    for (const std::string& part : c.ran) EXPECT_TRUE(vz::test::ran_command(run.commands, part)) << part;
    for (const std::string& part : c.not_ran) EXPECT_FALSE(vz::test::ran_command(run.commands, part)) << part;
    for (const auto& [op, state] : c.states) EXPECT_EQ(run.states.at(op), state) << op;
  }
}

TEST(FrameworkGeneratorsTest, AFailureThatALinkFollowsIsAnOutcomeInEveryForm) {
  VZ_REQUIRE_PYTHON();
  // A command runs when a variable says so; the session after it has one link following its failure,
  // one its success, and one whose condition holds only when the command did not run (a link from a
  // task that did not run is never followed).
  const model::Workflow wf{
      .name = "wf_outcome",
      .task_defs = {command("pre", "echo pre"), command("on_fail", "echo fail"), command("next", "echo next"),
                    command("never", "echo never")},
      .tasks = {task("Start", "Start"), task("pre", "Command"), task("s1", "Session"),
                task("on_fail", "Command"), task("next", "Command"), task("never", "Command")},
      .links = {link("Start", "pre", "$$SKIP = FALSE"), link("pre", "s1"),
                link("s1", "on_fail", "$s1.Status = FAILED"), link("s1", "next"),
                link("s1", "never", "$$SKIP = TRUE")},
      .workflow_variables = {vz::test::variable("$$SKIP", "0", "integer")}};
  SessionModelMap models;
  models.set("s1", {"m1"});
  const std::string dbt = "dbt run --select m1 --vars {\"SKIP\": \"0\"}";
  struct Case {
    std::string skip;
    std::vector<std::string> failing;
    std::vector<std::string> commands;
    bool fails;
  };
  const std::vector<Case> cases{
      {"0", {}, {"echo pre", dbt, "echo next"}, false},
      {"0", {"m1"}, {"echo pre", dbt, "echo fail"}, false},
      // A task that did not run has not failed: nothing after the skipped command runs.
      {"1", {}, {}, false},
      // A failure no link follows stops its path and fails the run.
      {"0", {"echo pre"}, {"echo pre"}, true},
  };
  for (const OrchestratorTarget target :
       {OrchestratorTarget::PYTHON, OrchestratorTarget::PREFECT, OrchestratorTarget::DAGSTER}) {
    const std::string content = generate_orchestration(wf, models, nullptr, target).content;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(target_value(target)) + ", SKIP=" + c.skip + ", failing " +
                   (c.failing.empty() ? "none" : c.failing[0]));
      if (target == OrchestratorTarget::DAGSTER) {
        const auto run = vz::test::run_dagster_job(content, c.failing, {{"SKIP", c.skip}});
        ASSERT_EQ(run.error, "");
        EXPECT_EQ(run.commands, c.commands);
        EXPECT_EQ(run.states.at("workflow_end") == "failed", c.fails);
      } else {
        const auto run = vz::test::run_as_script(content, c.failing, {{"SKIP", c.skip}});
        EXPECT_EQ(run.commands, c.commands);
        EXPECT_EQ(!run.error.empty(), c.fails) << run.error;
      }
    }
  }
  const auto dag = vz::test::airflow_structure(
      generate_orchestration(wf, models, nullptr, OrchestratorTarget::AIRFLOW).content);
  EXPECT_EQ(dag.operators.at("on_fail").trigger_rule, "all_done");
  EXPECT_EQ(dag.operators.at("next").trigger_rule, "");
}

TEST(FrameworkGeneratorsTest, TasksThatCleanToOneNameAreDefinedOnceEachInEveryForm) {
  VZ_REQUIRE_PYTHON();
  VZ_REQUIRE_PYFLAKES();
  // Names that clean to one identifier (or to one ASCII name, as Dagster's op names are), to a name the
  // module itself uses (the flow's own name, an import, a builtin), and to a worklet member's identifier.
  model::Folder folder;
  folder.worklets = {
      model::Workflow{.name = "WL",
                      .tasks = {task("Start", "Start"), task("s-load", "Session"), task("s_load", "Session")},
                      .links = {link("Start", "s-load"), link("s-load", "s_load")}}};
  const model::Workflow wf{
      .name = "names",
      .tasks = {task("Start", "Start"), task("s-load", "Session"), task("s_load", "Session"),
                task("S LOAD", "Session"), task("wf_names", "Session"), task("subprocess", "Session"),
                task("print", "Session"), task("wl", "Worklet", "WL"), task("wl__s_load", "Session"),
                task("T\u00e2che", "Session"), task("t_che", "Session")},
      .links = {link("Start", "s-load"), link("s-load", "s_load"), link("s_load", "S LOAD"),
                link("S LOAD", "wf_names"), link("wf_names", "subprocess"), link("subprocess", "print"),
                link("print", "wl"), link("wl", "wl__s_load"), link("wl__s_load", "T\u00e2che"),
                link("T\u00e2che", "t_che")}};
  SessionModelMap models;
  for (std::size_t i = 0; i < wf.tasks.size(); ++i) models.set(wf.tasks[i].name, {"m" + std::to_string(i)});
  std::map<std::string, std::string> sources;
  for (const OrchestratorTarget target : {OrchestratorTarget::PYTHON, OrchestratorTarget::AIRFLOW,
                                          OrchestratorTarget::DAGSTER, OrchestratorTarget::PREFECT}) {
    const auto script = generate_orchestration(wf, models, &folder, target);
    sources[script.filename] = script.content;
  }
  EXPECT_EQ(vz::test::pyflakes_reports(sources, {"undefined name", "redefinition of", "shadowed by"}),
            std::vector<std::string>{});

  const auto job = vz::test::dagster_structure(sources.at("wf_names_dagster.py"));
  EXPECT_EQ(std::set<std::string>(job.ops.begin(), job.ops.end()).size(), job.ops.size());
  // 9 tasks, the worklet's start, its 2 members and its end, the workflow's start and end
  EXPECT_EQ(job.ops.size(), 15u);
  const auto run = vz::test::run_dagster_job(sources.at("wf_names_dagster.py"), {});
  ASSERT_EQ(run.error, "");
  EXPECT_EQ(run.commands.size(), 11u);
  const auto flow = vz::test::prefect_structure(sources.at("wf_names_prefect.py"));
  EXPECT_EQ(std::set<std::string>(flow.tasks.begin(), flow.tasks.end()).size(), 11u);
  if (vz::test::jinja_available()) {
    const auto dag = vz::test::load_airflow_dag(sources.at("wf_names_dag.py"));
    EXPECT_EQ(dag.error, "");
    // 9 tasks, the worklet's 2 members, its start and end, the DAG's start and end
    EXPECT_EQ(dag.tasks.size(), 15u);
  }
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
  EXPECT_NE(script.content.find("    if dec_condition:\n"
                                "        c_yes_ok = c_yes(return_state=True).is_completed()"),
            std::string::npos);
  EXPECT_NE(script.content.find("    if s_a_ok is False:\n"), std::string::npos);
}

}  // namespace
}  // namespace vz::orchestration
