// The datasets of the tables a session's mapping reads, writes and looks up, each on the linked service
// of the connection the session gives that instance.
#pragma once

#include <string>
#include <vector>

#include "adf/linked_services.hpp"
#include "adf/resource_names.hpp"
#include "inf/model/export_records.hpp"

namespace vz::adf {

/// Adds the linked service of `connection` to `services` and returns its name; empty for a connection
/// without a name or variable. A connection given only by a variable ($DBConnection_Src) is named after
/// the variable.
std::string add_connection(const inf::model::ConnectionReference& connection, LinkedServiceBuilder& services);

/// The linked-service name of the first connection `extensions` give one of `instances` (by instance
/// name, in the order of `extensions`), added to `services`; empty when none gives one.
std::string connection_linked_service(const std::vector<const inf::model::SessionExtension*>& extensions,
                                      const std::vector<std::string>& instances,
                                      LinkedServiceBuilder& services);

/// The datasets of `mapping` as `session` runs it: "ds_src_" + source and "ds_tgt_" + target, with their
/// columns, in instance order, then "ds_lkp_" + lookup table. Each is on the linked service of its
/// instance's connection (the task instance's own connections before the session's); a lookup without
/// one whose connection is "$Source" or "$Target" on that of the first source or target; else on
/// "ls_default". `instance` may be null.
std::vector<Json> session_datasets(const inf::model::Folder& folder, const inf::model::Mapping& mapping,
                                   const inf::model::Session& session,
                                   const inf::model::TaskInstance* instance, LinkedServiceBuilder& services);

}  // namespace vz::adf
