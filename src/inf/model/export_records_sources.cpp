#include "inf/model/dict_helpers.hpp"

namespace vz::inf::model {

using detail::add_generic_children;
using detail::list_dict;
using detail::map_dict;
using detail::optional_dict;

Dict SourceField::to_dict() const {
  Dict d = Dict::object();
  d["name"] = name;
  d["datatype"] = datatype;
  d["precision"] = precision;
  d["scale"] = scale;
  d["field_number"] = field_number;
  d["field_type"] = field_type;
  d["key_type"] = key_type;
  d["nullable"] = nullable;
  d["hidden"] = hidden;
  d["length"] = length;
  d["level"] = level;
  d["occurs"] = occurs;
  d["offset"] = offset;
  d["physical_length"] = physical_length;
  d["physical_offset"] = physical_offset;
  d["picture_text"] = picture_text;
  d["usage_flags"] = usage_flags;
  d["business_name"] = business_name;
  d["description"] = description;
  d["children"] = list_dict(children);
  d["raw_attrs"] = map_dict(raw_attrs);
  add_generic_children(d, generic_children);
  return d;
}

Dict FlatFileConfig::to_dict() const {
  Dict d = Dict::object();
  d["codepage"] = codepage;
  d["delimited"] = delimited;
  d["delimiters"] = delimiters;
  d["escape_character"] = escape_character;
  d["null_character"] = null_character;
  d["null_char_type"] = null_char_type;
  d["quote_character"] = quote_character;
  d["consecutive_delimiters_as_one"] = consecutive_delimiters_as_one;
  d["strip_trailing_blanks"] = strip_trailing_blanks;
  d["pad_bytes"] = pad_bytes;
  d["line_sequential"] = line_sequential;
  d["repeatable"] = repeatable;
  d["skip_rows"] = skip_rows;
  d["row_delimiter"] = row_delimiter;
  d["shift_sensitive_data"] = shift_sensitive_data;
  d["multi_delimiters_as_and"] = multi_delimiters_as_and;
  d["keep_escape_char"] = keep_escape_char;
  d["filename"] = filename;
  d["filetype"] = filetype;
  d["raw_attrs"] = map_dict(raw_attrs);
  return d;
}

Dict Source::to_dict() const {
  Dict d = Dict::object();
  d["name"] = name;
  d["database_type"] = database_type;
  d["dbdname"] = dbdname;
  d["description"] = description;
  d["business_name"] = business_name;
  d["object_version"] = object_version;
  d["owner_name"] = owner_name;
  d["version_number"] = version_number;
  d["fields"] = list_dict(fields);
  d["flatfile"] = optional_dict(flatfile);
  d["table_attributes"] = list_dict(table_attributes);
  d["metadata_extensions"] = list_dict(metadata_extensions);
  d["raw_attrs"] = map_dict(raw_attrs);
  add_generic_children(d, generic_children);
  return d;
}

Dict TargetField::to_dict() const {
  Dict d = Dict::object();
  d["name"] = name;
  d["datatype"] = datatype;
  d["precision"] = precision;
  d["scale"] = scale;
  d["field_number"] = field_number;
  d["key_type"] = key_type;
  d["nullable"] = nullable;
  d["picture_text"] = picture_text;
  d["business_name"] = business_name;
  d["description"] = description;
  d["raw_attrs"] = map_dict(raw_attrs);
  return d;
}

Dict TargetIndex::to_dict() const {
  Dict d = Dict::object();
  d["name"] = name;
  d["index_field_list"] = index_field_list;
  d["unique"] = unique;
  d["description"] = description;
  d["raw_attrs"] = map_dict(raw_attrs);
  return d;
}

Dict Target::to_dict() const {
  Dict d = Dict::object();
  d["name"] = name;
  d["database_type"] = database_type;
  d["description"] = description;
  d["business_name"] = business_name;
  d["object_version"] = object_version;
  d["constraint"] = constraint;
  d["tablespace"] = tablespace;
  d["version_number"] = version_number;
  d["fields"] = list_dict(fields);
  d["indexes"] = list_dict(indexes);
  d["flatfile"] = optional_dict(flatfile);
  d["table_attributes"] = list_dict(table_attributes);
  d["metadata_extensions"] = list_dict(metadata_extensions);
  d["raw_attrs"] = map_dict(raw_attrs);
  add_generic_children(d, generic_children);
  return d;
}

}  // namespace vz::inf::model
