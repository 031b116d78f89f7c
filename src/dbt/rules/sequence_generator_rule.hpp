// The Sequence Generator rule: NEXTVAL and CURRVAL as row numbers from the generator's current value in
// steps of its increment, computed where a consumer reads them (or over an upstream that feeds it); numbers
// that go on across runs go on from the highest value the target table stores in the column NEXTVAL fills.
#pragma once

#include <cstdint>
#include <vector>

#include "core/rules/translation_rule.hpp"
#include "sql/ast.hpp"

namespace vz::dbt::rules {

class SequenceGeneratorRule final : public core::TranslationRule {
 public:
  SequenceGeneratorRule()
      : TranslationRule(
            {"SequenceGeneratorRule",
             {inf::model::TransformationType::SEQUENCE_GENERATOR, inf::model::TransformationType::SEQUENCE},
             110}) {}
  core::NodeOutputP translate(const inf::reader::GraphNode& node,
                              core::MappingContext& context) const override;
};

/// The alias under which a generator reads the highest key its target stores.
inline constexpr std::string_view kStoredKeys = "stored_keys";

/// The n-th value handed out (n = ROW_NUMBER() over `order_by`, from 1): first + (n - 1) * increment;
/// with `stored` (a query of the last value stored, NULL while none is), stored + n * increment.
sql::NodeP sequence_value(std::int64_t first, std::int64_t increment, std::vector<sql::NodeP> order_by = {},
                          sql::NodeP stored = nullptr);

}  // namespace vz::dbt::rules
