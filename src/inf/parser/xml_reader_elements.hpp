// The element reader of the export reader: one reader for every record kind, driven by the record's
// rows (its known attributes and the children it reads), plus the generic reading of unknown elements.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "inf/model/export_records.hpp"
#include "inf/model/record_rows.hpp"
#include "support/numbers.hpp"
#include "support/text.hpp"
#include "support/xml.hpp"

namespace vz::inf::parser::detail {

using support::XmlElement;

/// Splits `elem`'s attributes, in document order, against the known names `names`: `known[i]` gets the
/// value of `names[i]` when present (also when empty); `raw` gets the attributes outside the names, and
/// the known ones whose value is blank. Every value is stripped of surrounding white space, a name read as
/// name_value reads it.
void split_attributes(const XmlElement& elem, std::span<const std::string_view> names,
                      std::span<std::optional<std::string>> known, model::TextMap& raw);

/// Whether the attribute `attribute` holds a name (of an element, port, instance, field, ...): NAME and
/// the attributes whose name ends in NAME, FIELD or INSTANCE.
bool is_name_attribute(std::string_view attribute);

/// `value` read as a name: stripped of surrounding white space and of the byte-order marks a file saved
/// with one carries into it (the character U+FEFF, or its UTF-8 bytes read one by one), wherever they
/// stand, so that ports, connectors and expressions (whose reader takes a mark for white space) name it
/// alike.
std::string name_value(std::string_view value);

/// The YES test: true exactly when `value`, upper-cased, is "YES".
bool bool_attr(std::string_view value);

/// An element kept whole: every attribute (stripped), every child, the stripped leading text.
model::GenericNode parse_generic(const XmlElement& elem);

/// Work done once a record and everything in it is read; nothing for most kinds.
template <class R>
void finish_record(R&) {}
/// Marks the worklets and gives each mapping the folder's sources its source instances name.
void finish_record(model::Folder& folder);

template <class R>
R read_record(const XmlElement& elem);

namespace rows {

using model::detail::IsEnumOrText;
using model::detail::IsSharedPtr;
using model::detail::IsVector;

/// Members read from an XML attribute.
template <class M>
constexpr bool kFromAttribute =
    std::is_same_v<M, std::string> || std::is_same_v<M, bool> || std::is_same_v<M, std::int64_t> ||
    std::is_same_v<M, std::optional<std::string>> || IsEnumOrText<M>::value;

/// A record kind described by rows.
template <class T>
concept Described = requires {
  model::RecordRows<T>::kRows;
};

template <class T>
struct ChildItem {
  static constexpr bool kValue = Described<T>;
};
template <class T>
struct ChildItem<std::shared_ptr<T>> {
  static constexpr bool kValue = Described<T>;
};

/// Members read from child elements: a list of names, a list of (shared) records, an optional record.
template <class M>
constexpr bool kFromChildren = false;
template <class T>
constexpr bool kFromChildren<std::vector<T>> = std::is_same_v<T, std::string> || ChildItem<T>::kValue;
template <class T>
constexpr bool kFromChildren<std::optional<T>> = Described<T>;

template <class R, class M>
constexpr bool reads_attribute(const model::Row<R, M>& row) {
  return kFromAttribute<M> && !row.xml.empty();
}

/// The XML names of `R`'s attribute rows, in row order.
template <class R>
constexpr auto attribute_names() {
  constexpr auto& kAll = model::RecordRows<R>::kRows;
  constexpr std::size_t kCount =
      std::apply([](const auto&... r) { return (std::size_t{reads_attribute(r)} + ... + 0); }, kAll);
  std::array<std::string_view, kCount> names{};
  std::size_t i = 0;
  std::apply([&](const auto&... r) { ((reads_attribute(r) ? void(names[i++] = r.xml) : void()), ...); },
             kAll);
  return names;
}

/// Sets a member from its attribute's value; an absent attribute leaves the member at its default (an
/// enumeration holder reads its default text, which may warn as an empty attribute does).
template <class M>
void set_from_attribute(M& member, std::optional<std::string>& value, bool blank_is_none) {
  if constexpr (IsEnumOrText<M>::value) {
    member = value ? M::from_string(*value) : M::from_string(member.text());
  } else {
    if (!value) return;
    if constexpr (std::is_same_v<M, std::string>) {
      member = std::move(*value);
    } else if constexpr (std::is_same_v<M, bool>) {
      member = bool_attr(*value);
    } else if constexpr (std::is_same_v<M, std::int64_t>) {
      member = support::py_int(*value).value_or(0);  // 0 for anything but a whole number
    } else {
      if (!(blank_is_none && value->empty())) member = std::move(*value);
    }
  }
}

/// Adds one child element to a list or optional member.
template <class M>
void add_child(M& member, const XmlElement& child) {
  if constexpr (std::is_same_v<M, std::vector<std::string>>) {
    // A list of names: the child's NAME, when present and not empty.
    const auto name = child.find_attribute("NAME");
    if (name && !name->empty()) member.push_back(name_value(*name));
  } else if constexpr (IsVector<M>::value) {
    using Item = typename M::value_type;
    if constexpr (IsSharedPtr<Item>::value)
      member.push_back(
          std::make_shared<typename Item::element_type>(read_record<typename Item::element_type>(child)));
    else
      member.push_back(read_record<Item>(child));
  } else {
    // An optional record: the last such child wins.
    member = read_record<typename M::value_type>(child);
  }
}

}  // namespace rows

/// Reads the attributes of `elem` into `record` by its rows; the rest goes to `raw_attrs`.
template <class R>
void read_attributes(const XmlElement& elem, R& record) {
  static constexpr auto kNames = rows::attribute_names<R>();
  std::array<std::optional<std::string>, kNames.size()> values{};
  split_attributes(elem, kNames, values, record.raw_attrs);
  std::size_t i = 0;
  auto read_row = [&](const auto& row) {
    if constexpr (rows::kFromAttribute<std::remove_cvref_t<decltype(record.*row.member)>>) {
      if (!row.xml.empty()) rows::set_from_attribute(record.*row.member, values[i++], row.blank_is_none);
    }
  };
  std::apply([&](const auto&... r) { (read_row(r), ...); }, model::RecordRows<R>::kRows);
}

/// Sizes each list member of `record` for the children of `elem` with its row's tag, so that the lists
/// of a read export hold no spare room.
template <class R>
void reserve_children(const XmlElement& elem, R& record) {
  auto reserve_row = [&](const auto& row) {
    using M = std::remove_cvref_t<decltype(record.*row.member)>;
    if constexpr (rows::kFromChildren<M> && rows::IsVector<M>::value) {
      if (row.xml.empty()) return;
      const auto count = std::count_if(elem.children.begin(), elem.children.end(),
                                       [&](const XmlElement& child) { return child.tag == row.xml; });
      (record.*row.member).reserve(static_cast<std::size_t>(count));
    }
  };
  std::apply([&](const auto&... r) { (reserve_row(r), ...); }, model::RecordRows<R>::kRows);
}

/// Reads the children of `elem` in document order: the first row with a child's tag reads it; a child
/// no row reads is kept whole when the record has generic children, else passed over.
template <class R>
void read_children(const XmlElement& elem, R& record) {
  if (elem.children.empty()) return;
  reserve_children(elem, record);
  for (const auto& child : elem.children) {
    auto read_row = [&](const auto& row) {
      if constexpr (rows::kFromChildren<std::remove_cvref_t<decltype(record.*row.member)>>) {
        if (row.xml.empty() || child.tag != row.xml) return false;
        rows::add_child(record.*row.member, child);
        return true;
      }
      return false;
    };
    const bool matched =
        std::apply([&](const auto&... r) { return (read_row(r) || ...); }, model::RecordRows<R>::kRows);
    if constexpr (requires { record.generic_children; }) {
      if (!matched) record.generic_children.push_back(parse_generic(child));
    }
  }
}

/// Reads one element into a new record of kind `R`. Children are read before attributes, so the
/// warnings of a transformation's ports come before its own.
template <class R>
R read_record(const XmlElement& elem) {
  R out{};
  read_children(elem, out);
  read_attributes(elem, out);
  finish_record(out);
  return out;
}

}  // namespace vz::inf::parser::detail
