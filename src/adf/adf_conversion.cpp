/*
 * Turns a parsed repository export into a Data Factory template, its parameters file, a deploy
 * README and a list of warnings. Each folder's worklets and workflows pass through one lambda that
 * builds a pipeline, settles its name and collects datasets, runs and left-out tasks in shared
 * state. Linked services gather in one builder across all folders, so they are read out after the
 * folder loop. The finished template is then searched for the data flows and pipelines its
 * activities run, and what it lacks goes into the README and a warning.
 */
#include "adf/adf_conversion.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>

#include <fmt/ranges.h>

#include "adf/arm_template_builder.hpp"
#include "adf/deploy_readme.hpp"
#include "adf/deploy_scripts.hpp"
#include "adf/integration_runtime.hpp"
#include "adf/linked_services.hpp"
#include "adf/session_datasets.hpp"
#include "adf/triggers.hpp"
#include "support/fs.hpp"
#include "support/text.hpp"

namespace vz::adf {

namespace model = inf::model;

namespace {

// Whether the workflow runs on a schedule: a scheduler of its own or the folder's named one whose
// type is not on demand. A workflow without a scheduler runs on demand.
bool is_scheduled(const model::Workflow& workflow, const model::Folder& folder) {
  // The workflow's own scheduler wins; the folder's list is searched by name when there is none.
  // The pointer refers into the workflow or the folder and owns nothing.
  const model::Scheduler* scheduler = workflow.scheduler ? &*workflow.scheduler : nullptr;
  if (scheduler == nullptr && !workflow.scheduler_name.empty())
    for (const auto& candidate : folder.schedulers)
      if (candidate.name == workflow.scheduler_name) scheduler = &candidate;
  // A scheduler name that matches nothing in the folder ends here too, so such a workflow counts
  // as on demand.
  if (scheduler == nullptr || !scheduler->schedule_info) return false;
  const std::string type = support::py::upper(scheduler->schedule_info->schedule_type);
  // The type was upper-cased, so "OnDemand" and "ONDEMAND" are treated alike; an empty type also
  // means no schedule.
  return !type.empty() && type != "ONDEMAND";
}

// The linked services of every connection a session extension names.
void add_connections(const std::vector<model::SessionExtension>& extensions, LinkedServiceBuilder& services) {
  for (const auto& extension : extensions)
    for (const auto& connection : extension.connection_references) add_connection(connection, services);
}

void add_session_connections(const std::vector<model::Session>& sessions, LinkedServiceBuilder& services) {
  for (const auto& session : sessions) add_connections(session.session_extensions, services);
}

// What one conversion gathers while it builds the pipelines.
struct Gathered {
  std::vector<Json> pipelines;
  std::vector<Json> datasets;
  // Names already in `datasets`, shared by all folders, so a table that several sessions use is
  // added once.
  std::set<std::string, std::less<>> dataset_names;
  /// Per pipeline: the data flows and pipelines its activities run.
  std::vector<std::pair<std::string, std::vector<PipelineBuilder::ResourceRun>>> data_flow_runs,
      pipeline_runs;
  std::vector<ConditionToTranslate> conditions;
  std::vector<TaskWithoutActivity> left_out;
};

// The resources the pipelines run that the template lacks, each with what it stands for and its runs.
std::vector<MissingResource> missing(
    const std::vector<std::pair<std::string, std::vector<PipelineBuilder::ResourceRun>>>& runs,
    const std::set<std::string, std::less<>>& present) {
  std::vector<MissingResource> result;
  // Maps a resource name to its position in `result`. A position stays valid when the vector
  // grows, where a pointer to an element might not.
  std::map<std::string, std::size_t, std::less<>> index;
  for (const auto& [pipeline, list] : runs)
    for (const auto& run : list) {
      // `present` holds names as the template writes them, so the plain name must be put into that
      // form before the lookup.
      if (present.contains(child_name_expression(run.resource))) continue;
      // Runs of A, B and A give A position 0 and B position 1; the third run finds A again, adds
      // no entry and only appends to its `run_by`. The result keeps the order of first use.
      const auto [it, added] = index.try_emplace(run.resource, result.size());
      if (added) result.push_back({run.resource, run.stands_for, {}});
      result[it->second].run_by.push_back(pipeline + " (" + run.activity + ")");
    }
  return result;
}

}  // namespace

AdfConversion build_adf_conversion(const model::PowermartAST& ast, const std::filesystem::path& output_dir,
                                   const MappingToDataflow& mapping_to_dataflow) {
  ArmTemplateBuilder builder;
  builder.add_integration_runtime(build_managed_ir());
  LinkedServiceBuilder services;
  std::set<std::string, std::less<>> pipeline_names;
  Gathered gathered;
  std::vector<std::string> warnings;

  for (const auto& repository : ast.repositories)
    for (const auto& folder : repository.folders) {
      add_session_connections(folder.sessions, services);
      // Keys and pointers refer into `folder.mappings`, so the map lives no longer than this
      // folder's turn. When two mappings share a name, `emplace` keeps the first.
      std::map<std::string_view, const model::Mapping*, std::less<>> mappings;
      for (const auto& mapping : folder.mappings) mappings.emplace(mapping.name, &mapping);
      const auto convert = [&](const model::Workflow& workflow) {
        add_session_connections(workflow.sessions, services);
        for (const auto& instance : workflow.tasks) add_connections(instance.session_extensions, services);
        PipelineBuilder pipeline_builder(workflow, mapping_to_dataflow, &folder);
        Json pipeline = pipeline_builder.build();
        std::string name = pipeline["name"].get<std::string>();
        if (pipeline_names.contains(name)) {
          // Workflows run a worklet's pipeline by its name: a second worklet of that name stays out.
          if (workflow.is_worklet) {
            warnings.push_back(fmt::format(
                "Worklet '{}' of folder '{}' gives the pipeline {} a second time; the first is kept, as "
                "workflows run a worklet's pipeline by its name",
                workflow.name, folder.name, name));
            // Leaving here also skips the worklet's datasets, runs, conditions and left-out tasks,
            // so the README speaks only of the pipeline that was kept.
            return;
          }
          std::string separated;
          // With X and X_2 taken, n = 2 gives X_2, which is found, and n = 3 gives X_3, which is
          // free and ends the loop.
          for (int n = 2; pipeline_names.contains(separated = fmt::format("{}_{}", name, n));) ++n;
          warnings.push_back(
              fmt::format("Workflow '{}' of folder '{}' gives the pipeline {} a second time; "
                          "it is written as {}",
                          workflow.name, folder.name, name, separated));
          name = std::move(separated);
          // The JSON and `name` must agree, since the trigger, the gathered runs and the warnings
          // below all use `name`.
          pipeline["name"] = name;
        }
        pipeline_names.insert(name);
        builder.add_pipeline(pipeline);
        // The move comes after the template builder has received the pipeline; from here on only
        // `name` may be used.
        gathered.pipelines.push_back(std::move(pipeline));
        if (!workflow.is_worklet && is_scheduled(workflow, folder))
          builder.add_trigger(build_default_trigger(name));

        // The tables of every session the pipeline runs become datasets, each once.
        for (const auto& run : pipeline_builder.data_flow_runs()) {
          // A run without a session, or whose mapping is not in this folder, gives no datasets,
          // but it still counts among the runs checked against the template.
          if (run.session == nullptr) continue;
          const auto mapping = mappings.find(run.session->mapping_name);
          if (mapping == mappings.end()) continue;
          // Uniqueness goes by name alone: if two sessions give a dataset of the same name, the
          // first one is kept.
          for (Json& dataset :
               session_datasets(folder, *mapping->second, *run.session, run.instance, services))
            if (gathered.dataset_names.insert(dataset["name"].get<std::string>()).second)
              gathered.datasets.push_back(std::move(dataset));
        }
        gathered.data_flow_runs.emplace_back(name, pipeline_builder.data_flow_runs());
        gathered.pipeline_runs.emplace_back(name, pipeline_builder.pipeline_runs());
        for (const auto& todo : pipeline_builder.condition_todos())
          gathered.conditions.push_back({name, todo.activity, todo.conditions});
        // The local list holds task names for the warning; `gathered.left_out` keeps the type and
        // effect of each for the README.
        std::vector<std::string> left_out;
        for (const auto& task : pipeline_builder.left_out()) {
          gathered.left_out.push_back({name, task.task, task.type, task.does});
          left_out.push_back(task.task);
        }
        if (!left_out.empty())
          warnings.push_back(fmt::format(
              "{} '{}' of folder '{}' has command or assignment tasks without a Data Factory activity ({}); "
              "the pipeline {} runs as if they had succeeded, and deploy/README.md lists what they do",
              workflow.is_worklet ? "Worklet" : "Workflow", workflow.name, folder.name,
              fmt::join(left_out, ", "), name));
      };
      // Worklets go first so that, within a folder, they claim their plain names. A workflow of
      // the same name then gets a suffix; in the reverse order the worklet would be dropped.
      for (const auto& worklet : folder.worklets) convert(worklet);
      for (const auto& workflow : folder.workflows) convert(workflow);
    }

  const Json linked_services = services.get_all();
  for (const Json& service : linked_services) builder.add_linked_service(service);
  // The default linked service is added only when a dataset refers to it and the gathered services
  // do not already contain it.
  const bool needs_default =
      std::any_of(gathered.datasets.begin(), gathered.datasets.end(), [](const Json& ds) {
        return ds["properties"]["linkedServiceName"]["referenceName"] == kDefaultLinkedService;
      });
  if (needs_default && !linked_services.contains(kDefaultLinkedService))
    builder.add_linked_service(build_linked_service_json());
  for (const Json& dataset : gathered.datasets) builder.add_dataset(dataset);
  // Must come before `build()`, so that resource files already in the output directory are part of
  // the template and are not reported as missing below.
  builder.collect_from_directory(output_dir);

  AdfConversion result;
  result.arm_template = builder.build();
  result.arm_parameters = builder.build_parameters_file();

  std::set<std::string, std::less<>> present;
  // A resource without a name yields an empty string instead of an exception.
  for (const Json& resource : result.arm_template["resources"]) present.insert(resource.value("name", ""));
  const auto data_flows = missing(gathered.data_flow_runs, present);
  const auto pipelines = missing(gathered.pipeline_runs, present);
  if (!data_flows.empty() || !pipelines.empty()) {
    // A deployment needs them in the factory already or as resource files of the output directory.
    std::vector<std::string> names;
    for (const auto* list : {&data_flows, &pipelines})
      for (const auto& resource : *list) names.push_back(resource.name);
    // Data flows and pipelines are merged into one sorted list, so the text does not depend on the
    // order of conversion.
    std::sort(names.begin(), names.end());
    warnings.push_back(fmt::format(
        "The template lacks {} data flow(s) or pipeline(s) that its pipelines run ({}); add them to the "
        "output directory (dataflows, pipelines) or to the factory before deploying (deploy/README.md lists "
        "them)",
        names.size(), fmt::join(names, ", ")));
  }
  result.readme = deploy_readme_text(data_flows, pipelines, gathered.conditions, gathered.left_out);
  result.pipelines = std::move(gathered.pipelines);
  result.warnings = std::move(warnings);
  return result;
}

}  // namespace vz::adf
