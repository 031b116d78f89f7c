// Every Joiner, Lookup and Aggregator of the real exports, in mappings and in mapplets, translated with
// the rules built so far: none fails, and DuckDB reads what each gives (skipped when the exports folder
// is absent).
#include <gtest/gtest.h>

#include <array>

#include "core/rule_dispatcher.hpp"
#include "dbt/rules/aggregator_rule.hpp"
#include "dbt/rules/expression_rule.hpp"
#include "dbt/rules/filter_rule.hpp"
#include "dbt/rules/joiner_rule.hpp"
#include "dbt/rules/lookup_rule.hpp"
#include "dbt/rules/normalizer_rule.hpp"
#include "dbt/rules/router_rule.hpp"
#include "dbt/rules/source_qualifier_rule.hpp"
#include "dbt/rules/source_rule.hpp"
#include "dbt/rules/target_rule.hpp"
#include "dbt/rules/union_rule.hpp"
#include "dbt/rules/update_strategy_rule.hpp"
#include "dbt/rules/upstream_outputs.hpp"
#include "inf/reader/dataflow_graph_builder.hpp"
#include "rule_test_support.hpp"
#include "sql/api.hpp"
#include "sql/duckdb_engine.hpp"

namespace vz::dbt::rules {
namespace {

// A mapplet's input rows, which the caller's pipeline supplies: its ports read from a table of its name.
class MappletInputStandIn final : public core::TranslationRule {
 public:
  MappletInputStandIn()
      : TranslationRule({"MappletInputStandIn", {inf::model::TransformationType::INPUT_TRANSFORMATION}, 5}) {}
  core::NodeOutputP translate(const inf::reader::GraphNode& node, core::MappingContext&) const override {
    std::vector<sql::NodeP> items;
    const auto columns = output_port_names(node);
    for (const auto& port : columns) items.push_back(sql::column(port));
    return core::make_output(
        {.columns = columns, .sql_expr = sql::select(items, sql::table(node.instance_name))});
  }
};

const core::RuleList& all_rules() {
  static const core::RuleList rules = {
      std::make_shared<MappletInputStandIn>(), std::make_shared<SourceRule>(),
      std::make_shared<SourceQualifierRule>(), std::make_shared<ExpressionRule>(),
      std::make_shared<FilterRule>(),          std::make_shared<JoinerRule>(),
      std::make_shared<LookupRule>(),          std::make_shared<AggregatorRule>(),
      std::make_shared<RouterRule>(),          std::make_shared<UpdateStrategyRule>(),
      std::make_shared<UnionRule>(),           std::make_shared<NormalizerRule>(),
      std::make_shared<TargetRule>()};
  return rules;
}

// Warnings that say a node was not translated at all.
constexpr std::array<std::string_view, 7> kFailures = {"no upstream found",
                                                       "upstream outputs not found",
                                                       "expected 2",
                                                       "failed to parse condition",
                                                       "no join condition",
                                                       "no transformation ref",
                                                       "no table name or SQL override"};

bool is_covered(std::string_view type) {
  return type == "Joiner" || type == "Lookup Procedure" || type == "Lookup" || type == "Aggregator";
}

// Checks every covered node of one dispatch; returns how many there were.
std::size_t check_nodes(const core::MappingContext& context) {
  std::size_t covered = 0;
  auto* engine = sql::testing::optional_engine();
  for (const auto& record : context.audit.to_list()) {
    const std::string name = record["node_name"];
    if (!is_covered(record["node_type"].get<std::string>())) continue;
    // An unconnected lookup is called from expressions and has no rows of its own.
    if (context.facts().upstreams(name).empty()) continue;
    ++covered;
    SCOPED_TRACE(name);
    for (const auto& warning : record["warnings"])
      for (const auto failure : kFailures)
        EXPECT_EQ(warning.get<std::string>().find(failure), std::string::npos) << warning;
    const auto output = context.output_of(name);
    if (!output || !output->sql_expr) {
      ADD_FAILURE() << "no SQL";
      continue;
    }
    if (!engine) continue;
    const std::string text = sql::render(output->sql_expr, "duckdb");
    const std::string error = engine->prepare(text);
    EXPECT_FALSE(error.starts_with("Parser Error")) << text << "\n" << error;
  }
  return covered;
}

TEST(JoinGroupRealExports, EveryJoinerLookupAndAggregatorTranslates) {
  std::size_t covered = 0;
  const bool found = test::for_each_real_folder([&](const inf::model::Folder& folder) {
    test::dispatch_every_target(
        folder, all_rules(), [&](const core::MappingContext& context) { covered += check_nodes(context); });
    for (const auto& mapplet : folder.mapplets) {
      SCOPED_TRACE(mapplet.name);
      inf::model::Mapping body;
      body.name = mapplet.name;
      body.transformations = mapplet.transformations;
      body.instances = mapplet.instances;
      body.connectors = mapplet.connectors;
      const inf::reader::DataflowGraph graph = inf::reader::build_dataflow_graph(body, folder);
      core::MappingContext context(body, &folder, graph);
      ASSERT_NO_THROW(core::dispatch_mapping(context, all_rules()));
      covered += check_nodes(context);
    }
  });
  if (!found) GTEST_SKIP() << "the shared exports folder is absent";
  EXPECT_GT(covered, 0u);
}

}  // namespace
}  // namespace vz::dbt::rules
