/*
 * Builds the model structs for transformations, their ports and their groups from parsed XML.
 * Unlike plain text copying, it also converts: port and transformation types become an enum or the
 * original text, flags become booleans, group order becomes an integer, and empty expressions are
 * dropped. The transformation parser reads its children before converting its own attributes, so
 * the order of the statements shapes the order of the warnings.
 */
#include <charconv>

#include "inf/parser/xml_reader_elements.hpp"

namespace vz::inf::parser::detail {

using namespace model;

namespace {

// An empty expression counts as none.
std::optional<std::string> non_empty(std::optional<std::string> text) {
  // The presence test comes first because an absent value must not be dereferenced. Only a
  // zero-length text is dropped; one made of blanks is kept.
  if (text && text->empty()) return std::nullopt;
  return text;
}

// A whole decimal integer with an optional sign; 0 for anything else (empty, fractions, letters, overflow).
std::int64_t order_number(std::string_view text) {
  // The sign is stripped from a copy so that text still has it for the conversion. For "-7",
  // digits is "7" and text stays "-7".
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  // Checking every character here is what rejects "12.5", which from_chars would otherwise read as
  // 12 without an error. A lone sign leaves digits empty, and "+-5" fails on the second sign.
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return 0;
  if (text.front() == '+') text.remove_prefix(1);  // from_chars takes a minus sign only
  std::int64_t value = 0;
  // Only overflow can still fail: 9223372036854775808 is one above the largest 64-bit value and
  // gives 0. The caller cannot tell such a 0 from a real one.
  if (std::from_chars(text.data(), text.data() + text.size(), value).ec != std::errc()) return 0;
  return value;
}

}  // namespace

// Handles one port. The struct is filled in two stages, with the children stored before the port
// type is converted.
TransformField parse_transform_field(const XmlElement& elem) {
  static const KnownSet kKnown{"NAME",        "DATATYPE",   "PRECISION",    "SCALE",
                               "PORTTYPE",    "EXPRESSION", "DEFAULTVALUE", "DESCRIPTION",
                               "PICTURETEXT", "GROUP",      "RANKPORT"};
  auto attrs = extract_attrs(elem, kKnown);
  TransformField out{
      .name = attrs.take("NAME"),
      .datatype = attrs.take("DATATYPE"),
      .precision = attrs.take("PRECISION", "0"),
      .scale = attrs.take("SCALE", "0"),
  };
  // Every child of a port, whatever its tag, is kept whole.
  for (const auto& child : elem.children) out.generic_children.push_back(parse_generic(child));
  // A port without PORTTYPE counts as INPUT. Text that matches no enum value is meant to survive
  // as text, so later code has to allow for both forms.
  out.port_type = EnumOrText<PortType>::from_string(attrs.take("PORTTYPE", "INPUT"));
  // A missing and an empty EXPRESSION both end up as no value, so testing for presence is enough
  // to know that there is something to parse. GROUP below does not pass through this filter.
  out.expression_raw = non_empty(attrs.take_optional("EXPRESSION"));
  out.default_value = attrs.take("DEFAULTVALUE");
  out.description = attrs.take("DESCRIPTION");
  out.picture_text = attrs.take("PICTURETEXT");
  out.group_name = attrs.take_optional("GROUP");
  out.rankport = bool_attr(attrs.take("RANKPORT", "NO"));
  out.raw_attrs = attrs.take_raw();
  return out;
}

// Differs from a port in that ORDER becomes a number: "+2" and "2" both give 2, while a missing or
// malformed order gives 0, so several groups may share the same order.
Group parse_group(const XmlElement& elem) {
  static const KnownSet kKnown{"NAME", "ORDER", "EXPRESSION", "TYPE", "DESCRIPTION"};
  // The children of a GROUP are not read.
  auto attrs = extract_attrs(elem, kKnown);
  return {
      .name = attrs.take("NAME"),
      .order = order_number(attrs.take("ORDER", "0")),
      .expression_raw = non_empty(attrs.take_optional("EXPRESSION")),
      .type = attrs.take("TYPE"),
      .description = attrs.take("DESCRIPTION"),
      .raw_attrs = attrs.take_raw(),
  };
}

Transformation parse_transformation(const XmlElement& elem) {
  static const KnownSet kKnown{"NAME", "TYPE", "REUSABLE", "DESCRIPTION", "OBJECTVERSION", "VERSIONNUMBER"};
  static constexpr std::array<ChildRule<Transformation>, 5> kChildren{{
      {"TRANSFORMFIELD",
       [](Transformation& r, const XmlElement& c) { r.fields.push_back(parse_transform_field(c)); }},
      {"GROUP", [](Transformation& r, const XmlElement& c) { r.groups.push_back(parse_group(c)); }},
      {"TABLEATTRIBUTE", [](Transformation& r,
                            const XmlElement& c) { r.table_attributes.push_back(parse_table_attribute(c)); }},
      {"METADATAEXTENSION",
       [](Transformation& r, const XmlElement& c) {
         r.metadata_extensions.push_back(parse_metadata_extension(c));
       }},
      {"SOURCEFIELD",
       [](Transformation& r, const XmlElement& c) { r.source_fields.push_back(parse_source_field(c)); }},
  }};
  // The attributes are split off here but taken only after the children have been read, so attrs
  // has to stay alive and untouched across read_children.
  auto attrs = extract_attrs(elem, kKnown);
  Transformation out;
  // Both reservations come before the children are read and change capacity only. They cover two
  // of the five lists; the others simply grow.
  out.fields.reserve(count_children(elem, "TRANSFORMFIELD"));
  out.table_attributes.reserve(count_children(elem, "TABLEATTRIBUTE"));
  read_children<true>(elem, out, kChildren);
  // The type is converted after the children, so port-type warnings come first.
  out.name = attrs.take("NAME");
  out.type = EnumOrText<TransformationType>::from_string(attrs.take("TYPE"));
  out.reusable = bool_attr(attrs.take("REUSABLE", "NO"));
  out.description = attrs.take("DESCRIPTION");
  out.object_version = attrs.take("OBJECTVERSION", "1");
  out.version_number = attrs.take("VERSIONNUMBER", "1");
  out.raw_attrs = attrs.take_raw();
  return out;
}

}  // namespace vz::inf::parser::detail
