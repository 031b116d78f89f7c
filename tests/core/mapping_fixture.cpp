/*
 * Builds PowerMart export XML in memory from short calls and loads it as a parsed model. Builder
 * calls add to separate text buffers, one per section of the document, and return the builder so
 * that they chain. xml() joins the buffers in document order, which lets one call write both a
 * definition and its instance. load() takes that text through parsing, expression enrichment and
 * graph building, and LoadedMapping gives access to the first folder and mapping of the result.
 */
#include "mapping_fixture.hpp"

#include <stdexcept>

#include <fmt/format.h>

#include "inf/parser/expression_enricher.hpp"
#include "inf/parser/xml_export_reader.hpp"
#include "inf/reader/dataflow_graph_builder.hpp"
#include "test_support/xml_text.hpp"

namespace vz::test {

namespace {

// A column or port type written "datatype(precision,scale)": the export attributes DATATYPE, PRECISION
// and SCALE.
std::string type_attributes(std::string_view type) {
  // Defaults for what the text leaves out: "date" gives precision 20 and scale 0, "varchar2(5)"
  // precision 5 and scale 0, "number(10,2)" precision 10 and scale 2.
  std::string datatype(type), precision = "20", scale = "0";
  if (const auto open = type.find('('); open != std::string_view::npos) {
    datatype = type.substr(0, open);
    const std::string_view inner = type.substr(open + 1, type.find(')') - open - 1);
    const auto comma = inner.find(',');
    precision = inner.substr(0, comma);
    if (comma != std::string_view::npos) scale = inner.substr(comma + 1);
  }
  return fmt::format("DATATYPE =\"{}\" PRECISION =\"{}\" SCALE =\"{}\"", datatype, precision, scale);
}

// A column written "NAME" or "NAME:type": its name and the export attributes of its type.
std::pair<std::string, std::string> typed_column(const std::string& column) {
  // Splits at the first colon: "AMT:number(10,2)" gives AMT and the attributes of number(10,2),
  // while a bare name becomes varchar2 of precision 20.
  const auto colon = column.find(':');
  if (colon == std::string::npos) return {column, type_attributes("varchar2(20,0)")};
  return {column.substr(0, colon), type_attributes(column.substr(colon + 1))};
}

}  // namespace

// Writes the table definition and an instance of the same name, ready to be connected. Key types
// go with columns by position; columns past the end of key_types get NOT A KEY.
MappingXml& MappingXml::source(const std::string& name, const std::vector<std::string>& columns,
                               const std::vector<std::string>& key_types) {
  folder_defs_ +=
      fmt::format("<SOURCE NAME =\"{}\" DATABASETYPE =\"Oracle\" DBDNAME =\"db\" OWNERNAME =\"\">\n", name);
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const auto [column, type] = typed_column(columns[i]);
    folder_defs_ += fmt::format("<SOURCEFIELD NAME =\"{}\" {} FIELDNUMBER =\"{}\" KEYTYPE =\"{}\"/>\n",
                                xml_attribute_text(column), type, i + 1,
                                i < key_types.size() ? key_types[i] : "NOT A KEY");
  }
  folder_defs_ += "</SOURCE>\n";
  instances_ += fmt::format(
      "<INSTANCE NAME =\"{0}\" TRANSFORMATION_NAME =\"{0}\" TRANSFORMATION_TYPE =\"Source Definition\" "
      "TYPE =\"SOURCE\" DBDNAME =\"db\"/>\n",
      name);
  return *this;
}

