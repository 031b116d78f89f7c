// The Stored Procedure rule: a stub record of the call for implementing by hand, and the upstream's
// rows with one NULL placeholder per output port of the procedure.
#pragma once

#include "core/rules/translation_rule.hpp"

namespace vz::dbt::rules {

class StoredProcedureRule final : public core::TranslationRule {
 public:
  StoredProcedureRule()
      : TranslationRule({"StoredProcedureRule", {inf::model::TransformationType::STORED_PROCEDURE}, 120}) {}
  core::NodeOutputP translate(const inf::reader::GraphNode& node,
                              core::MappingContext& context) const override;
};

}  // namespace vz::dbt::rules
