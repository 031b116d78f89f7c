// Data Factory linked services from the export's connections, table datasets and the default linked service.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "adf/resource_names.hpp"

namespace vz::adf {

/// Collects one linked service per distinct connection name, in the order first added.
class LinkedServiceBuilder {
 public:
  /// Adds the connection unless its linked service exists and returns the linked-service name: "ls_" +
  /// the lower-cased name with blanks as "_". The type comes from the subtype (the database kind), else
  /// from the type, else "AzureSqlDatabase".
  std::string add_connection(std::string_view connection_name, std::string_view connection_type = {},
                             std::string_view connection_subtype = {});

  /// Name to linked service, in insertion order; an empty builder first gains "ls_default".
  Json get_all();

 private:
  Json services_ = Json::object();
};

/// The linked-service type of a connection type or subtype (any case), if it names a known kind.
std::optional<std::string_view> linked_service_type(std::string_view connection_kind);

/// A table dataset on `linked_service`; the table is the name without "ds_src_", "ds_tgt_" and "ds_lkp_".
Json build_dataset_json(std::string_view name, std::string_view linked_service = kDefaultLinkedService);

/// build_dataset_json with the column descriptions `schema` under "properties" when there are any.
Json build_dataset_json_with_schema(std::string_view name,
                                    std::string_view linked_service = kDefaultLinkedService,
                                    const std::optional<Json>& schema = std::nullopt);

/// The default blob-storage linked service.
Json build_linked_service_json(std::string_view name = kDefaultLinkedService);

}  // namespace vz::adf
