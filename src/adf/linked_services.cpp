/*
 * Turns connection descriptions into linked-service JSON and table names into dataset JSON. The
 * builder maps a connection's kind through a fixed table and files the result under a normalized
 * name, which it returns for use as a reference. Datasets hold only that name, so nothing here
 * checks that the service exists.
 */
#include "adf/linked_services.hpp"

#include <array>
#include <stdexcept>
#include <utility>

#include "support/text.hpp"

namespace vz::adf {

namespace py = support::py;

namespace {

// Keys must be in lower case, because the lookup lowers its input and then compares whole strings.
struct ConnectionKind {
  std::string_view key;
  std::string_view type;
};

// Lower-case connection type or subtype to linked-service type.
constexpr std::array<ConnectionKind, 19> kConnectionTypes{{
    {"relational", "AzureSqlDatabase"},
    {"oracle", "Oracle"},
    {"sql server", "SqlServer"},
    {"microsoft sql server", "SqlServer"},
    {"odbc", "Odbc"},
    {"informix", "Informix"},
    {"sybase", "Sybase"},
    {"db2", "Db2"},
    {"teradata", "Teradata"},
    {"netezza", "Netezza"},
    {"mysql", "MySql"},
    {"postgresql", "PostgreSql"},
    {"flat file", "AzureBlobStorage"},
    {"xml", "AzureBlobStorage"},
    {"ftp", "FtpServer"},
    {"sftp", "Sftp"},
    {"http", "HttpServer"},
    {"salesforce", "Salesforce"},
    {"sap", "SapTable"},
}};

constexpr std::string_view kFallbackType = "AzureSqlDatabase";

Json linked_service(std::string_view name, std::string_view type) {
  Json service = Json::object();
  service["name"] = name;
  service["properties"]["type"] = type;
  service["properties"]["typeProperties"]["connectionString"] = kConnectionStringPlaceholder;
  return service;
}

}  // namespace

// Matches the whole kind, so "Oracle" is found but "Oracle 19" is not. The returned view points to
// a string literal and stays valid for the whole run.
std::optional<std::string_view> linked_service_type(std::string_view connection_kind) {
  const std::string key = py::lower(connection_kind);
  for (const auto& row : kConnectionTypes)
    if (row.key == key) return row.type;
  return std::nullopt;
}

// For example "Sales DB" with type "Relational" and subtype "Oracle" gives ls_sales_db of type
// Oracle. With an unlisted subtype the type decides, here AzureSqlDatabase.
std::string LinkedServiceBuilder::add_connection(std::string_view connection_name,
                                                 std::string_view connection_type,
                                                 std::string_view connection_subtype) {
  std::string name = "ls_" + py::replace(py::lower(connection_name), " ", "_");
  // Names that differ only in case, or in blank against underscore, share one service, and the
  // first one added sets its type.
  if (services_.contains(name)) return name;
  // Real exports give every database connection the type "Relational" and its kind in the subtype.
  const std::string_view type = linked_service_type(connection_subtype)
                                    .value_or(linked_service_type(connection_type).value_or(kFallbackType));
  services_[name] = linked_service(name, type);
  return name;
}

Json LinkedServiceBuilder::get_all() {
  // The default entry is stored, not just returned, so it stays beside connections added after
  // this call.
  if (services_.empty()) services_[std::string(kDefaultLinkedService)] = build_linked_service_json();
  return services_;
}

Json build_dataset_json(std::string_view name, std::string_view linked_service) {
  // The prefixes are removed wherever they occur, not only at the start: ds_src_ORDERS gives the
  // table ORDERS.
  std::string table(name);
  for (const std::string_view prefix : {"ds_src_", "ds_tgt_", "ds_lkp_"})
    table = py::replace(table, prefix, "");
  Json dataset = Json::object();
  dataset["name"] = name;
  Json& properties = dataset["properties"];
  properties["linkedServiceName"]["referenceName"] = linked_service;
  properties["linkedServiceName"]["type"] = "LinkedServiceReference";
  properties["type"] = "AzureSqlTable";
  properties["typeProperties"]["schema"] = "dbo";
  properties["typeProperties"]["table"] = table;
  return dataset;
}

Json build_dataset_json_with_schema(std::string_view name, std::string_view linked_service,
                                    const std::optional<Json>& schema) {
  // An absent schema is allowed, but a value that is present must be an array, even if empty.
  if (schema && !schema->is_array())
    throw std::invalid_argument("build_dataset_json_with_schema: schema must be a list");
  Json dataset = build_dataset_json(name, linked_service);
  // An empty list is left out, so the dataset then equals the one from build_dataset_json. This
  // key sits beside typeProperties, whose own schema names the database schema.
  if (schema && !schema->empty()) dataset["properties"]["schema"] = *schema;
  return dataset;
}

Json build_linked_service_json(std::string_view name) { return linked_service(name, "AzureBlobStorage"); }

}  // namespace vz::adf
