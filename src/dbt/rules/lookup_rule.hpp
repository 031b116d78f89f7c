// The Lookup rule: every input row with the lookup row its condition finds (NULLs when it finds none), by
// the join of lookup_join.hpp over the facts of inf/reader/lookup_facts.hpp.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/rules/translation_rule.hpp"
#include "sql/ast.hpp"

namespace vz::dbt::rules {

class LookupRule final : public core::TranslationRule {
 public:
  LookupRule() : TranslationRule({"LookupRule", {inf::model::TransformationType::LOOKUP}, 50}) {}
  core::NodeOutputP translate(const inf::reader::GraphNode& node,
                              core::MappingContext& context) const override;
};

/// True when the translated lookup hands on exactly one row per input row: a multiple-match policy
/// other than "Use All Values" and lookup columns to choose the match by.
bool returns_one_row_per_input_row(const inf::reader::GraphNode& node, const core::MappingContext& context);

/// The rows of `rows` left-joined with the rows of the unconnected lookup `lookup` (instance or
/// transformation `name`) that its condition finds for the call's arguments (`arguments`: columns of
/// `rows`, one per input port in port order), at most one per key as its policy chooses; the lookup's
/// return port comes out as the column `result`. Null, with a warning, when the lookup has no source,
/// no return port or a condition that compares anything but keys for equality.
sql::NodeP join_lookup_call(const inf::model::Transformation& lookup, const std::string& name,
                            const sql::NodeP& rows, const std::vector<std::string>& arguments,
                            const std::string& result, core::MappingContext& context);

/// The lookup transformation an unconnected call names: one of the mapping's, else the folder's (names
/// compared regardless of case); null when there is none.
const inf::model::Transformation* called_lookup(std::string_view name, const core::MappingContext& context);

}  // namespace vz::dbt::rules
