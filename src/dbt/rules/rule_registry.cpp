/*
 * Creates the rule objects and hands them out as one shared list, so a new rule needs both its
 * include and an entry at the right place in the list.
 */
#include "dbt/rules/rule_registry.hpp"

#include <memory>

#include "dbt/rules/aggregator_rule.hpp"
#include "dbt/rules/expression_rule.hpp"
#include "dbt/rules/filter_rule.hpp"
#include "dbt/rules/joiner_rule.hpp"
#include "dbt/rules/lookup_rule.hpp"
#include "dbt/rules/mapplet_rule.hpp"
#include "dbt/rules/normalizer_rule.hpp"
#include "dbt/rules/rank_rule.hpp"
#include "dbt/rules/router_rule.hpp"
#include "dbt/rules/sequence_generator_rule.hpp"
#include "dbt/rules/sorter_rule.hpp"
#include "dbt/rules/source_qualifier_rule.hpp"
#include "dbt/rules/source_rule.hpp"
#include "dbt/rules/stored_procedure_rule.hpp"
#include "dbt/rules/target_rule.hpp"
#include "dbt/rules/union_rule.hpp"
#include "dbt/rules/update_strategy_rule.hpp"

namespace vz::dbt::rules {

// The list is a local static, built on the first call and returned by reference, so callers share
// the same objects. Position is independent of the number a rule passes to its base: RankRule (95)
// and RouterRule (90) both stand before NormalizerRule (100).
const core::RuleList& default_dbt_rules() {
  // clang-format off
  static const core::RuleList rules = {
      std::make_shared<SourceRule>(),
      std::make_shared<SourceQualifierRule>(),
      std::make_shared<ExpressionRule>(),
      std::make_shared<FilterRule>(),
      std::make_shared<LookupRule>(),
      std::make_shared<AggregatorRule>(),
      std::make_shared<RankRule>(),
      std::make_shared<JoinerRule>(),
      std::make_shared<UpdateStrategyRule>(),
      std::make_shared<RouterRule>(),
      std::make_shared<UnionRule>(),
      std::make_shared<SequenceGeneratorRule>(),
      std::make_shared<NormalizerRule>(),
      std::make_shared<SorterRule>(),
      std::make_shared<StoredProcedureRule>(),
      std::make_shared<MappletRule>(),
      std::make_shared<TargetRule>(),
  };
  // clang-format on
  return rules;
}

}  // namespace vz::dbt::rules
