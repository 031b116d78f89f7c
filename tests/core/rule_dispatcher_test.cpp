/*
 * Runs dispatch_mapping over small mappings with stub rules and checks what it leaves in the
 * MappingContext: node outputs, audit records and warnings. A test builds a LoadedMapping, takes a
 * context from it, dispatches a rule list and then reads the context, so the loaded mapping is
 * declared first and outlives the context that was made from it. FakeRule returns fixed SQL or
 * throws, while NestingRule wraps its upstream's SQL, which shows how a record is cut down to the
 * node's own step. The last two tests query context.facts() about ancestry and wiring, on a cycle
 * and on a long chain.
 */
#include "core/rule_dispatcher.hpp"

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "mapping_fixture.hpp"
#include "sql/api.hpp"
#include "support/ascii.hpp"

namespace vz::core {
namespace {

using test::MappingXml;

// What a test rule named `name` takes: the sources or targets for a definition type, else the kind `type`
// names.
RuleInfo rule_info(std::string name, std::string_view type) {
  // Source and target definitions are told apart by what the rule takes, so they return before the
  // kind lookup. A type name for which the reader has no kind fails at value() instead of giving a
  // rule that matches nothing.
  if (type == "Source Definition") return {std::move(name), {}, 1, RuleTakes::kSources};
  if (type == "Target Definition") return {std::move(name), {}, 1, RuleTakes::kTargets};
  return {std::move(name), {inf::reader::kind_of_type(type).value()}, 1};
}

// A rule that takes one transformation type and returns a fixed SQL text (none when empty), adding the
// given warnings.
class FakeRule final : public TranslationRule {
 public:
  // The type is only needed while the base class is built and is not kept; translate looks at the
  // node's own type instead.
  FakeRule(std::string name, std::string type, std::string sql = {}, std::vector<std::string> warnings = {})
      : TranslationRule(rule_info(std::move(name), type)),
        sql_(std::move(sql)),
        warnings_(std::move(warnings)) {}
  NodeOutputP translate(const inf::reader::GraphNode& node, MappingContext& context) const override {
    // The SQL text "throw" is a marker, not SQL. It is tested before the context is touched, so a
    // failing rule leaves neither warnings nor details behind.
    if (sql_ == "throw") throw std::runtime_error("rule failed on " + node.instance_name);
    context.warnings.insert(context.warnings.end(), warnings_.begin(), warnings_.end());
    // Keyed by instance name; the dispatcher's record for the node shows it as expression_detail,
    // which the first test expects for EXP and not for SQ.
    if (node.transformation_type == "Expression")
      context.expression_details[node.instance_name] = {{{"port", "X"}}};
    // The column list is X whatever the SQL selects. Without SQL the node still gets an output,
    // but one whose sql_expr is null.
    return make_output({.columns = {"X"}, .sql_expr = sql_.empty() ? nullptr : sql::parse_one(sql_)});
  }

