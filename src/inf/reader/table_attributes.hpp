// The one way a transformation instance's settings are read: the session's values for the instance
// first, then the instance's own table attributes, then the transformation's; names in any letter case;
// a blank value counts as absent; of several values at one level the last wins.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "inf/model/export_records.hpp"
#include "inf/model/parse_tree.hpp"

namespace vz::inf::reader {

struct GraphNode;

/// Where the settings of one transformation instance are read, first to last.
struct AttributeScope {
  /// The session that runs the instance (its SESSTRANSFORMATIONINST values for `instance`), or none.
  const model::Session* session = nullptr;
  /// The instance's name, which the session's values are kept under.
  std::string_view instance{};
  /// The instance's own table attributes, or none.
  const std::vector<model::TableAttribute>* instance_attributes = nullptr;
  /// The transformation definition, or none.
  const model::Transformation* transformation = nullptr;
};

/// What the settings of one mapping's instances are read against: the mapping, its folder and the session
/// that runs it (each may be null).
struct MappingScope {
  const model::Mapping* mapping = nullptr;
  const model::Folder* folder = nullptr;
  const model::Session* session = nullptr;
};

/// The scope of a node of a mapping's graph, run by `session` when one is given.
AttributeScope scope_of(const GraphNode& node, const model::Session* session = nullptr);
/// The scope of an instance of `transformation` (either may be null), run by `session` when given.
AttributeScope scope_of(const model::Instance* instance, const model::Transformation* transformation,
                        const model::Session* session = nullptr);
/// The scope of a definition alone.
AttributeScope scope_of(const model::Transformation& transformation);

/// One setting as found: its value as stored and, for a table attribute, its record (which holds the
/// value the reading pipeline parsed); a session's value has no record.
struct FoundAttribute {
  const std::string* value = nullptr;
  const model::TableAttribute* record = nullptr;
};

/// The setting `name` of `scope`, or none.
std::optional<FoundAttribute> find_table_attribute(const AttributeScope& scope, std::string_view name);
/// Its value as stored (not trimmed), or none.
std::optional<std::string> table_attribute(const AttributeScope& scope, std::string_view name);
/// Its value without surrounding white space, or none.
std::optional<std::string> trimmed_table_attribute(const AttributeScope& scope, std::string_view name);
/// The first of `names` that `scope` sets (a setting that exports spell two ways), or none.
std::optional<FoundAttribute> find_table_attribute(const AttributeScope& scope,
                                                   std::initializer_list<std::string_view> names);

/// The same rule over one list of a session, task, extension or configuration: the last attribute named
/// `name` (any letter case) whose value is not blank, or null.
const model::Attribute* last_attribute(const std::vector<model::Attribute>& attributes,
                                       std::string_view name);
/// The same over one list of table attributes.
const model::TableAttribute* last_attribute(const std::vector<model::TableAttribute>& attributes,
                                            std::string_view name);

/// The setting's value as an expression: the tree the reader parsed, else parsed now; null when it does
/// not parse.
parser::ExprTree attribute_expression(const FoundAttribute& attribute);

/// True when a setting's value reads YES (any case, blanks around it ignored).
bool is_yes(const std::optional<std::string>& value);

/// A setting's text without surrounding white space as a whole number ("-3", "+7"), or nothing.
std::optional<std::int64_t> whole_number(std::string_view text);

}  // namespace vz::inf::reader
