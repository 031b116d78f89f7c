/*
 * Answers questions about a transformation: which ports take data in or give it out, and what its
 * table attributes hold. The port queries share one filter over fields, and the named getters go
 * through get_table_attr, which leaves the search to the reader code.
 */
#include "inf/model/export_records.hpp"

#include "inf/reader/table_attributes.hpp"

namespace vz::inf::model {

namespace {

// Ports whose type is a PortType member whose value text contains `word`; raw text never counts.
std::vector<const TransformField*> ports_with(const std::vector<TransformField>& fields,
                                              std::string_view word) {
  // The result points into fields and owns nothing, so it is valid only while that vector exists
  // and is not reallocated. The match is case-sensitive.
  std::vector<const TransformField*> out;
  for (const auto& field : fields)
    if (field.port_type.is_member() && field.port_type.text().find(word) != std::string_view::npos)
      out.push_back(&field);
  return out;
}

}  // namespace

// A member with the text INPUT/OUTPUT would be found both here and by output_ports. Plain OUTPUT
// does not contain INPUT, so it is found only there.
std::vector<const TransformField*> Transformation::input_ports() const { return ports_with(fields, "INPUT"); }

std::vector<const TransformField*> Transformation::output_ports() const {
  return ports_with(fields, "OUTPUT");
}

std::optional<std::string> Transformation::get_table_attr(std::string_view attr_name) const {
  return reader::table_attribute(reader::scope_of(*this), attr_name);
}

// The names in these getters are lookup keys, so keep their spelling and capitals, which vary from
// one to the next.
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

}  // namespace vz::inf::model
