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

/// Gathers resource definitions ("name" and "properties", as the other builders return them) as
/// child resources of one factory. Linked-service connection strings become secure parameters.
class ArmTemplateBuilder {
 public:
  explicit ArmTemplateBuilder(std::string_view factory_name = kDefaultFactoryName);
  virtual ~ArmTemplateBuilder() = default;
  ArmTemplateBuilder(const ArmTemplateBuilder&) = default;
  ArmTemplateBuilder& operator=(const ArmTemplateBuilder&) = default;

  /// Appends the factory itself (with a system-assigned identity).
  void add_factory();
  /// Appends an integration runtime (default name "ir-zelto-managed").
  virtual void add_integration_runtime(const Json& ir_def);
  /// Appends a linked service; a "connectionString" becomes a reference to a secure parameter.
  virtual void add_linked_service(const Json& ls);
  /// Appends a dataset, which waits for its linked service.
  virtual void add_dataset(const Json& ds);
  /// Appends a data flow.
  virtual void add_dataflow(const Json& df);
  /// Appends a flowlet, as a resource of the data-flow type (through add_dataflow).
  virtual void add_flowlet(const Json& fl);
  /// Appends a pipeline.
  virtual void add_pipeline(const Json& pl);
  /// Appends a trigger, which waits for the pipelines it starts.
  virtual void add_trigger(const Json& tr);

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
  void append(std::string_view type, std::string_view name, Json depends_on, const Json& properties);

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
