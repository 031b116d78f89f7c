/*
 * Works out which models each session runs and which worklet each worklet task starts.
 * build_session_model_map fills a SessionModelMap in passes: the folder's own sessions, sessions
 * nested in workflows and worklets, then instances that run a session under another name. The last
 * pass copies entries made by the earlier ones, so it has to come last. The map keeps its entries
 * in order of insertion beside an index from name to position, and set() must keep the two in
 * step.
 */
#include <unordered_map>

#include "orchestration/orchestration.hpp"
#include "support/text.hpp"

namespace vz::orchestration {

namespace py = vz::support::py;

// An unknown session yields a shared empty list, the same as a session mapped to no models;
// contains() tells them apart. The reference can dangle once set() adds or replaces an entry, so
// it should not be held across such a call.
const std::vector<std::string>& SessionModelMap::models(std::string_view session) const {
  static const std::vector<std::string> kNone;
  const auto it = index_.find(std::string(session));
  return it == index_.end() ? kNone : entries_[it->second].second;
}

bool SessionModelMap::contains(std::string_view session) const {
  return index_.contains(std::string(session));
}

void SessionModelMap::set(const std::string& session, std::vector<std::string> models) {
  if (const auto it = index_.find(session); it != index_.end()) {
    entries_[it->second].second = std::move(models);
    return;
  }
  // The size is read before the entry is appended, so it is the position the new entry will take;
  // swapping these two lines would index one past it.
  index_.emplace(session, entries_.size());
  entries_.emplace_back(session, std::move(models));
}

std::optional<std::string> resolve_session_mapping(const model::Session& session,
                                                   const model::Folder& folder) {
  for (const model::Mapping& mapping : folder.mappings)
    if (mapping.name == session.mapping_name) return mapping.name;
  return std::nullopt;
}

std::vector<std::string> resolve_session_models(const model::Session& session, const model::Folder& folder,
                                                const TranslateFn& translate_fn) {
  if (!translate_fn) return {};
  for (const model::Mapping& mapping : folder.mappings) {
    // The first mapping with the session's name settles the result: if its translation fails, no
    // later mapping of that name is tried.
    if (mapping.name != session.mapping_name) continue;
    // A failing translation leaves the session without models; the generated code warns about it.
    try {
      return translate_fn(mapping, folder);
    } catch (const std::exception&) {
      return {};
    }
  }
  return {};
}

SessionModelMap build_session_model_map(const model::Folder& folder, const TranslateFn& translate_fn) {
  SessionModelMap out;
  for (const model::Session& session : folder.sessions)
    out.set(session.name, resolve_session_models(session, folder, translate_fn));
  // Nested sessions only fill gaps, so a session of the folder wins over a nested one of the same
  // name. Among the folder's own sessions the last of a repeated name wins, since that loop calls
  // set() without a check.
  const auto add_nested = [&](const std::vector<model::Workflow>& workflows) {
    for (const model::Workflow& workflow : workflows)
      for (const model::Session& session : workflow.sessions)
        if (!out.contains(session.name))
          out.set(session.name, resolve_session_models(session, folder, translate_fn));
  };
  add_nested(folder.workflows);
  add_nested(folder.worklets);
  // A session instance may carry its own name (s_Dim_Product1 runs s_Dim_Product): it runs the models
  // of the session its TASKNAME names.
  const auto add_instances = [&](const std::vector<model::Workflow>& workflows) {
    for (const model::Workflow& workflow : workflows)
      for (const model::TaskInstance& task : workflow.tasks)
        if (py::lower(task.task_type) == "session" && !task.task_name.empty() &&
            task.task_name != task.name && !out.contains(task.name) && out.contains(task.task_name))
          out.set(task.name, out.models(task.task_name));
  };
  add_instances(folder.workflows);
  add_instances(folder.worklets);
  return out;
}

// The result points into `worklets`, which must outlive it and must not be resized meanwhile.
// Names are matched without regard to case, and of worklets whose names differ only in case the
// last is used.
ResolvedWorklets resolve_worklets(const model::Workflow& workflow,
                                  const std::vector<model::Workflow>& worklets) {
  std::unordered_map<std::string, const model::Workflow*> index;
  for (const model::Workflow& worklet : worklets) index[py::upper(worklet.name)] = &worklet;
  ResolvedWorklets out;
  for (const model::TaskInstance& task : workflow.task_instances()) {
    if (task.task_type != "Worklet") continue;
    const auto it = index.find(py::upper(task.task_name.empty() ? task.name : task.task_name));
    if (it == index.end()) continue;
    bool replaced = false;
    // An instance name seen again takes the later worklet but keeps its first place, so each name
    // occurs once in the result.
    for (auto& entry : out)
      if (entry.first == task.name) {
        entry.second = it->second;
        replaced = true;
      }
    if (!replaced) out.emplace_back(task.name, it->second);
  }
  return out;
}

}  // namespace vz::orchestration
