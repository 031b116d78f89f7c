// Shared pieces of the records' dictionary forms: maps, record lists, optional records and the
// trailing "generic_children" key.
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "inf/model/export_records.hpp"

namespace vz::inf::model::detail {

/// Appends the member `key`, which `dict` does not hold yet, without searching the members before it.
template <class V>
void put(Dict& dict, std::string_view key, V&& value) {
  dict.get_ref<Dict::object_t&>().emplace_back(std::string(key), Dict(std::forward<V>(value)));
}

/// A text map as a JSON object, entries in their order.
inline Dict map_dict(const TextMap& map) {
  Dict out = Dict::object();
  for (const auto& [key, value] : map) put(out, key, value);
  return out;
}

/// A list of records as the list of their dictionary forms.
template <class R>
Dict list_dict(const std::vector<R>& records) {
  Dict out = Dict::array();
  for (const auto& record : records) out.push_back(record.to_dict());
  return out;
}

/// A list of shared records as the list of their full dictionary forms.
template <class R>
Dict list_dict(const std::vector<std::shared_ptr<R>>& records) {
  Dict out = Dict::array();
  for (const auto& record : records) out.push_back(record ? record->to_dict() : Dict());
  return out;
}

/// An optional record: its dictionary form, or null.
template <class R>
Dict optional_dict(const std::optional<R>& record) {
  return record ? record->to_dict() : Dict();
}

/// Adds "generic_children" as the last key, only when there are any.
inline void add_generic_children(Dict& out, const std::vector<GenericNode>& children) {
  if (!children.empty()) put(out, "generic_children", list_dict(children));
}

}  // namespace vz::inf::model::detail
