/*
 * Exports the two ends of a data flow, sources and targets, with their fields, indexes and
 * flat-file settings. Source::to_dict and Target::to_dict have the same shape: plain values first,
 * then lists through list_dict, the flat-file record through optional_dict, and last the raw
 * attributes and generic children. The field records are where they differ, since source fields
 * can nest and carry layout values that target fields lack. Values are copied as stored, with no
 * check of one against another.
 */
#include "inf/model/dict_helpers.hpp"

namespace vz::inf::model {

using detail::add_generic_children;
using detail::list_dict;
using detail::map_dict;
using detail::optional_dict;
using detail::put;

// Length and offset exist twice, with and without the physical prefix. Both pairs are written, and
// neither is derived from the other here.
Dict SourceField::to_dict() const {
  Dict d = Dict::object();
  put(d, "name", name);
  put(d, "datatype", datatype);
  put(d, "precision", precision);
  put(d, "scale", scale);
  put(d, "field_number", field_number);
  put(d, "field_type", field_type);
  put(d, "key_type", key_type);
  put(d, "nullable", nullable);
  put(d, "hidden", hidden);
  put(d, "length", length);
  put(d, "level", level);
  put(d, "occurs", occurs);
  put(d, "offset", offset);
  put(d, "physical_length", physical_length);
  put(d, "physical_offset", physical_offset);
  put(d, "picture_text", picture_text);
  put(d, "usage_flags", usage_flags);
  put(d, "business_name", business_name);
  put(d, "description", description);
  // Child fields stay nested under their parent. A field with two children is one entry in the
  // list of its source, with the two under this key, so a reader that wants a flat list has to
  // walk down itself.
  put(d, "children", list_dict(children));
  put(d, "raw_attrs", map_dict(raw_attrs));
  // generic_children is a separate member from children above and is added by its own helper,
  // after the named keys.
  add_generic_children(d, generic_children);
  return d;
}

// Delimiters, quote, escape and null characters are written as the model holds them, with no
// decoding and no defaults filled in. A reader that parses files with these settings has to
// interpret them itself.
Dict FlatFileConfig::to_dict() const {
  Dict d = Dict::object();
  put(d, "codepage", codepage);
  put(d, "delimited", delimited);
  put(d, "delimiters", delimiters);
  put(d, "escape_character", escape_character);
  put(d, "null_character", null_character);
  put(d, "null_char_type", null_char_type);
  put(d, "quote_character", quote_character);
  put(d, "consecutive_delimiters_as_one", consecutive_delimiters_as_one);
  put(d, "strip_trailing_blanks", strip_trailing_blanks);
  put(d, "pad_bytes", pad_bytes);
  put(d, "line_sequential", line_sequential);
  put(d, "repeatable", repeatable);
  put(d, "skip_rows", skip_rows);
  put(d, "row_delimiter", row_delimiter);
  put(d, "shift_sensitive_data", shift_sensitive_data);
  put(d, "multi_delimiters_as_and", multi_delimiters_as_and);
  put(d, "keep_escape_char", keep_escape_char);
  put(d, "filename", filename);
  put(d, "filetype", filetype);
  put(d, "raw_attrs", map_dict(raw_attrs));
  return d;
}

// dbdname and owner_name are keys that Target does not have, so code that handles both records
// must not rely on them.
Dict Source::to_dict() const {
  Dict d = Dict::object();
  put(d, "name", name);
  put(d, "database_type", database_type);
  put(d, "dbdname", dbdname);
  put(d, "description", description);
  put(d, "business_name", business_name);
  put(d, "object_version", object_version);
  put(d, "owner_name", owner_name);
  put(d, "version_number", version_number);
  // No sort by field_number takes place before this call; the number is exported with each field
  // for readers that need it.
  put(d, "fields", list_dict(fields));
  // The flat-file settings are optional. The member is passed without a test because optional_dict
  // deals with the unset case.
  put(d, "flatfile", optional_dict(flatfile));
  put(d, "table_attributes", list_dict(table_attributes));
  put(d, "metadata_extensions", list_dict(metadata_extensions));
  put(d, "raw_attrs", map_dict(raw_attrs));
  add_generic_children(d, generic_children);
  return d;
}

// A target field has no children, level, occurs, offset or length keys and adds no generic
// children. Code shared with source fields must treat those keys as optional.
Dict TargetField::to_dict() const {
  Dict d = Dict::object();
  put(d, "name", name);
  put(d, "datatype", datatype);
  put(d, "precision", precision);
  put(d, "scale", scale);
  put(d, "field_number", field_number);
  put(d, "key_type", key_type);
  put(d, "nullable", nullable);
  put(d, "picture_text", picture_text);
  put(d, "business_name", business_name);
  put(d, "description", description);
  put(d, "raw_attrs", map_dict(raw_attrs));
  return d;
}

// index_field_list goes in as one stored value. It is not matched against the fields of the
// target, so a name missing there is exported all the same.
Dict TargetIndex::to_dict() const {
  Dict d = Dict::object();
  put(d, "name", name);
  put(d, "index_field_list", index_field_list);
  put(d, "unique", unique);
  put(d, "description", description);
  put(d, "raw_attrs", map_dict(raw_attrs));
  return d;
}

Dict Target::to_dict() const {
  Dict d = Dict::object();
  put(d, "name", name);
  put(d, "database_type", database_type);
  put(d, "description", description);
  put(d, "business_name", business_name);
  put(d, "object_version", object_version);
  // constraint and tablespace are written for targets but not for sources.
  put(d, "constraint", constraint);
  put(d, "tablespace", tablespace);
  put(d, "version_number", version_number);
  put(d, "fields", list_dict(fields));
  // Indexes are records of their own beside the fields, so a field entry does not show which
  // indexes use it.
  put(d, "indexes", list_dict(indexes));
  put(d, "flatfile", optional_dict(flatfile));
  put(d, "table_attributes", list_dict(table_attributes));
  put(d, "metadata_extensions", list_dict(metadata_extensions));
  put(d, "raw_attrs", map_dict(raw_attrs));
  add_generic_children(d, generic_children);
  return d;
}

}  // namespace vz::inf::model