// Unlike in a source, a column without a key type gets no KEYTYPE attribute at all. The instance
// bears the table's name; target_instance() adds further instances of the same table.
MappingXml& MappingXml::target(const std::string& name, const std::vector<std::string>& columns,
                               const std::vector<std::string>& key_types) {
  folder_defs_ += fmt::format("<TARGET NAME =\"{}\" DATABASETYPE =\"Oracle\">\n", name);
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const auto [column, type] = typed_column(columns[i]);
    folder_defs_ += fmt::format("<TARGETFIELD NAME =\"{}\" {} FIELDNUMBER =\"{}\"", column, type, i + 1);
    if (i < key_types.size()) folder_defs_ += fmt::format(" KEYTYPE =\"{}\"", key_types[i]);
    folder_defs_ += "/>\n";
  }
  folder_defs_ += "</TARGET>\n";
  return target_instance(name, name);
}

// Writes to three places: the table goes to the shared definitions, the folder gets a SHORTCUT
// pointing at it, and the mapping gets an instance that bears the shortcut's name, not the
// table's. Columns are plain names here, without the "NAME:type" form, and are written as varchar2
// of precision 20.
MappingXml& MappingXml::shortcut(const std::string& shortcut, const std::string& table,
                                 const std::vector<std::string>& columns, bool is_source) {
  const char* kind = is_source ? "SOURCE" : "TARGET";
  shared_defs_ += is_source
                      ? fmt::format("<SOURCE NAME =\"{}\" DATABASETYPE =\"Oracle\" DBDNAME =\"db\">\n", table)
                      : fmt::format("<TARGET NAME =\"{}\" DATABASETYPE =\"Oracle\">\n", table);
  for (std::size_t i = 0; i < columns.size(); ++i)
    shared_defs_ += fmt::format(
        "<{}FIELD NAME =\"{}\" DATATYPE =\"varchar2\" FIELDNUMBER =\"{}\" PRECISION =\"20\" SCALE =\"0\"/>\n",
        kind, columns[i], i + 1);
  shared_defs_ += fmt::format("</{}>\n", kind);
  folder_defs_ += fmt::format(
      "<SHORTCUT NAME =\"{}\" REFOBJECTNAME =\"{}\" FOLDERNAME =\"SHARED\" OBJECTTYPE =\"{}\" "
      "REFERENCETYPE =\"LOCAL\" REPOSITORYNAME =\"R\" VERSIONNUMBER =\"1\"/>\n",
      shortcut, table, kind);
  instances_ += fmt::format(
      "<INSTANCE NAME =\"{0}\" TRANSFORMATION_NAME =\"{0}\" TRANSFORMATION_TYPE =\"{1} Definition\" TYPE "
      "=\"{2}\"/>\n",
      shortcut, is_source ? "Source" : "Target", kind);
  return *this;
}

// Writes no definition: `table` names one given elsewhere, and nothing here checks that it exists.
MappingXml& MappingXml::target_instance(const std::string& instance, const std::string& table) {
  instances_ += fmt::format(
      "<INSTANCE NAME =\"{}\" TRANSFORMATION_NAME =\"{}\" TRANSFORMATION_TYPE =\"Target Definition\" "
      "TYPE =\"TARGET\"/>\n",
      instance, table);
  return *this;
}

// Rewrites an instance already written, so the call that adds the instance must come first;
// otherwise this throws std::invalid_argument. The element is expected in its self-closing form,
// which is opened to take the attributes as children.
MappingXml& MappingXml::target_attributes(
    const std::string& instance, const std::vector<std::pair<std::string, std::string>>& attributes) {
  // The closing quote and the space belong to the search text, so that T1 does not find T10.
  const std::string tag = fmt::format("<INSTANCE NAME =\"{}\" ", instance);
  const auto start = instances_.find(tag);
  const auto end = start == std::string::npos ? start : instances_.find("/>\n", start);
  if (end == std::string::npos) throw std::invalid_argument("no target instance " + instance);
  std::string children = ">\n";
  for (const auto& [name, value] : attributes)
    children += fmt::format("<TABLEATTRIBUTE NAME =\"{}\" VALUE =\"{}\"/>\n", xml_attribute_text(name),
                            xml_attribute_text(value));
  instances_.replace(end, 3, children + "</INSTANCE>\n");
  return *this;
}

