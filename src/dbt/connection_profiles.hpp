// The database connections that an export's sessions use, rendered as a dbt profiles snippet.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "inf/model/export_records.hpp"

namespace vz::dbt {

/// One connection in one direction of use ("reader" or "writer"), with what uses it.
struct ConnectionRef {
  std::string connection_name{};
  std::string direction{};
  std::vector<std::string> transformations{};  // instance names, first-seen order, each once
  std::vector<std::string> sessions{};         // session names, first-seen order, each once

  bool operator==(const ConnectionRef&) const = default;
};

/// The connections of `sessions`, one record per (name, direction), sorted by name then direction.
/// Readers and lookups read; every other extension writes. A reference without a connection name
/// is named after its connection variable; one with neither is skipped.
std::vector<ConnectionRef> collect_connections(const std::vector<const inf::model::Session*>& sessions);

/// The commented profiles snippet with one placeholder output per record, in list order.
std::string generate_profiles_snippet(const std::vector<ConnectionRef>& connections);

/// The profile-output form of a connection name: lower-cased, "$" removed, " ", "-", "." as "_".
std::string slugify_connection(std::string_view name);

}  // namespace vz::dbt