 private:
  std::string sql_;
  std::vector<std::string> warnings_;
};

// SRC -> SQ -> EXP -> JAVA (no rule) -> TGT, and SRC -> FIL -> TGT.
test::LoadedMapping sample() {
  // Six nodes, hence the six audit records the tests count. TGT's one connector comes from JAVA,
  // the type the tests give no rule, so what TGT reads has gone through the pass-through.
  return test::load(MappingXml()
                        .source("SRC", {"A"})
                        .transformation("SQ", "Source Qualifier", {{"A"}})
                        .transformation("EXP", "Expression", {{"A"}})
                        .transformation("JAVA", "Custom Transformation", {{"A"}})
                        .transformation("FIL", "Filter", {{"A"}})
                        .target("TGT", {"A"})
                        .connect_all("SRC", "SQ", {"A"})
                        .connect_all("SQ", "EXP", {"A"})
                        .connect_all("EXP", "JAVA", {"A"})
                        .connect_all("JAVA", "TGT", {"A"})
                        .connect_all("SRC", "FIL", {"A"}));
}

// Copies the pointers into the list type dispatch_mapping takes, in the order given; that order
// matters because the first matching rule wins.
RuleList rules(std::vector<std::shared_ptr<FakeRule>> list) { return {list.begin(), list.end()}; }

// Five rules for six nodes: nothing takes the Custom Transformation, so JAVA shows the unmatched
// path beside the matched ones.
TEST(RuleDispatcherTest, RecordsEveryNodeAndPassesUnmatchedNodesThrough) {
  const auto loaded = sample();
  MappingContext context = loaded.context("TGT");
  const RuleList list = rules({
      std::make_shared<FakeRule>("SourceFake", "Source Definition"),
      std::make_shared<FakeRule>("QualifierFake", "Source Qualifier", "SELECT A FROM s",
                                 std::vector<std::string>{"Converted NVL() -> COALESCE()"}),
      std::make_shared<FakeRule>("ExpressionFake", "Expression", "SELECT A AS X FROM q"),
      std::make_shared<FakeRule>("FilterFake", "Filter"),
      std::make_shared<FakeRule>("TargetFake", "Target Definition"),
  });
  const sql::NodeP result = dispatch_mapping(context, list);

  // The last SQL met: the target and the filter have none, the pass-through carries the expression's.
  EXPECT_EQ(sql::text_form(result), "SELECT A AS X FROM q");
  EXPECT_EQ(context.node_outputs.at("JAVA"), context.node_outputs.at("EXP"));  // the same object

  const auto records = context.audit.to_list();
  ASSERT_EQ(records.size(), 6u);
  // Indexed by name because FIL's place among the other nodes is not fixed by its connectors. A
  // name without a record would give a null value here, which then fails the comparisons below.
  std::map<std::string, nlohmann::ordered_json> by_node;
  for (const auto& r : records) by_node[r["node_name"]] = r;
  EXPECT_EQ(by_node["SQ"]["rule_name"], "QualifierFake");
  // The conversion warning makes the difference: SQ's rule adds one and is rated
  // semantic_equivalent with a spot check, EXP's adds none and is rated exact_equivalent.
  EXPECT_EQ(by_node["SQ"]["confidence"], "semantic_equivalent");
  EXPECT_EQ(by_node["SQ"]["reviewer_action"], "spot_check");
  EXPECT_EQ(by_node["SQ"]["warnings"], nlohmann::ordered_json({"Converted NVL() -> COALESCE()"}));
  EXPECT_EQ(by_node["EXP"]["confidence"], "exact_equivalent");
  EXPECT_EQ(by_node["EXP"]["dbt_detail"]["expression_detail"], nlohmann::ordered_json({{{"port", "X"}}}));
  EXPECT_FALSE(by_node["SQ"]["dbt_detail"].contains("expression_detail"));
  EXPECT_EQ(by_node["JAVA"]["rule_name"], "none");
  EXPECT_EQ(by_node["JAVA"]["confidence"], "stub");
  EXPECT_EQ(by_node["JAVA"]["reviewer_action"], "implement_manually");
  EXPECT_EQ(by_node["JAVA"]["warnings"], nlohmann::ordered_json({"No translation rule matched"}));
  EXPECT_EQ(by_node["JAVA"]["dbt_detail"]["sql_fragment"], "SELECT A AS X FROM q");
  // A record holds the warnings of its own node. JAVA's notice is already in the context when TGT
  // runs, yet TGT's list is empty, and present as an empty array.
  EXPECT_EQ(by_node["TGT"]["warnings"], nlohmann::ordered_json::array());
  EXPECT_EQ(by_node["TGT"]["rule_source"], "builtin");
  // JAVA's notice stays last because the rules that can run after it add no warnings.
  EXPECT_EQ(context.warnings.back(),
            "No translation rule for 'Custom Transformation' (instance 'JAVA'). Passing through upstream.");
}

// A rule that reads its upstream's rows as a CTE named after the upstream, as the translation rules do, with
// a CTE of its own when `own` is given; without upstream rows it reads the table s.
class NestingRule final : public TranslationRule {
 public:
  // All instances carry the same rule name, so records made by them differ by node and SQL, not by
  // rule.
  explicit NestingRule(std::string type, std::string own = {})
      : TranslationRule(rule_info("NestingRule", type)), own_(std::move(own)) {}
  NodeOutputP translate(const inf::reader::GraphNode& node, MappingContext& context) const override {
    // An upstream output without SQL counts like no upstream. In the test below SRC has such an
    // output, so SQ starts from the table s.
    const auto upstream = get_single_upstream_or_none(node, context);
    if (!upstream || !upstream->sql_expr)
      return make_output({.columns = {"A"}, .sql_expr = sql::parse_one("SELECT A FROM s")});
    // For EXP, fed by SQ, this gives "sq". front() needs at least one upstream, which the check
    // above has established.
    const std::string name = support::ascii::lower(context.facts().upstreams(node.instance_name).front());
    std::vector<sql::NodeP> ctes{sql::cte(name, upstream->sql_expr)};
    std::string body = "SELECT A FROM " + name;
    if (!own_.empty()) {
      ctes.push_back(sql::cte("own", sql::parse_one(own_)));
      body += " CROSS JOIN own";
    }
    // For EXP with its own CTE the whole statement is WITH sq AS (SELECT A FROM s), own AS (SELECT
    // K FROM dim) SELECT A FROM sq CROSS JOIN own. Each further node wraps this once more.
    return make_output({.columns = {"A"}, .sql_expr = sql::with(std::move(ctes), sql::parse_one(body))});
  }

