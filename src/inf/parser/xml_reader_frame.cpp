#include <unordered_map>

#include "inf/parser/xml_reader_elements.hpp"
#include "support/text.hpp"

namespace vz::inf::parser::detail {

using namespace model;

namespace {

std::size_t find_name(std::span<const std::string_view> names, std::string_view name) {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return i;
  return names.size();
}

}  // namespace

void split_attributes(const XmlElement& elem, std::span<const std::string_view> names,
                      std::span<std::optional<std::string>> known, TextMap& raw) {
  // One builder per thread: its buffer serves every record the thread reads.
  thread_local TextMap::Builder raw_entries;
  for (const auto& attr : elem.attributes) {
    std::string stripped =
        is_name_attribute(attr.name) ? name_value(attr.value) : support::py::strip(attr.value);
    const std::size_t i = find_name(names, attr.name);
    if (i == names.size()) {
      raw_entries.add(attr.name, stripped);  // names are unique within an element
      continue;
    }
    if (stripped.empty()) raw_entries.add(attr.name, {});
    known[i] = std::move(stripped);
  }
  raw = raw_entries.take();
}

bool is_name_attribute(std::string_view attribute) {
  return attribute.ends_with("NAME") || attribute.ends_with("FIELD") || attribute.ends_with("INSTANCE");
}

std::string name_value(std::string_view value) {
  static constexpr std::string_view kMarks[] = {"\xEF\xBB\xBF", "\xC3\xAF\xC2\xBB\xC2\xBF"};
  std::string name(value);
  for (const auto mark : kMarks)
    for (auto at = name.find(mark); at != std::string::npos; at = name.find(mark, at))
      name.erase(at, mark.size());
  return support::py::strip(name);
}

bool bool_attr(std::string_view value) { return support::py::upper(value) == "YES"; }

GenericNode parse_generic(const XmlElement& elem) {
  GenericNode node{.tag = std::string(elem.tag)};
  {
    // Taken before the children are read, which use the same builder.
    thread_local TextMap::Builder attributes;
    for (const auto& attr : elem.attributes) attributes.add(attr.name, support::py::strip(attr.value));
    node.attributes = attributes.take();
  }
  node.children.reserve(elem.children.size());
  for (const auto& child : elem.children) node.children.push_back(parse_generic(child));
  if (elem.text) {
    std::string text = support::py::strip(*elem.text);
    if (!text.empty()) node.text = std::move(text);
  }
  return node;
}

void finish_record(Folder& folder) {
  for (auto& worklet : folder.worklets) worklet.is_worklet = true;
  // Each mapping gets the folder's own Source record that each of its source-definition instances
  // names (by transformation name, else by instance name), in instance order; a later namesake wins.
  std::unordered_map<std::string_view, std::shared_ptr<Source>> by_name;
  for (const auto& source : folder.sources) by_name[source->name] = source;
  for (auto& mapping : folder.mappings) {
    for (const auto& instance : mapping.instances) {
      if (support::py::lower(instance.transformation_type) != "source definition") continue;
      const std::string& key =
          instance.transformation_name.empty() ? instance.name : instance.transformation_name;
      if (auto it = by_name.find(key); it != by_name.end()) mapping.sources.push_back(it->second);
    }
  }
}

}  // namespace vz::inf::parser::detail
