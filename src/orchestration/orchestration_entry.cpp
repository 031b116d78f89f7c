#include "orchestration/generators.hpp"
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
  // The file name never holds a path separator.
  // A name too long for the file system is shortened (support::bounded_name).
  std::string base =
      support::bounded_name(py::replace(py::replace(py::lower(workflow_name), "/", "_"), "\\", "_"));
  return base.starts_with("wf_") ? base : "wf_" + base;
}

OrchestrationScript generate_orchestration(const model::Workflow& workflow,
                                           const SessionModelMap& session_model_map,
                                           const model::Folder* folder, OrchestratorTarget target) {
  std::string filename = workflow_file_stem(workflow.name) + std::string(suffix(target)) + ".py";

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
  for (const model::TaskInstance& task : workflow.tasks)
    if (py::lower(task.task_type) == "session") out.sessions.push_back(task.name);
  out.session_count = out.sessions.size();
  out.task_count = workflow.tasks.size();
  for (const auto& [name, node] : gen.main.graph)
    for (const Successor& s : node.successors)
      if (!s.condition.empty()) out.has_conditions = true;
  for (const BranchPoint& b : gen.main.branches)
    if (!b.conditional) out.has_parallelism = true;
  return out;
}

}  // namespace vz::orchestration
