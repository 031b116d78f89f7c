/*
 * Names a workflow's output file, derives from that name what the generated code defines, and runs
 * the generator of the chosen target. generate_orchestration settles the file name first, because
 * the generation is built with it, then fills in the content and the summary figures from the
 * workflow and the analysed main unit.
 */
#include "orchestration/generators.hpp"
#include "support/file_names.hpp"
#include "support/text.hpp"

namespace vz::orchestration {

namespace py = vz::support::py;

namespace {

std::string_view suffix(OrchestratorTarget target) {
  switch (target) {
    case OrchestratorTarget::PYTHON:
      return "";
    case OrchestratorTarget::AIRFLOW:
      return "_dag";
    case OrchestratorTarget::DAGSTER:
      return "_dagster";
    case OrchestratorTarget::PREFECT:
      return "_prefect";
  }
  return "";
}

}  // namespace

std::string workflow_file_stem(std::string_view workflow_name) {
  // Lower-casing comes before the prefix test, so "WF_Load" becomes "wf_load" rather than
  // "wf_wf_load". "Load" gives the same stem, and such workflows need a file name chosen by the
  // caller.
  const std::string name = py::lower(workflow_name);
  // The file name holds no path separator and nothing a file system refuses; a name too long for one is
  // shortened.
  return support::portable_file_name(name.starts_with("wf_") ? name : "wf_" + name);
}

std::string orchestration_filename(std::string_view workflow_name, OrchestratorTarget target) {
  return workflow_file_stem(workflow_name) + std::string(suffix(target)) + ".py";
}

std::string orchestration_name(std::string_view filename, OrchestratorTarget target) {
  // For Airflow, "wf_load_dag.py" becomes "wf_load_dag", then "wf_load", before airflow_key is
  // applied.
  const std::string stem = py::replace(filename, ".py", "");
  switch (target) {
    case OrchestratorTarget::PYTHON:
      return stem;
    case OrchestratorTarget::AIRFLOW:
      return detail::airflow_key(py::replace(stem, "_dag", ""));
    case OrchestratorTarget::DAGSTER:
      return support::identifier_form(py::replace(stem, "_dagster", ""));
    case OrchestratorTarget::PREFECT:
      return support::identifier_form(py::replace(stem, "_prefect", ""));
  }
  return stem;
}

OrchestrationScript generate_orchestration(const model::Workflow& workflow,
                                           const SessionModelMap& session_model_map,
                                           const model::Folder* folder, OrchestratorTarget target,
                                           std::string filename) {
  if (filename.empty()) filename = orchestration_filename(workflow.name, target);

  // Must run before filename is moved into the result below.
  detail::Generation gen = detail::make_generation(workflow, session_model_map, folder, filename);
  OrchestrationScript out{.workflow_name = workflow.name, .filename = std::move(filename)};
  switch (target) {
    case OrchestratorTarget::AIRFLOW:
      out.content = detail::generate_airflow_content(gen);
      break;
    case OrchestratorTarget::DAGSTER:
      out.content = detail::generate_dagster_content(gen);
      break;
    case OrchestratorTarget::PREFECT:
      out.content = detail::generate_prefect_content(gen);
      break;
    case OrchestratorTarget::PYTHON:
      out.content = detail::generate_script_content(gen);
      break;
  }
  // Sessions keep the order of the workflow's tasks, and the type is matched in any letter case.
  for (const model::TaskInstance& task : workflow.tasks)
    if (py::lower(task.task_type) == "session") out.sessions.push_back(task.name);
  out.session_count = out.sessions.size();
  out.task_count = workflow.tasks.size();
  // Only the main graph is searched, so conditions inside a worklet do not set the flag. A
  // condition that translates to "True" still does.
  for (const auto& [name, node] : gen.main.graph)
    for (const Successor& s : node.successors)
      if (!s.condition.empty()) out.has_conditions = true;
  // A fan-out with even one conditional link does not count as parallel.
  for (const BranchPoint& b : gen.main.branches)
    if (!b.conditional) out.has_parallelism = true;
  return out;
}

}  // namespace vz::orchestration
