// What a Lookup reads and returns: its rows (a table, a flat file or an SQL override read in its
// database's dialect), its condition, its ports by role and how it chooses among several matches.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "inf/model/export_records.hpp"
#include "inf/reader/table_attributes.hpp"

namespace vz::inf::reader {

/// The multiple-match policy that keeps every match.
inline constexpr std::string_view kUseAllValues = "Use All Values";

/// A lookup's ports by role, each in port order.
struct LookupPorts {
  /// Columns of the lookup's rows (port type with LOOKUP).
  std::vector<std::string> lookup_columns;
  /// Those it returns (LOOKUP and OUTPUT).
  std::vector<std::string> lookup_outputs;
  /// Input ports fed by the pipeline (INPUT without LOOKUP).
  std::vector<std::string> pipeline_inputs;
  /// Output ports that are not lookup columns.
  std::vector<std::string> pipeline_outputs;
  /// The port an unconnected call returns: the one typed RETURN, else the first lookup output; empty
  /// when there is none.
  std::string return_port;
};

/// The ports of a lookup definition by role.
LookupPorts classify_lookup_ports(const model::Transformation& transformation);

/// One Lookup instance as the export states it (the session's values first).
struct LookupFacts {
  LookupPorts ports;
  /// "Lookup Sql Override", "Lookup table name" and "Lookup Source Filter", as stored.
  std::optional<std::string> sql_override;
  std::optional<std::string> table;
  std::optional<std::string> source_filter;
  /// The file a lookup without a table or an override reads, as a file source of its lookup columns.
  std::optional<model::Source> flat_file;
  /// The dialect its SQL (override, filter) is written in: that of the database of the session's
  /// connection for the instance, else none for a flat file, else that of the mapping's sources or
  /// targets for "$Source" or "$Target", else that of the mapping's source or target its table names
  /// or whose source database its connection names, else Oracle's.
  std::string_view dialect;
  /// The mapping's source or target that its table names, as its name and its columns with their
  /// declared types (empty when no definition of the mapping has the name): its SQL's operands are typed
  /// by them.
  std::string table_definition;
  std::vector<std::pair<std::string, std::string>> table_columns;
  /// "Lookup condition", with its record when the definition holds it.
  std::optional<FoundAttribute> condition;
  /// "Lookup Policy on Multiple Match" as stored, and the policy in force ("Use Any Value" when unset).
  std::optional<std::string> policy_setting;
  std::string policy = "Use Any Value";
  /// "Connection Information" as stored.
  std::optional<std::string> connection;
  /// The order of the tool's lookup cache, by which the first and last match are told: the lookup
  /// columns in port order.
  std::vector<std::string> cache_order;

  /// True when it hands on one row per input row: a policy that chooses one match and lookup columns
  /// to choose it by.
  bool one_row_per_input_row() const { return policy != kUseAllValues && !ports.lookup_columns.empty(); }
};

/// The source and target definitions of a mapping, which a lookup's table may name.
struct MappingDefinitions {
  std::vector<const model::Source*> sources;
  std::vector<const model::Target*> targets;
};
/// Those of `mapping` (none when it is null): its sources, and the targets its graph loads.
MappingDefinitions mapping_definitions(const model::Mapping* mapping);

/// The facts of the lookup `scope.transformation` (which must be set), run in `mapping` (for "$Source"
/// and "$Target"; may be null).
LookupFacts read_lookup_facts(const AttributeScope& scope, const model::Mapping* mapping);
/// The same with the mapping's definitions read already (once for all its lookups).
LookupFacts read_lookup_facts(const AttributeScope& scope, const MappingDefinitions& definitions);

/// The file a lookup of a flat file reads (no table name and no SQL override in `scope`), as a file
/// source whose columns are the lookup's: named after the file the session names for the instance (its
/// name without directory and extension, as an identifier), else after the lookup. None for a lookup of
/// a table or with an override.
std::optional<model::Source> flat_file_lookup_source(const AttributeScope& scope);

}  // namespace vz::inf::reader
