// The Source Qualifier rule: the rows a qualifier reads from its sources (or its SQL override), named
// after the qualifier's ports: the query of dbt/qualifier_query.hpp.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/rules/translation_rule.hpp"

namespace vz::dbt::rules {

class SourceQualifierRule final : public core::TranslationRule {
 public:
  SourceQualifierRule()
      : TranslationRule({"SourceQualifierRule", {inf::model::TransformationType::SOURCE_QUALIFIER}, 20}) {}
  core::NodeOutputP translate(const inf::reader::GraphNode& node,
                              core::MappingContext& context) const override;
};

/// SELECT of `columns` FROM the source placeholder of `source_table`.
sql::NodeP build_select(const std::vector<std::string>& columns, const std::string& source_table);

}  // namespace vz::dbt::rules
