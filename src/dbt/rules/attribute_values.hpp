// Reading a transformation's table attributes as the rules need them: by name, and as whole numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "inf/model/export_records.hpp"

namespace vz::dbt::rules {

/// The value of the first attribute named `name` (exactly) whose value is not empty, or null.
const std::string* attribute_value(const inf::model::Transformation* transformation, std::string_view name);

/// `text` without surrounding white space as a whole number ("-3", "+7"), or nothing.
std::optional<std::int64_t> whole_number(std::string_view text);

}  // namespace vz::dbt::rules
