// How a target is loaded: the session's "Treat source rows as", its writer's options for the target
// instance, and the target instance's own pre and post SQL.
#pragma once

#include <optional>
#include <string>

#include "inf/model/export_records.hpp"
#include "inf/reader/table_attributes.hpp"

namespace vz::inf::reader {

/// The load settings of one target instance (all unset without a session, but the pre and post SQL).
struct LoadFacts {
  /// The session's "Treat source rows as" (Insert, Update, Delete, Data driven), trimmed.
  std::optional<std::string> treat_source_rows_as;
  /// The options of the session's writer for the instance: "Truncate target table option", "Insert",
  /// "Update as Update", "Update as Insert", "Update else Insert", "Delete", each YES.
  bool truncate = false;
  bool insert = false;
  bool update_as_update = false;
  bool update_as_insert = false;
  bool update_else_insert = false;
  bool delete_rows = false;
  /// "Pre SQL" and "Post SQL" of the instance: the session's value first, each on its own.
  std::optional<std::string> pre_sql;
  std::optional<std::string> post_sql;
};

/// The load settings of the target instance `instance` of `scope`.
LoadFacts read_load_facts(const AttributeScope& scope);

}  // namespace vz::inf::reader
