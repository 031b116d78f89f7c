/*
 * Pins the effort scoring of mappings and workflows with small models built in memory. The helpers
 * assemble graphs, transformations, audit records and workflows; score_mapping turns a mapping
 * into a weighted breakdown, and score_workflow or score_orphan_mapping turns such results into
 * tiers and hours. The tests read mapping features by position, so they depend on the breakdown
 * keeping the order of MAPPING_WEIGHTS. Most expected values are a count times a weight, which
 * makes a changed weight show up in several tests at once.
 */
#include "reports/complexity.hpp"

#include <gtest/gtest.h>

#include "support/json.hpp"

namespace vz::reports {
namespace {

using inf::model::Mapping;
using inf::model::Workflow;

// Only the confidence is set, because the scoring tests vary nothing else in a record.
core::AuditRecord record(std::string confidence) {
  core::AuditRecord r;
  r.confidence = std::move(confidence);
  return r;
}

// A graph whose nodes have these transformation types, named n0, n1, ...
std::shared_ptr<const inf::reader::DataflowGraph> graph_of(const std::vector<std::string>& types) {
  auto graph = std::make_shared<inf::reader::DataflowGraph>();
  // The index keeps the names distinct, so two nodes of the same type stay two nodes: the example
  // mapping lists Expression twice and still scores six nodes.
  for (std::size_t i = 0; i < types.size(); ++i)
    graph->nodes.insert_or_assign(
        inf::reader::GraphNode{.instance_name = "n" + std::to_string(i), .transformation_type = types[i]});
  return graph;
}

// A nullopt entry makes a field with no expression at all, which differs from an empty or blank
// one; the example mapping uses all three, and none of them counts.
inf::model::Transformation with_fields(std::vector<std::optional<std::string>> expressions) {
  inf::model::Transformation t;
  for (auto& e : expressions) t.fields.push_back(inf::model::TransformField{.expression_raw = std::move(e)});
  return t;
}

inf::model::Transformation with_attribute(std::string name, std::string value) {
  inf::model::Transformation t;
  t.table_attributes.push_back(
      inf::model::TableAttribute{.name = std::move(name), .value = std::move(value)});
  return t;
}

// Drops the keys but keeps the breakdown order, so the result can be compared index by index with
// a plain list of expected values.
std::vector<double> values(const Breakdown& b) {
  std::vector<double> out;
  for (const auto& [key, value] : b) out.push_back(value);
  return out;
}

// The example of the scoring rules: six nodes of five types, four expressions, a mapplet, an SQL
// override, twelve connectors, two variables and one approximation.
Mapping example_mapping() {
  Mapping m;
  m.dataflow_graph = graph_of(
      {"Source Definition", "Source Qualifier", "Expression", "Expression", "Mapplet", "Target Definition"});
  m.transformations.push_back(with_fields({"a + 1", "TRIM(b)", std::nullopt, "  \n "}));
  m.transformations.push_back(with_fields({"c", "", "d"}));
  m.transformations.push_back(with_attribute("Sql Query", "SELECT 1 FROM t"));
  m.connectors.resize(12);
  m.mapping_variables.resize(2);
  return m;
}

// A bound belongs to the lower tier: 15 is still simple and 15.1 is moderate, 50 is still moderate
// and 50.1 is complex. A negative score falls into simple instead of being rejected.
TEST(AssignTier, BoundsAreInclusive) {
  const std::vector<std::pair<double, std::string>> rows{
      {0, "simple"}, {15, "simple"}, {15.1, "moderate"}, {50, "moderate"}, {50.1, "complex"}, {-3, "simple"}};
  for (const auto& [score, tier] : rows) EXPECT_EQ(assign_tier(score), tier) << score;
}

TEST(MappingComplexity, TierAndHoursFollowTheFields) {
  const std::vector<std::tuple<double, bool, std::string, double>> rows{{12.0, true, "simple", 3.0},
                                                                        {30.0, true, "moderate", 10.0},
                                                                        {75.5, true, "complex", 24.0},
                                                                        {75.5, false, "manual", 0.0}};
  // The hours depend on the tier and not on the exact score. The last two rows share the score
  // 75.5: automated it is complex with 24 hours, otherwise it is manual with 0 hours, whatever the
  // score says.
  for (const auto& [score, automated, tier, hours] : rows) {
    const MappingComplexity mc{score, {}, automated};
    EXPECT_EQ(mc.tier(), tier);
    EXPECT_EQ(mc.hours(), hours);
  }
}

// Features that do not occur are still listed with 0.0, in the order of the weights. The tests
// below rely on this when they index the breakdown: 0 nodes, 1 type diversity, 2 expressions, 3
// slowly changing dimension, 4 mapplets, 5 SQL overrides, 6 approximations, 7 connectors, 8
// variables.
TEST(ScoreMapping, EmptyMappingHasAllNineFeaturesAtZero) {
  const auto mc = score_mapping(Mapping{}, {});
  ASSERT_EQ(mc.breakdown.size(), MAPPING_WEIGHTS.size());
  for (std::size_t i = 0; i < MAPPING_WEIGHTS.size(); ++i) {
    EXPECT_EQ(mc.breakdown[i].first, MAPPING_WEIGHTS[i].key);
    EXPECT_EQ(mc.breakdown[i].second, 0.0);
  }
  EXPECT_EQ(mc.raw_score, 0.0);
  EXPECT_TRUE(mc.automated);
}

TEST(ScoreMapping, WeighsEveryFeature) {
  const std::vector<core::AuditRecord> records{record("exact_equivalent"), record("approximation")};
  const auto mc = score_mapping(example_mapping(), records);
  // In order: 6 nodes at 0.5, 2 types beyond the free three at 2.0, 4 non-blank expressions at
  // 0.3, no slowly changing dimension, 1 mapplet at 5.0, 1 override at 6.0, 1 approximation at
  // 4.0, 12 connectors at 0.1 and 2 variables at 1.0. They add up to 26.4. The exact_equivalent
  // record adds nothing.
  const std::vector<double> expected{3.0, 4.0, 1.2, 0.0, 5.0, 6.0, 4.0, 1.2, 2.0};
  const auto got = values(mc.breakdown);
  ASSERT_EQ(got.size(), expected.size());
  // Products such as 4 x 0.3 are not exact in binary, hence the small margin instead of equality.
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(got[i], expected[i], 1e-9) << i;
  EXPECT_NEAR(mc.raw_score, 26.4, 1e-9);
  EXPECT_TRUE(mc.automated);
}

TEST(ScoreMapping, AStubMakesTheMappingManualAndDropsItsApproximations) {
  // The approximation comes before the stub, so its zero below cannot come from merely stopping at
  // the stub.
  const std::vector<core::AuditRecord> records{record("approximation"), record("stub")};
  const auto mc = score_mapping(example_mapping(), records);
  EXPECT_FALSE(mc.automated);
  EXPECT_EQ(mc.breakdown[6].second, 0.0);
  // The 26.4 of the example less the 4.0 for its approximation. The other features keep their
  // points even though the mapping is manual.
  EXPECT_NEAR(mc.raw_score, 22.4, 1e-9);
  EXPECT_EQ(mc.tier(), "manual");
}

// Levels are compared exactly, with case: "STUB" does not make the mapping manual, and
// "Approximation" adds no points.
TEST(ScoreMapping, UnknownLevelsAreNeitherStubsNorApproximations) {
  const std::vector<core::AuditRecord> records{record("STUB"), record(""), record("Approximation")};
  const auto mc = score_mapping(Mapping{}, records);
  EXPECT_TRUE(mc.automated);
  EXPECT_EQ(mc.breakdown[6].second, 0.0);
}

TEST(ScoreMapping, ThreeTypesAreFreeAndEachFurtherTypeCosts) {
  Mapping m;
  m.dataflow_graph = graph_of({"A", "B", "C"});
  EXPECT_EQ(score_mapping(m, {}).breakdown[1].second, 0.0);
  // Type names differ by case, so "c" is a fourth type beside "C" and costs 2.0.
  m.dataflow_graph = graph_of({"A", "B", "C", "c"});
  EXPECT_EQ(score_mapping(m, {}).breakdown[1].second, 2.0);
}

TEST(ScoreMapping, SqlQueryAndLookupOverrideBothCount) {
  Mapping m;
  auto t = with_attribute("Sql Query", "select 1");
  t.table_attributes.push_back({.name = "Lookup Sql Override", .value = "select 2"});
  m.transformations.push_back(t);
  // A blank query is no override. The two filled attributes sit on one transformation and count
  // separately, giving 2 x 6.0 = 12.0.
  m.transformations.push_back(with_attribute("Sql Query", "   "));
  EXPECT_EQ(score_mapping(m, {}).breakdown[5].second, 12.0);
}

TEST(ScoreMapping, OnlyType2And3CountAsSlowlyChangingDimensions) {
  const std::vector<std::pair<std::optional<core::SCDType>, double>> rows{
      {std::nullopt, 0.0},           {core::SCDType::NONE, 0.0},    {core::SCDType::TYPE_1, 0.0},
      {core::SCDType::TYPE_2, 10.0}, {core::SCDType::TYPE_3, 10.0},
  };
  // The type is an argument of its own and not read from the mapping, so an empty mapping is
  // enough here. Leaving it out scores the same as NONE.
  for (const auto& [type, value] : rows)
    EXPECT_EQ(score_mapping(Mapping{}, {}, type).breakdown[3].second, value);
}

TEST(ScoreMapping, WithoutGraphOnlyTheDefinitionsCount) {
  Mapping m = example_mapping();
  // Nodes, type diversity and mapplets are counted from the graph and drop to zero without it.
  // Expressions and SQL overrides come from the transformations, so 1.2 and 6.0 stay as in the
  // full example.
  m.dataflow_graph.reset();
  const auto mc = score_mapping(m, {});
  EXPECT_EQ(mc.breakdown[0].second, 0.0);
  EXPECT_EQ(mc.breakdown[1].second, 0.0);
  EXPECT_EQ(mc.breakdown[4].second, 0.0);
  EXPECT_NEAR(mc.breakdown[2].second, 1.2, 1e-9);
  EXPECT_EQ(mc.breakdown[5].second, 6.0);
}

Workflow workflow_with(std::vector<std::string> task_types,
                       std::vector<std::tuple<std::string, std::string, std::string>> links = {}) {
  Workflow w;
  // Tasks are named t0, t1 and so on by position; links must use these names to refer to them.
  for (std::size_t i = 0; i < task_types.size(); ++i)
    w.tasks.push_back({.name = "t" + std::to_string(i), .task_type = task_types[i]});
  for (auto& [from, to, condition] : links)
    w.links.push_back({.from_task = from, .to_task = to, .condition = condition});
  return w;
}

// A workflow with one variable per entry, each marked with that USERDEFINED value; the built-in ones
// (marked "NO") are not the author's and do not count.
Workflow with_variables(const std::vector<std::string>& user_defined) {
  Workflow w;
  for (const auto& flag : user_defined) w.workflow_variables.push_back({.name = "$$v", .user_defined = flag});
  return w;
}

TEST(ScoreOrchestration, CountsTaskKindsBranchesAndConditions) {
  struct Row {
    Workflow workflow;
    std::string key;
    double value;
  };
  // Start and Session together cost nothing, while a Command beside them adds 3.0. Two Decision
  // tasks give 2 x 6.0 = 12.0. Two links leaving t0 make a branch even when both lead to t1, and a
  // condition of only spaces or tabs does not make a link conditional.
  const std::vector<Row> rows{
      {workflow_with({"Start", "Session"}), "task_type_diversity", 0.0},
      {workflow_with({"Start", "Session", "Command"}), "task_type_diversity", 3.0},
      {workflow_with({"Start", "Command", "command"}), "task_type_diversity", 3.0},
      {workflow_with({"Worklet", "Decision", "Decision", "Command"}), "worklet_references", 10.0},
      {workflow_with({"Worklet", "Decision", "Decision", "Command"}), "decision_tasks", 12.0},
      {workflow_with({"Worklet", "Decision", "Decision", "Command"}), "command_tasks", 5.0},
      {workflow_with({"A", "B", "C"}, {{"t0", "t1", "  "}, {"t0", "t2", ""}}), "branch_count", 3.0},
      {workflow_with({"A", "B"}, {{"t0", "t1", ""}, {"t0", "t1", ""}}), "branch_count", 3.0},
      {workflow_with({"A", "B", "C"}, {{"t0", "t1", " \t"}, {"t1", "t2", "$x = 1"}}), "conditional_links",
       2.0},
  };
  for (const auto& row : rows) {
    const auto [score, breakdown] = score_orchestration(row.workflow);
    ASSERT_EQ(breakdown.size(), ORCHESTRATION_WEIGHTS.size());
    // Looked up by key, since each row checks one feature and names it.
    const auto it =
        std::find_if(breakdown.begin(), breakdown.end(), [&](const auto& e) { return e.first == row.key; });
    ASSERT_NE(it, breakdown.end());
    EXPECT_EQ(it->second, row.value) << row.key;
  }
}

// With no sessions the 1.5 base hours are not charged, so only the 2.0 hours of a simple
// orchestration remain. The breakdown holds just the eight orchestration features.
TEST(ScoreWorkflow, EmptyWorkflowCostsTheSimpleOrchestrationHours) {
  const auto wc = score_workflow(Workflow{}, {});
  EXPECT_EQ(wc.orchestration_score, 0.0);
  EXPECT_EQ(wc.orchestration_tier, "simple");
  EXPECT_EQ(wc.mapping_tier, "simple");
  EXPECT_TRUE(wc.mapping_scores.empty());
  EXPECT_EQ(wc.breakdown.size(), 8u);
  EXPECT_EQ(wc.total_hours(), 2.0);
}

TEST(ScoreWorkflow, RollsUpOnlyTheAutomatedMappings) {
  MappingComplexity automated{20.0, {{"node_count", 3.0}, {"variable_count", 1.0}}, true};
  MappingComplexity second{5.0, {{"node_count", 2.5}, {"variable_count", 0.0}}, true};
  MappingComplexity manual{99.0, {{"node_count", 40.0}, {"variable_count", 9.0}}, false};
  const auto wc = score_workflow(Workflow{}, {{"s_a", automated}, {"s_m", manual}, {"s_b", second}});
  ASSERT_EQ(wc.mapping_scores.size(), 2u);
  EXPECT_EQ(wc.mapping_scores[0], (std::pair<std::string, double>{"s_a", 20.0}));
  // The larger of the two automated scores, neither their sum of 25 nor the manual 99.
  EXPECT_EQ(wc.mapping_score, 20.0);
  EXPECT_EQ(wc.mapping_tier, "moderate");
  EXPECT_EQ(wc.automated_sessions, 2);
  EXPECT_EQ(wc.manual_sessions, 1);
  EXPECT_EQ(wc.total_sessions, 3);
  // The eight orchestration features come first, then one entry per mapping feature with the
  // automated values added: node_count is 3.0 + 2.5 = 5.5, without the manual 40.
  ASSERT_EQ(wc.breakdown.size(), 10u);
  EXPECT_EQ(wc.breakdown[8], (std::pair<std::string, double>{"node_count", 5.5}));
  // 1.5 base + 10 + 3 mapping hours + 2 simple orchestration hours.
  EXPECT_EQ(wc.total_hours(), 16.5);
}

// The base depends on there being a session, not on its being automated: one manual session adds
// no mapping hours but still costs 1.5.
TEST(ScoreWorkflow, AllManualStillPaysTheBase) {
  const auto wc = score_workflow(Workflow{}, {{"s", MappingComplexity{40.0, {}, false}}});
  EXPECT_EQ(wc.mapping_score, 0.0);
  EXPECT_EQ(wc.mapping_tier, "simple");
  EXPECT_EQ(wc.breakdown.size(), 8u);
  EXPECT_EQ(wc.total_hours(), 1.5 + 2.0);
}

TEST(ScoreOrphanMapping, HasNoOrchestrationAndNoBase) {
  const auto automated = score_orphan_mapping("m", MappingComplexity{60.0, {{"node_count", 1.0}}, true});
  EXPECT_EQ(automated.mapping_tier, "complex");
  EXPECT_EQ(automated.orchestration_tier, "none");
  // No session runs the mapping, so the total stays 0 and no base is charged, yet the mapping
  // itself is counted as automated or manual. The 24 hours are those of the complex tier alone.
  EXPECT_EQ(automated.total_sessions, 0);
  EXPECT_EQ(automated.automated_sessions, 1);
  EXPECT_EQ(automated.total_hours(), 24.0);
  const auto manual = score_orphan_mapping("m", MappingComplexity{60.0, {}, false});
  EXPECT_EQ(manual.mapping_tier, "manual");
  EXPECT_TRUE(manual.mapping_scores.empty());
  EXPECT_EQ(manual.manual_sessions, 1);
  EXPECT_EQ(manual.total_hours(), 0.0);
}

TEST(WorkflowComplexity, JsonFormRoundsEachValueOnItsOwn) {
  WorkflowComplexity wc{.mapping_score = 0.1 + 0.1 + 0.1,
                        .mapping_tier = "simple",
                        .orchestration_score = 0.25,
                        .orchestration_tier = "simple",
                        .mapping_scores = {{"s", 0.35}},
                        .breakdown = {{"k", 0.75}},
                        .total_sessions = 1,
                        .automated_sessions = 1};
  EXPECT_EQ(support::dumps(wc.to_dict()),
            R"({"mapping_score": 0.3, "mapping_tier": "simple", "orchestration_score": 0.2, )"
            R"("orchestration_tier": "simple", "mapping_scores": {"s": 0.3}, "breakdown": {"k": 0.8}, )"
            R"("total_sessions": 1, "automated_sessions": 1, "manual_sessions": 0, "mapping_hours": 0, )"
            R"("orchestration_hours": 2.0, "total_hours": 3.5})");
}

}  // namespace
}  // namespace vz::reports
