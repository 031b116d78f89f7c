// The records' dictionary forms, built from their rows: each member by its type, keys in row order.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "inf/model/export_records.hpp"
#include "inf/model/record_rows.hpp"
#include "support/json.hpp"

namespace vz::inf::model::detail {

/// Appends the member `key`, which `dict` does not hold yet, without searching the members before it.
template <class V>
void put(Dict& dict, std::string_view key, V&& value) {
  support::put_member(dict, key, std::forward<V>(value));
}

/// A text map as a JSON object, entries in their order.
inline Dict map_dict(const TextMap& map) {
  Dict out = Dict::object();
  for (const auto& [key, value] : map) put(out, key, value);
  return out;
}

/// The dictionary form of one member value: text, flags and numbers as themselves, enumeration
/// holders as their text, parse results as their text form, records as their dictionary forms
/// (shared ones whole), absent optional values as null.
template <class M>
Dict value_dict(const M& value) {
  if constexpr (std::is_same_v<M, std::string> || std::is_same_v<M, bool> ||
                std::is_same_v<M, std::int64_t> || std::is_same_v<M, std::vector<std::string>>) {
    return Dict(value);
  } else if constexpr (std::is_same_v<M, TextMap>) {
    return map_dict(value);
  } else if constexpr (IsEnumOrText<M>::value) {
    return Dict(value.text());
  } else if constexpr (std::is_same_v<M, ParsedValue> || std::is_same_v<M, parser::ExprTree>) {
    return tree_text(value);
  } else if constexpr (std::is_same_v<M, std::shared_ptr<const reader::DataflowGraph>>) {
    return value ? reader::graph_to_dict(*value) : Dict();
  } else if constexpr (IsSharedPtr<M>::value) {
    return value ? value->to_dict() : Dict();
  } else if constexpr (IsOptional<M>::value) {
    return value ? value_dict(*value) : Dict();
  } else if constexpr (IsVector<M>::value || IsDeque<M>::value) {
    Dict out = Dict::array();
    for (const auto& item : value) out.push_back(value_dict(item));
    return out;
  } else {
    return value.to_dict();
  }
}

/// A record's dictionary form from its rows. A list of generic children is written only when it has
/// any (it is always a record's last key).
template <class R>
Dict record_dict(const R& record) {
  Dict out = Dict::object();
  auto put_row = [&](const auto& row) {
    if (row.key.empty()) return;
    const auto& value = record.*row.member;
    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(value)>, std::vector<GenericNode>>)
      if (value.empty()) return;
    put(out, row.key, value_dict(value));
  };
  std::apply([&](const auto&... rows) { (put_row(rows), ...); }, RecordRows<R>::kRows);
  return out;
}

}  // namespace vz::inf::model::detail
