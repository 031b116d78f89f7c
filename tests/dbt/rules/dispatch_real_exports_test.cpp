// The dispatcher with the rules built so far over every mapping of the real exports, once per target: every
// node is visited and recorded, and no warning grades as exact (skipped when the exports folder is absent).
#include <gtest/gtest.h>

#include "core/audit_grading.hpp"
#include "core/rule_dispatcher.hpp"
#include "dbt/rules/aggregator_rule.hpp"
#include "dbt/rules/expression_rule.hpp"
#include "dbt/rules/filter_rule.hpp"
#include "dbt/rules/joiner_rule.hpp"
#include "dbt/rules/lookup_rule.hpp"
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
#include "rule_test_support.hpp"
#include "sql/api.hpp"
#include "sql/duckdb_engine.hpp"

namespace vz::dbt::rules {
namespace {

// Compared as a vector with the keys in the order a record yields them, so a renamed, added or
// merely moved key fails the check.
const std::vector<std::string> kRecordKeys = {
    "node_name",          "node_type",  "mapping_name", "rule_name",       "confidence",
    "informatica_detail", "dbt_detail", "warnings",     "reviewer_action", "rule_source"};

// Runs once for each dispatched target. The ASSERT below leaves only this function, so a wrong
// record count ends the checks of one context while the remaining targets are still dispatched and
// checked.
void check_context(const core::MappingContext& context) {
  std::size_t visited = 0;
  // A name in the topological order counts only if the graph holds a node for it; a name without a
  // node is not expected to leave an audit record.
  for (const auto& name : context.graph.topological_order)
    visited += context.graph.nodes.contains(name) ? 1 : 0;
  const auto records = context.audit.to_list();
  ASSERT_EQ(records.size(), visited);
  for (const auto& record : records) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : record.items()) keys.push_back(key);
    EXPECT_EQ(keys, kRecordKeys);
    // The grade is checked at two levels: no single warning text may classify as exact, and below,
    // a record that carries any warning may not be exact as a whole.
    for (const auto& warning : record["warnings"])
      EXPECT_NE(core::classify_warning(warning.get<std::string>()), core::kExactEquivalent) << warning;
    if (!record["warnings"].empty()) {
      EXPECT_NE(record["confidence"], core::kExactEquivalent) << record.dump();
    }
  }
  // What the rules build reads as DuckDB SQL.
  if (auto* engine = sql::testing::optional_engine()) {
    for (const auto& [name, output] : context.node_outputs) {
      // A node may end with no query, as an Aggregator without an upstream does; there is nothing
      // to render then.
      if (!output->sql_expr) continue;
      const std::string text = sql::render(output->sql_expr, "duckdb");
      const std::string error = engine->prepare(text);
      // No table is created here, so preparing may well fail on an unknown table or column. Only a
      // message that begins with "Parser Error" counts, which limits this check to syntax.
      EXPECT_FALSE(error.starts_with("Parser Error")) << name << "\n" << text << "\n" << error;
    }
  }
}

TEST(DispatchRealExports, EveryMappingDispatchesForEveryTarget) {
  // One list serves every folder and target, so the same rule objects handle mapping after
  // mapping.
  const core::RuleList rules = {std::make_shared<SourceRule>(),
                                std::make_shared<SourceQualifierRule>(),
                                std::make_shared<ExpressionRule>(),
                                std::make_shared<FilterRule>(),
                                std::make_shared<UpdateStrategyRule>(),
                                std::make_shared<RouterRule>(),
                                std::make_shared<UnionRule>(),
                                std::make_shared<NormalizerRule>(),
                                std::make_shared<JoinerRule>(),
                                std::make_shared<LookupRule>(),
                                std::make_shared<AggregatorRule>(),
                                std::make_shared<SorterRule>(),
                                std::make_shared<RankRule>(),
                                std::make_shared<SequenceGeneratorRule>(),
                                std::make_shared<StoredProcedureRule>(),
                                std::make_shared<TargetRule>()};
  std::size_t targets = 0;
  const bool found = test::for_each_real_folder([&](const inf::model::Folder& folder) {
    targets += test::dispatch_every_target(folder, rules, check_context);
  });
  if (!found) GTEST_SKIP() << "the shared exports folder is absent";
  // Without this, a folder that yields no target would pass although check_context never ran.
  EXPECT_GT(targets, 0u);
}

}  // namespace
}  // namespace vz::dbt::rules
