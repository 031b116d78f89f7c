// The rule list of the sorter, rank, sequence and stored-procedure tests: the row rules they stand on,
// with a source qualifier stand-in.
#pragma once

#include "dbt/rules/expression_rule.hpp"
#include "dbt/rules/rank_rule.hpp"
#include "dbt/rules/sequence_generator_rule.hpp"
#include "dbt/rules/sorter_rule.hpp"
#include "dbt/rules/source_rule.hpp"
#include "dbt/rules/stored_procedure_rule.hpp"
#include "dbt/rules/target_rule.hpp"
#include "rule_test_support.hpp"

namespace vz::dbt::rules::test {

inline core::RuleList special_rules() {
  return {std::make_shared<SourceRule>(),
          std::make_shared<QualifierStandIn>(),
          std::make_shared<ExpressionRule>(),
          std::make_shared<SorterRule>(),
          std::make_shared<RankRule>(),
          std::make_shared<SequenceGeneratorRule>(),
          std::make_shared<StoredProcedureRule>(),
          std::make_shared<TargetRule>()};
}

/// SRC (columns) -> SQ (the same ports), each port connected by name; the rest is the caller's.
inline vz::test::MappingXml with_source(const std::vector<std::string>& columns) {
  vz::test::MappingXml m;
  std::vector<vz::test::PortSpec> ports;
  for (const auto& column : columns) ports.push_back({column});
  m.source("SRC", columns).transformation("SQ", "Source Qualifier", ports).connect_all("SRC", "SQ", columns);
  return m;
}

/// The warnings the audit trail records for `node`.
inline std::vector<std::string> node_warnings(const core::MappingContext& context, std::string_view node) {
  std::vector<std::string> warnings;
  for (const auto& record : context.audit.to_list())
    if (record["node_name"] == node)
      for (const auto& warning : record["warnings"]) warnings.push_back(warning.get<std::string>());
  return warnings;
}

}  // namespace vz::dbt::rules::test
