// The ARM deployment template of one data factory: its resources with their dependencies, its
// parameters and the matching parameters file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "adf/resource_names.hpp"

namespace vz::adf {

/// "[parameters('factoryName')]": the factory's name in the template, and the dependency on it.
inline constexpr std::string_view kFactoryReference = "[parameters('factoryName')]";

/// The template-expression name of the factory's child resource `name`.
std::string child_name_expression(std::string_view name);

/// The kinds of child resource of a factory; a flowlet is a resource of the data-flow type.
enum class ResourceKind { IntegrationRuntime, LinkedService, Dataset, Dataflow, Flowlet, Pipeline, Trigger };

/// Gathers resource definitions ("name" and "properties", as the other builders return them) as
/// child resources of one factory. Linked-service connection strings become secure parameters.
class ArmTemplateBuilder {
 public:
  explicit ArmTemplateBuilder(std::string_view factory_name = kDefaultFactoryName);

  /// Appends the factory itself (with a system-assigned identity).
  void add_factory();
  /// Appends `definition` as a resource of `kind`: named after its "name" (else the kind's default:
  /// "ir-zelto-managed", "ls_default", "ds_unknown", "df_unknown", "pl_unknown", "trigger_unknown"),
  /// waiting for the factory, a dataset for its linked service, a trigger also for its pipelines. A
  /// linked service's "connectionString" becomes a reference to a secure parameter. Throws
  /// std::invalid_argument, adding nothing, when `definition` is not an object or what it holds under
  /// "properties" has the wrong kind.
  void add(ResourceKind kind, const Json& definition);

  void add_integration_runtime(const Json& ir_def) { add(ResourceKind::IntegrationRuntime, ir_def); }
  void add_linked_service(const Json& ls) { add(ResourceKind::LinkedService, ls); }
  void add_dataset(const Json& ds) { add(ResourceKind::Dataset, ds); }
  void add_dataflow(const Json& df) { add(ResourceKind::Dataflow, df); }
  void add_flowlet(const Json& fl) { add(ResourceKind::Flowlet, fl); }
  void add_pipeline(const Json& pl) { add(ResourceKind::Pipeline, pl); }
  void add_trigger(const Json& tr) { add(ResourceKind::Trigger, tr); }

  /// Adds the resource files of a Data Factory project directory: the *.json files of its
  /// subdirectories linkedservices, datasets, dataflows, flowlets, pipelines and triggers, in that
  /// order and by file name. Missing directories add nothing; a file that is not a JSON object throws
  /// an error naming it, after the files before it were added.
  void collect_from_directory(const std::filesystem::path& output_dir);

  /// The template: parameters, an empty "variables" and the resources ordered by kind (factory,
  /// runtimes, linked services, datasets, data flows, pipelines, triggers). Adds the factory when it
  /// is missing. Every resource depends on the resources of the template it names.
  Json build();
  /// The parameters file: placeholders for the factory name, the location and every connection string.
  Json build_parameters_file() const;

  /// The resource envelopes added so far, in the order added.
  const std::vector<Json>& resources() const { return resources_; }

 private:
  /// Replaces a linked service's connection string by a secure parameter it declares.
  void secure_connection_string(const std::string& name, Json& properties);

  std::string factory_name_;
  std::vector<Json> resources_;
  /// Per envelope: the child-name expressions of the resources its properties refer to.
  std::vector<std::vector<std::string>> references_;
  Json parameters_ = Json::object();
  Json param_values_ = Json::object();
};

/// The template of the given data flows, pipelines, datasets and linked services.
Json build_arm_template(const std::vector<Json>& data_flows, const std::vector<Json>& pipelines = {},
                        const std::vector<Json>& datasets = {},
                        const std::vector<Json>& linked_services = {});

}  // namespace vz::adf
