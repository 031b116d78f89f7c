#include "adf/arm_template_builder.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <stdexcept>
#include <utility>

#include "adf/condition_expressions.hpp"

namespace vz::adf {

namespace {

constexpr std::string_view kApiVersion = "2018-06-01";
constexpr std::string_view kTemplateSchema =
    "https://schema.management.azure.com/schemas/2019-04-01/deploymentTemplate.json#";
constexpr std::string_view kParametersSchema =
    "https://schema.management.azure.com/schemas/2019-04-01/deploymentParameters.json#";

// The resource types in the order of a template; the position is the rank.
constexpr std::array<std::string_view, 7> kResourceTypes{
    "Microsoft.DataFactory/factories",
    "Microsoft.DataFactory/factories/integrationRuntimes",
    "Microsoft.DataFactory/factories/linkedServices",
    "Microsoft.DataFactory/factories/datasets",
    "Microsoft.DataFactory/factories/dataflows",
    "Microsoft.DataFactory/factories/pipelines",
    "Microsoft.DataFactory/factories/triggers",
};
constexpr std::string_view kFactoryType = kResourceTypes[0];

// Reference types whose "referenceName" names another resource of the factory.
constexpr std::array<std::string_view, 5> kReferenceTypes{
    "PipelineReference",      "DataFlowReference", "IntegrationRuntimeReference",
    "LinkedServiceReference", "DatasetReference",
};

std::size_t rank(const Json& envelope) {
  const auto type = envelope.find("type");
  if (type == envelope.end() || !type->is_string()) return 99;
  const auto found = std::find(kResourceTypes.begin(), kResourceTypes.end(), type->get<std::string>());
  return found == kResourceTypes.end() ? 99 : static_cast<std::size_t>(found - kResourceTypes.begin());
}

void require_object(const Json& value, std::string_view operation, std::string_view argument) {
  if (!value.is_object())
    throw std::invalid_argument(std::string(operation) + ": " + std::string(argument) +
                                " must be a JSON object");
}

// The definition's name as text, or `fallback` when it has none.
std::string name_of(const Json& definition, std::string_view fallback) {
  const auto name = definition.find("name");
  if (name == definition.end()) return std::string(fallback);
  return name->is_string() ? name->get<std::string>() : name->dump();
}

// Deployment evaluates every text that starts with "[" and ends with "]" as a template expression:
// a resource's own texts are literals, so such a text gets the escaping "[" in front.
void escape_template_literals(Json& value) {
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    // A TODO placeholder is meant to stop validation and deployment until it is replaced.
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']' && !is_todo_expression(text))
      value = "[" + text;
  } else if (value.is_structured()) {
    for (Json& item : value) escape_template_literals(item);
  }
}

// The definition's "properties" (an empty object when absent), its texts escaped for the template.
Json properties_of(const Json& definition) {
  const auto properties = definition.find("properties");
  Json result = properties == definition.end() ? Json::object() : *properties;
  escape_template_literals(result);
  return result;
}

// Member `key` of `object`, which must be an object; `fallback` when absent.
Json member(const Json& object, std::string_view key, const Json& fallback, std::string_view operation) {
  if (!object.is_object())
    throw std::invalid_argument(std::string(operation) + ": expected a JSON object, found " +
                                object.type_name());
  const auto found = object.find(key);
  return found == object.end() ? fallback : *found;
}

// Every resource that `value` names through a typed reference, in document order.
void collect_references(const Json& value, std::vector<std::string>& out) {
  if (value.is_object()) {
    const auto name = value.find("referenceName");
    const auto type = value.find("type");
    if (name != value.end() && name->is_string() && !name->get<std::string>().empty() &&
        type != value.end() && type->is_string() &&
        std::find(kReferenceTypes.begin(), kReferenceTypes.end(), type->get<std::string>()) !=
            kReferenceTypes.end())
      out.push_back(child_name_expression(name->get<std::string>()));
    for (const auto& item : value) collect_references(item, out);
  } else if (value.is_array()) {
    for (const auto& item : value) collect_references(item, out);
  }
}

Json text_parameter(std::string_view type, const std::string& default_value, std::string_view description) {
  Json parameter = Json::object();
  parameter["type"] = type;
  parameter["defaultValue"] = default_value;
  parameter["metadata"]["description"] = description;
  return parameter;
}

Json value_entry(std::string_view value) {
  Json entry = Json::object();
  entry["value"] = value;
  return entry;
}

