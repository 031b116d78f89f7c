#include <stdexcept>

#include "inf/parser/xml_reader_elements.hpp"
#include "support/text.hpp"

namespace vz::inf::parser::detail {

using namespace model;

KnownSet::KnownSet(std::initializer_list<std::string_view> names) : names_(names) {
  if (names_.size() > kMaxSize) throw std::logic_error("known set larger than KnownSet::kMaxSize");
}

std::size_t KnownSet::find(std::string_view name) const {
  for (std::size_t i = 0; i < names_.size(); ++i)
    if (names_[i] == name) return i;
  return std::string_view::npos;
}

std::size_t AttrSplit::index(std::string_view name) const {
  const std::size_t i = set_->find(name);
  if (i == std::string_view::npos)
    throw std::logic_error("attribute outside the known set: " + std::string(name));
  return i;
}

std::string AttrSplit::take(std::string_view name, std::string_view fallback) {
  auto& slot = known_[index(name)];
  return slot ? std::move(*slot) : std::string(fallback);
}

std::optional<std::string> AttrSplit::take_optional(std::string_view name) {
  return std::move(known_[index(name)]);
}

AttrSplit extract_attrs(const XmlElement& elem, const KnownSet& known) {
  AttrSplit out(known);
  // Size the raw map first: attributes outside the set, and known ones that are blank.
  std::size_t raw_count = 0;
  for (const auto& attr : elem.attributes)
    if (known.find(attr.name) == std::string_view::npos || attr.value.empty() ||
        support::py::isspace(attr.value))
      ++raw_count;
  out.raw_.reserve(raw_count);
  for (const auto& attr : elem.attributes) {
    std::string stripped = support::py::strip(attr.value);
    const std::size_t i = known.find(attr.name);
    if (i == std::string_view::npos) {
      out.raw_.append(std::string(attr.name),
                            std::move(stripped));  // names are unique within an element
      continue;
    }
    if (stripped.empty()) out.raw_.append(std::string(attr.name), std::string());
    out.known_[i] = std::move(stripped);
  }
  return out;
}

std::size_t count_children(const XmlElement& elem, std::string_view tag) {
  std::size_t n = 0;
  for (const auto& child : elem.children) n += child.tag == tag;
  return n;
}

bool bool_attr(std::string_view value) { return support::py::upper(value) == "YES"; }

GenericNode parse_generic(const XmlElement& elem) {
  GenericNode node{.tag = std::string(elem.tag)};
  for (const auto& attr : elem.attributes)
    node.attributes.append(std::string(attr.name), support::py::strip(attr.value));
  node.children.reserve(elem.children.size());
  for (const auto& child : elem.children) node.children.push_back(parse_generic(child));
  if (elem.text) {
    std::string text = support::py::strip(*elem.text);
    if (!text.empty()) node.text = std::move(text);
  }
  return node;
}

MetadataExtension parse_metadata_extension(const XmlElement& elem) {
  static const KnownSet kKnown{"NAME",         "VENDORNAME",      "DOMAINNAME",       "DATATYPE",
                               "VALUE",        "MAXLENGTH",       "DESCRIPTION",      "ISSHAREREAD",
                               "ISSHAREWRITE", "ISCLIENTVISIBLE", "ISCLIENTEDITABLE", "ISREUSABLE"};
  auto attrs = extract_attrs(elem, kKnown);
  return {
      .name = attrs.take("NAME"),
      .vendor_name = attrs.take("VENDORNAME"),
      .domain_name = attrs.take("DOMAINNAME"),
      .datatype = attrs.take("DATATYPE"),
      .value = attrs.take("VALUE"),
      .max_length = attrs.take("MAXLENGTH"),
      .description = attrs.take("DESCRIPTION"),
      .is_share_read = attrs.take("ISSHAREREAD"),
      .is_share_write = attrs.take("ISSHAREWRITE"),
      .is_client_visible = attrs.take("ISCLIENTVISIBLE"),
      .is_client_editable = attrs.take("ISCLIENTEDITABLE"),
      .is_reusable = attrs.take("ISREUSABLE"),
      .raw_attrs = attrs.take_raw(),
  };
}

TableAttribute parse_table_attribute(const XmlElement& elem) {
  static const KnownSet kKnown{"NAME", "VALUE"};
  auto attrs = extract_attrs(elem, kKnown);
  return {.name = attrs.take("NAME"), .value = attrs.take("VALUE"), .raw_attrs = attrs.take_raw()};
}

Attribute parse_attribute(const XmlElement& elem) {
  static const KnownSet kKnown{"NAME", "VALUE"};
  auto attrs = extract_attrs(elem, kKnown);
  return {.name = attrs.take("NAME"), .value = attrs.take("VALUE"), .raw_attrs = attrs.take_raw()};
}

}  // namespace vz::inf::parser::detail
