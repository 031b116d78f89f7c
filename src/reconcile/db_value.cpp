/*
 * Turns database values into JSON for reports and into plain text for the row splitting. Each
 * conversion visits the variant and picks its branch by type at compile time, so a new alternative
 * of DbValue must suit the last branch or get its own.
 */
#include "reconcile/db_value.hpp"

#include "support/numbers.hpp"
#include "support/text.hpp"

namespace vz::reconcile {

nlohmann::ordered_json to_json(const DbValue& value) {
  return std::visit(
      [](const auto& v) -> nlohmann::ordered_json {
        using T = std::decay_t<decltype(v)>;
        // Decimals leave as strings, so "1.50" keeps the zero a JSON number would lose; booleans,
        // integers and doubles fall through to JSON's own kinds.
        if constexpr (std::is_same_v<T, std::monostate>)
          return nullptr;
        else if constexpr (std::is_same_v<T, std::string>)
          return support::py::well_formed(v);
        else if constexpr (std::is_same_v<T, Decimal> || std::is_same_v<T, OtherValue>)
          return support::py::well_formed(v.text);
        else
          return v;
      },
      value);
}

nlohmann::ordered_json to_json(const Row& row) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  // Columns of the same name share one key: the later value replaces the earlier one in its place.
  for (const auto& [name, value] : row) object[name] = to_json(value);
  return object;
}

std::string text_form(const DbValue& value) {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        // Text keeps its raw bytes here, unlike in to_json.
        if constexpr (std::is_same_v<T, std::monostate>)
          return std::string(support::py::kNone);
        else if constexpr (std::is_same_v<T, bool>)
          return std::string(support::py::bool_text(v));
        else if constexpr (std::is_same_v<T, std::int64_t>)
          return std::to_string(v);
        else if constexpr (std::is_same_v<T, double>)
          return support::float_repr(v);
        else if constexpr (std::is_same_v<T, std::string>)
          return v;
        else
          return v.text;
      },
      value);
}

}  // namespace vz::reconcile