// Is a value empty as a condition is: null, false, zero, or an empty text, list or object.
bool is_empty_value(const Json& value) {
  if (value.is_null()) return true;
  if (value.is_boolean()) return !value.get<bool>();
  if (value.is_number()) return value == 0;
  if (value.is_string() || value.is_array() || value.is_object()) return value.empty();
  return false;
}

Json factory_only(const Json& /*properties*/, std::string_view /*operation*/) {
  return Json::array({kFactoryReference});
}

// A dataset waits for its linked service ("linkedServiceName"."referenceName"), else for the factory.
Json dataset_dependencies(const Json& properties, std::string_view operation) {
  const Json ref = member(properties, "linkedServiceName", Json::object(), operation);
  std::string linked_service;
  if (ref.is_object()) {
    const auto reference_name = ref.find("referenceName");
    if (reference_name != ref.end() && reference_name->is_string())
      linked_service = reference_name->get<std::string>();
  }
  return Json::array(
      {linked_service.empty() ? std::string(kFactoryReference) : child_name_expression(linked_service)});
}

// A trigger waits for the factory and the pipelines it starts: the one under "pipeline" when that is not
// empty, else those of "pipelines".
Json trigger_dependencies(const Json& properties, std::string_view operation) {
  Json entries = member(properties, "pipelines", Json::array(), operation);
  const Json single = member(properties, "pipeline", Json(), operation);
  if (!is_empty_value(single)) entries = Json::array({single});
  if (!entries.is_array())
    throw std::invalid_argument(std::string(operation) + ": \"pipelines\" must be a list");
  Json depends_on = Json::array({kFactoryReference});
  for (const Json& entry : entries) {
    const Json ref = member(entry, "pipelineReference", Json::object(), operation);
    const Json name = member(ref, "referenceName", "", operation);
    const std::string text = name.is_string() ? name.get<std::string>() : name.dump();
    if (!text.empty()) depends_on.push_back(child_name_expression(text));
  }
  return depends_on;
}

// One row per kind of child resource: its type, its name when the definition has none, the operation
// and argument its errors name, and what it waits for.
struct KindRow {
  ResourceKind kind;
  std::string_view type;
  std::string_view default_name;
  std::string_view operation;
  std::string_view argument;
  Json (*depends_on)(const Json& properties, std::string_view operation);
};

constexpr std::array<KindRow, 7> kKinds{{
    {ResourceKind::IntegrationRuntime, kResourceTypes[1], kIntegrationRuntimeName, "add_integration_runtime",
     "ir_def", factory_only},
    {ResourceKind::LinkedService, kResourceTypes[2], kDefaultLinkedService, "add_linked_service", "ls",
     factory_only},
    {ResourceKind::Dataset, kResourceTypes[3], "ds_unknown", "add_dataset", "ds", dataset_dependencies},
    {ResourceKind::Dataflow, kResourceTypes[4], "df_unknown", "add_dataflow", "df", factory_only},
    {ResourceKind::Flowlet, kResourceTypes[4], "df_unknown", "add_flowlet", "fl", factory_only},
    {ResourceKind::Pipeline, kResourceTypes[5], "pl_unknown", "add_pipeline", "pl", factory_only},
    {ResourceKind::Trigger, kResourceTypes[6], "trigger_unknown", "add_trigger", "tr", trigger_dependencies},
}};

const KindRow& row_of(ResourceKind kind) {
  return *std::find_if(kKinds.begin(), kKinds.end(), [&](const KindRow& row) { return row.kind == kind; });
}

}  // namespace

std::string child_name_expression(std::string_view name) {
  return "[concat(parameters('factoryName'), '/" + arm_string_text(name) + "')]";
}

ArmTemplateBuilder::ArmTemplateBuilder(std::string_view factory_name) : factory_name_(factory_name) {
  parameters_["factoryName"] = text_parameter("string", factory_name_, "Name of the Azure Data Factory");
  parameters_["location"] =
      text_parameter("string", "[resourceGroup().location]", "Location for all resources");
  param_values_["factoryName"] = value_entry("TODO-factory-name");
  param_values_["location"] = value_entry("TODO-region");
}

