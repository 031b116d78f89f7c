/*
 * Reads settings without throwing: an absent or unusable value comes back as null or nothing.
 */
#include "dbt/rules/attribute_values.hpp"

#include <charconv>

#include "support/text.hpp"

namespace vz::dbt::rules {

const std::string* attribute_value(const inf::model::Transformation* transformation, std::string_view name) {
  if (!transformation) return nullptr;
  for (const auto& attribute : transformation->table_attributes)
    if (attribute.name == name && !attribute.value.empty()) return &attribute.value;
  return nullptr;
}

std::optional<std::int64_t> whole_number(std::string_view text) {
  std::string trimmed = support::py::strip(text);
  // std::from_chars accepts a leading minus but no plus, so "+7" must become "7" first.
  if (trimmed.starts_with('+')) trimmed.erase(0, 1);
  if (trimmed.empty()) return std::nullopt;
  std::int64_t value = 0;
  const char* end = trimmed.data() + trimmed.size();
  const auto [ptr, ec] = std::from_chars(trimmed.data(), end, value);
  // "12a" stops before the end and an out-of-range number sets ec; both give nothing.
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

}  // namespace vz::dbt::rules
