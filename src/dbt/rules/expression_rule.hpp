// The Expression rule: the data upstream's rows with the node's ports computed from their expressions,
// variable ports first in port order, with a detail record per translated port.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/rules/translation_rule.hpp"

namespace vz::dbt::rules {

class ExpressionRule final : public core::TranslationRule {
 public:
  ExpressionRule() : TranslationRule({"ExpressionRule", {inf::model::TransformationType::EXPRESSION}, 30}) {}
  core::NodeOutputP translate(const inf::reader::GraphNode& node,
                              core::MappingContext& context) const override;
};

/// True when a variable port of the Expression reads itself or a variable port declared after it, so
/// that its value depends on the previous row.
bool reads_previous_rows(const inf::reader::GraphNode& node);

/// The names called in Informatica text (a name followed by "("), upper-cased, each once, in order.
std::vector<std::string> extract_informatica_functions(std::string_view expr_raw);
/// The same for SQL text.
std::vector<std::string> extract_sql_functions(std::string_view sql_str);
/// The grade of one translated port: "approximation" for an empty or TODO translation, "exact_equivalent"
/// for identical texts, "behavioral_equivalent" when a warning mentions null, else "semantic_equivalent".
std::string assess_expression_confidence(std::string_view original, std::string_view translated,
                                         std::span<const std::string> warnings);

}  // namespace vz::dbt::rules
