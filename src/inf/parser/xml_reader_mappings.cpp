/*
 * Reads mappings and mapplets, with the instances, connectors, load orders and variables they
 * hold, into records. A mapping or mapplet takes its attributes, reserves room for its larger
 * lists, then lets its child table send each child to the matching reader, which returns a record
 * to append. Connectors, load orders and variables are built from attributes alone, while
 * instances have a child table of their own. Names that refer to other records stay plain text
 * here, and nothing checks that they resolve.
 */
#include "inf/parser/xml_reader_elements.hpp"
#include "support/text.hpp"

namespace vz::inf::parser::detail {

using namespace model;

// Each end of the link is an instance name plus a field name. The instances may come later in the
// same mapping, so matching them has to wait until the whole mapping is read.
Connector parse_connector(const XmlElement& elem) {
  static const KnownSet kKnown{"FROMFIELD", "FROMINSTANCE", "FROMINSTANCETYPE",
                               "TOFIELD",   "TOINSTANCE",   "TOINSTANCETYPE"};
  // The children of a CONNECTOR are not read.
  auto attrs = extract_attrs(elem, kKnown);
  return {
      .from_instance = attrs.take("FROMINSTANCE"),
      .from_field = attrs.take("FROMFIELD"),
      .from_instance_type = attrs.take("FROMINSTANCETYPE"),
      .to_instance = attrs.take("TOINSTANCE"),
      .to_field = attrs.take("TOFIELD"),
      .to_instance_type = attrs.take("TOINSTANCETYPE"),
      .raw_attrs = attrs.take_raw(),
  };
}

TargetLoadOrder parse_target_load_order(const XmlElement& elem) {
  static const KnownSet kKnown{"ORDER", "TARGETINSTANCE"};
  auto attrs = extract_attrs(elem, kKnown);
  // The order is handed over as taken, with no conversion to a number. Compared as text, "10"
  // would sort before "9", so code that sorts by it must convert it first.
  return {.order = attrs.take("ORDER"),
          .target_instance = attrs.take("TARGETINSTANCE"),
          .raw_attrs = attrs.take_raw()};
}

// Precision and scale fall back to the text "0". The yes/no attributes, such as ISPARAM, are
// passed on as taken and do not go through bool_attr, unlike REUSABLE of an instance.
MappingVariable parse_mapping_variable(const XmlElement& elem) {
  static const KnownSet kKnown{
      "NAME",    "DATATYPE",    "PRECISION",  "SCALE", "DEFAULTVALUE", "DESCRIPTION", "ISEXPRESSIONVARIABLE",
      "ISPARAM", "AGGFUNCTION", "USERDEFINED"};
  // The children of a variable are not read.
  auto attrs = extract_attrs(elem, kKnown);
  return {
      .name = attrs.take("NAME"),
      .datatype = attrs.take("DATATYPE"),
      .precision = attrs.take("PRECISION", "0"),
      .scale = attrs.take("SCALE", "0"),
      .default_value = attrs.take("DEFAULTVALUE"),
      .description = attrs.take("DESCRIPTION"),
      .is_expression_variable = attrs.take("ISEXPRESSIONVARIABLE"),
      .is_param = attrs.take("ISPARAM"),
      .agg_function = attrs.take("AGGFUNCTION"),
      .user_defined = attrs.take("USERDEFINED"),
      .raw_attrs = attrs.take_raw(),
  };
}

// The transformation name and type taken here decide later, when the folder is complete, whether
// the instance brings a source into its mapping. TYPE is a separate attribute with no part in that
// choice.
Instance parse_instance(const XmlElement& elem) {
  static const KnownSet kKnown{
      "NAME", "TRANSFORMATION_NAME", "TRANSFORMATION_TYPE", "TYPE", "REUSABLE", "DESCRIPTION", "DBDNAME"};
  static constexpr std::array<ChildRule<Instance>, 2> kChildren{{
      {"ASSOCIATED_SOURCE_INSTANCE",
       [](Instance& r, const XmlElement& c) {
         // Only NAME is read, straight from the child; an absent or empty NAME adds nothing.
         const auto name = c.find_attribute("NAME");
         // The value is tested before it is dereferenced, as the attribute may be absent. Names
         // are appended as they come, so a source instance listed twice appears twice.
         if (name && !name->empty()) r.associated_source_instances.push_back(support::py::strip(*name));
       }},
      {"TABLEATTRIBUTE",
       [](Instance& r, const XmlElement& c) { r.table_attributes.push_back(parse_table_attribute(c)); }},
  }};
  auto attrs = extract_attrs(elem, kKnown);
  // REUSABLE is true only for "YES" in any case: "yes" gives true, while "Y", "1" and the fallback
  // "NO" give false. The members are initialised in the order written, so take_raw runs after
  // every named take.
  Instance out{
      .name = attrs.take("NAME"),
      .transformation_name = attrs.take("TRANSFORMATION_NAME"),
      .transformation_type = attrs.take("TRANSFORMATION_TYPE"),
      .instance_type = EnumOrText<InstanceType>::from_string(attrs.take("TYPE")),
      .reusable = bool_attr(attrs.take("REUSABLE", "NO")),
      .description = attrs.take("DESCRIPTION"),
      .dbdname = attrs.take("DBDNAME"),
      .raw_attrs = attrs.take_raw(),
  };
  read_children<true>(elem, out, kChildren);
  return out;
}

// The mapping's `sources` list is not filled here, because this reader sees only its own element
// and not the folder's SOURCE records; link_sources appends to it afterwards.
Mapping parse_mapping(const XmlElement& elem) {
  static const KnownSet kKnown{"NAME", "DESCRIPTION", "ISVALID", "OBJECTVERSION", "VERSIONNUMBER"};
  static constexpr std::array<ChildRule<Mapping>, 6> kChildren{{
      {"TRANSFORMATION",
       [](Mapping& r, const XmlElement& c) { r.transformations.push_back(parse_transformation(c)); }},
      {"INSTANCE", [](Mapping& r, const XmlElement& c) { r.instances.push_back(parse_instance(c)); }},
      {"CONNECTOR", [](Mapping& r, const XmlElement& c) { r.connectors.push_back(parse_connector(c)); }},
      {"TARGETLOADORDER",
       [](Mapping& r, const XmlElement& c) { r.target_load_orders.push_back(parse_target_load_order(c)); }},
      {"MAPPINGVARIABLE",
       [](Mapping& r, const XmlElement& c) { r.mapping_variables.push_back(parse_mapping_variable(c)); }},
      {"METADATAEXTENSION",
       [](Mapping& r, const XmlElement& c) { r.metadata_extensions.push_back(parse_metadata_extension(c)); }},
  }};
  auto attrs = extract_attrs(elem, kKnown);
  Mapping out{
      .name = attrs.take("NAME"),
      .description = attrs.take("DESCRIPTION"),
      .is_valid = attrs.take("ISVALID"),
      .object_version = attrs.take("OBJECTVERSION", "1"),
      .version_number = attrs.take("VERSIONNUMBER", "1"),
      .raw_attrs = attrs.take_raw(),
  };
  // Room is reserved before any child is read, so a mapping with 300 connectors need not move its
  // earlier records each time the list grows. This affects only cost: the other lists are left to
  // grow as needed, and the records read are the same either way.
  out.transformations.reserve(count_children(elem, "TRANSFORMATION"));
  out.instances.reserve(count_children(elem, "INSTANCE"));
  out.connectors.reserve(count_children(elem, "CONNECTOR"));
  read_children<true>(elem, out, kChildren);
  return out;
}

// Takes the same attributes as a mapping, with the same fallback of "1" for both versions, but
// fills a record type of its own. A change to the shared attributes or rows therefore has to be
// made in both readers. link_sources goes through mappings only, so the instances of a mapplet are
// not tied to Source records there.
Mapplet parse_mapplet(const XmlElement& elem) {
  static const KnownSet kKnown{"NAME", "DESCRIPTION", "ISVALID", "OBJECTVERSION", "VERSIONNUMBER"};
  // No TARGETLOADORDER row: such a child of a mapplet is kept whole.
  static constexpr std::array<ChildRule<Mapplet>, 5> kChildren{{
      {"TRANSFORMATION",
       [](Mapplet& r, const XmlElement& c) { r.transformations.push_back(parse_transformation(c)); }},
      {"INSTANCE", [](Mapplet& r, const XmlElement& c) { r.instances.push_back(parse_instance(c)); }},
      {"CONNECTOR", [](Mapplet& r, const XmlElement& c) { r.connectors.push_back(parse_connector(c)); }},
      {"MAPPINGVARIABLE",
       [](Mapplet& r, const XmlElement& c) { r.mapping_variables.push_back(parse_mapping_variable(c)); }},
      {"METADATAEXTENSION",
       [](Mapplet& r, const XmlElement& c) { r.metadata_extensions.push_back(parse_metadata_extension(c)); }},
  }};
  auto attrs = extract_attrs(elem, kKnown);
  Mapplet out{
      .name = attrs.take("NAME"),
      .description = attrs.take("DESCRIPTION"),
      .is_valid = attrs.take("ISVALID"),
      .object_version = attrs.take("OBJECTVERSION", "1"),
      .version_number = attrs.take("VERSIONNUMBER", "1"),
      .raw_attrs = attrs.take_raw(),
  };
  out.transformations.reserve(count_children(elem, "TRANSFORMATION"));
  out.instances.reserve(count_children(elem, "INSTANCE"));
  out.connectors.reserve(count_children(elem, "CONNECTOR"));
  // Needs the reserves above to come first, since the rows append straight into those lists.
  read_children<true>(elem, out, kChildren);
  return out;
}

}  // namespace vz::inf::parser::detail
