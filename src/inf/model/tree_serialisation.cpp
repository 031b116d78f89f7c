/*
 * Turns trees and texts into strings that own their characters, keeping an absent input absent
 * instead of making it an empty string; a tree is rendered by its library's text_form, and plain
 * text can also be wrapped in a JSON object.
 */
#include "inf/model/tree_serialisation.hpp"

namespace vz::inf::model {

std::optional<std::string> tree_to_dict(const parser::ExprTree& tree) {
  if (!tree) return std::nullopt;
  return parser::text_form(*tree);
}

std::optional<std::string> tree_to_dict(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  return std::string(*text);
}

std::optional<std::string> sqlglot_to_dict(const sql::NodeP& expr) {
  if (!expr) return std::nullopt;
  return sql::text_form(expr);
}

std::optional<std::string> sqlglot_to_dict(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  return std::string(*text);
}

nlohmann::ordered_json node_to_dict(std::string_view text) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["_raw"] = text;
  return out;
}

}  // namespace vz::inf::model