void ArmTemplateBuilder::add_factory() {
  Json envelope = Json::object();
  envelope["name"] = kFactoryReference;
  envelope["type"] = kFactoryType;
  envelope["apiVersion"] = kApiVersion;
  envelope["location"] = "[parameters('location')]";
  envelope["identity"]["type"] = "SystemAssigned";
  envelope["properties"] = Json::object();
  resources_.push_back(std::move(envelope));
  references_.emplace_back();
}

void ArmTemplateBuilder::add(ResourceKind kind, const Json& definition) {
  const KindRow& row = row_of(kind);
  require_object(definition, row.operation, row.argument);
  const std::string name = name_of(definition, row.default_name);
  Json properties = properties_of(definition);
  Json depends_on = row.depends_on(properties, row.operation);
  if (kind == ResourceKind::LinkedService) secure_connection_string(name, properties);

  Json envelope = Json::object();
  envelope["name"] = child_name_expression(name);
  envelope["type"] = row.type;
  envelope["apiVersion"] = kApiVersion;
  envelope["dependsOn"] = std::move(depends_on);
  std::vector<std::string> references;
  collect_references(properties, references);
  envelope["properties"] = std::move(properties);
  resources_.push_back(std::move(envelope));
  references_.push_back(std::move(references));
}

void ArmTemplateBuilder::secure_connection_string(const std::string& name, Json& properties) {
  const Json type_properties = member(properties, "typeProperties", Json::object(), "add_linked_service");
  if (!type_properties.is_object() || !type_properties.contains("connectionString")) return;
  // The connection string stays out of the template and the parameters file: a secure parameter takes
  // its place, to be given at deployment.
  const std::string parameter = "ls_" + name + "_connectionString";
  parameters_[parameter] = text_parameter("secureString", "", "Connection string for " + name);
  param_values_[parameter] = value_entry("TODO-connection-string");
  properties["typeProperties"]["connectionString"] = "[parameters('" + arm_string_text(parameter) + "')]";
}

Json ArmTemplateBuilder::build() {
  if (std::none_of(resources_.begin(), resources_.end(),
                   [](const Json& envelope) { return envelope.value("type", "") == kFactoryType; }))
    add_factory();

  std::vector<std::size_t> order(resources_.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return rank(resources_[a]) < rank(resources_[b]); });

  std::set<std::string, std::less<>> present;
  for (const Json& envelope : resources_)
    if (envelope.contains("name") && envelope["name"].is_string())
      present.insert(envelope["name"].get<std::string>());

  // A resource waits for every resource of the template that it names (its linked service, the
  // pipelines and data flows it runs, its runtime), each once, and never for one the template lacks.
  Json resources = Json::array();
  for (const std::size_t i : order) {
    Json envelope = resources_[i];
    if (envelope.contains("dependsOn")) {
      std::vector<std::string> wanted;
      for (const Json& item : envelope["dependsOn"])
        if (item.is_string()) wanted.push_back(item.get<std::string>());
      wanted.insert(wanted.end(), references_[i].begin(), references_[i].end());
      const std::string self = envelope.value("name", "");
      std::set<std::string, std::less<>> seen;
      Json depends_on = Json::array();
      for (const std::string& name : wanted)
        if (name != self && present.contains(name) && seen.insert(name).second) depends_on.push_back(name);
      if (depends_on.empty()) depends_on.push_back(kFactoryReference);
      envelope["dependsOn"] = std::move(depends_on);
    }
    resources.push_back(std::move(envelope));
  }

  Json result = Json::object();
  result["$schema"] = kTemplateSchema;
  result["contentVersion"] = "1.0.0.0";
  result["parameters"] = parameters_;
  result["variables"] = Json::object();
  result["resources"] = std::move(resources);
  return result;
}

Json ArmTemplateBuilder::build_parameters_file() const {
  Json result = Json::object();
  result["$schema"] = kParametersSchema;
  result["contentVersion"] = "1.0.0.0";
  result["parameters"] = param_values_;
  return result;
}

Json build_arm_template(const std::vector<Json>& data_flows, const std::vector<Json>& pipelines,
                        const std::vector<Json>& datasets, const std::vector<Json>& linked_services) {
  ArmTemplateBuilder builder;
  for (const Json& ls : linked_services) builder.add_linked_service(ls);
  for (const Json& ds : datasets) builder.add_dataset(ds);
  for (const Json& df : data_flows) builder.add_dataflow(df);
  for (const Json& pl : pipelines) builder.add_pipeline(pl);
  return builder.build();
}

}  // namespace vz::adf