// Goes to the variables, which mapping_element() puts last in the mapping. ISPARAM is fixed to
// YES; `expression` only sets ISEXPRESSIONVARIABLE.
MappingXml& MappingXml::parameter(const std::string& name, const std::string& default_value,
                                  const std::string& datatype, bool expression) {
  variables_ += fmt::format(
      "<MAPPINGVARIABLE NAME =\"{}\" DATATYPE =\"{}\" DEFAULTVALUE =\"{}\" ISEXPRESSIONVARIABLE =\"{}\" "
      "ISPARAM =\"YES\" PRECISION =\"20\" SCALE =\"0\" USERDEFINED =\"YES\"/>\n",
      name, datatype, xml_attribute_text(default_value), expression ? "YES" : "NO");
  return *this;
}

// Prepares groups and ports and leaves the writing to transformation(). Inputs ID and NAME with
// two groups give the ports ID, NAME, ID1, NAME1, ID2, NAME2: the number is the group's place
// counted from 1, and REF_FIELD names the input that the port repeats.
MappingXml& MappingXml::router(const std::string& name, const std::vector<std::string>& inputs,
                               const std::vector<RouterGroup>& groups) {
  std::string elements = "<GROUP NAME =\"INPUT\" ORDER =\"1\" TYPE =\"INPUT\"/>\n";
  std::vector<PortSpec> ports;
  for (const auto& input : inputs) ports.push_back({input, "INPUT", "", "GROUP =\"INPUT\""});
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const RouterGroup& group = groups[g];
    // The input group holds ORDER 1, so the groups given start at 2. One without a condition is
    // written as the default group and gets no EXPRESSION.
    elements += fmt::format("<GROUP NAME =\"{}\" ORDER =\"{}\" TYPE =\"{}\"", group.name, g + 2,
                            group.condition ? "OUTPUT" : "OUTPUT/DEFAULT");
    if (group.condition) elements += fmt::format(" EXPRESSION =\"{}\"", xml_attribute_text(*group.condition));
    elements += "/>\n";
    for (const auto& input : inputs)
      ports.push_back({input + std::to_string(g + 1), "OUTPUT", "",
                       fmt::format("GROUP =\"{}\" REF_FIELD =\"{}\"", group.name, input)});
  }
  return transformation(name, "Router", ports, {}, elements);
}

// Writes a definition and an instance under one name. element_extra goes inside the element before
// the ports, as the router's groups do. tag_extra and a port's `extra` land in the tags unescaped,
// so callers pass finished attribute text.
MappingXml& MappingXml::transformation(const std::string& name, const std::string& type,
                                       const std::vector<PortSpec>& ports,
                                       const std::vector<std::pair<std::string, std::string>>& attributes,
                                       const std::string& element_extra, const std::string& tag_extra) {
  mapping_defs_ +=
      fmt::format("<TRANSFORMATION NAME =\"{}\" TYPE =\"{}\" REUSABLE =\"NO\" {}>\n", name, type, tag_extra);
  mapping_defs_ += element_extra;
  for (const auto& port : ports) {
    mapping_defs_ += fmt::format("<TRANSFORMFIELD NAME =\"{}\" {} PORTTYPE =\"{}\"", port.name,
                                 type_attributes(port.datatype), port.port_type);
    // An empty expression means that the attribute is left out, not written empty.
    if (!port.expression.empty())
      mapping_defs_ += fmt::format(" EXPRESSION =\"{}\"", xml_attribute_text(port.expression));
    mapping_defs_ += " " + port.extra + "/>\n";
  }
  for (const auto& [attr, value] : attributes)
    mapping_defs_ +=
        fmt::format("<TABLEATTRIBUTE NAME =\"{}\" VALUE =\"{}\"/>\n", attr, xml_attribute_text(value));
  mapping_defs_ += "</TRANSFORMATION>\n";
  instances_ += fmt::format(
      "<INSTANCE NAME =\"{0}\" TRANSFORMATION_NAME =\"{0}\" TRANSFORMATION_TYPE =\"{1}\" TYPE "
      "=\"TRANSFORMATION\" "
      "REUSABLE =\"NO\"/>\n",
      name, type);
  return *this;
}

