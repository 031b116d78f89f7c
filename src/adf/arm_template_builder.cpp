#include "adf/arm_template_builder.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <stdexcept>
#include <utility>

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

// The definition's "properties", an empty object when absent.
// Deployment evaluates every text that starts with "[" and ends with "]" as a template expression:
// a resource's own texts are literals, so such a text gets the escaping "[" in front.
void escape_template_literals(Json& value) {
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']') value = "[" + text;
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

void ArmTemplateBuilder::append(std::string_view type, std::string_view name, Json depends_on,
                                const Json& properties) {
  Json envelope = Json::object();
  envelope["name"] = child_name_expression(name);
  envelope["type"] = type;
  envelope["apiVersion"] = kApiVersion;
  envelope["dependsOn"] = std::move(depends_on);
  envelope["properties"] = properties;
  std::vector<std::string> references;
  collect_references(properties, references);
  resources_.push_back(std::move(envelope));
  references_.push_back(std::move(references));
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

void ArmTemplateBuilder::add_integration_runtime(const Json& ir_def) {
  require_object(ir_def, "add_integration_runtime", "ir_def");
  append(kResourceTypes[1], name_of(ir_def, kIntegrationRuntimeName), Json::array({kFactoryReference}),
         properties_of(ir_def));
}

void ArmTemplateBuilder::add_linked_service(const Json& ls) {
  require_object(ls, "add_linked_service", "ls");
  const std::string name = name_of(ls, kDefaultLinkedService);
  Json properties = properties_of(ls);
  const Json type_properties = member(properties, "typeProperties", Json::object(), "add_linked_service");
  if (type_properties.is_object() && type_properties.contains("connectionString")) {
    // The connection string stays out of the template and the parameters file: a secure parameter
    // takes its place, to be given at deployment.
    const std::string parameter = "ls_" + name + "_connectionString";
    parameters_[parameter] = text_parameter("secureString", "", "Connection string for " + name);
    param_values_[parameter] = value_entry("TODO-connection-string");
    properties["typeProperties"]["connectionString"] = "[parameters('" + arm_string_text(parameter) + "')]";
  }
  append(kResourceTypes[2], name, Json::array({kFactoryReference}), properties);
}

void ArmTemplateBuilder::add_dataset(const Json& ds) {
  require_object(ds, "add_dataset", "ds");
  const Json properties = properties_of(ds);
  const Json ref = member(properties, "linkedServiceName", Json::object(), "add_dataset");
  std::string linked_service;
  if (ref.is_object()) {
    const auto reference_name = ref.find("referenceName");
    if (reference_name != ref.end() && reference_name->is_string())
      linked_service = reference_name->get<std::string>();
  }
  append(kResourceTypes[3], name_of(ds, "ds_unknown"),
         Json::array({linked_service.empty() ? std::string(kFactoryReference)
                                             : child_name_expression(linked_service)}),
         properties);
}

void ArmTemplateBuilder::add_dataflow(const Json& df) {
  require_object(df, "add_dataflow", "df");
  append(kResourceTypes[4], name_of(df, "df_unknown"), Json::array({kFactoryReference}), properties_of(df));
}

void ArmTemplateBuilder::add_flowlet(const Json& fl) {
  require_object(fl, "add_flowlet", "fl");
  add_dataflow(fl);
}

void ArmTemplateBuilder::add_pipeline(const Json& pl) {
  require_object(pl, "add_pipeline", "pl");
  append(kResourceTypes[5], name_of(pl, "pl_unknown"), Json::array({kFactoryReference}), properties_of(pl));
}

void ArmTemplateBuilder::add_trigger(const Json& tr) {
  require_object(tr, "add_trigger", "tr");
  const Json properties = properties_of(tr);
  Json entries = member(properties, "pipelines", Json::array(), "add_trigger");
  const Json single = member(properties, "pipeline", Json(), "add_trigger");
  if (!is_empty_value(single)) entries = Json::array({single});
  if (!entries.is_array()) throw std::invalid_argument("add_trigger: \"pipelines\" must be a list");
  Json depends_on = Json::array({kFactoryReference});
  for (const Json& entry : entries) {
    const Json ref = member(entry, "pipelineReference", Json::object(), "add_trigger");
    const Json name = member(ref, "referenceName", "", "add_trigger");
    const std::string text = name.is_string() ? name.get<std::string>() : name.dump();
    if (!text.empty()) depends_on.push_back(child_name_expression(text));
  }
  append(kResourceTypes[6], name_of(tr, "trigger_unknown"), std::move(depends_on), properties);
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
