// Workflow orchestration: the task graph of a workflow, its order and branches, session-to-model
// resolution, link conditions, and the entry that writes a workflow as a plain Python script, an Airflow
// DAG, a Dagster job or a Prefect flow.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "inf/model/export_records.hpp"

namespace vz::orchestration {

namespace model = vz::inf::model;

/// The form of the generated orchestration code.
enum class OrchestratorTarget { PYTHON, AIRFLOW, DAGSTER, PREFECT };

/// The value text of a target ("python", "airflow", "dagster", "prefect").
std::string_view target_value(OrchestratorTarget target);
/// The target whose value is `value`, or none.
std::optional<OrchestratorTarget> target_from_value(std::string_view value);

/// One generated orchestration file and what it says about its workflow.
struct OrchestrationScript {
  std::string workflow_name{};
  std::string filename{};
  std::string content{};
  std::size_t session_count = 0;
  std::size_t task_count = 0;
  bool has_conditions = false;
  bool has_parallelism = false;
  std::vector<std::string> sessions{};

  friend bool operator==(const OrchestrationScript&, const OrchestrationScript&) = default;
};

// ---- Task graph ----

/// One outgoing link of a task: the task it leads to and its condition ("" when it has none).
struct Successor {
  std::string task{};
  std::string condition{};
  friend bool operator==(const Successor&, const Successor&) = default;
};

/// One task of the graph: its outgoing links in link order, its type as exported ("Unknown" for a
/// name that only links mention) and the sources of its incoming links in link order.
struct TaskNode {
  std::vector<Successor> successors{};
  std::string type = "Unknown";
  std::vector<std::string> predecessors{};
};

/// Task name to node, in insertion order: the task instances first, then names known only from links.
class TaskGraph {
 public:
  using value_type = std::pair<std::string, TaskNode>;

  /// The node of `name`, or null.
  const TaskNode* find(std::string_view name) const;
  bool contains(std::string_view name) const { return find(name) != nullptr; }
  /// The node of `name`, added with the given type at the end when absent.
  TaskNode& get_or_add(const std::string& name, std::string_view type);
  /// Replaces (or adds) the node of `name`; a replaced name keeps its place.
  void set(const std::string& name, TaskNode node);
  /// The type of `name`: its node's type, "Unknown" when the graph has no such task.
  std::string_view type_of(std::string_view name) const;

  std::size_t size() const { return nodes_.size(); }
  bool empty() const { return nodes_.empty(); }
  auto begin() const { return nodes_.begin(); }
  auto end() const { return nodes_.end(); }

 private:
  std::vector<value_type> nodes_{};
  std::unordered_map<std::string, std::size_t> index_{};
};

/// A fan-out of the graph: "conditional" when one of its links carries a condition, else "parallel".
struct BranchPoint {
  bool conditional = false;
  std::string from{};
  /// Every outgoing link (conditional fan-outs).
  std::vector<Successor> branches{};
  /// The targets of the outgoing links (parallel fan-outs).
  std::vector<std::string> tasks{};

