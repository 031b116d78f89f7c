// The Airflow DAG of workflows whose names Airflow would reject or whose tasks clean to the same name,
// with decisions inside and before a worklet and export text that looks like Jinja: each loads under
// the Airflow stand-in, its branches name real task ids, and its templated fields render to the export's
// text.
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

/// A workflow named with blanks and brackets; three tasks that clean to one identifier and one named
/// like the DAG's end marker; a worklet (named with a blank) holding a decision; a decision in front of
/// the worklet. The decisions test how a task ended.
Fixture fixture() {
  Fixture f;
  model::Workflow worklet{
      .name = "WL",
      .task_defs = {task_def("dec_x", "Decision",
                             {{.name = "Decision Name", .value = "$a.Status = SUCCEEDED"}})},
      .tasks = {task("Start", "Start"), task("a", "Session"), task("dec_x", "Decision"),
                task("yes", "Session"), task("no", "Session")},
      .links = {link("Start", "a"), link("a", "dec_x"), link("dec_x", "yes", "$dec_x.Condition = TRUE"),
                link("dec_x", "no", "$dec_x.Condition = FALSE")}};
  f.folder.worklets = {worklet};
  f.workflow = model::Workflow{
      .name = "Daily Load (v2)",
      .task_defs = {task_def("gate", "Decision",
                             {{.name = "Decision Name", .value = "$s_load.Status = SUCCEEDED"}})},
      .tasks = {task("Start", "Start"), task("s-load", "Session"), task("s_load", "Session"),
                task("S LOAD", "Session"), task("end", "Session"), task("gate", "Decision"),
                task("wl one", "Worklet", "WL")},
      .links = {link("Start", "s-load"), link("s-load", "s_load"), link("s_load", "S LOAD"),
                link("S LOAD", "end"), link("end", "gate"),
                link("gate", "wl one", "$gate.Condition = TRUE")}};
  f.models.set("s-load", {"m1"});
  return f;
}

TEST(AirflowGeneratorTest, IdsAreAirflowKeysAndTasksThatCleanAlikeStayApart) {
  VZ_REQUIRE_PYTHON();
  if (!vz::test::jinja_available()) GTEST_SKIP() << "python3 with jinja2 is missing";
  const Fixture f = fixture();
  const auto script = generate_orchestration(f.workflow, f.models, &f.folder, OrchestratorTarget::AIRFLOW);
  EXPECT_EQ(script.filename, "wf_daily load (v2)_dag.py");
  const auto dag = vz::test::load_airflow_dag(script.content);
  ASSERT_EQ(dag.error, "") << script.content;
  EXPECT_EQ(dag.dag_id, "wf_daily_load__v2_");
  std::vector<std::string> ids;
  for (const auto& [id, t] : dag.tasks) ids.push_back(id);
  EXPECT_EQ(ids, (std::vector<std::string>{"S_LOAD", "end", "end_2", "gate", "s-load", "s_load", "start",
                                           "wl_one.a", "wl_one.dec_x", "wl_one.end", "wl_one.no",
                                           "wl_one.start", "wl_one.yes"}));
  // Each task has its own operator, and the dependencies follow the links.
  const auto structure = vz::test::airflow_structure(script.content);
  EXPECT_EQ(structure.operators.at("s_load").task_id, "s-load");
  EXPECT_EQ(structure.operators.at("s_load_2").task_id, "s_load");
  EXPECT_EQ(structure.operators.at("s_load_3").task_id, "S_LOAD");
  EXPECT_EQ(structure.operators.at("t_end").task_id, "end_2");
  EXPECT_EQ(structure.edges, vz::test::expected_airflow_edges(f.workflow, f.models, &f.folder));
}

TEST(AirflowGeneratorTest, DecisionsFollowFullTaskIdsInsideAndInFrontOfAWorklet) {
  VZ_REQUIRE_PYTHON();
  if (!vz::test::jinja_available()) GTEST_SKIP() << "python3 with jinja2 is missing";
  const Fixture f = fixture();
  const std::string content =
      generate_orchestration(f.workflow, f.models, &f.folder, OrchestratorTarget::AIRFLOW).content;
  const auto succeeded = vz::test::load_airflow_dag(content, "success");
  ASSERT_EQ(succeeded.error, "");
  // The decision in front of the worklet follows the group's entry; the one inside it follows a member by
  // its id in the group.
  EXPECT_EQ(succeeded.branches.at("gate"), std::vector<std::string>{"wl_one.start"});
  EXPECT_EQ(succeeded.branches.at("wl_one.dec_x"), std::vector<std::string>{"wl_one.yes"});
  const auto failed = vz::test::load_airflow_dag(content, "failed");
  ASSERT_EQ(failed.error, "");
  EXPECT_EQ(failed.branches.at("gate"), std::vector<std::string>{});
  EXPECT_EQ(failed.branches.at("wl_one.dec_x"), std::vector<std::string>{"wl_one.no"});
}

TEST(AirflowGeneratorTest, TemplatedFieldsRenderToTheExportTextAndVariablesReachDbt) {
  VZ_REQUIRE_PYTHON();
  if (!vz::test::jinja_available()) GTEST_SKIP() << "python3 with jinja2 is missing";
  const std::string command = "echo ${#ARGS[@]} {{ not jinja }} {% raw %} {#x#} >> log.txt";
  model::Workflow wf{
      .name = "wf_text",
      .task_defs = {task_def("c", "Command", {}, {{"Command1", command, "1"}}),
                    task_def("mail", "Email",
                             {{.name = "Email User Name", .value = "ops@example.com"},
                              {.name = "Email Subject", .value = "{{ dag }} it's"},
                              {.name = "Email Text", .value = "{% if x %}"}})},
      .tasks = {task("Start", "Start"), task("s1", "Session"), task("c", "Command"), task("mail", "Email")},
      .links = {link("Start", "s1"), link("s1", "c"), link("c", "mail")},
      .workflow_variables = {vz::test::variable("$$Load_Date", "it's {{ x }}"),
                             vz::test::variable("$$REGION", "")}};
  SessionModelMap models;
  models.set("s1", {"m1"});
  const std::string content =
      generate_orchestration(wf, models, nullptr, OrchestratorTarget::AIRFLOW).content;
  const auto dag = vz::test::load_airflow_dag(content, "success", {{"AIRFLOW_VAR_REGION", "EU"}});
  ASSERT_EQ(dag.error, "") << content;
  EXPECT_EQ(dag.tasks.at("c").rendered.at("bash_command"), command);
  EXPECT_EQ(dag.tasks.at("mail").rendered.at("subject"), "{{ dag }} it's");
  EXPECT_EQ(dag.tasks.at("mail").rendered.at("html_content"), "{% if x %}");

  // The rendered session command hands dbt the variables as the export spells them.
  vz::test::TempDir dir;
  dir.write("bin/dbt", "#!/bin/sh\nprintf '%s\\n' \"$@\" > args.txt\n", true);
  const std::string session = dag.tasks.at("s1").rendered.at("bash_command");
  const auto run = vz::test::run_python(
      {"-c", "import subprocess, sys; sys.exit(subprocess.run(sys.argv[1], shell=True).returncode)", session},
      dir.path(), dir.path() / "bin");
  ASSERT_EQ(run.exit_status, 0) << session << run.stderr_text;
  EXPECT_EQ(vz::test::read_file(dir.path() / "args.txt"),
            "run\n--select\nm1\n--vars\n{\"Load_Date\": \"it\\u0027s {{ x }}\", \"REGION\": \"EU\"}\n");
}

}  // namespace
}  // namespace vz::orchestration