// Wraps the transformations, instances and connectors that `inside` holds at this moment; what is
// added to it later is not seen. Its folder definitions, variables, sessions and own name are not
// taken over.
MappingXml& MappingXml::mapplet(const std::string& name, const MappingXml& inside) {
  folder_defs_ += fmt::format("<MAPPLET NAME =\"{}\" ISVALID =\"YES\">\n{}{}{}</MAPPLET>\n", name,
                              inside.mapping_defs_, inside.instances_, inside.connectors_);
  instances_ += fmt::format(
      "<INSTANCE NAME =\"{0}\" TRANSFORMATION_NAME =\"{0}\" TRANSFORMATION_TYPE =\"Mapplet\" TYPE "
      "=\"MAPPLET\"/>\n",
      name);
  return *this;
}

// Instances and fields are not checked against what was declared, so a misspelt name goes into the
// XML as it is.
MappingXml& MappingXml::connect(const std::string& from, const std::string& from_field, const std::string& to,
                                const std::string& to_field) {
  connectors_ +=
      fmt::format("<CONNECTOR FROMINSTANCE =\"{}\" FROMFIELD =\"{}\" TOINSTANCE =\"{}\" TOFIELD =\"{}\"/>\n",
                  from, from_field, to, to_field);
  return *this;
}

MappingXml& MappingXml::connect_all(const std::string& from, const std::string& to,
                                    const std::vector<std::string>& fields) {
  for (const auto& field : fields) connect(from, field, to, field);
  return *this;
}

// Each call writes a whole SESSION for this builder's mapping, with one attribute on one instance,
// whose type is fixed to Source Qualifier.
MappingXml& MappingXml::session(const std::string& name, const std::string& instance,
                                const std::string& attribute, const std::string& value) {
  sessions_ += fmt::format(
      "<SESSION NAME =\"{0}\" MAPPINGNAME =\"{1}\" ISVALID =\"YES\" REUSABLE =\"NO\">\n"
      "<SESSTRANSFORMATIONINST SINSTANCENAME =\"{2}\" TRANSFORMATIONNAME =\"{2}\" TRANSFORMATIONTYPE "
      "=\"Source "
      "Qualifier\">\n<ATTRIBUTE NAME =\"{3}\" VALUE =\"{4}\"/>\n</SESSTRANSFORMATIONINST>\n</SESSION>\n",
      name, name_, instance, attribute, xml_attribute_text(value));
  return *this;
}

// Writer options go into the writer extension of the target instance, while the row treatment is
// an attribute of the session itself, outside that extension.
MappingXml& MappingXml::load_session(const std::string& name, const std::string& target,
                                     const std::string& treat_rows_as,
                                     const std::vector<std::pair<std::string, std::string>>& writer_options) {
  std::string options;
  for (const auto& [option, value] : writer_options)
    options += fmt::format("<ATTRIBUTE NAME =\"{}\" VALUE =\"{}\"/>\n", xml_attribute_text(option),
                           xml_attribute_text(value));
  sessions_ += fmt::format(
      "<SESSION NAME =\"{0}\" MAPPINGNAME =\"{1}\" ISVALID =\"YES\" REUSABLE =\"NO\">\n"
      "<SESSIONEXTENSION NAME =\"Relational Writer\" SINSTANCENAME =\"{2}\" SUBTYPE =\"Relational Writer\" "
      "TYPE =\"WRITER\">\n{3}</SESSIONEXTENSION>\n<ATTRIBUTE NAME =\"Treat source rows as\" VALUE "
      "=\"{4}\"/>\n"
      "</SESSION>\n",
      name, name_, target, options, xml_attribute_text(treat_rows_as));
  return *this;
}

