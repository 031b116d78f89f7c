// Small mappings written as export text for the translation tests: definitions, instances and
// connectors, read through the real reader, enrichment and graph builder.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/mapping_context.hpp"
#include "inf/model/export_records.hpp"

namespace vz::test {

/// One port of a transformation: name, port type, expression and further attributes as export text
/// (for example `GROUP ="G1"` or `EXPRESSIONTYPE ="GROUPBY"`).
struct PortSpec {
  std::string name;
  std::string port_type = "INPUT/OUTPUT";
  std::string expression{};
  std::string extra{};
  /// The port's datatype, with "(precision,scale)" when it has them ("decimal(12,2)").
  std::string datatype = "string";
};

/// A mapping built up definition by definition; every definition gets an instance of its own name.
class MappingXml {
 public:
  explicit MappingXml(std::string name = "m_test") : name_(std::move(name)) {}

  /// A source; `key_types` gives each column's KEYTYPE in order ("NOT A KEY" when absent). A column
  /// written "NAME:datatype(precision,scale)" has that datatype (varchar2(20) when none is written).
  MappingXml& source(const std::string& name, const std::vector<std::string>& columns,
                     const std::vector<std::string>& key_types = {});
  /// A target; `key_types` gives each column's KEYTYPE in order (none when absent); columns as for a
  /// source.
  MappingXml& target(const std::string& name, const std::vector<std::string>& columns,
                     const std::vector<std::string>& key_types = {});
  /// A source (`is_source`) or target definition `table` with `columns`, defined in the folder SHARED and
  /// reached from the mapping's folder through the shortcut `shortcut`, with an instance of that name.
  MappingXml& shortcut(const std::string& shortcut, const std::string& table,
                       const std::vector<std::string>& columns, bool is_source);
  /// A further instance `instance` of the target definition `table`.
  MappingXml& target_instance(const std::string& instance, const std::string& table);
  /// Table attributes (name, value) of the instance `instance` of a target, as the mapping sets them.
  MappingXml& target_attributes(const std::string& instance,
                                const std::vector<std::pair<std::string, std::string>>& attributes);
  /// A mapping parameter ("$$NAME") with its DEFAULTVALUE, DATATYPE and ISEXPRESSIONVARIABLE.
  MappingXml& parameter(const std::string& name, const std::string& default_value,
                        const std::string& datatype = "string", bool expression = false);
  /// A transformation; `attributes` are table attributes (name, value); `element_extra` is further
  /// export text inside the element (GROUP elements); `tag_extra` further attributes of its tag.
  MappingXml& transformation(const std::string& name, const std::string& type,
                             const std::vector<PortSpec>& ports,
                             const std::vector<std::pair<std::string, std::string>>& attributes = {},
                             const std::string& element_extra = {}, const std::string& tag_extra = {});
  /// One output group of a Router: its name and condition (none: the default group).
  struct RouterGroup {
    std::string name;
    std::optional<std::string> condition{};
  };
  /// A Router `name` of the string input ports `inputs` and the output groups `groups` in order, the
  /// ports of the i-th group (from 1) named after the inputs with i added ("A1", "B1", ... for the first),
  /// each a copy of its input (REF_FIELD).
  MappingXml& router(const std::string& name, const std::vector<std::string>& inputs,
                     const std::vector<RouterGroup>& groups);
  /// A mapplet definition `name` of the folder whose inside is the transformations, instances and
  /// connectors of `inside` (its Input and Output transformations, and the Mapplet transformation that
  /// lists its ports, among them), and an instance of it in the mapping.
  MappingXml& mapplet(const std::string& name, const MappingXml& inside);
  /// One connector.
  MappingXml& connect(const std::string& from, const std::string& from_field, const std::string& to,
                      const std::string& to_field);
  /// One connector per field, same name on both ends.
  MappingXml& connect_all(const std::string& from, const std::string& to,
                          const std::vector<std::string>& fields);

  /// A session of the mapping that sets `attribute` of instance `instance` to `value`.
  MappingXml& session(const std::string& name, const std::string& instance, const std::string& attribute,
                      const std::string& value);
  /// A session of the mapping that treats source rows as `treat_rows_as` ("Insert", "Update", "Data
  /// driven", ...) and writes the target instance `target` with `writer_options` (name, value: "Truncate
  /// target table option", "Update else Insert", ...).
  MappingXml& load_session(const std::string& name, const std::string& target,
                           const std::string& treat_rows_as,
                           const std::vector<std::pair<std::string, std::string>>& writer_options = {});
  /// A session of the mapping whose connection for instance `instance` is a relational one to a database
  /// of `database_type` ("Microsoft SQL Server").
  MappingXml& session_connection(const std::string& name, const std::string& instance,
                                 const std::string& database_type);

  /// `other` as a further mapping of the same folder, with its definitions (a definition both write
  /// is written twice: give each one once).
  MappingXml& with_mapping(const MappingXml& other);

  /// The whole export document.
  std::string xml() const;

 private:
  // The MAPPING element with its instances, connectors and variables.
  std::string mapping_element() const;

  std::string name_;
  std::vector<MappingXml> others_;
  std::string folder_defs_, mapping_defs_, instances_, connectors_, variables_, sessions_, shared_defs_;
};

/// A read export with its one folder and mapping.
struct LoadedMapping {
  std::unique_ptr<inf::model::PowermartAST> ast;
  const inf::model::Folder& folder() const;
  const inf::model::Mapping& mapping() const;
  /// A fresh translation context over the mapping's graph.
  core::MappingContext context(std::optional<std::string> target = {}) const;
};

/// Reads, enriches and builds the graph of `mapping`.
LoadedMapping load(const MappingXml& mapping);

}  // namespace vz::test