  /// {"type", "from", "branches" | "tasks"}; a branch is [target, condition].
  nlohmann::ordered_json to_dict() const;
};

/// The task graph of a workflow or worklet; the workflow is left unchanged.
TaskGraph build_task_graph(const model::Workflow& workflow);

/// A cycle among the links of a workflow: the order cannot be formed.
class CycleError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

/// The execution order (Kahn's method, first in first out; ties by graph order then link order).
/// Throws CycleError "Cycle detected in workflow task graph (N sorted vs M total)".
std::vector<std::string> topological_sort(const TaskGraph& graph);

/// Every task with two or more outgoing links, in graph order.
std::vector<BranchPoint> detect_branches(const TaskGraph& graph);

// ---- Sessions, models and worklets ----

/// Session name to the dbt model names of its mapping, in insertion order.
class SessionModelMap {
 public:
  /// The models of `session` (empty when it is not a key).
  const std::vector<std::string>& models(std::string_view session) const;
  bool contains(std::string_view session) const;
  /// Sets the models of `session`; a new key goes to the end.
  void set(const std::string& session, std::vector<std::string> models);
  std::size_t size() const { return entries_.size(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

 private:
  std::vector<std::pair<std::string, std::vector<std::string>>> entries_{};
  std::unordered_map<std::string, std::size_t> index_{};
};

/// A mapping translation: the names of the models a mapping becomes. May throw.
using TranslateFn = std::function<std::vector<std::string>(const model::Mapping&, const model::Folder&)>;

/// The name of the first mapping of the folder named exactly as the session's mapping, or none.
std::optional<std::string> resolve_session_mapping(const model::Session& session,
                                                   const model::Folder& folder);

/// The model names of the session's mapping; empty without a translation, for an unknown mapping or
/// when the translation throws.
std::vector<std::string> resolve_session_models(const model::Session& session, const model::Folder& folder,
                                                const TranslateFn& translate_fn = {});

/// The models of every session of the folder: folder level first, then inside workflows and worklets.
/// A task instance that runs a session under another name (its TASKNAME names the session) answers
/// for that session too.
SessionModelMap build_session_model_map(const model::Folder& folder, const TranslateFn& translate_fn = {});

/// A worklet task instance of a workflow and the worklet definition it runs.
using ResolvedWorklets = std::vector<std::pair<std::string, const model::Workflow*>>;

/// The worklet instances of the workflow (type exactly "Worklet") resolved by name, letter case
/// ignored, against `worklets`; unresolved ones are left out.
ResolvedWorklets resolve_worklets(const model::Workflow& workflow,
                                  const std::vector<model::Workflow>& worklets);

// ---- Grades, timers, identifiers and conditions ----

/// "approximation", "behavioral_equivalent" or "semantic_equivalent".
std::string assess_workflow_confidence(const model::Workflow& workflow);

/// The first all-digit "Timer Value", "Duration" or "Seconds" attribute, in seconds; none otherwise.
std::optional<long long> extract_timer_duration(const std::vector<model::Attribute>& attributes);

/// The task identifier: trimmed, leading "$" removed, lower-cased, blanks and "-" to "_", every
/// character but letters, digits and "_" dropped.
std::string safe_varname(std::string_view name);

/// "True", "<id>_ok" or "not <id>_ok" for a plain status test; "True" for anything else.
std::string translate_condition(std::string_view condition);

/// True for a non-blank condition that is not a plain SUCCEEDED/FAILED status test.
bool is_complex_condition(std::string_view condition);

// ---- Entry ----

/// The stem of a workflow's orchestration file: the name lower-cased, with "wf_" in front unless it
/// begins so, as a portable file name (support::portable_file_name: no path separator, nothing Windows
/// refuses).
std::string workflow_file_stem(std::string_view workflow_name);

/// The file name of a workflow's orchestration in `target`'s form: its stem, the form's suffix ("",
/// "_dag", "_dagster", "_prefect") and ".py".
std::string orchestration_filename(std::string_view workflow_name, OrchestratorTarget target);

/// The name a generated file of `target`'s form gives what it defines, from the file's name: the script
/// name, the DAG id (as an Airflow key), the Dagster job or the Prefect flow function (as identifiers).
/// Two files of one form may stand side by side only when these differ.
std::string orchestration_name(std::string_view filename, OrchestratorTarget target);

/// Writes one workflow as orchestration code. `folder` supplies worklets and reusable task
/// definitions (none: neither). `filename` is the file's name when the caller chose it (two workflows
/// would otherwise share one), else orchestration_filename. Throws CycleError for a cyclic workflow or
/// worklet.
OrchestrationScript generate_orchestration(const model::Workflow& workflow,
                                           const SessionModelMap& session_model_map,
                                           const model::Folder* folder,
                                           OrchestratorTarget target = OrchestratorTarget::PYTHON,
                                           std::string filename = {});

}  // namespace vz::orchestration
