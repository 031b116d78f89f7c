// Reading a transformation's table attributes the way the join and lookup rules need them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "inf/model/export_records.hpp"
#include "inf/model/parse_tree.hpp"
#include "sql/ast.hpp"

namespace vz::dbt::rules {

/// Which of several non-blank attributes of one name counts.
enum class AttributePick { First, Last };

/// The attribute named `name` (letter case ignored) whose value is not blank, or null; exports write
/// the same setting as "Lookup Policy on Multiple Match" and "Lookup policy on multiple match".
const inf::model::TableAttribute* find_table_attribute(const inf::model::Transformation* transformation,
                                                       std::string_view name,
                                                       AttributePick pick = AttributePick::First);

/// The value of that attribute as stored (not trimmed), or nothing.
std::optional<std::string> table_attribute(const inf::model::Transformation* transformation,
                                           std::string_view name, AttributePick pick = AttributePick::First);

/// The attribute's value as an expression: the tree the reader parsed, else parsed now; null when it
/// does not parse.
inf::parser::ExprTree attribute_expression(const inf::model::TableAttribute& attribute);

/// The attribute's condition translated into SQL, the translator's warnings added to `warnings`; null
/// when it does not parse or translate, with the warning "<kind> '<instance>': failed to parse condition
/// '<value>': <reason>".
sql::NodeP translated_condition(const inf::model::TableAttribute& attribute, std::string_view kind,
                                std::string_view instance, std::vector<std::string>& warnings);

}  // namespace vz::dbt::rules
