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
  std::set<std::string> taken;
  for (const auto& repository : conversion.ast.repositories)
    for (const auto& folder : repository.folders) {
      const auto models_of = [&](const inf::model::Mapping& mapping, const Folder& owner) {
        std::vector<std::string> names;
        if (const auto it = translated.find({&owner, mapping.name}); it != translated.end())
          for (const auto& model : it->second->models) names.push_back(model.name);
        return names;
      };
      const auto session_models = orchestration::build_session_model_map(folder, models_of);
      for (const auto& workflow : folder.workflows) {
        orchestration::OrchestrationScript script;
        try {
          script = orchestration::generate_orchestration(workflow, session_models, &folder, target);
        } catch (const std::exception& e) {
          output.notices.push_back(fmt::format("workflow '{}' (folder {}): no orchestration written: {}",
                                               workflow.name, folder.name, support::one_line(e.what())));
          continue;
        }
        // Two workflows whose names differ only in letter case would share a file: number the later one.
        std::string stem = orchestration::workflow_file_stem(workflow.name);
        std::string filename = script.filename;
        for (int n = 2; !taken.insert(filename).second; ++n) {
          filename = fmt::format("{}_{}{}", stem, n, script.filename.substr(stem.size()));
          stem = fmt::format("{}_{}", orchestration::workflow_file_stem(workflow.name), n);
        }
        output.files.add("orchestration/" + filename, std::move(script.content));
        ++scripts;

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
