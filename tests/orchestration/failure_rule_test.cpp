// Each task of a workflow fails in turn: the plain script, the Airflow DAG, the Dagster job and the
// Prefect flow run the tasks that the workflow's links and fail-parent options give, and end as the
// workflow does, against a simulation of the links. The programs they start are stand-ins on PATH
// that log and fail on demand; the frameworks run under stand-ins of their run rules. The workflows
// are small ones written here and every workflow of the example and of the shared real exports.
#include <algorithm>
#include <memory>

#include <gtest/gtest.h>

#include "failure_harness.hpp"
#include "framework_structure.hpp"
#include "inf/reader/reader_api.hpp"
#include "orchestration/generator_support.hpp"
#include "orchestration/orchestration.hpp"
#include "python_runner.hpp"
#include "support/text.hpp"
#include "test_support/test_paths.hpp"
#include "workflow_fixtures.hpp"
#include "workflow_simulation.hpp"

namespace vz::orchestration {
namespace {

using vz::test::link;
using vz::test::task;
using vz::test::task_def;

using Fixture = vz::test::WorkflowFixture;
using vz::test::Runner;
using vz::test::Scenario;
using vz::test::SimulatedRun;

constexpr std::pair<Runner, OrchestratorTarget> kTargets[] = {
    {Runner::Script, OrchestratorTarget::PYTHON},
    {Runner::Prefect, OrchestratorTarget::PREFECT},
    {Runner::Dagster, OrchestratorTarget::DAGSTER},
    {Runner::Airflow, OrchestratorTarget::AIRFLOW},
};

std::string describe(const Scenario& s) {
  std::string out = s.failing.empty() ? "nothing fails" : "failing:";
  for (const auto& line : s.failing) out += " [" + line + "]";
  for (const auto& [name, value] : s.variables) out += " " + name + "=" + value;
  return out;
}

std::string describe(const SimulatedRun& run) {
  std::string out = run.succeeded ? "succeeds" : "fails";
  if (!run.error.empty()) out += " (" + run.error + ")";
  out += ", starts:";
  for (const auto& line : run.started) out += "\n    " + line;
  return out;
}

/// Every session of the workflow and its worklets runs a model and a snapshot named after it.
SessionModelMap models_for_every_session(const model::Workflow& workflow, const model::Folder* folder) {
  SessionModelMap models;
  const auto add = [&](const model::Workflow& unit) {
    for (const auto& t : unit.tasks)
      if (support::py::lower(t.task_type) == "session" && !models.contains(t.name)) {
        const std::string stem = safe_varname(t.name);
        models.set(t.name, {"m_" + stem, "snap_" + stem});
      }
  };
  add(workflow);
  static const std::vector<model::Workflow> kNone;
  for (const auto& [instance, worklet] : resolve_worklets(workflow, folder ? folder->worklets : kNone))
    add(*worklet);
  return models;
}

/// Runs every scenario of the workflow under each target and compares with the simulation; returns the
/// number of scenarios compared.
std::size_t expect_runs_follow_the_links(const model::Workflow& workflow, const model::Folder* folder,
                                         const SessionModelMap& models, const std::string& what) {
  const vz::test::WorkflowSimulation probe(workflow, folder, models, {});
  const std::vector<std::string> commands = probe.command_texts();
  const auto lines = vz::test::stand_in_lines(commands);
  for (const auto& command : commands)
    if (!lines.contains(command))
      ADD_FAILURE() << what << ": no stand-in program for the command " << command;
  const vz::test::WorkflowSimulation simulation(workflow, folder, models, lines);
  const std::vector<Scenario> scenarios = simulation.scenarios();
  std::vector<SimulatedRun> expected;
  for (const Scenario& s : scenarios) expected.push_back(simulation.run(s));
  for (const auto& [runner, target] : kTargets) {
    const auto script = generate_orchestration(workflow, models, folder, target);
    const auto got = vz::test::run_scenarios(runner, script.content, commands, scenarios);
    if (got.size() != scenarios.size()) {
      ADD_FAILURE() << what << " (" << vz::test::runner_name(runner) << "): the runs did not complete";
      continue;
    }
    for (std::size_t i = 0; i < scenarios.size(); ++i) {
      const SimulatedRun& want = expected[i];
      const SimulatedRun& run = got[i];
      const bool same = run.started == want.started && run.succeeded == want.succeeded &&
                        (want.error.empty() ? run.error.empty() : run.error == "NotImplementedError");
      EXPECT_TRUE(same) << what << " (" << vz::test::runner_name(runner) << "), " << describe(scenarios[i])
                        << "\n  the links say: " << describe(want) << "\n  the run: " << describe(run) << "\n"
                        << (same ? "" : script.content);
    }
  }
  return scenarios.size();
}

model::Task command(const std::string& name, const std::string& text) {
  return task_def(name, "Command", {{.name = "Fail task if any command fails", .value = "NO"}},
                  {{"Command1", text, "1"}});
}

model::TaskInstance with(model::TaskInstance t, bool fail_parent, bool any_one_link = false) {
  t.raw_attrs.set("FAIL_PARENT_IF_INSTANCE_FAILS", fail_parent ? "YES" : "NO");
  t.raw_attrs.set("TREAT_INPUTLINK_AS_AND", any_one_link ? "NO" : "YES");
  return t;
}

/// Two worklets in a row, as in the shared export's control workflow: each audits its sessions' start,
/// failure and success with commands; the sessions fail their worklet, the audits do not, and the
/// workflow goes on only when a worklet succeeded.
Fixture audited_worklets() {
  Fixture f;
  model::Workflow dims{
      .name = "WL_DIM",
      .task_defs = {command("CMD_START", "audit.bat DIM START"), command("CMD_FAIL", "audit.bat DIM FAILED"),
                    command("CMD_OK", "audit.bat DIM OK"), command("CMD_START1", "audit.bat BANK START"),
                    command("CMD_FAIL1", "audit.bat BANK FAILED"), command("CMD_OK1", "audit.bat BANK OK")},
      .tasks = {task("Start", "Start"), with(task("CMD_START", "Command"), true),
                with(task("s_dim_customer", "Session"), true), with(task("CMD_FAIL", "Command"), false),
                with(task("CMD_OK", "Command"), false), with(task("CMD_START1", "Command"), false),
                with(task("s_dim_bank", "Session"), true), with(task("CMD_FAIL1", "Command"), false),
                with(task("CMD_OK1", "Command"), false)},
      .links = {link("Start", "CMD_START", "$Start.Status=SUCCEEDED"),
                link("CMD_START", "s_dim_customer", "$CMD_START.Status=SUCCEEDED"),
                link("s_dim_customer", "CMD_FAIL", "$s_dim_customer.Status=FAILED"),
                link("s_dim_customer", "CMD_OK", "$s_dim_customer.Status=SUCCEEDED"),
                link("CMD_OK", "CMD_START1", "$CMD_OK.Status=SUCCEEDED"),
                link("CMD_START1", "s_dim_bank", "$CMD_START1.Status=SUCCEEDED"),
                link("s_dim_bank", "CMD_FAIL1", "$s_dim_bank.Status=FAILED"),
                link("s_dim_bank", "CMD_OK1", "$s_dim_bank.Status=SUCCEEDED")}};
  dims.sessions.resize(2);
  model::Workflow facts{.name = "wl_facts",
                        .tasks = {task("Start", "Start"), with(task("s_fact", "Session"), true)},
                        .links = {link("Start", "s_fact")}};
  f.folder.worklets = {dims, facts};
  f.workflow = model::Workflow{
      .name = "CONTROL",
      .tasks = {task("Start", "Start"), with(task("s_stage", "Session"), true),
                with(task("WL_DIM", "Worklet", "WL_DIM"), true),
                with(task("wl_facts", "Worklet", "wl_facts"), true)},
      .links = {link("Start", "s_stage"), link("s_stage", "WL_DIM", "$s_stage.Status=SUCCEEDED"),
                link("WL_DIM", "wl_facts", "$WL_DIM.Status=SUCCEEDED")}};
  f.models = models_for_every_session(f.workflow, &f.folder);
  return f;
}

/// Branches that run side by side: a failure nothing follows stops its own branch; the other branch,
/// and a task that any one of two links starts, still run.
Fixture parallel_branches() {
  Fixture f;
  f.workflow = model::Workflow{
      .name = "wf_parallel",
      .task_defs = {command("c_b", "load.sh b"), command("c_d", "load.sh d")},
      .tasks = {task("Start", "Start"), with(task("s_a", "Session"), false),
                with(task("c_b", "Command"), false), with(task("s_c", "Session"), false),
                with(task("c_d", "Command"), false), with(task("s_join", "Session"), false),
                with(task("s_any", "Session"), false, true)},
      .links = {link("Start", "s_a"), link("Start", "c_b"), link("s_a", "s_c"), link("c_b", "c_d"),
                link("s_c", "s_join"), link("c_d", "s_join"), link("s_a", "s_any"), link("c_b", "s_any")}};
  f.models = models_for_every_session(f.workflow, nullptr);
  return f;
}

/// A decision reads how a session ended and chooses between going on and an alert; a failure
/// followed by a link runs the link and not what needs the success.
Fixture decision_on_status() {
  Fixture f;
  f.workflow = model::Workflow{
      .name = "wf_decide",
      .task_defs = {task_def("dec", "Decision",
                             {{.name = "Decision Name", .value = "$s_load.Status = SUCCEEDED"}}),
                    command("c_alert", "alert.cmd load failed"), command("c_audit", "alert.cmd audit"),
                    command("c_next", "next.cmd")},
      .tasks = {task("Start", "Start"), with(task("s_load", "Session"), false),
                with(task("dec", "Decision"), false), with(task("s_more", "Session"), true),
                with(task("c_alert", "Command"), false), with(task("s_check", "Session"), false),
                with(task("c_audit", "Command"), false), with(task("c_next", "Command"), false)},
      .links = {link("Start", "s_load"), link("s_load", "dec"),
                link("dec", "s_more", "$dec.Condition = TRUE"),
                link("dec", "c_alert", "$dec.Condition = FALSE"), link("Start", "s_check"),
                link("s_check", "c_audit", "$s_check.Status = FAILED"), link("s_check", "c_next")}};
  f.models = models_for_every_session(f.workflow, nullptr);
  return f;
}

/// Steps skipped by variables, the way the shared export's skip workflow does it: each step, or its
/// skip, leads to the next through links any one of which starts it.
Fixture skipped_steps() {
  Fixture f;
  f.workflow = model::Workflow{
      .name = "wf_skip",
      .task_defs = {task_def("asg1", "Assignment", {}, {{"$$DONE", "1", "1"}}),
                    task_def("asg2", "Assignment")},
      .tasks = {task("Start", "Start"), with(task("s1", "Session"), false),
                with(task("s2", "Session"), false, true), with(task("asg1", "Assignment"), false, true),
                with(task("asg2", "Assignment"), false, true), with(task("s3", "Session"), false, true)},
      .links = {link("Start", "s1", "$$SKIP1 = FALSE"), link("Start", "asg1", "$$SKIP1 = TRUE"),
                link("s1", "asg1"), link("asg1", "s2", "$$SKIP2 = FALSE"),
                link("asg1", "asg2", "$$SKIP2 = TRUE"), link("s2", "asg2"), link("asg2", "s3", "$$DONE = 1")},
      .workflow_variables = {vz::test::variable("$$SKIP1", "0", "integer"),
                             vz::test::variable("$$SKIP2", "0", "integer"),
                             vz::test::variable("$$DONE", "0")}};
  f.models = models_for_every_session(f.workflow, nullptr);
  return f;
}

struct Case {
  std::string what;
  Fixture (*make)();
};

const Case kCases[] = {
    {"two audited worklets in a row", audited_worklets},
    {"parallel branches, an AND join and an OR join", parallel_branches},
    {"a decision on a session's status, and a failure link", decision_on_status},
    {"steps skipped by variables through OR joins", skipped_steps},
};

TEST(FailureRuleTest, EveryTargetRunsWhatTheLinksGiveWhenEachTaskFails) {
  VZ_REQUIRE_PYTHON();
  if (!vz::test::jinja_available()) GTEST_SKIP() << "python3 with jinja2 is missing";
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const Fixture f = c.make();
    EXPECT_GT(expect_runs_follow_the_links(f.workflow, &f.folder, f.models, c.what), 1u);
  }
}

// The simulation itself, on the cases the rule names.
TEST(FailureRuleTest, TheSimulationFollowsTheRule) {
  VZ_REQUIRE_PYTHON();
  const auto run = [](const Fixture& f, std::vector<std::string> failing,
                      std::map<std::string, std::string> variables = {}) {
    const vz::test::WorkflowSimulation probe(f.workflow, &f.folder, f.models, {});
    const vz::test::WorkflowSimulation simulation(f.workflow, &f.folder, f.models,
                                                  vz::test::stand_in_lines(probe.command_texts()));
    return simulation.run({std::move(failing), std::move(variables)});
  };
  const auto started = [](const SimulatedRun& r, const std::string& line) {
    return std::find(r.started.begin(), r.started.end(), line) != r.started.end();
  };
  {
    const Fixture f = audited_worklets();
    const auto all = run(f, {});
    EXPECT_TRUE(all.succeeded);
    EXPECT_TRUE(started(all, "dbt snapshot --select snap_s_fact"));
    // The customer dimension fails: its failure is audited, but it fails its worklet, whose failure stops
    // the next worklet and fails the run.
    const auto dim = run(f, {"dbt snapshot --select snap_s_dim_customer"});
    EXPECT_FALSE(dim.succeeded);
    EXPECT_TRUE(started(dim, "audit.bat DIM FAILED"));
    EXPECT_FALSE(started(dim, "audit.bat DIM OK"));
    EXPECT_FALSE(started(dim, "dbt run --select m_s_fact"));
    // An audit that does not fail its parent fails; a link tests its status, so the worklet and the run
    // go on without what needs it.
    const auto audit = run(f, {"audit.bat BANK START"});
    EXPECT_TRUE(audit.succeeded);
    EXPECT_FALSE(started(audit, "dbt run --select m_s_dim_bank"));
    EXPECT_TRUE(started(audit, "dbt run --select m_s_fact"));
  }
  {
    const Fixture f = parallel_branches();
    // A failure nothing follows stops its path: the other branch and the task any one link starts
    // run, the join that needs both does not, and the run fails.
    const auto a = run(f, {"dbt snapshot --select snap_s_a"});
    EXPECT_FALSE(a.succeeded);
    EXPECT_FALSE(started(a, "dbt run --select m_s_c"));
    EXPECT_TRUE(started(a, "load.sh d"));
    EXPECT_TRUE(started(a, "dbt run --select m_s_any"));
    EXPECT_FALSE(started(a, "dbt run --select m_s_join"));
  }
  {
    const Fixture f = decision_on_status();
    const auto load = run(f, {"dbt snapshot --select snap_s_load"});
    EXPECT_TRUE(load.succeeded);
    EXPECT_TRUE(started(load, "alert.cmd load failed"));
    EXPECT_FALSE(started(load, "dbt run --select m_s_more"));
    const auto check = run(f, {"dbt snapshot --select snap_s_check"});
    EXPECT_TRUE(check.succeeded);
    EXPECT_TRUE(started(check, "alert.cmd audit"));
    EXPECT_FALSE(started(check, "next.cmd"));
  }
  {
    const Fixture f = skipped_steps();
    const auto skip = run(f, {}, {{"SKIP1", "1"}});
    EXPECT_TRUE(skip.succeeded);
    EXPECT_FALSE(started(skip, "dbt run --select m_s1"));
    EXPECT_TRUE(started(skip, "dbt run --select m_s2"));
    EXPECT_TRUE(started(skip, "dbt run --select m_s3"));
  }
}

TEST(FailureRuleTest, EveryWorkflowOfTheExampleAndTheRealExportsFollowsItsLinksWhenEachTaskFails) {
  VZ_REQUIRE_PYTHON();
  if (!vz::test::jinja_available()) GTEST_SKIP() << "python3 with jinja2 is missing";
  std::vector<std::filesystem::path> files{vz::test::source_dir() / "examples" / "sales_export.xml"};
  const auto shared = vz::test::shared_export_files();
  files.insert(files.end(), shared.begin(), shared.end());
  std::size_t workflows = 0;
  std::size_t scenarios = 0;
  for (const auto& file : files) {
    const model::PowermartAST ast = inf::reader::parse_powermart(file);
    for (const model::Repository& repository : ast.repositories)
      for (const model::Folder& folder : repository.folders)
        for (const model::Workflow& workflow : folder.workflows) {
          const std::string what = file.filename().string() + " / " + workflow.name;
          SCOPED_TRACE(what);
          const SessionModelMap models = models_for_every_session(workflow, &folder);
          scenarios += expect_runs_follow_the_links(workflow, &folder, models, what);
          ++workflows;
        }
  }
  EXPECT_GE(workflows, shared.empty() ? 2u : 14u);
  EXPECT_GT(scenarios, workflows);
}

}  // namespace
}  // namespace vz::orchestration
