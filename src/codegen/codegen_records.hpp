// What the code generators outside dbt return and record: generated files, per-node audit entries, and
// the join words of an Informatica join type.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vz::codegen {

/// One file a generator produces; the caller writes it under `path` (relative to its output folder).
struct GeneratedFile {
  std::string path;
  std::string content;
  std::string mapping_name;

  bool operator==(const GeneratedFile&) const = default;
};

/// What a generator wrote for one node of a mapping, graded, with the warnings known at that moment.
struct AuditEntry {
  std::string node_name;
  std::string node_type;
  std::string mapping_name;
  std::string generated_code;
  std::string confidence;
  std::vector<std::string> warnings{};

  bool operator==(const AuditEntry&) const = default;
};

/// The join type texts of a Joiner and the words for a join of two data frames whose left side is the
/// detail input and whose right side the master input, in table order.
const std::vector<std::pair<std::string_view, std::string_view>>& join_type_map();

/// The join word of `join_type` (matched exactly), or nothing for a text outside the table.
std::optional<std::string_view> join_type_word(std::string_view join_type);

}  // namespace vz::codegen