MappingXml& MappingXml::session_connection(const std::string& name, const std::string& instance,
                                           const std::string& database_type) {
  sessions_ += fmt::format(
      "<SESSION NAME =\"{0}\" MAPPINGNAME =\"{1}\" ISVALID =\"YES\" REUSABLE =\"NO\">\n"
      "<SESSIONEXTENSION NAME =\"Relational Lookup\" SINSTANCENAME =\"{2}\" TYPE =\"LOOKUPEXTENSION\">\n"
      "<CONNECTIONREFERENCE CONNECTIONNAME =\"db\" CONNECTIONSUBTYPE =\"{3}\" CONNECTIONTYPE "
      "=\"Relational\" VARIABLE =\"\"/>\n</SESSIONEXTENSION>\n</SESSION>\n",
      name, name_, instance, xml_attribute_text(database_type));
  return *this;
}

// The other mapping ends up in the same folder as this one. Only one level is followed: mappings
// that `other` gathered itself are not written by xml().
MappingXml& MappingXml::with_mapping(const MappingXml& other) {
  others_.push_back(other);
  return *this;
}

std::string MappingXml::mapping_element() const {
  return fmt::format("<MAPPING NAME =\"{}\" ISVALID =\"YES\">\n{}{}{}{}</MAPPING>\n", name_, mapping_defs_,
                     instances_, connectors_, variables_);
}

std::string MappingXml::xml() const {
  // This builder's text comes first, so its mapping leads the folder and is the one
  // LoadedMapping::mapping() returns. Definitions are joined as they stand: a table declared by
  // both builders appears twice.
  std::string definitions = folder_defs_, mappings = mapping_element(), sessions = sessions_,
              shared = shared_defs_;
  for (const MappingXml& other : others_) {
    definitions += other.folder_defs_;
    mappings += other.mapping_element();
    sessions += other.sessions_;
    shared += other.shared_defs_;
  }
  // The SHARED folder comes second, which leaves F as the one LoadedMapping::folder() picks, and
  // it is left out when no shortcut was declared.
  return fmt::format(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<POWERMART CREATION_DATE =\"\" REPOSITORY_VERSION "
      "=\"1\">\n"
      "<REPOSITORY NAME =\"R\" VERSION =\"1\" CODEPAGE =\"UTF-8\" DATABASETYPE =\"Oracle\">\n"
      "<FOLDER NAME =\"F\" OWNER =\"o\" SHARED =\"NOTSHARED\">\n{}{}{}</FOLDER>\n{}</REPOSITORY>\n"
      "</POWERMART>\n",
      definitions, mappings, sessions,
      shared.empty()
          ? std::string()
          : "<FOLDER NAME =\"SHARED\" OWNER =\"o\" SHARED =\"SHARED\">\n" + shared + "</FOLDER>\n");
}

const inf::model::Folder& LoadedMapping::folder() const { return ast->repositories.at(0).folders.at(0); }
const inf::model::Mapping& LoadedMapping::mapping() const { return folder().mappings.at(0); }

// Dereferences the mapping's dataflow graph, so the graphs have to be built first, as load() does.
core::MappingContext LoadedMapping::context(std::optional<std::string> target) const {
  return core::MappingContext(mapping(), &folder(), *mapping().dataflow_graph, std::move(target));
}

// The model sits behind a unique_ptr, so it keeps its address when the LoadedMapping is moved.
// Enrichment and graph building then work on that same object.
LoadedMapping load(const MappingXml& mapping) {
  LoadedMapping loaded{std::make_unique<inf::model::PowermartAST>(
      inf::parser::parse_powermart_xml_memory(mapping.xml(), "fixture.xml"))};
  inf::parser::enrich_with_expressions(*loaded.ast);
  inf::reader::build_all_graphs(*loaded.ast);
  return loaded;
}

}  // namespace vz::test
