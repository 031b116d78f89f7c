// A condition a transformation's setting holds (a join or lookup condition), translated into SQL.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "inf/reader/table_attributes.hpp"
#include "sql/ast.hpp"

namespace vz::dbt::rules {

/// The setting's condition translated into SQL, the translator's warnings added to `warnings`; null when
/// it does not parse or translate, with the warning "<kind> '<instance>': failed to parse condition
/// '<value>': <reason>".
sql::NodeP translated_condition(const inf::reader::FoundAttribute& attribute, std::string_view kind,
                                std::string_view instance, std::vector<std::string>& warnings);

}  // namespace vz::dbt::rules
