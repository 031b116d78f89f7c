/*
 * Assembles the facts of one lookup from its attribute scope and the definitions of its mapping.
 * Ports are sorted by role first, then the settings are read, and from these follow the SQL
 * dialect and the source or target the table names. The later steps read fields filled by the
 * earlier ones, so their order matters. A lookup with neither table nor override may instead be
 * described as a flat file source built from its lookup ports.
 */
#include "inf/reader/lookup_facts.hpp"

#include "inf/parser/sql_attribute_parser.hpp"
#include "inf/reader/dataflow_graph.hpp"
#include "support/ascii.hpp"
#include "support/text.hpp"

namespace vz::inf::reader {

namespace {

bool holds(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

// The dialect of the database of the session's connection for the instance, or none.
std::optional<std::string_view> connection_dialect(const AttributeScope& scope) {
  // Without this test an empty instance name would match an extension whose own instance name is
  // empty.
  if (!scope.session || scope.instance.empty()) return std::nullopt;
  // An extension of the instance without a usable subtype does not end the search; the first
  // connection that has one decides.
  for (const auto& extension : scope.session->session_extensions) {
    if (extension.sinstance_name != scope.instance) continue;
    for (const auto& connection : extension.connection_references)
      if (!support::py::is_blank(connection.connection_subtype))
        return parser::source_sql_dialect(support::py::strip(connection.connection_subtype));
  }
  return std::nullopt;
}

// Tries the session's connection, then the flat file case, then what table and connection names
// tell. It reads the flat file, table and connection of the facts, so these must be set before the
// call.
std::string_view lookup_dialect(const AttributeScope& scope, const LookupFacts& facts,
                                const MappingDefinitions& definitions) {
  if (const auto dialect = connection_dialect(scope)) return *dialect;
  if (facts.flat_file) return "";
  const auto type = parser::lookup_database_type(facts.table.value_or(""), facts.connection.value_or(""),
                                                 definitions.sources, definitions.targets);
  return parser::source_sql_dialect(type.value_or(""));
}

// Records the definition among `definitions` that the lookup's table names, with its columns.
template <typename Definition>
bool record_table(LookupFacts& facts, const std::vector<const Definition*>& definitions) {
  // Null entries are skipped and the first match ends the loop, so the columns come from one
  // definition and are never mixed.
  for (const auto* definition : definitions) {
    if (!definition || !parser::names_table(facts.table.value_or(""), definition->name)) continue;
    facts.table_definition = definition->name;
    for (const auto& field : definition->fields) facts.table_columns.emplace_back(field.name, field.datatype);
    return true;
  }
  return false;
}

}  // namespace

MappingDefinitions mapping_definitions(const model::Mapping* mapping) {
  MappingDefinitions out;
  if (!mapping) return out;
  for (const auto& source : mapping->sources) out.sources.push_back(source.get());
  // Targets are taken from the graph's nodes, so a mapping without a graph yields none, and a
  // target loaded by two nodes is listed twice.
  if (mapping->dataflow_graph)
    for (const auto& node : mapping->dataflow_graph->nodes)
      if (const auto* target = std::get_if<const model::Target*>(&node.transformation_ref))
        out.targets.push_back(*target);
  return out;
}

LookupPorts classify_lookup_ports(const model::Transformation& transformation) {
  LookupPorts ports;
  for (const auto& field : transformation.fields) {
    // The type is put in upper case first, so the words match in any letter case.
    const std::string type = support::py::upper(field.port_type.text());
    const bool output = holds(type, "OUTPUT");
    // LOOKUP is tested first and ends the step, which keeps the lookup's columns out of the
    // pipeline lists. "LOOKUP/OUTPUT" lands in both lookup lists, while "INPUT/OUTPUT" lands in
    // both pipeline lists.
    if (holds(type, "LOOKUP")) {
      ports.lookup_columns.push_back(field.name);
      if (output) ports.lookup_outputs.push_back(field.name);
      if (holds(type, "RETURN") && ports.return_port.empty()) ports.return_port = field.name;
      continue;
    }
    if (holds(type, "INPUT")) ports.pipeline_inputs.push_back(field.name);
    if (output) ports.pipeline_outputs.push_back(field.name);
  }
  return ports;
}

std::optional<model::Source> flat_file_lookup_source(const AttributeScope& scope) {
  if (!scope.transformation) return std::nullopt;
  const model::Transformation& lookup = *scope.transformation;
  if (find_table_attribute(scope, "Lookup table name") || find_table_attribute(scope, "Lookup Sql Override"))
    return std::nullopt;
  // The file the session reads for this instance.
  std::string file;
  if (const auto name = find_table_attribute(scope, {"Lookup source filename", "Lookup source file name"}))
    file = support::py::strip(*name->value);
  const bool flat_file =
      support::ascii::lower(support::py::strip(table_attribute(scope, "Source Type").value_or(""))) ==
      "flat file";
  // Either sign is enough: a file name, or the source type "flat file" without one.
  if (file.empty() && !flat_file) return std::nullopt;
  // Both slashes count as separators. "C:\in\rates.v2.csv" gives "rates.v2.csv" and then
  // "rates.v2", as only the last extension is cut; a name like ".rates" stays whole because its
  // dot is at position 0.
  const auto slash = file.find_last_of("/\\");
  std::string stem = slash == std::string::npos ? file : file.substr(slash + 1);
  if (const auto dot = stem.rfind('.'); dot != std::string::npos && dot > 0) stem.resize(dot);
  model::Source source{.name = support::identifier_form(stem.empty() ? lookup.name : stem),
                       .database_type = "Flat File"};
  // Ports without LOOKUP are pipeline ports and not columns of the file, so they are left out.
  for (const auto& field : lookup.fields)
    if (holds(support::py::upper(field.port_type.text()), "LOOKUP"))
      source.fields.push_back(model::SourceField{.name = field.name,
                                                 .datatype = field.datatype,
                                                 .precision = field.precision,
                                                 .scale = field.scale});
  return source;
}

LookupFacts read_lookup_facts(const AttributeScope& scope, const model::Mapping* mapping) {
  return read_lookup_facts(scope, mapping_definitions(mapping));
}

LookupFacts read_lookup_facts(const AttributeScope& scope, const MappingDefinitions& definitions) {
  LookupFacts facts;
  facts.ports = classify_lookup_ports(*scope.transformation);
  facts.sql_override = table_attribute(scope, "Lookup Sql Override");
  facts.table = table_attribute(scope, "Lookup table name");
  facts.source_filter = table_attribute(scope, "Lookup Source Filter");
  facts.flat_file = flat_file_lookup_source(scope);
  facts.condition = find_table_attribute(scope, "Lookup condition");
  facts.policy_setting = table_attribute(scope, "Lookup Policy on Multiple Match");
  // The default policy stays in force when the setting is absent.
  if (facts.policy_setting) facts.policy = *facts.policy_setting;
  facts.connection = table_attribute(scope, "Connection Information");
  // Must follow the table, flat file and connection, which it reads.
  facts.dialect = lookup_dialect(scope, facts, definitions);
  // Targets are tried only when no source matched, so a table that is both takes the source's
  // columns.
  if (!record_table(facts, definitions.sources)) record_table(facts, definitions.targets);
  facts.cache_order = facts.ports.lookup_columns;
  return facts;
}

}  // namespace vz::inf::reader
