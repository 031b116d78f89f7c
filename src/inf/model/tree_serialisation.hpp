// Plain, JSON-ready forms of the model's opaque values: expression parse trees, SQL trees and records.
#pragma once

#include <concepts>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "inf/model/parse_tree.hpp"
#include "sql/api.hpp"

namespace vz::inf::model {

/// The text form of an expression parse tree; none for no tree.
std::optional<std::string> tree_to_dict(const parser::ExprTree& tree);
/// Text is returned unchanged.
std::optional<std::string> tree_to_dict(std::optional<std::string_view> text);

/// The text form of an SQL tree; none for no tree.
std::optional<std::string> sqlglot_to_dict(const sql::NodeP& expr);
/// Text is returned unchanged.
std::optional<std::string> sqlglot_to_dict(std::optional<std::string_view> text);

/// Anything that renders itself as a dictionary.
template <class T>
concept HasToDict = requires(const T& node) {
  { node.to_dict() } -> std::convertible_to<nlohmann::ordered_json>;
};

/// A record's dictionary form; null for no record.
template <HasToDict T>
nlohmann::ordered_json node_to_dict(const T* node) {
  return node ? nlohmann::ordered_json(node->to_dict()) : nlohmann::ordered_json();
}

/// A value without a dictionary form: {"_raw": its text}.
nlohmann::ordered_json node_to_dict(std::string_view text);

}  // namespace vz::inf::model
