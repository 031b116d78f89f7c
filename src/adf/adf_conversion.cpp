#include "adf/adf_conversion.hpp"

#include <set>
#include <string>
#include <utility>

#include <fmt/ranges.h>

#include "adf/arm_template_builder.hpp"
#include "adf/deploy_scripts.hpp"
#include "adf/integration_runtime.hpp"
#include "adf/linked_services.hpp"
#include "adf/triggers.hpp"
#include "support/logging.hpp"
#include "support/text.hpp"

namespace vz::adf {

namespace model = inf::model;

namespace {

const support::Logger& logger() { return support::module_logger<"vastrel_zelto.adf.convert">(); }

// Whether the workflow runs on a schedule: a scheduler of its own or the folder's named one whose
// type is not on demand. A workflow without a scheduler runs on demand.
bool is_scheduled(const model::Workflow& workflow, const model::Folder& folder) {
  const model::Scheduler* scheduler = workflow.scheduler ? &*workflow.scheduler : nullptr;
  if (scheduler == nullptr && !workflow.scheduler_name.empty())
    for (const auto& candidate : folder.schedulers)
      if (candidate.name == workflow.scheduler_name) scheduler = &candidate;
  if (scheduler == nullptr || !scheduler->schedule_info) return false;
  const std::string type = support::py::upper(scheduler->schedule_info->schedule_type);
  return !type.empty() && type != "ONDEMAND";
}

// The linked services of every connection a session extension names. A connection given only by a
// variable ($DBConnection_Src) is named after the variable.
void add_connections(const std::vector<model::SessionExtension>& extensions, LinkedServiceBuilder& services) {
  for (const auto& extension : extensions)
    for (const auto& connection : extension.connection_references) {
      std::string name = connection.connection_name;
      if (name.empty()) name = support::py::lstrip(connection.variable, "$");
      if (name.empty()) continue;
      services.add_connection(name, connection.connection_type, connection.connection_subtype);
    }
}

// Warns once about the data flows and pipelines the pipelines run but the template lacks: a
// deployment needs them in the factory already or as resource files of the output directory.
void warn_missing_references(const std::vector<Json>& pipelines, const Json& arm_template,
                             const std::filesystem::path& output_dir) {
  std::set<std::string, std::less<>> present;
  for (const Json& resource : arm_template["resources"]) present.insert(resource.value("name", ""));
  std::set<std::string> missing;
  for (const Json& pipeline : pipelines)
    for (const Json& activity : pipeline["properties"]["activities"])
      for (const char* key : {"dataFlow", "pipeline"}) {
        const auto ref = activity["typeProperties"].find(key);
        if (ref == activity["typeProperties"].end()) continue;
        const std::string name = ref->value("referenceName", "");
        if (!present.contains(child_name_expression(name))) missing.insert(name);
      }
  if (!missing.empty())
    logger()->warn(
        "The template lacks {} data flow(s) or pipeline(s) that its pipelines run ({}); add them "
        "under {} (dataflows, pipelines) or to the factory before deploying",
        missing.size(), fmt::join(missing, ", "), output_dir.string());
}

void add_session_connections(const std::vector<model::Session>& sessions, LinkedServiceBuilder& services) {
  for (const auto& session : sessions) add_connections(session.session_extensions, services);
}

}  // namespace

AdfConversion build_adf_conversion(const model::PowermartAST& ast, const std::filesystem::path& output_dir,
                                   const MappingToDataflow& mapping_to_dataflow) {
  ArmTemplateBuilder builder;
  builder.add_integration_runtime(build_managed_ir());
  LinkedServiceBuilder services;
  std::set<std::string, std::less<>> pipeline_names;
  std::vector<Json> pipelines;

  for (const auto& repository : ast.repositories)
    for (const auto& folder : repository.folders) {
      add_session_connections(folder.sessions, services);
      const auto convert = [&](const model::Workflow& workflow) {
        add_session_connections(workflow.sessions, services);
        for (const auto& instance : workflow.tasks) add_connections(instance.session_extensions, services);
        Json pipeline = PipelineBuilder(workflow, mapping_to_dataflow, &folder).build();
        const std::string name = pipeline["name"].get<std::string>();
        if (!pipeline_names.insert(name).second) {
          logger()->warn("{} '{}' of folder '{}' gives the pipeline {} a second time; the first is kept",
                         workflow.is_worklet ? "Worklet" : "Workflow", workflow.name, folder.name, name);
          return;
        }
        builder.add_pipeline(pipeline);
        pipelines.push_back(std::move(pipeline));
        if (!workflow.is_worklet && is_scheduled(workflow, folder))
          builder.add_trigger(build_default_trigger(name));
      };
      for (const auto& worklet : folder.worklets) convert(worklet);
      for (const auto& workflow : folder.workflows) convert(workflow);
    }

  const Json linked_services = services.get_all();
  for (const Json& service : linked_services) builder.add_linked_service(service);
  builder.collect_from_directory(output_dir);

  AdfConversion result;
  result.arm_template = builder.build();
  result.arm_parameters = builder.build_parameters_file();
  warn_missing_references(pipelines, result.arm_template, output_dir);
  result.pipelines = std::move(pipelines);
  return result;
}

AdfConversion convert_to_adf(const model::PowermartAST& ast, const std::filesystem::path& output_dir,
                             const MappingToDataflow& mapping_to_dataflow) {
  AdfConversion result = build_adf_conversion(ast, output_dir, mapping_to_dataflow);
  result.files = write_deploy_artifacts(output_dir, result.arm_template, result.arm_parameters);
  return result;
}

}  // namespace vz::adf
