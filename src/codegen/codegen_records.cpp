/*
 * Finds the join word of a join type by scanning a small fixed table.
 */
#include "codegen/codegen_records.hpp"

namespace vz::codegen {

const std::vector<std::pair<std::string_view, std::string_view>>& join_type_map() {
  // A master outer join keeps all detail rows; with the detail input on the left, that is "left".
  static const std::vector<std::pair<std::string_view, std::string_view>> kMap{
      {"Normal Join", "inner"},  {"Normal", "inner"},     {"Master Outer", "left"},
      {"Detail Outer", "right"}, {"Full Outer", "outer"},
  };
  return kMap;
}

std::optional<std::string_view> join_type_word(std::string_view join_type) {
  for (const auto& [key, word] : join_type_map())
    if (key == join_type) return word;
  return std::nullopt;
}

}  // namespace vz::codegen
