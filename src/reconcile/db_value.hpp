// The values a database query returns, the result rows built from them, and their JSON form.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace vz::reconcile {

/// An exact decimal number as the database writes it, digits and scale kept ("1.50", "-3", "NaN").
struct Decimal {
  std::string text;
  bool operator==(const Decimal&) const = default;
};

/// A value of any other kind (a date, a time, a timestamp, raw bytes, a type the client does not know):
/// the kind's name and the value's ordinary text form. Equal only to a value of the same kind and text.
struct OtherValue {
  std::string kind;
  std::string text;
  bool operator==(const OtherValue&) const = default;
};

/// One column value: null, a boolean, an integer, a floating-point number, an exact decimal, text or
/// another kind. Text holds the bytes the database sent, so that two texts compare as stored even when
/// they are not UTF-8; the report writes U+FFFD for each byte that is not.
using DbValue = std::variant<std::monostate, bool, std::int64_t, double, Decimal, std::string, OtherValue>;

/// A result row by column name, in the column order of the result.
using Row = std::vector<std::pair<std::string, DbValue>>;

/// The value in a report: JSON's own kinds as such, an exact decimal or another kind as its text; text
/// that is not UTF-8 gets U+FFFD for each ill-formed byte.
nlohmann::ordered_json to_json(const DbValue& value);

/// A row in a report: an object with the row's columns in order.
nlohmann::ordered_json to_json(const Row& row);

/// The text form of a value as the row splitting reads the "pipeline" column: text unchanged, None,
/// True/False, integers in decimal, floats as Python writes them, other kinds as their text.
std::string text_form(const DbValue& value);

}  // namespace vz::reconcile
