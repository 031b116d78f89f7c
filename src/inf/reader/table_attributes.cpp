/*
 * Finds the value of a named setting among the levels that can set it: the session's entries for
 * the instance, then the instance's own attributes, then the transformation's. The scope_of
 * overloads gather those levels as pointers, and a level left null is skipped.
 * find_table_attribute returns pointers into the records, which must outlive the result, while the
 * functions returning strings hand out copies.
 */
#include "inf/reader/table_attributes.hpp"

#include <charconv>

#include "inf/parser/expression_parser.hpp"
#include "inf/reader/dataflow_graph.hpp"
#include "inf/reader/port_facts.hpp"
#include "support/ascii.hpp"
#include "support/text.hpp"

namespace vz::inf::reader {

namespace {

// The last match wins, ignoring ASCII case, but blank values do not count: "A" followed by an
// empty value still gives "A". A blank therefore cannot hide a value set at a lower level.
template <class Attr>
const Attr* last_of(const std::vector<Attr>& attributes, std::string_view name) {
  const Attr* found = nullptr;
  for (const auto& attribute : attributes)
    if (support::ascii::iequals(attribute.name, name) && !support::py::is_blank(attribute.value))
      found = &attribute;
  return found;
}

// The session's value for the instance: of all its entries for the instance, the last.
const model::Attribute* session_value(const AttributeScope& scope, std::string_view name) {
  if (!scope.session || scope.instance.empty()) return nullptr;
  // A later entry that lacks the setting, or leaves it blank, keeps the value found in an earlier
  // one.
  const model::Attribute* found = nullptr;
  for (const auto& inst : scope.session->transformation_insts)
    if (inst.sinstance_name == scope.instance)
      if (const auto* value = last_of(inst.attributes, name)) found = value;
  return found;
}

}  // namespace

AttributeScope scope_of(const GraphNode& node, const model::Session* session) {
  return scope_of(node.instance_ref, transformation_of(node), session);
}

AttributeScope scope_of(const model::Instance* instance, const model::Transformation* transformation,
                        const model::Session* session) {
  AttributeScope scope{.session = session, .transformation = transformation};
  // Without an instance its name stays empty, so session values are not searched and only the
  // transformation's attributes count.
  if (instance) {
    scope.instance = instance->name;
    scope.instance_attributes = &instance->table_attributes;
  }
  return scope;
}

AttributeScope scope_of(const model::Transformation& transformation) {
  return AttributeScope{.transformation = &transformation};
}

std::optional<FoundAttribute> find_table_attribute(const AttributeScope& scope, std::string_view name) {
  // A session's value comes without a record, so attribute_expression has to parse its text.
  if (const auto* value = session_value(scope, name)) return FoundAttribute{.value = &value->value};
  for (const auto* attributes :
       {scope.instance_attributes, scope.transformation ? &scope.transformation->table_attributes : nullptr})
    if (attributes)
      if (const auto* record = last_of(*attributes, name))
        return FoundAttribute{.value = &record->value, .record = record};
  return std::nullopt;
}

std::optional<FoundAttribute> find_table_attribute(const AttributeScope& scope,
                                                   std::initializer_list<std::string_view> names) {
  // The order of the names outranks the levels: a first name set only on the transformation beats
  // a second name set by the session.
  for (const auto name : names)
    if (auto found = find_table_attribute(scope, name)) return found;
  return std::nullopt;
}

std::optional<std::string> table_attribute(const AttributeScope& scope, std::string_view name) {
  const auto found = find_table_attribute(scope, name);
  return found ? std::optional<std::string>(*found->value) : std::nullopt;
}

std::optional<std::string> trimmed_table_attribute(const AttributeScope& scope, std::string_view name) {
  const auto found = find_table_attribute(scope, name);
  return found ? std::optional<std::string>(support::py::strip(*found->value)) : std::nullopt;
}

const model::Attribute* last_attribute(const std::vector<model::Attribute>& attributes,
                                       std::string_view name) {
  return last_of(attributes, name);
}

const model::TableAttribute* last_attribute(const std::vector<model::TableAttribute>& attributes,
                                            std::string_view name) {
  return last_of(attributes, name);
}

parser::ExprTree attribute_expression(const FoundAttribute& attribute) {
  // A tree already parsed into the record is reused; otherwise the text is parsed on each call.
  if (attribute.record)
    if (const auto* tree = std::get_if<parser::ExprTree>(&attribute.record->value_parsed)) return *tree;
  return parser::parse_expression(*attribute.value);
}

bool is_yes(const std::optional<std::string>& value) {
  return value && support::py::upper(support::py::strip(*value)) == "YES";
}

std::optional<std::int64_t> whole_number(std::string_view text) {
  std::string trimmed = support::py::strip(text);
  // std::from_chars accepts a minus sign but no plus, so "+5" is read as "5".
  if (trimmed.starts_with('+')) trimmed.erase(0, 1);
  if (trimmed.empty()) return std::nullopt;
  std::int64_t value = 0;
  const char* end = trimmed.data() + trimmed.size();
  const auto [ptr, ec] = std::from_chars(trimmed.data(), end, value);
  // Text left over after the digits, as in "12a" or "3.5", and numbers beyond 64 bits give none,
  // not a partial value.
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

}  // namespace vz::inf::reader
