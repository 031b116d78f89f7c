/*
 * Builds the model structs for a session and the elements nested in it from parsed XML. Each
 * parser splits an element's attributes against a set of known names, takes them by name into a
 * struct, stores what take_raw() returns beside them, and then lets read_children run a table that
 * pairs child tags with handlers. Control starts at parse_session and descends through those
 * handlers, so an element's nesting becomes the nesting of the structs. The extension and
 * component parsers also serve task instances, and a TASK inside a session goes to parse_task.
 * Calls share nothing but constant tables.
 */
#include "inf/parser/xml_reader_elements.hpp"

namespace vz::inf::parser::detail {

using namespace model;

// Runs for each CONNECTIONREFERENCE that parse_session_extension meets. The names in kKnown and
// the names taken below are the same set, so a new attribute has to be added in both places and in
// the struct.
ConnectionReference parse_connection_reference(const XmlElement& elem) {
  // A function-local static is built once, on the first call, and the language makes that
  // initialisation thread-safe; later elements reuse it.
  static const KnownSet kKnown{"CNXREFNAME", "CONNECTIONNAME", "CONNECTIONTYPE", "CONNECTIONSUBTYPE",
                               "VARIABLE"};
  // The handlers capture nothing and get the struct under construction as a parameter, which lets
  // the table be a compile-time constant. The array size is written by hand: a second row needs
  // the 1 raised to 2, or the code does not compile.
  static constexpr std::array<ChildRule<ConnectionReference>, 1> kChildren{{
      {"ATTRIBUTE",
       [](ConnectionReference& r, const XmlElement& c) { r.attributes.push_back(parse_attribute(c)); }},
  }};
  auto attrs = extract_attrs(elem, kKnown);
  // Initialisers in braces run in the order written, so take_raw() runs after every named
  // attribute has been taken. Designators must also follow the member order of the struct, so
  // fields cannot be reordered here alone.
  ConnectionReference out{
      .cnx_ref_name = attrs.take("CNXREFNAME"),
      .connection_name = attrs.take("CONNECTIONNAME"),
      .connection_type = attrs.take("CONNECTIONTYPE"),
      .connection_subtype = attrs.take("CONNECTIONSUBTYPE"),
      .variable = attrs.take("VARIABLE"),
      .raw_attrs = attrs.take_raw(),
  };
  // The attributes are already in place when the child handlers run; the handlers only append to
  // out.attributes.
  read_children<false>(elem, out, kChildren);
  return out;
}

// Serves both a SESSION and a TASKINSTANCE, so a change here affects the extensions of both.
SessionExtension parse_session_extension(const XmlElement& elem) {
  static const KnownSet kKnown{"NAME",        "TYPE",       "SUBTYPE", "SINSTANCENAME", "TRANSFORMATIONTYPE",
                               "DSQINSTNAME", "DSQINSTTYPE"};
  // Connection references and plain attributes go to separate lists. Each list keeps its own
  // order, but how the two tags were interleaved is not recorded.
  static constexpr std::array<ChildRule<SessionExtension>, 2> kChildren{{
      {"CONNECTIONREFERENCE",
       [](SessionExtension& r, const XmlElement& c) {
         r.connection_references.push_back(parse_connection_reference(c));
       }},
      {"ATTRIBUTE",
       [](SessionExtension& r, const XmlElement& c) { r.attributes.push_back(parse_attribute(c)); }},
  }};
  auto attrs = extract_attrs(elem, kKnown);
  SessionExtension out{
      .name = attrs.take("NAME"),
      .type = attrs.take("TYPE"),
      .subtype = attrs.take("SUBTYPE"),
      .sinstance_name = attrs.take("SINSTANCENAME"),
      .transformation_type = attrs.take("TRANSFORMATIONTYPE"),
      .dsq_inst_name = attrs.take("DSQINSTNAME"),
      .dsq_inst_type = attrs.take("DSQINSTTYPE"),
      .raw_attrs = attrs.take_raw(),
  };
  read_children<false>(elem, out, kChildren);
  return out;
}

// Every value is kept as given, including ISREPARTITIONPOINT and STAGE: no flag or number is
// converted here, so a caller has to interpret the text.
SessTransformationInst parse_sess_transformation_inst(const XmlElement& elem) {
  static const KnownSet kKnown{"SINSTANCENAME", "TRANSFORMATIONNAME", "TRANSFORMATIONTYPE",
                               "PARTITIONTYPE", "ISREPARTITIONPOINT", "STAGE",
                               "PIPELINE"};
  static constexpr std::array<ChildRule<SessTransformationInst>, 1> kChildren{{
      {"ATTRIBUTE",
       [](SessTransformationInst& r, const XmlElement& c) { r.attributes.push_back(parse_attribute(c)); }},
  }};
  auto attrs = extract_attrs(elem, kKnown);
  SessTransformationInst out{
      .sinstance_name = attrs.take("SINSTANCENAME"),
      .transformation_name = attrs.take("TRANSFORMATIONNAME"),
      .transformation_type = attrs.take("TRANSFORMATIONTYPE"),
      .partition_type = attrs.take("PARTITIONTYPE"),
      .is_repartition_point = attrs.take("ISREPARTITIONPOINT"),
      .stage = attrs.take("STAGE"),
      .pipeline = attrs.take("PIPELINE"),
      .raw_attrs = attrs.take_raw(),
  };
  read_children<true>(elem, out, kChildren);
  return out;
}

// The result is assigned to a single member of the session rather than appended, so it must hold
// everything wanted from one CONFIGREFERENCE.
ConfigReference parse_config_reference(const XmlElement& elem) {
  static const KnownSet kKnown{"REFOBJECTNAME", "TYPE"};
  static constexpr std::array<ChildRule<ConfigReference>, 1> kChildren{{
      {"ATTRIBUTE",
       [](ConfigReference& r, const XmlElement& c) { r.attributes.push_back(parse_attribute(c)); }},
  }};
  auto attrs = extract_attrs(elem, kKnown);
  ConfigReference out{
      .ref_object_name = attrs.take("REFOBJECTNAME"),
      .type = attrs.take("TYPE"),
      .raw_attrs = attrs.take_raw(),
  };
  read_children<false>(elem, out, kChildren);
  return out;
}

// Serves both a SESSION and a TASKINSTANCE. Unlike the neighbouring parsers for extensions and
// references, it turns one attribute, REUSABLE, into a flag; when that attribute is missing, the
// text NO is what gets converted.
SessionComponent parse_session_component(const XmlElement& elem) {
  static const KnownSet kKnown{"TYPE", "REFOBJECTNAME", "REUSABLE"};
  static constexpr std::array<ChildRule<SessionComponent>, 1> kChildren{{
      {"ATTRIBUTE",
       [](SessionComponent& r, const XmlElement& c) { r.attributes.push_back(parse_attribute(c)); }},
  }};
  auto attrs = extract_attrs(elem, kKnown);
  SessionComponent out{
      .type = attrs.take("TYPE"),
      .ref_object_name = attrs.take("REFOBJECTNAME"),
      .reusable = bool_attr(attrs.take("REUSABLE", "NO")),
      .raw_attrs = attrs.take_raw(),
  };
  read_children<true>(elem, out, kChildren);
  return out;
}

Session parse_session(const XmlElement& elem) {
  static const KnownSet kKnown{"NAME",     "DESCRIPTION", "ISVALID",      "MAPPINGNAME",
                               "REUSABLE", "SORTORDER",   "VERSIONNUMBER"};
  // Seven of the eight rows append, so repeated elements are all kept; only the configuration
  // reference is overwritten.
  static constexpr std::array<ChildRule<Session>, 8> kChildren{{
      {"SESSTRANSFORMATIONINST",
       [](Session& r, const XmlElement& c) {
         r.transformation_insts.push_back(parse_sess_transformation_inst(c));
       }},
      // The last CONFIGREFERENCE wins.
      {"CONFIGREFERENCE",
       [](Session& r, const XmlElement& c) { r.config_reference = parse_config_reference(c); }},
      {"SESSIONEXTENSION",
       [](Session& r, const XmlElement& c) { r.session_extensions.push_back(parse_session_extension(c)); }},
      {"SESSIONCOMPONENT",
       [](Session& r, const XmlElement& c) { r.components.push_back(parse_session_component(c)); }},
      {"ATTRIBUTE", [](Session& r, const XmlElement& c) { r.attributes.push_back(parse_attribute(c)); }},
      {"TASK", [](Session& r, const XmlElement& c) { r.tasks.push_back(parse_task(c)); }},
      {"METADATAEXTENSION",
       [](Session& r, const XmlElement& c) { r.metadata_extensions.push_back(parse_metadata_extension(c)); }},
      {"MAPPINGVARIABLE",
       [](Session& r, const XmlElement& c) { r.mapping_variables.push_back(parse_mapping_variable(c)); }},
  }};
  auto attrs = extract_attrs(elem, kKnown);
  // A missing VERSIONNUMBER becomes 1 and a missing REUSABLE is read as NO. ISVALID is passed on
  // as text with no default named here, so it cannot be tested like the reusable flag.
  Session out{
      .name = attrs.take("NAME"),
      .description = attrs.take("DESCRIPTION"),
      .is_valid = attrs.take("ISVALID"),
      .mapping_name = attrs.take("MAPPINGNAME"),
      .reusable = bool_attr(attrs.take("REUSABLE", "NO")),
      .sort_order = attrs.take("SORTORDER"),
      .version_number = attrs.take("VERSIONNUMBER", "1"),
      .raw_attrs = attrs.take_raw(),
  };
  read_children<true>(elem, out, kChildren);
  return out;
}

}  // namespace vz::inf::parser::detail
