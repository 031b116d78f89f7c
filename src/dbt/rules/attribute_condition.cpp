/*
 * Turns a setting's condition text into SQL through a parse tree, reporting failures as a warning
 * and a null result instead of an exception.
 */
#include "dbt/rules/attribute_condition.hpp"

#include <fmt/format.h>

#include "dbt/expr_translator.hpp"

namespace vz::dbt::rules {

sql::NodeP translated_condition(const inf::reader::FoundAttribute& attribute, std::string_view kind,
                                std::string_view instance, std::vector<std::string>& warnings) {
  try {
    const inf::parser::ExprTree tree = inf::reader::attribute_expression(attribute);
    // An absent tree joins the parser's and translator's own exceptions in the handler below.
    if (!tree) throw std::invalid_argument("not a valid expression");
    ExprTranslator translator;
    sql::NodeP condition = translator.translate(tree);
    // Reached only after translation succeeds, so a failed condition adds just the failure
    // warning.
    warnings.insert(warnings.end(), translator.warnings().begin(), translator.warnings().end());
    return condition;
  } catch (const std::exception& error) {
    warnings.push_back(fmt::format("{} '{}': failed to parse condition '{}': {}", kind, instance,
                                   *attribute.value, error.what()));
    return nullptr;
  }
}

}  // namespace vz::dbt::rules
