/*
 * Looks up a transformation's settings by name and turns their values into expression trees or SQL
 * conditions. A lookup that finds nothing gives null or no value, and a condition that fails
 * becomes a warning and a null result, so callers must test what they get.
 */
#include "dbt/rules/table_attribute.hpp"

#include <fmt/format.h>

#include "dbt/expr_translator.hpp"
#include "inf/parser/expression_parser.hpp"
#include "support/text.hpp"

namespace vz::dbt::rules {

const inf::model::TableAttribute* find_table_attribute(const inf::model::Transformation* transformation,
                                                       std::string_view name, AttributePick pick) {
  if (!transformation) return nullptr;
  const std::string wanted = support::py::lower(name);
  const inf::model::TableAttribute* found = nullptr;
  for (const auto& attribute : transformation->table_attributes) {
    // Blank values are passed over before the pick applies: for values blank, A, B under one name,
    // First gives A and Last gives B.
    if (support::py::strip(attribute.value).empty() || support::py::lower(attribute.name) != wanted) continue;
    found = &attribute;
    if (pick == AttributePick::First) break;
  }
  return found;
}

std::optional<std::string> table_attribute(const inf::model::Transformation* transformation,
                                           std::string_view name, AttributePick pick) {
  const auto* attribute = find_table_attribute(transformation, name, pick);
  return attribute ? std::optional<std::string>(attribute->value) : std::nullopt;
}

inf::parser::ExprTree attribute_expression(const inf::model::TableAttribute& attribute) {
  if (const auto* tree = std::get_if<inf::parser::ExprTree>(&attribute.value_parsed)) return *tree;
  return inf::parser::parse_expression(attribute.value);
}

sql::NodeP translated_condition(const inf::model::TableAttribute& attribute, std::string_view kind,
                                std::string_view instance, std::vector<std::string>& warnings) {
  try {
    const inf::parser::ExprTree tree = attribute_expression(attribute);
    // Throwing here sends a null tree down the same path as a parser or translator exception: one
    // warning and a null result.
    if (!tree) throw std::invalid_argument("not a valid expression");
    ExprTranslator translator;
    sql::NodeP condition = translator.translate(tree);
    // Reached only when translation succeeds; after a throw, the translator's own warnings are
    // dropped and just the failure is reported.
    warnings.insert(warnings.end(), translator.warnings().begin(), translator.warnings().end());
    return condition;
  } catch (const std::exception& error) {
    warnings.push_back(fmt::format("{} '{}': failed to parse condition '{}': {}", kind, instance,
                                   attribute.value, error.what()));
    return nullptr;
  }
}

}  // namespace vz::dbt::rules
