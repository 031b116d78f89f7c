#include "inf/model/dict_helpers.hpp"

namespace vz::inf::model {

using detail::add_generic_children;
using detail::list_dict;
using detail::map_dict;
using detail::put;

namespace {

// Ports whose type is a PortType member whose value text contains `word`; raw text never counts.
std::vector<const TransformField*> ports_with(const std::vector<TransformField>& fields,
                                              std::string_view word) {
  std::vector<const TransformField*> out;
  for (const auto& field : fields)
    if (field.port_type.is_member() && field.port_type.text().find(word) != std::string_view::npos)
      out.push_back(&field);
  return out;
}

}  // namespace

Dict TransformField::to_dict() const {
  Dict d = Dict::object();
  put(d, "name", name);
  put(d, "datatype", datatype);
  put(d, "precision", precision);
  put(d, "scale", scale);
  put(d, "port_type", port_type.text());
  put(d, "expression_raw", expression_raw ? Dict(*expression_raw) : Dict());
  put(d, "expression_ast", tree_text(expression_ast));
  put(d, "default_value", default_value);
  put(d, "description", description);
  put(d, "picture_text", picture_text);
  put(d, "group_name", group_name ? Dict(*group_name) : Dict());
  put(d, "raw_attrs", map_dict(raw_attrs));
  add_generic_children(d, generic_children);
  return d;
}

Dict Group::to_dict() const {
  Dict d = Dict::object();
  put(d, "name", name);
  put(d, "order", order);
  put(d, "expression_raw", expression_raw ? Dict(*expression_raw) : Dict());
  put(d, "expression_ast", tree_text(expression_ast));
  put(d, "type", type);
  put(d, "description", description);
  put(d, "raw_attrs", map_dict(raw_attrs));
  return d;
}

std::vector<const TransformField*> Transformation::input_ports() const { return ports_with(fields, "INPUT"); }

std::vector<const TransformField*> Transformation::output_ports() const {
  return ports_with(fields, "OUTPUT");
}

std::optional<std::string> Transformation::get_table_attr(std::string_view attr_name) const {
  const TableAttribute* last = nullptr;
  for (const auto& attr : table_attributes)
    if (attr.name == attr_name && !attr.value.empty()) last = &attr;
  if (!last) return std::nullopt;
  return last->value;
}

std::optional<std::string> Transformation::sql_query() const { return get_table_attr("Sql Query"); }

std::optional<std::string> Transformation::lookup_sql_override() const {
  return get_table_attr("Lookup Sql Override");
}

std::optional<std::string> Transformation::lookup_table_name() const {
  return get_table_attr("Lookup table name");
}

std::optional<std::string> Transformation::update_strategy_expression() const {
  return get_table_attr("Update Strategy Expression");
}

Dict Transformation::to_dict() const {
  Dict d = Dict::object();
  put(d, "name", name);
  put(d, "type", type.text());
  put(d, "reusable", reusable);
  put(d, "description", description);
  put(d, "object_version", object_version);
  put(d, "version_number", version_number);
  put(d, "fields", list_dict(fields));
  put(d, "groups", list_dict(groups));
  put(d, "table_attributes", list_dict(table_attributes));
  put(d, "metadata_extensions", list_dict(metadata_extensions));
  put(d, "source_fields", list_dict(source_fields));
  put(d, "raw_attrs", map_dict(raw_attrs));
  add_generic_children(d, generic_children);
  return d;
}

}  // namespace vz::inf::model
