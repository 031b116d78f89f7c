// The Source Qualifier rule: the rows a qualifier reads from its sources (or its SQL override), named
// after the qualifier's ports.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/rules/translation_rule.hpp"

namespace vz::dbt::rules {

class SourceQualifierRule final : public core::TranslationRule {
 public:
  SourceQualifierRule() : TranslationRule({"SourceQualifierRule", {"Source Qualifier"}, 20}) {}
  core::NodeOutputP translate(const inf::reader::GraphNode& node,
                              core::MappingContext& context) const override;
};

/// The value of the qualifier setting `name` ("Sql Query", "Source Filter", "User Defined Join", ...) that
/// runs: `session`'s own value for the instance when a session is given, else the value every session of
/// the mapping sets (a warning in `warnings` when they disagree), else the mapping's own (of several "Sql
/// Query" attributes the last non-empty one); blank values count as none.
std::optional<std::string> qualifier_setting(const inf::reader::GraphNode& node,
                                             const inf::model::Mapping& mapping,
                                             const inf::model::Folder* folder,
                                             const inf::model::Session* session,
                                             std::vector<std::string>& warnings, std::string_view name);

/// SELECT of `columns` FROM the source placeholder of `source_table`.
sql::NodeP build_select(const std::vector<std::string>& columns, const std::string& source_table);

}  // namespace vz::dbt::rules
