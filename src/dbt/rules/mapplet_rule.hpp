// The Mapplet rule: a mapplet instance into a call of the mapplet's macro over its first upstream's rows.
#pragma once

#include <string>
#include <vector>

#include "core/rules/translation_rule.hpp"

namespace vz::dbt::rules {

class MappletRule final : public core::TranslationRule {
 public:
  MappletRule() : TranslationRule({"MappletRule", {inf::model::TransformationType::MAPPLET}, 130}) {}
  core::NodeOutputP translate(const inf::reader::GraphNode& node,
                              core::MappingContext& context) const override;
};

/// One wired input port of a mapplet instance and the upstream column that feeds it.
struct InstancePortMapping {
  std::string input_port;
  std::string upstream_column;
  friend bool operator==(const InstancePortMapping&, const InstancePortMapping&) = default;
};

/// The instance's input ports, in the order of their first entering connector, each with the column of
/// that connector.
std::vector<InstancePortMapping> get_port_mappings(const inf::reader::GraphNode& node,
                                                   const core::MappingContext& context);

/// The instance's distinct output ports with a connector leaving them, in order of first connector.
std::vector<std::string> get_output_columns(const inf::reader::GraphNode& node,
                                            const core::MappingContext& context);

/// The upstream's query as text: "SELECT 1" for none, text as it is, a tree rendered for DuckDB.
std::string render_upstream_sql(const core::NodeOutput& upstream);

}  // namespace vz::dbt::rules
