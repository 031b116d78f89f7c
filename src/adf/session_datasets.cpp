/*
 * Works out the datasets for one session's mapping and the linked service each of them sits on.
 * session_datasets gathers the extensions of the task instance and the session into one ordered
 * list, then walks the mapping's instances twice: first for sources and targets, then for lookups,
 * which may borrow the service of the first source or target. The connection searches go through
 * connection_linked_service, which passes references to add_connection and so fills the caller's
 * LinkedServiceBuilder along the way. The first extension that yields a name wins.
 */
#include "adf/session_datasets.hpp"

#include <algorithm>

#include "inf/reader/lookup_facts.hpp"
#include "inf/reader/transformation_kind.hpp"
#include "support/text.hpp"

namespace vz::adf {

namespace model = inf::model;
namespace py = support::py;

namespace {

// The column descriptions of a source or target's fields.
template <typename Fields>
Json columns(const Fields& fields) {
  Json list = Json::array();
  for (const auto& field : fields) {
    Json column = Json::object();
    column["name"] = field.name;
    column["type"] = field.datatype;
    list.push_back(std::move(column));
  }
  return list;
}

bool contains(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The instances whose session settings may hold a source instance's connection: the source itself,
// the source qualifiers its extensions name, and those the mapping associates with it.
std::vector<std::string> source_instances(const model::Mapping& mapping, const model::Instance& source,
                                          const std::vector<const model::SessionExtension*>& extensions) {
  // The source's own name comes first and the qualifiers follow without duplicates. For a source
  // SRC_A read through SQ_A the result is {SRC_A, SQ_A}, even when both an extension and the
  // mapping link the two.
  std::vector<std::string> names{source.name};
  for (const auto* extension : extensions)
    if (extension->sinstance_name == source.name && !extension->dsq_inst_name.empty() &&
        !contains(names, extension->dsq_inst_name))
      names.push_back(extension->dsq_inst_name);
  for (const auto& instance : mapping.instances)
    if (contains(instance.associated_source_instances, source.name) && !contains(names, instance.name))
      names.push_back(instance.name);
  return names;
}

}  // namespace

std::string add_connection(const model::ConnectionReference& connection, LinkedServiceBuilder& services) {
  std::string name = connection.connection_name;
  // A reference with only a variable falls back to it without the leading "$", so
  // "$DBConnection_Src" is registered as "DBConnection_Src".
  if (name.empty()) name = py::lstrip(connection.variable, "$");
  if (name.empty()) return {};
  return services.add_connection(name, connection.connection_type, connection.connection_subtype);
}

std::string connection_linked_service(const std::vector<const model::SessionExtension*>& extensions,
                                      const std::vector<std::string>& instances,
                                      LinkedServiceBuilder& services) {
  // The order of `extensions` decides, not that of `instances`. A matching extension whose
  // references all come back without a name does not end the search; the next matching one is
  // tried.
  for (const auto* extension : extensions) {
    if (!contains(instances, extension->sinstance_name)) continue;
    for (const auto& connection : extension->connection_references)
      if (std::string name = add_connection(connection, services); !name.empty()) return name;
  }
  return {};
}

std::vector<Json> session_datasets(const model::Folder& folder, const model::Mapping& mapping,
                                   const model::Session& session, const model::TaskInstance* instance,
                                   LinkedServiceBuilder& services) {
  // The task instance's extensions must go in before the session's, since the search stops at the
  // first hit and this order is what gives the instance's settings precedence.
  std::vector<const model::SessionExtension*> extensions;
  if (instance != nullptr)
    for (const auto& extension : instance->session_extensions) extensions.push_back(&extension);
  for (const auto& extension : session.session_extensions) extensions.push_back(&extension);

  const auto linked_service = [&](const std::vector<std::string>& instances) {
    std::string name = connection_linked_service(extensions, instances, services);
    return name.empty() ? std::string(kDefaultLinkedService) : name;
  };
  std::vector<Json> datasets;
  // A lookup on "$Source" or "$Target" reads through the connection of the mapping's first source or target.
  std::string first_source;
  std::string first_target;
  for (const auto& mapping_instance : mapping.instances) {
    // The table name picks the definition and names the dataset, while connections are matched by
    // instance name, so two instances of one table can sit on different services.
    const std::string& table = mapping_instance.transformation_name;
    if (mapping_instance.instance_type == model::InstanceType::SOURCE) {
      const auto source = std::find_if(mapping.sources.begin(), mapping.sources.end(),
                                       [&](const auto& candidate) { return candidate->name == table; });
      // A source without a definition in the mapping still gets its dataset, with an empty column
      // list.
      Json fields = source == mapping.sources.end() ? Json::array() : columns((*source)->fields);
      const std::string service = linked_service(source_instances(mapping, mapping_instance, extensions));
      // `service` is never empty here, because the lambda substitutes the default. A first source
      // without a connection therefore fixes first_source at "ls_default", and later sources do
      // not change it.
      if (first_source.empty()) first_source = service;
      datasets.push_back(build_dataset_json_with_schema("ds_src_" + table, service, std::move(fields)));
    } else if (mapping_instance.instance_type == model::InstanceType::TARGET) {
      const auto target = std::find_if(folder.targets.begin(), folder.targets.end(),
                                       [&](const auto& candidate) { return candidate.name == table; });
      Json fields = target == folder.targets.end() ? Json::array() : columns(target->fields);
      const std::string service = linked_service({mapping_instance.name});
      if (first_target.empty()) first_target = service;
      datasets.push_back(build_dataset_json_with_schema("ds_tgt_" + table, service, std::move(fields)));
    }
  }
  // This needs a second pass: a lookup may be listed before the first source or target, and
  // first_source and first_target are final only once the loop above has ended.
  for (const auto& mapping_instance : mapping.instances) {
    if (!inf::reader::is_lookup_type(mapping_instance.transformation_type)) continue;
    // The lookup's definition: the mapping's own, else a reusable one of the folder.
    const std::string& name = mapping_instance.transformation_name;
    const model::Transformation* definition = nullptr;
    // The null check keeps the first match, so a definition in the mapping hides a folder one of
    // the same name although the loops run on.
    for (const auto* list : {&mapping.transformations, &folder.transformations})
      for (const auto& candidate : *list)
        if (definition == nullptr && candidate.name == name) definition = &candidate;
    if (definition == nullptr) continue;
    const auto lookup = inf::reader::read_lookup_facts(
        inf::reader::scope_of(&mapping_instance, definition, &session), &mapping);
    const auto& lookup_table = lookup.table;
    if (!lookup_table) continue;  // a lookup by SQL alone reads no one table
    std::string service = connection_linked_service(extensions, {mapping_instance.name}, services);
    // Trimming and upper-casing let " $Source " match "$SOURCE". If the mapping has no source,
    // first_source is still empty and the dataset falls to the default service below.
    const std::string connection = py::upper(py::strip(lookup.connection.value_or("")));
    if (service.empty())
      service = connection == "$SOURCE" ? first_source : connection == "$TARGET" ? first_target : "";
    datasets.push_back(
        build_dataset_json("ds_lkp_" + *lookup_table, service.empty() ? kDefaultLinkedService : service));
  }
  return datasets;
}

}  // namespace vz::adf
