// Every workflow of the shared real exports becomes a plain script, an Airflow DAG, a Dagster job and a
// Prefect flow that Python compiles and whose syntax trees follow the workflow's links (skipped when the
// folder is absent); commands, decisions and worklets are read the way the tool stores them.
#include <algorithm>
#include <memory>

#include <gtest/gtest.h>

#include "framework_structure.hpp"
#include "inf/reader/reader_api.hpp"
#include "orchestration/orchestration.hpp"
#include "orchestration/runtime_parameters.hpp"
#include "python_runner.hpp"
#include "support/text.hpp"
#include "test_support/test_paths.hpp"

namespace vz::orchestration {
namespace {

/// Every generated file of every workflow of the real exports, with what it was made from.
struct Generated {
  std::string file;
  std::string workflow;
  OrchestrationScript script;
  // Owns the tree that folder and record point into, so those raw pointers stay valid for as long
  // as any copy of this entry exists.
  std::shared_ptr<const model::PowermartAST> ast;
  const model::Folder* folder;
  const model::Workflow* record;
  // Shared by all workflows of one folder, since the map is built once per folder.
  std::shared_ptr<const SessionModelMap> models;
};

// Parses each export once and adds one entry per workflow, walking repositories, then folders,
// then workflows. Each call parses and generates everything again for the given target, so tests
// keep the result when they need it more than once.
std::vector<Generated> generate_all(OrchestratorTarget target) {
  std::vector<Generated> out;
  // Stands in for real mapping translation: it only derives two names from the mapping, for
  // example "m_Load" gives "m_load" and "snap_m_load".
  const TranslateFn translate = [](const model::Mapping& m,
                                   const model::Folder&) -> std::vector<std::string> {
    return {support::py::lower(m.name), "snap_" + support::py::lower(m.name)};
  };
  for (const auto& file : vz::test::shared_export_files()) {
    // The tree is put on the heap before any address is taken from it and is const afterwards, so
    // growing or moving the result vector does not disturb the pointers.
    auto ast = std::make_shared<const model::PowermartAST>(inf::reader::parse_powermart(file));
    for (const model::Repository& repository : ast->repositories)
      for (const model::Folder& folder : repository.folders) {
        auto models = std::make_shared<const SessionModelMap>(build_session_model_map(folder, translate));
        for (const model::Workflow& workflow : folder.workflows)
          out.push_back({file.filename().string(), workflow.name,
                         generate_orchestration(workflow, *models, &folder, target), ast, &folder, &workflow,
                         models});
      }
  }
  return out;
}

// Returns the first entry with that workflow name, in the order of generate_all, or null when
// there is none. The pointer refers into `all`, which must therefore outlive it and not be
// resized; the callers keep the vector in a local variable.
const Generated* find(const std::vector<Generated>& all, std::string_view workflow) {
  for (const Generated& g : all)
    if (g.workflow == workflow) return &g;
  return nullptr;
}

TEST(OrchestrationRealExportsTest, EveryGeneratedFileCompiles) {
  if (!vz::test::shared_exports_dir()) GTEST_SKIP() << "the shared exports folder is absent";
  VZ_REQUIRE_PYTHON();
  // Keyed by file name, so if two workflows yield the same name, only the content generated last
  // is checked.
  std::map<std::string, std::string> sources;
  for (const OrchestratorTarget target : {OrchestratorTarget::PYTHON, OrchestratorTarget::AIRFLOW,
                                          OrchestratorTarget::DAGSTER, OrchestratorTarget::PREFECT})
    for (const Generated& g : generate_all(target)) sources[g.script.filename] = g.script.content;
  // Without this, an empty set of sources would pass the checks below without testing anything.
  ASSERT_FALSE(sources.empty());
  EXPECT_EQ(vz::test::py_compile_errors(sources), (std::map<std::string, std::string>{}));
  // Comes after the compile check, so that check has already been made whatever this requirement
  // decides.
  VZ_REQUIRE_PYFLAKES();
  EXPECT_EQ(vz::test::pyflakes_reports(sources, {"undefined name", "redefinition of", "shadowed by"}),
            std::vector<std::string>{});
}

TEST(OrchestrationRealExportsTest, EveryDagLoadsAndEveryJobRunsUnderTheFrameworkStandIns) {
  if (!vz::test::shared_exports_dir()) GTEST_SKIP() << "the shared exports folder is absent";
  VZ_REQUIRE_PYTHON();
  for (const Generated& g : generate_all(OrchestratorTarget::DAGSTER)) {
    SCOPED_TRACE(g.file + " / " + g.workflow + " (Dagster)");
    // No command is told to fail, so an op may end up skipped by its link conditions but none may
    // be failed.
    const auto run = vz::test::run_dagster_job(g.script.content, {});
    EXPECT_EQ(run.error, "");
    for (const auto& [op, state] : run.states) EXPECT_NE(state, "failed") << op;
  }
  // Only the Airflow half needs the template engine, so the Dagster half has already run by the
  // time this can skip.
  if (!vz::test::jinja_available()) GTEST_SKIP() << "python3 with jinja2 is missing";
  for (const Generated& g : generate_all(OrchestratorTarget::AIRFLOW)) {
    SCOPED_TRACE(g.file + " / " + g.workflow + " (Airflow)");
    const auto dag = vz::test::load_airflow_dag(g.script.content);
    EXPECT_EQ(dag.error, "");
    // Tasks are keyed by full id, group prefix included, so a branch that returns the bare id of a
    // task inside a group is caught here.
    for (const auto& [decision, follow] : dag.branches)
      for (const std::string& id : follow) EXPECT_TRUE(dag.tasks.contains(id)) << decision << " -> " << id;
  }
}

TEST(OrchestrationRealExportsTest, DagsterRunsTheFailureAuditOnlyWhenItsSessionFails) {
  if (!vz::test::shared_exports_dir()) GTEST_SKIP() << "the shared exports folder is absent";
  VZ_REQUIRE_PYTHON();
  const auto all = generate_all(OrchestratorTarget::DAGSTER);
  const Generated* control = find(all, "CONTROL_WF");
  if (!control) GTEST_SKIP() << "CONTROL_WF is not among the shared exports";
  const auto ran = [](const vz::test::DagsterRun& run, std::string_view part) {
    return vz::test::ran_command(run.commands, part);
  };
  // The run without failures is the baseline: the success audit appears and no command mentions
  // FAILED, so the FAILED audit in the second run must come from the injected failure.
  const auto succeeded = vz::test::run_dagster_job(control->script.content, {});
  ASSERT_EQ(succeeded.error, "");
  EXPECT_TRUE(ran(succeeded, "M_LOAD_STG_CUSTOMER SUCCESS"));
  EXPECT_FALSE(ran(succeeded, "FAILED"));
  EXPECT_TRUE(ran(succeeded, "s_m_profit_by_region"));

  // The customer staging session fails: its failure is audited, its success is not, the rest of its
  // worklet (which follows the success) is skipped; the session fails its worklet, so the next worklet,
  // which follows the worklet's success, does not run, and the run fails.
  const auto failed = vz::test::run_dagster_job(control->script.content, {"s_m_load_stg_customer"});
  ASSERT_EQ(failed.error, "");
  EXPECT_TRUE(ran(failed, "M_LOAD_STG_CUSTOMER FAILED"));
  EXPECT_FALSE(ran(failed, "M_LOAD_STG_CUSTOMER SUCCESS"));
  EXPECT_FALSE(ran(failed, "M_LOAD_STG_BANK STARTED"));
  EXPECT_FALSE(ran(failed, "M_LOAD_CUSTOMER_DIM STARTED"));
  EXPECT_EQ(failed.states.at("workflow_end"), "failed");
}

TEST(OrchestrationRealExportsTest, EveryFrameworkModuleCompilesAndFollowsTheLinks) {
  if (!vz::test::shared_exports_dir()) GTEST_SKIP() << "the shared exports folder is absent";
  VZ_REQUIRE_PYTHON();
  for (const Generated& g : generate_all(OrchestratorTarget::AIRFLOW)) {
    SCOPED_TRACE(g.file + " / " + g.workflow + " (Airflow)");
    // Comparing whole sets catches surplus edges as well as missing ones.
    EXPECT_EQ(vz::test::airflow_structure(g.script.content).edges,
              vz::test::expected_airflow_edges(*g.record, *g.models, g.folder));
  }
  for (const Generated& g : generate_all(OrchestratorTarget::DAGSTER)) {
    SCOPED_TRACE(g.file + " / " + g.workflow + " (Dagster)");
    const auto job = vz::test::dagster_structure(g.script.content);
    // Each call lists the ops it waits for, so the pairs are turned round to run from upstream to
    // downstream: op "c" waiting for "a" and "b" gives (a, c) and (b, c).
    std::set<vz::test::Edge> waits;
    for (const auto& [op, after] : job.calls)
      for (const std::string& upstream : after) waits.insert({upstream, op});
    EXPECT_EQ(waits, vz::test::expected_dagster_waits(*g.record, *g.models, g.folder));
    // Op names must be unique; a repeated one would make the set smaller than the list.
    EXPECT_EQ(std::set<std::string>(job.ops.begin(), job.ops.end()).size(), job.ops.size());
  }
  for (const Generated& g : generate_all(OrchestratorTarget::PREFECT)) {
    SCOPED_TRACE(g.file + " / " + g.workflow + " (Prefect)");
    const auto module = vz::test::prefect_structure(g.script.content);
    for (const auto& [name, flow] : module.flows)
      EXPECT_EQ(flow.undefined, std::vector<std::string>{}) << name;
    // The main flow is named after the file without its suffix, so "wf_x_prefect.py" leads to the
    // flow "wf_x".
    const std::string main_flow =
        support::identifier_form(support::py::replace(g.script.filename, "_prefect.py", ""));
    // An empty flow name in the expected pairs stands for the main flow, any other for a worklet
    // subflow. A flow the module lacks makes at() throw, which fails the test.
    for (const auto& [flow, edge] : vz::test::expected_prefect_order(*g.record, *g.models, g.folder)) {
      const auto& calls = module.flows.at(flow.empty() ? main_flow : flow).calls;
      const auto before = std::find(calls.begin(), calls.end(), edge.first);
      const auto after = std::find(calls.begin(), calls.end(), edge.second);
      // Both ends must be found before the positions count, because a missing second call would
      // give the end iterator, which compares as later than any call. Only the order is tested
      // here, not the condition guarding the call.
      EXPECT_TRUE(before != calls.end() && after != calls.end() && before < after)
          << edge.first << " -> " << edge.second;
    }
  }
}

TEST(OrchestrationRealExportsTest, CommandsDecisionsAndWorkletsAsTheToolStoresThem) {
  if (!vz::test::shared_exports_dir()) GTEST_SKIP() << "the shared exports folder is absent";
  const auto all = generate_all(OrchestratorTarget::PYTHON);
  // Each block applies only if its workflow is among the exports, so the absence of one does not
  // stop the checks on the other.
  if (const Generated* scd = find(all, "wf_Scd2_ppl3")) {
    const std::string& c = scd->script.content;
    // The command is the task's VALUEPAIR, not its "Fail task if any command fails" setting.
    EXPECT_NE(c.find("result = subprocess.run(\"cmd /c \\\"echo %DATE% %TIME% - [ALERT]"), std::string::npos);
    EXPECT_EQ(c.find("subprocess.run(\"NO\""), std::string::npos);
    // A decision has two variables: the _ok flag tells whether it ran, the _condition one holds
    // its outcome. The false branch below tests both, since "not condition" alone could also hold
    // for a decision that had not run.
    EXPECT_NE(c.find("reconcilation_test_condition = bool(ss_dept_audit_ok)"), std::string::npos);
    EXPECT_NE(c.find("    if reconcilation_test_ok and not reconcilation_test_condition:\n"
                     "        ss_fact_emp_pp3_ok = run_ss_fact_emp_pp3()"),
              std::string::npos);
  }
  if (const Generated* control = find(all, "CONTROL_WF")) {
    const std::string& c = control->script.content;
    EXPECT_EQ(c.find("Unsupported task type 'Worklet'"), std::string::npos);
    // The generated text holds doubled backslashes, which Python reads as single ones; this C++
    // literal doubles them once more.
    EXPECT_NE(c.find("C:\\\\ETL\\\\audit_table.bat"), std::string::npos);
  }
}

TEST(OrchestrationRealExportsTest, ParameterTemplatesOfEveryFolder) {
  if (!vz::test::shared_exports_dir()) GTEST_SKIP() << "the shared exports folder is absent";
  std::size_t parameters = 0;
  for (const auto& file : vz::test::shared_export_files()) {
    const model::PowermartAST ast = inf::reader::parse_powermart(file);
    for (const model::Repository& repository : ast.repositories)
      for (const model::Folder& folder : repository.folders) {
        // The lists point into ast, which lives until the end of this file's iteration; nothing
        // collected here outlasts it except the count.
        std::vector<const model::Workflow*> workflows, worklets;
        for (const auto& w : folder.workflows) workflows.push_back(&w);
        for (const auto& w : folder.worklets) worklets.push_back(&w);
        const auto params = collect_parameters(workflows, worklets, {});
        for (const ParameterRef& p : params)
          EXPECT_EQ(p.source == "workflow_variable" || p.source == "session", true);
        // A running total over all folders, so a parameter found in two folders counts twice
        // towards the limit below.
        parameters += params.size();
        // Both templates must have some text even for a folder where no parameters were collected.
        EXPECT_FALSE(generate_dbt_vars_yml(params, folder.name).empty());
        EXPECT_FALSE(generate_env_template_sh(params, folder.name).empty());
      }
  }
  // Hundreds of built-in variables are declared in these exports; only a handful are the users' own.
  EXPECT_LT(parameters, 20u);
}

}  // namespace
}  // namespace vz::orchestration
