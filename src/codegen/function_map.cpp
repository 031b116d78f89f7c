/*
 * Parses the embedded JSON table into a map once and serves lookups by function name from it. A
 * badly shaped entry stops the whole build, so there is no partly filled table.
 */
#include "codegen/function_map.hpp"

#include <array>
#include <stdexcept>

#include <fmt/format.h>

#include "support/json.hpp"
#include "support/text.hpp"

namespace vz::codegen {

namespace detail {
/// The embedded text of function_map_data.json (generated at build time).
extern const std::string_view kFunctionMapData;
}  // namespace detail

namespace {

// In the field order of FunctionMapping, because the values are handed to the record by position;
// a change here must be matched in the struct and in the initialiser below.
constexpr std::array<std::string_view, 6> kMembers{"informatica_name", "zt_function", "snowpark_function",
                                                   "param_transform",  "confidence",  "notes"};

}  // namespace

FunctionMap build_function_map(std::string_view json_text, std::string_view source) {
  const nlohmann::ordered_json table = support::parse_json(json_text, source);
  if (!table.is_array())
    throw std::invalid_argument(fmt::format("{}: the function table is not a JSON array", source));
  FunctionMap map;
  std::size_t index = 0;
  for (const auto& entry : table) {
    // The index counts from 0, so a fault in the third entry is reported as "entry 2".
    auto fail = [&](std::string_view what) {
      return std::invalid_argument(fmt::format("{}: entry {}: {}", source, index, what));
    };
    if (!entry.is_object()) throw fail("not an object");
    // With exactly six members and each expected one found below, an unknown member can't slip
    // through.
    if (entry.size() != kMembers.size())
      throw fail(fmt::format("has {} members, expected the {} fields", entry.size(), kMembers.size()));
    std::array<std::string, 6> values;
    for (std::size_t i = 0; i < kMembers.size(); ++i) {
      const auto it = entry.find(kMembers[i]);
      if (it == entry.end()) throw fail(fmt::format("member '{}' is missing", kMembers[i]));
      if (!it->is_string()) throw fail(fmt::format("member '{}' is not text", kMembers[i]));
      values[i] = it->get<std::string>();
    }
    FunctionMapping record{values[0], values[1], values[2], values[3], values[4], values[5]};
    map.insert_or_assign(record.informatica_name, std::move(record));
    ++index;
  }
  return map;
}

const FunctionMap& function_map() {
  // The map isn't changed once built, so pointers from get_mapping stay valid while the program
  // runs.
  static const FunctionMap kMap = build_function_map(detail::kFunctionMapData, "function_map_data.json");
  return kMap;
}

const FunctionMapping* get_mapping(std::string_view name) {
  const auto& map = function_map();
  // Only the requested name is folded, so a record stored with lower-case letters would not be
  // found.
  const auto it = map.find(support::py::upper(name));
  return it == map.end() ? nullptr : &it->second;
}

}  // namespace vz::codegen
