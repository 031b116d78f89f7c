// The Aggregator rule: one row per group of the upstream's rows, and the test for aggregate calls that
// other translators share.
#pragma once

#include <array>
#include <string_view>

#include "core/rules/translation_rule.hpp"
#include "inf/model/parse_tree.hpp"

namespace vz::dbt::rules {

/// The Informatica functions that aggregate over a group, in upper case.
inline constexpr std::array<std::string_view, 14> AGGREGATE_FUNCS = {
    "SUM",   "AVG",  "COUNT",  "MAX",        "MIN",       "STDDEV",    "VARIANCE",
    "FIRST", "LAST", "MEDIAN", "PERCENTILE", "MOVINGAVG", "MOVINGSUM", "CUME"};

/// True when the expression calls one of AGGREGATE_FUNCS anywhere (the name in any letter case); a
/// port merely named like one of them does not count.
bool uses_aggregate_function(const inf::parser::Node& tree);

class AggregatorRule final : public core::TranslationRule {
 public:
  AggregatorRule() : TranslationRule({"AggregatorRule", {"Aggregator"}, 60}) {}
  core::NodeOutputP translate(const inf::reader::GraphNode& node,
                              core::MappingContext& context) const override;
};

}  // namespace vz::dbt::rules
