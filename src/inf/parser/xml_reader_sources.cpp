/*
 * Builds the model structs for sources and targets, with their fields, indexes and flat-file
 * settings, from parsed XML. The two top-level parsers take the attributes first, reserve room for
 * the fields, and then walk the children through a table that sends each tag to its own parser.
 * Flat-file settings go through one parser for both sides, while source and target fields have
 * separate ones because only source fields nest. Values stay as they were written, with
 * numeric-looking attributes defaulting to text rather than being converted.
 */
#include "inf/parser/xml_reader_elements.hpp"

namespace vz::inf::parser::detail {

using namespace model;

// Calls itself through the child table, so a SOURCEFIELD inside another becomes an entry in its
// parent's children list, to whatever depth the XML nests. For example, a field A holding B and C
// gives one entry in the caller's list, with B and C under A. Code that needs every field has to
// descend, since the top list holds only the outermost ones. A TRANSFORMATION uses this parser for
// its source fields too.
SourceField parse_source_field(const XmlElement& elem) {
  // Finished before the recursion can start, so a nested call finds the set already built.
  static const KnownSet kKnown{"NAME",        "DATATYPE",       "PRECISION",      "SCALE",
                               "FIELDNUMBER", "FIELDTYPE",      "KEYTYPE",        "NULLABLE",
                               "HIDDEN",      "LENGTH",         "LEVEL",          "OCCURS",
                               "OFFSET",      "PHYSICALLENGTH", "PHYSICALOFFSET", "PICTURETEXT",
                               "USAGE_FLAGS", "BUSINESSNAME",   "DESCRIPTION"};
  // The one row names the function it stands in. That is fine because the handler runs only when a
  // child is met, and the recursion ends at a field without SOURCEFIELD children.
  static constexpr std::array<ChildRule<SourceField>, 1> kChildren{{
      {"SOURCEFIELD",
       [](SourceField& r, const XmlElement& c) { r.children.push_back(parse_source_field(c)); }},
  }};
  auto attrs = extract_attrs(elem, kKnown);
  // Sizes, positions and counts fall back to the text 0, so a missing LENGTH and an explicit
  // LENGTH of 0 look the same afterwards. Attributes such as NULLABLE and KEYTYPE name no default.
  SourceField out{
      .name = attrs.take("NAME"),
      .datatype = attrs.take("DATATYPE"),
      .precision = attrs.take("PRECISION", "0"),
      .scale = attrs.take("SCALE", "0"),
      .field_number = attrs.take("FIELDNUMBER", "0"),
      .field_type = attrs.take("FIELDTYPE"),
      .key_type = attrs.take("KEYTYPE"),
      .nullable = attrs.take("NULLABLE"),
      .hidden = attrs.take("HIDDEN"),
      .length = attrs.take("LENGTH", "0"),
      .level = attrs.take("LEVEL", "0"),
      .occurs = attrs.take("OCCURS", "0"),
      .offset = attrs.take("OFFSET", "0"),
      .physical_length = attrs.take("PHYSICALLENGTH", "0"),
      .physical_offset = attrs.take("PHYSICALOFFSET", "0"),
      .picture_text = attrs.take("PICTURETEXT"),
      .usage_flags = attrs.take("USAGE_FLAGS"),
      .business_name = attrs.take("BUSINESSNAME"),
      .description = attrs.take("DESCRIPTION"),
      .raw_attrs = attrs.take_raw(),
  };
  // Nested fields are added to this field's own list before it is returned, so the parent receives
  // a complete subtree.
  read_children<true>(elem, out, kChildren);
  return out;
}

// Shared by parse_source and parse_target, so any change applies to both. Flags such as DELIMITED
// and counts such as SKIPROWS are not converted, and no default is named for them; deciding what a
// missing setting means is left to the code that uses the result.
FlatFileConfig parse_flatfile(const XmlElement& elem) {
  static const KnownSet kKnown{"CODEPAGE",
                               "DELIMITED",
                               "DELIMITERS",
                               "ESCAPE_CHARACTER",
                               "NULL_CHARACTER",
                               "NULLCHARTYPE",
                               "QUOTE_CHARACTER",
                               "CONSECDELIMITERSASONE",
                               "STRIPTRAILINGBLANKS",
                               "PADBYTES",
                               "LINESEQUENTIAL",
                               "REPEATABLE",
                               "SKIPROWS",
                               "ROWDELIMITER",
                               "SHIFTSENSITIVEDATA",
                               "MULTIDELIMITERSASAND",
                               "KEEPESCAPECHAR",
                               "FILENAME",
                               "FILETYPE"};
  // The children of a FLATFILE are not read.
  auto attrs = extract_attrs(elem, kKnown);
  // The struct is built directly in the return statement because no child has to be added to it
  // afterwards. The initialisers run from top to bottom, which keeps take_raw() last.
  return {
      .codepage = attrs.take("CODEPAGE"),
      .delimited = attrs.take("DELIMITED"),
      .delimiters = attrs.take("DELIMITERS"),
      .escape_character = attrs.take("ESCAPE_CHARACTER"),
      .null_character = attrs.take("NULL_CHARACTER"),
      .null_char_type = attrs.take("NULLCHARTYPE"),
      .quote_character = attrs.take("QUOTE_CHARACTER"),
      .consecutive_delimiters_as_one = attrs.take("CONSECDELIMITERSASONE"),
      .strip_trailing_blanks = attrs.take("STRIPTRAILINGBLANKS"),
      .pad_bytes = attrs.take("PADBYTES"),
      .line_sequential = attrs.take("LINESEQUENTIAL"),
      .repeatable = attrs.take("REPEATABLE"),
      .skip_rows = attrs.take("SKIPROWS"),
      .row_delimiter = attrs.take("ROWDELIMITER"),
      .shift_sensitive_data = attrs.take("SHIFTSENSITIVEDATA"),
      .multi_delimiters_as_and = attrs.take("MULTIDELIMITERSASAND"),
      .keep_escape_char = attrs.take("KEEPESCAPECHAR"),
      .filename = attrs.take("FILENAME"),
      .filetype = attrs.take("FILETYPE"),
      .raw_attrs = attrs.take_raw(),
  };
}

// Only the outermost SOURCEFIELD elements land in fields; deeper ones sit below them, as
// parse_source_field leaves them.
Source parse_source(const XmlElement& elem) {
  static const KnownSet kKnown{"NAME",         "DATABASETYPE",  "DBDNAME",   "DESCRIPTION",
                               "BUSINESSNAME", "OBJECTVERSION", "OWNERNAME", "VERSIONNUMBER"};
  // Fields, table attributes and metadata extensions accumulate, while a second FLATFILE replaces
  // the whole first one: settings from the two are not merged.
  static constexpr std::array<ChildRule<Source>, 4> kChildren{{
      {"SOURCEFIELD", [](Source& r, const XmlElement& c) { r.fields.push_back(parse_source_field(c)); }},
      // The last FLATFILE wins.
      {"FLATFILE", [](Source& r, const XmlElement& c) { r.flatfile = parse_flatfile(c); }},
      {"TABLEATTRIBUTE",
       [](Source& r, const XmlElement& c) { r.table_attributes.push_back(parse_table_attribute(c)); }},
      {"METADATAEXTENSION",
       [](Source& r, const XmlElement& c) { r.metadata_extensions.push_back(parse_metadata_extension(c)); }},
  }};
  auto attrs = extract_attrs(elem, kKnown);
  // Both version attributes fall back to the text 1 when absent. The other attributes name no
  // default.
  Source out{
      .name = attrs.take("NAME"),
      .database_type = attrs.take("DATABASETYPE"),
      .dbdname = attrs.take("DBDNAME"),
      .description = attrs.take("DESCRIPTION"),
      .business_name = attrs.take("BUSINESSNAME"),
      .object_version = attrs.take("OBJECTVERSION", "1"),
      .owner_name = attrs.take("OWNERNAME"),
      .version_number = attrs.take("VERSIONNUMBER", "1"),
      .raw_attrs = attrs.take_raw(),
  };
  // Reserving must come before read_children to be of use, as it spares the list from growing
  // while fields are appended. It affects capacity only: a wrong count would cost time or memory
  // but not change the result.
  out.fields.reserve(count_children(elem, "SOURCEFIELD"));
  read_children<true>(elem, out, kChildren);
  return out;
}

// Flat counterpart of parse_source_field: it has no child table and does not recurse. It also
// takes fewer attributes, so names such as LENGTH or OFFSET are not in its known set.
TargetField parse_target_field(const XmlElement& elem) {
  static const KnownSet kKnown{"NAME",    "DATATYPE", "PRECISION",   "SCALE",        "FIELDNUMBER",
                               "KEYTYPE", "NULLABLE", "PICTURETEXT", "BUSINESSNAME", "DESCRIPTION"};
  // The children of a TARGETFIELD are not read.
  auto attrs = extract_attrs(elem, kKnown);
  // PRECISION, SCALE and FIELDNUMBER fall back to the text 0, matching source fields, so both
  // sides can be compared without treating a missing value separately.
  return {
      .name = attrs.take("NAME"),
      .datatype = attrs.take("DATATYPE"),
      .precision = attrs.take("PRECISION", "0"),
      .scale = attrs.take("SCALE", "0"),
      .field_number = attrs.take("FIELDNUMBER", "0"),
      .key_type = attrs.take("KEYTYPE"),
      .nullable = attrs.take("NULLABLE"),
      .picture_text = attrs.take("PICTURETEXT"),
      .business_name = attrs.take("BUSINESSNAME"),
      .description = attrs.take("DESCRIPTION"),
      .raw_attrs = attrs.take_raw(),
  };
}

// INDEXFIELDLIST is stored as one string and not split, and UNIQUE stays text, so whoever needs
// single columns or a flag has to derive them.
TargetIndex parse_target_index(const XmlElement& elem) {
  static const KnownSet kKnown{"NAME", "INDEXFIELDLIST", "UNIQUE", "DESCRIPTION"};
  // The children of a TARGETINDEX are not read: its columns are known only from INDEXFIELDLIST.
  auto attrs = extract_attrs(elem, kKnown);
  return {
      .name = attrs.take("NAME"),
      .index_field_list = attrs.take("INDEXFIELDLIST"),
      .unique = attrs.take("UNIQUE"),
      .description = attrs.take("DESCRIPTION"),
      .raw_attrs = attrs.take_raw(),
  };
}

// Follows the same steps as parse_source, with indexes added and with CONSTRAINT and TABLESPACE in
// place of the database and owner names.
Target parse_target(const XmlElement& elem) {
  static const KnownSet kKnown{"NAME",          "DATABASETYPE", "DESCRIPTION", "BUSINESSNAME",
                               "OBJECTVERSION", "CONSTRAINT",   "TABLESPACE",  "VERSIONNUMBER"};
  // FLATFILE is assigned, not appended, so as with a source the last one replaces any earlier one.
  // The size 5 has to grow with the rows.
  static constexpr std::array<ChildRule<Target>, 5> kChildren{{
      {"TARGETFIELD", [](Target& r, const XmlElement& c) { r.fields.push_back(parse_target_field(c)); }},
      {"TARGETINDEX", [](Target& r, const XmlElement& c) { r.indexes.push_back(parse_target_index(c)); }},
      {"FLATFILE", [](Target& r, const XmlElement& c) { r.flatfile = parse_flatfile(c); }},
      {"TABLEATTRIBUTE",
       [](Target& r, const XmlElement& c) { r.table_attributes.push_back(parse_table_attribute(c)); }},
      {"METADATAEXTENSION",
       [](Target& r, const XmlElement& c) { r.metadata_extensions.push_back(parse_metadata_extension(c)); }},
  }};
  auto attrs = extract_attrs(elem, kKnown);
  Target out{
      .name = attrs.take("NAME"),
      .database_type = attrs.take("DATABASETYPE"),
      .description = attrs.take("DESCRIPTION"),
      .business_name = attrs.take("BUSINESSNAME"),
      .object_version = attrs.take("OBJECTVERSION", "1"),
      .constraint = attrs.take("CONSTRAINT"),
      .tablespace = attrs.take("TABLESPACE"),
      .version_number = attrs.take("VERSIONNUMBER", "1"),
      .raw_attrs = attrs.take_raw(),
  };
  // As in parse_source, this only saves regrowth and has to precede the reading of the children.
  // Indexes get no reservation and grow as they arrive.
  out.fields.reserve(count_children(elem, "TARGETFIELD"));
  read_children<true>(elem, out, kChildren);
  return out;
}

}  // namespace vz::inf::parser::detail