 private:
  std::string own_;
};

TEST(RuleDispatcherTest, EachRecordHoldsTheNodesOwnStep) {
  const auto loaded = sample();
  MappingContext context = loaded.context("TGT");
  dispatch_mapping(context, {std::make_shared<FakeRule>("SourceFake", "Source Definition"),
                             std::make_shared<NestingRule>("Source Qualifier"),
                             std::make_shared<NestingRule>("Expression", "SELECT K FROM dim"),
                             std::make_shared<NestingRule>("Target Definition")});
  std::map<std::string, std::string> fragments;
  // Records without SQL text, such as SRC's, are passed over, since converting a non-string JSON
  // value to a string throws.
  for (const auto& record : context.audit.records())
    if (record.dbt_detail.contains("sql_fragment") && record.dbt_detail["sql_fragment"].is_string())
      fragments[record.node_name] = record.dbt_detail["sql_fragment"];
  EXPECT_EQ(fragments["SQ"], "SELECT A FROM s");
  // The rows before a node are read by name; what the node adds of its own is written out.
  EXPECT_EQ(fragments["EXP"], "WITH own AS (SELECT K FROM dim) SELECT A FROM sq CROSS JOIN own");
  // A node without rule hands its upstream's rows on: its step is the upstream's.
  EXPECT_EQ(fragments["JAVA"], fragments["EXP"]);
  // TGT's full SQL defines java as a CTE around everything before it; the record drops that
  // definition and keeps the final SELECT.
  EXPECT_EQ(fragments["TGT"], "SELECT A FROM java");
}

// SRC has no upstream and gets no output, so the nodes after it find upstreams without outputs and
// get none either. They are still recorded, one record each.
TEST(RuleDispatcherTest, NodeWithoutRuleOrUpstreamIsSkipped) {
  const auto loaded = sample();
  MappingContext context = loaded.context();
  dispatch_mapping(context, {});  // no rule at all: every node is unmatched
  EXPECT_TRUE(context.node_outputs.empty());
  const auto records = context.audit.to_list();
  ASSERT_EQ(records.size(), 6u);
  // The other nodes all descend from SRC, so it is first in the order, and both the first record
  // and the first warning are its own.
  EXPECT_EQ(records[0]["dbt_detail"], nlohmann::ordered_json::object());
  EXPECT_EQ(context.warnings.front(),
            "No translation rule for 'Source Definition' (instance 'SRC'). No upstream — skipping.");
}

TEST(RuleDispatcherTest, FirstMatchingRuleWinsAndMissingNodesAreReported) {
  const auto loaded = sample();
  // A copy, so that the extra name does not reach the loaded mapping. The context is built by hand
  // because loaded.context() would use the mapping's own graph.
  inf::reader::DataflowGraph graph = *loaded.mapping().dataflow_graph;
  // The name goes into the order without a node, and at the front, so the dispatch has to step
  // over it to reach the six real nodes.
  graph.topological_order.insert(graph.topological_order.begin(), "GHOST");
  MappingContext context(loaded.mapping(), &loaded.folder(), graph);
  dispatch_mapping(context, rules({std::make_shared<FakeRule>("First", "Filter"),
                                   std::make_shared<FakeRule>("Second", "Filter")}));
  // No node's record carries it: it is a warning about the mapping as a whole.
  EXPECT_EQ(context.model_warnings,
            std::vector<std::string>{"Instance 'GHOST' in topological order but not found in graph nodes"});
  const auto records = context.audit.to_list();
  ASSERT_EQ(records.size(), 6u);  // no record for the missing name
  for (const auto& r : records)
    if (r["node_name"] == "FIL") {
      EXPECT_EQ(r["rule_name"], "First");
    }
}

TEST(RuleDispatcherTest, PassThroughTakesTheFirstUpstreamWithAnOutput) {
  // A -> N and B -> N, where A's rule is missing: N passes B's output through.
  const auto loaded = test::load(MappingXml()
                                     .source("A", {"X"})
                                     .transformation("B", "Expression", {{"X"}})
                                     .transformation("N", "Custom Transformation", {{"X"}, {"Y"}})
                                     .connect("A", "X", "N", "X")
                                     .connect("B", "X", "N", "Y")
                                     .connect("B", "X", "N", "X"));
  MappingContext context = loaded.context();
  dispatch_mapping(context,
                   rules({std::make_shared<FakeRule>("ExpressionFake", "Expression", "SELECT 1 AS X")}));
  // at() throws when a node has no output, so two missing outputs cannot pass as equal.
  EXPECT_EQ(context.node_outputs.at("N"), context.node_outputs.at("B"));
}

TEST(RuleDispatcherTest, ARuleErrorStopsTheDispatchKeepingEarlierWork) {
  const auto loaded = sample();
  MappingContext context = loaded.context();
  const RuleList list = rules({std::make_shared<FakeRule>("SourceFake", "Source Definition"),
                               std::make_shared<FakeRule>("Broken", "Source Qualifier", "throw")});
  EXPECT_THROW(dispatch_mapping(context, list), std::runtime_error);
  EXPECT_TRUE(context.node_outputs.contains("SRC"));
  EXPECT_FALSE(context.node_outputs.contains("SQ"));
  // FIL may run before or after SQ, so the count is compared with the outputs, not with a fixed
  // number. Either way a node that finished has both a record and an output, and SQ has neither.
  EXPECT_EQ(context.audit.records().size(), context.node_outputs.size());
}

}  // namespace
}  // namespace vz::core

