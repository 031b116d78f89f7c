// Orchestration beside a dbt project: one file per workflow of the export in the chosen form, and the
// workflow's run-time parameter templates.
#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "convert/targets.hpp"
#include "orchestration/runtime_parameters.hpp"
#include "support/logging.hpp"
#include "support/text.hpp"

namespace vz::convert {

namespace {

using inf::model::Folder;
using inf::model::Workflow;

// The worklets a workflow runs, directly or through other worklets, each once, in the order found.
std::vector<const Workflow*> worklets_of(const Workflow& workflow, const Folder& folder) {
  std::vector<const Workflow*> found;
  std::vector<const Workflow*> pending{&workflow};
  while (!pending.empty()) {
    const Workflow* current = pending.back();
    pending.pop_back();
    for (const auto& [instance, worklet] : orchestration::resolve_worklets(*current, folder.worklets)) {
      if (std::find(found.begin(), found.end(), worklet) != found.end()) continue;
      found.push_back(worklet);
      pending.push_back(worklet);
    }
  }
  return found;
}

}  // namespace

void write_orchestration(const Conversion& conversion, orchestration::OrchestratorTarget target,
                         TargetOutput& output) {
  // The models of every translated mapping, by folder and mapping name, and each model's text by name.
  std::map<std::pair<const Folder*, std::string>, const TranslatedMapping*> translated;
  std::unordered_map<std::string, const dbt::DbtModel*> models_by_name;
  for (const auto& item : conversion.mappings) {
    translated.try_emplace({item.folder, item.mapping->name}, &item);
    for (const auto& model : item.models) models_by_name.try_emplace(model.name, &model);
  }

  std::size_t scripts = 0;
  // The names the files give their DAGs, jobs or flows (letter case aside), which must differ too.
  std::set<std::string> names;
  for (const auto& repository : conversion.ast.repositories)
    for (const auto& folder : repository.folders) {
      const auto models_of = [&](const inf::model::Mapping& mapping, const Folder& owner) {
        std::vector<std::string> names_of;
        if (const auto it = translated.find({&owner, mapping.name}); it != translated.end())
          for (const auto& model : it->second->models) names_of.push_back(model.name);
        return names_of;
      };
      const auto session_models = orchestration::build_session_model_map(folder, models_of);
      for (const auto& workflow : folder.workflows) {
        // Two workflows whose files would be one (one name in two folders, names that differ only in
        // letter case) keep both: the later file takes a suffix, as every clash of output files does,
        // and the name inside it follows its file's name.
        const std::string requested =
            "orchestration/" + orchestration::orchestration_filename(workflow.name, target);
        std::string path = output.files.landing_path(requested);
        const auto name_of = [&](const std::string& file) {
          return support::py::lower(
              orchestration::orchestration_name(file.substr(file.rfind('/') + 1), target));
        };
        for (int n = 2; names.contains(name_of(path)); ++n)
          path = output.files.landing_path(
              fmt::format("{}_{}.py", requested.substr(0, requested.size() - 3), n));
        orchestration::OrchestrationScript script;
        try {
          script = orchestration::generate_orchestration(workflow, session_models, &folder, target,
                                                         path.substr(path.rfind('/') + 1));
        } catch (const std::exception& e) {
          output.run_warnings.add("orchestration",
                                  fmt::format("workflow '{}' (folder {}): no orchestration written: {}",
                                              workflow.name, folder.name, support::one_line(e.what())));
          continue;
        }
        names.insert(name_of(path));
        // Added at the path asked for, the file lands where landing_path said, with the clash's warning;
        // a name that another file already carries moves it further, which the run's warnings say.
        if (path == output.files.landing_path(requested)) {
          output.files.add(requested, std::move(script.content));
        } else {
          output.files.add(path, std::move(script.content));
          output.run_warnings.add(
              "orchestration",
              fmt::format(
                  "workflow '{}' (folder {}) would name its orchestration like another workflow's: it "
                  "is written as '{}'",
                  workflow.name, folder.name, path));
        }
        ++scripts;
        // The templates of a numbered file's workflow are numbered alike.
        const std::string stem = orchestration::workflow_file_stem(workflow.name) +
                                 path.substr(requested.size() - 3, path.size() - requested.size());

        // The parameters of the workflow, its worklets and the SQL of the models its sessions run.
        const std::vector<const Workflow*> worklets = worklets_of(workflow, folder);
        std::vector<const Workflow*> units{&workflow};
        units.insert(units.end(), worklets.begin(), worklets.end());
        // A model's text reads its parameters through var(): each one the model reads is given as a
        // "$$" reference of its own, so that the templates name it.
        std::vector<std::string> sqls;
        for (const auto* unit : units)
          for (const auto& task : unit->tasks)
            for (const auto& model_name : session_models.models(task.name))
              if (const auto found = models_by_name.find(model_name); found != models_by_name.end()) {
                sqls.push_back(found->second->sql);
                for (const auto& variable : found->second->meta.variables) sqls.push_back("$$" + variable);
              }
        const auto params = orchestration::collect_parameters({&workflow}, worklets, sqls);
        output.files.add("orchestration/params/" + stem + "/dbt_vars.yml",
                         orchestration::generate_dbt_vars_yml(params, workflow.name));
        output.files.add("orchestration/params/" + stem + "/env_template.sh",
                         orchestration::generate_env_template_sh(params, workflow.name));
      }
    }
  output.written.emplace_back("orchestration files", scripts);
}

}  // namespace vz::convert