namespace vz::core {
namespace {

TEST(RuleDispatcherTest, PortFactsOnACycle) {
  // EXP_A and EXP_B feed each other: both come last in the order, and ancestry stays finite.
  const auto loaded = test::load(MappingXml()
                                     .source("SRC", {"A"})
                                     .transformation("EXP_A", "Expression", {{"A"}, {"B"}})
                                     .transformation("EXP_B", "Expression", {{"A"}})
                                     .connect("SRC", "A", "EXP_A", "A")
                                     .connect("EXP_A", "A", "EXP_B", "A")
                                     .connect("EXP_B", "A", "EXP_A", "B"));
  MappingContext context = loaded.context();
  const auto& facts = context.facts();
  EXPECT_TRUE(facts.descends_from("EXP_B", "SRC"));
  EXPECT_TRUE(facts.descends_from("EXP_B", "EXP_A"));
  EXPECT_FALSE(facts.descends_from("SRC", "EXP_A"));
  // feed returns a null pointer for a port without a connector, as for NOPE below, so it is
  // checked before it is dereferenced.
  ASSERT_TRUE(facts.feed("EXP_A", "B"));
  EXPECT_EQ(facts.feed("EXP_A", "B")->from_instance, "EXP_B");
  EXPECT_EQ(facts.feed("EXP_A", "NOPE"), nullptr);
  EXPECT_EQ(facts.upstreams("EXP_A"), (std::vector<std::string_view>{"SRC", "EXP_B"}));
  // With no rules the dispatch still ends on the cycle and records each of the three nodes once.
  dispatch_mapping(context, {});
  EXPECT_EQ(context.audit.records().size(), 3u);
}

TEST(RuleDispatcherTest, PortFactsOverAChainLongerThanOneWordOfAncestors) {
  // SRC -> EXP_1 -> ... -> EXP_150, with a second side branch SRC -> EXP_SIDE; connectors repeated.
  constexpr int kSteps = 150;
  // EXP_150 has 150 ancestors, SRC and 149 steps. That is more than 128 = 2 x 64, so a set kept as
  // bits in 64-bit words needs a third word.
  MappingXml xml;
  xml.source("SRC", {"A"})
      .transformation("EXP_SIDE", "Expression", {{"A"}})
      .connect("SRC", "A", "EXP_SIDE", "A");
  std::string from = "SRC";
  for (int i = 1; i <= kSteps; ++i) {
    const std::string name = "EXP_" + std::to_string(i);
    // The same connector is written twice on purpose: upstreams must still name the previous step
    // once.
    xml.transformation(name, "Expression", {{"A"}})
        .connect(from, "A", name, "A")
        .connect(from, "A", name, "A");
    from = name;
  }
  const auto loaded = test::load(xml);
  MappingContext context = loaded.context();
  const auto& facts = context.facts();
  const auto step = [](int i) { return "EXP_" + std::to_string(i); };
  // The steps lie around multiples of 64, where a bit index moves to the next word. The smallest
  // is 2, because step 1 has no step before it and does not descend from itself.
  for (const int i : {2, 64, 65, 66, 129, kSteps}) {
    EXPECT_TRUE(facts.descends_from(step(i), "SRC")) << i;
    EXPECT_TRUE(facts.descends_from(step(i), step(1))) << i;
    EXPECT_TRUE(facts.descends_from(step(i), step(i - 1))) << i;
    EXPECT_FALSE(facts.descends_from(step(i - 1), step(i))) << i;
    EXPECT_FALSE(facts.descends_from(step(i), step(i))) << i;
    EXPECT_FALSE(facts.descends_from(step(i), "EXP_SIDE")) << i;
    // The view points into a temporary string, which lives until the comparison has been made.
    EXPECT_EQ(facts.upstreams(step(i)), std::vector<std::string_view>{step(i - 1)}) << i;
  }
  // Port A of SRC has three connectors, one to EXP_SIDE and two to EXP_1, and is listed once.
  EXPECT_EQ(facts.wired_outputs("SRC"), std::vector<std::string_view>{"A"});
  EXPECT_FALSE(facts.descends_from("EXP_SIDE", step(1)));
}

}  // namespace
}  // namespace vz::core
