// A node fed by sibling branches of one upstream: branches that keep its rows one for one (connected
// lookups, expressions) are read on the same rows; a branch that filters its rows keeps the NULL fallback.
#include "dbt/rules/aligned_branches.hpp"

#include <gtest/gtest.h>

#include <set>

#include <algorithm>

#include "dbt/rules/expression_rule.hpp"
#include "dbt/rules/filter_rule.hpp"
#include "dbt/rules/lookup_rule.hpp"
#include "dbt/rules/rule_registry.hpp"
#include "dbt/rules/source_rule.hpp"
#include "dbt/rules/target_rule.hpp"
#include "rule_test_support.hpp"
#include "sql/ast.hpp"

namespace vz::dbt::rules {
namespace {

using test::expect_rows;
using vz::test::MappingXml;
using Names = std::vector<std::string>;

core::RuleList branch_rules() {
  return {std::make_shared<SourceRule>(),     std::make_shared<test::QualifierStandIn>(),
          std::make_shared<ExpressionRule>(), std::make_shared<FilterRule>(),
          std::make_shared<LookupRule>(),     std::make_shared<TargetRule>()};
}

// The orders, and the customer and product tables whose key columns are named after the lookups' ports.
std::vector<std::string> tables(const std::string& c_key, const std::string& p_key) {
  return {
      "CREATE OR REPLACE TABLE SRC_O AS SELECT * FROM (VALUES (1, 10, 20), (2, 11, 21), (3, 12, 99), "
      "(4, NULL, 20)) t(ID, CUST, PROD)",
      fmt::format("CREATE OR REPLACE TABLE DIM_C AS SELECT * FROM (VALUES (10, 100), (11, 110), (12, 120)) "
                  "t(C_KEY, {})",
                  c_key),
      fmt::format("CREATE OR REPLACE TABLE DIM_P AS SELECT * FROM (VALUES (20, 200), (21, 210), (22, 220)) "
                  "t(P_KEY, {})",
                  p_key)};
}

// What sits between SQ_O and the product lookup.
enum class ProductBranch { Direct, ThroughExpression, ThroughFilter };

// SRC_O -> SQ_O; LKP_C finds the customer key of CUST, LKP_P the product key of PROD (or of PROD + 1
// through an Expression, or of the rows a Filter keeps); EXP reads ID from SQ_O and one key from each
// lookup, and adds them up; EXP -> TGT. `c_key`/`p_key` name the port each lookup returns.
MappingXml branch_mapping(ProductBranch branch, const std::string& c_key, const std::string& p_key) {
  MappingXml m;
  m.source("SRC_O", {"ID", "CUST", "PROD"})
      .transformation("SQ_O", "Source Qualifier", {{"ID"}, {"CUST"}, {"PROD"}})
      .connect_all("SRC_O", "SQ_O", {"ID", "CUST", "PROD"})
      .transformation("LKP_C", "Lookup Procedure",
                      {{"C_KEY", "LOOKUP"}, {c_key, "LOOKUP/RETURN/OUTPUT"}, {"IN_CUST", "INPUT"}},
                      {{"Lookup table name", "DIM_C"}, {"Lookup condition", "C_KEY = IN_CUST"}})
      .connect("SQ_O", "CUST", "LKP_C", "IN_CUST")
      .transformation("LKP_P", "Lookup Procedure",
                      {{"P_KEY", "LOOKUP"}, {p_key, "LOOKUP/RETURN/OUTPUT"}, {"IN_PROD", "INPUT"}},
                      {{"Lookup table name", "DIM_P"}, {"Lookup condition", "P_KEY = IN_PROD"}})
      .transformation("EXP", "Expression",
                      {{"ID"}, {"C_ID"}, {"P_ID"}, {"TOTAL", "OUTPUT", "ID * 1000 + C_ID + P_ID"}})
      .connect("SQ_O", "ID", "EXP", "ID")
      .connect("LKP_C", c_key, "EXP", "C_ID")
      .connect("LKP_P", p_key, "EXP", "P_ID")
      .target("TGT", {"ID", "C_ID", "P_ID", "TOTAL"});
  for (const auto& port : Names{"ID", "C_ID", "P_ID", "TOTAL"}) m.connect("EXP", port, "TGT", port);
  switch (branch) {
    case ProductBranch::Direct:
      m.connect("SQ_O", "PROD", "LKP_P", "IN_PROD");
      break;
    case ProductBranch::ThroughExpression:
      m.transformation("EXP_P", "Expression", {{"PROD", "INPUT"}, {"NEXT_PROD", "OUTPUT", "PROD + 1"}})
          .connect("SQ_O", "PROD", "EXP_P", "PROD")
          .connect("EXP_P", "NEXT_PROD", "LKP_P", "IN_PROD");
      break;
    case ProductBranch::ThroughFilter:
      m.transformation("FIL_P", "Filter", {{"PROD"}}, {{"Filter Condition", "PROD > 20"}})
          .connect("SQ_O", "PROD", "FIL_P", "PROD")
          .connect("FIL_P", "PROD", "LKP_P", "IN_PROD");
      break;
  }
  return m;
}

// Whether a CTE is defined inside the body of a CTE of the same name, which some engines refuse.
bool nests_one_cte_name(const sql::NodeP& node, std::vector<std::string>& open) {
  if (const auto* cte = node->try_as<sql::Cte>()) {
    if (std::ranges::count(open, cte->name)) return true;
    open.push_back(cte->name);
    const bool nested = cte->body && nests_one_cte_name(cte->body, open);
    open.pop_back();
    return nested;
  }
  bool nested = false;
  sql::for_each_child(*node,
                      [&](const sql::NodeP& child) { nested = nested || nests_one_cte_name(child, open); });
  return nested;
}

bool nests_one_cte_name(const sql::NodeP& query) {
  std::vector<std::string> open;
  return nests_one_cte_name(query, open);
}

struct BranchCase {
  std::string name;
  ProductBranch branch;
  std::string c_key, p_key;
  bool aligned;
  std::string expected;  // rows of TGT (ID, C_ID, P_ID, TOTAL)
};

// Googletest looks this printer up by name.
// NOLINTNEXTLINE(readability-identifier-naming)
void PrintTo(const BranchCase& param, std::ostream* out) { *out << param.name; }

class AlignedBranchesTest : public ::testing::TestWithParam<BranchCase> {};

TEST_P(AlignedBranchesTest, NodeReadsEveryBranchOnOneRow) {
  const BranchCase& param = GetParam();
  const auto loaded = vz::test::load(branch_mapping(param.branch, param.c_key, param.p_key));
  auto context = test::dispatch(loaded, branch_rules(), "TGT");

  const std::string fallback = "Expression 'EXP': input port 'P_ID' is fed by 'LKP_P." + param.p_key +
                               "', which the data upstream 'LKP_C' does not carry — emitted as NULL";
  EXPECT_EQ(std::count(context.warnings.begin(), context.warnings.end(), fallback), param.aligned ? 0 : 1);
  // Applying a branch again adds no warning and leaves its stored output as it was.
  EXPECT_EQ(std::set<std::string>(context.warnings.begin(), context.warnings.end()).size(),
            context.warnings.size())
      << ::testing::PrintToString(context.warnings);
  EXPECT_FALSE(std::ranges::count(context.node_outputs.at("LKP_P")->columns, "C_ID"));
  EXPECT_EQ(context.audit.to_list().size(), context.graph.topological_order.size());
  EXPECT_FALSE(nests_one_cte_name(context.node_outputs.at("TGT")->sql_expr))
      << sql::render(context.node_outputs.at("TGT")->sql_expr, "duckdb");

  auto* engine = test::engine();
  if (!engine) GTEST_SKIP() << "DuckDB's library is not installed (scripts/setup installs it)";
  expect_rows(*engine, tables(param.c_key, param.p_key), context.node_outputs.at("TGT")->sql_expr,
              param.expected);
}

INSTANTIATE_TEST_SUITE_P(
    AlignedBranches, AlignedBranchesTest,
    ::testing::Values(
        BranchCase{"TwoLookups", ProductBranch::Direct, "SK_C", "SK_P", true,
                   "VALUES (1, 100, 200, 1300), (2, 110, 210, 2320), (3, 120, NULL, NULL), "
                   "(4, NULL, 200, NULL)"},
        // Both lookups return a port named SK: the first one's value is kept under another name.
        BranchCase{"LookupsReturnOneName", ProductBranch::Direct, "SK", "SK", true,
                   "VALUES (1, 100, 200, 1300), (2, 110, 210, 2320), (3, 120, NULL, NULL), "
                   "(4, NULL, 200, NULL)"},
        BranchCase{"ExpressionThenLookup", ProductBranch::ThroughExpression, "SK_C", "SK_P", true,
                   "VALUES (1, 100, 210, 1310), (2, 110, 220, 2330), (3, 120, NULL, NULL), "
                   "(4, NULL, 210, NULL)"},
        // A filtered branch does not keep the rows one for one: its port stays NULL with the warning.
        BranchCase{"FilterInBranch", ProductBranch::ThroughFilter, "SK_C", "SK_P", false,
                   "VALUES (1, 100, NULL, NULL), (2, 110, NULL, NULL), (3, 120, NULL, NULL), "
                   "(4, NULL, NULL, NULL)"}),
    [](const auto& info) { return info.param.name; });

TEST(AlignedBranchesTest, BranchThatShadowsWhatTheOtherReadsIsNotAligned) {
  // EXP_C hands CUST on under the name PROD, so the rows of the customer branch no longer carry the
  // PROD that the product lookup reads from SQ_O.
  MappingXml m;
  m.source("SRC_O", {"ID", "CUST", "PROD"})
      .transformation("SQ_O", "Source Qualifier", {{"ID"}, {"CUST"}, {"PROD"}})
      .connect_all("SRC_O", "SQ_O", {"ID", "CUST", "PROD"})
      .transformation("EXP_C", "Expression", {{"PROD"}})
      .connect("SQ_O", "CUST", "EXP_C", "PROD")
      .transformation("LKP_C", "Lookup Procedure",
                      {{"C_KEY", "LOOKUP"}, {"SK_C", "LOOKUP/RETURN/OUTPUT"}, {"IN_CUST", "INPUT"}},
                      {{"Lookup table name", "DIM_C"}, {"Lookup condition", "C_KEY = IN_CUST"}})
      .connect("EXP_C", "PROD", "LKP_C", "IN_CUST")
      .transformation("LKP_P", "Lookup Procedure",
                      {{"P_KEY", "LOOKUP"}, {"SK_P", "LOOKUP/RETURN/OUTPUT"}, {"IN_PROD", "INPUT"}},
                      {{"Lookup table name", "DIM_P"}, {"Lookup condition", "P_KEY = IN_PROD"}})
      .connect("SQ_O", "PROD", "LKP_P", "IN_PROD")
      .transformation("EXP", "Expression", {{"C_ID"}, {"P_ID"}})
      .connect("LKP_C", "SK_C", "EXP", "C_ID")
      .connect("LKP_P", "SK_P", "EXP", "P_ID");
  const auto loaded = vz::test::load(m);
  auto context = test::dispatch(loaded, branch_rules());
  EXPECT_EQ(std::count(context.warnings.begin(), context.warnings.end(),
                       "Expression 'EXP': input port 'P_ID' is fed by 'LKP_P.SK_P', which the data upstream "
                       "'LKP_C' does not carry — emitted as NULL"),
            1);
}

TEST(AlignedBranchesTest, PortFedFromFurtherUpReadsThatColumnNotTheLookupsNamesake) {
  // LKP_E returns the dimension's own EMPLOYEE_ID and NAME; EXP reads EMPLOYEE_ID and NAME from SQ_E
  // (above the lookup) and the dimension's EMPLOYEE_ID as DIM_ID. A new employee keeps its own values.
  MappingXml m;
  m.source("SRC_E", {"EMPLOYEE_ID", "NAME"})
      .transformation("SQ_E", "Source Qualifier", {{"EMPLOYEE_ID"}, {"NAME"}})
      .connect_all("SRC_E", "SQ_E", {"EMPLOYEE_ID", "NAME"})
      .transformation("LKP_E", "Lookup Procedure",
                      {{"EMPLOYEE_ID", "LOOKUP/OUTPUT"}, {"NAME", "LOOKUP/OUTPUT"}, {"IN_ID", "INPUT"}},
                      {{"Lookup table name", "DIM_E"}, {"Lookup condition", "EMPLOYEE_ID = IN_ID"}})
      .connect("SQ_E", "EMPLOYEE_ID", "LKP_E", "IN_ID")
      .transformation(
          "EXP", "Expression",
          {{"EMPLOYEE_ID"}, {"NAME"}, {"DIM_ID"}, {"IS_NEW", "OUTPUT", "IIF(ISNULL(DIM_ID), 'Y', 'N')"}})
      .connect("SQ_E", "EMPLOYEE_ID", "EXP", "EMPLOYEE_ID")
      .connect("SQ_E", "NAME", "EXP", "NAME")
      .connect("LKP_E", "EMPLOYEE_ID", "EXP", "DIM_ID")
      .target("TGT", {"EMPLOYEE_ID", "NAME", "DIM_ID", "IS_NEW"})
      .connect_all("EXP", "TGT", {"EMPLOYEE_ID", "NAME", "DIM_ID", "IS_NEW"});
  const auto loaded = vz::test::load(m);
  auto context = test::dispatch(loaded, branch_rules(), "TGT");
  for (const auto& warning : context.warnings)
    EXPECT_EQ(warning.find("input port"), std::string::npos) << warning;
  EXPECT_FALSE(nests_one_cte_name(context.node_outputs.at("TGT")->sql_expr));
  auto* engine = test::engine();
  if (!engine) GTEST_SKIP() << "DuckDB's library is not installed (scripts/setup installs it)";
  expect_rows(
      *engine,
      {"CREATE OR REPLACE TABLE SRC_E AS SELECT * FROM (VALUES (1, 'ann'), (2, 'bob')) t(EMPLOYEE_ID, NAME)",
       "CREATE OR REPLACE TABLE DIM_E AS SELECT * FROM (VALUES (1, 'old ann')) t(EMPLOYEE_ID, NAME)"},
      context.node_outputs.at("TGT")->sql_expr, "VALUES (1, 'ann', 1, 'N'), (2, 'bob', NULL, 'Y')");
}

// More sibling lookups than the candidates for the data upstream that are compared pair by pair: the
// target still reads the one that descends from the others, and every lookup's value on its own row.
TEST(AlignedBranchesTest, ManySiblingLookupsAreReadOnOneRow) {
  constexpr int kLookups = 20;
  MappingXml m;
  m.source("SRC_O", {"ID", "CUST"})
      .transformation("SQ_O", "Source Qualifier", {{"ID"}, {"CUST"}})
      .connect_all("SRC_O", "SQ_O", {"ID", "CUST"});
  Names target{"ID"};
  std::vector<std::string> setup{
      "CREATE OR REPLACE TABLE SRC_O AS SELECT * FROM (VALUES (1, 10), (2, 11), (3, 99)) t(ID, CUST)"};
  std::string first_row = "1", second_row = "2", third_row = "3";
  for (int i = 1; i <= kLookups; ++i) {
    const std::string lookup = fmt::format("LKP_{}", i), key = fmt::format("K_{}", i),
                      value = fmt::format("V_{}", i), in = fmt::format("IN_{}", i);
    m.transformation(lookup, "Lookup Procedure",
                     {{key, "LOOKUP"}, {value, "LOOKUP/RETURN/OUTPUT"}, {in, "INPUT"}},
                     {{"Lookup table name", fmt::format("DIM_{}", i)},
                      {"Lookup condition", fmt::format("{} = {}", key, in)}})
        .connect("SQ_O", "CUST", lookup, in);
    setup.push_back(fmt::format(
        "CREATE OR REPLACE TABLE DIM_{0} AS SELECT * FROM (VALUES (10, {1}), (11, {2})) t({3}, {4})", i,
        1000 + i, 2000 + i, key, value));
    target.push_back(value);
    first_row += fmt::format(", {}", 1000 + i);
    second_row += fmt::format(", {}", 2000 + i);
    third_row += ", NULL";
  }
  m.target("TGT", target).connect("SQ_O", "ID", "TGT", "ID");
  for (int i = 1; i <= kLookups; ++i)
    m.connect(fmt::format("LKP_{}", i), fmt::format("V_{}", i), "TGT", fmt::format("V_{}", i));
  const auto loaded = vz::test::load(m);
  auto context = test::dispatch(loaded, branch_rules(), "TGT");
  for (const auto& warning : context.warnings)
    EXPECT_EQ(warning.find("emitted as NULL"), std::string::npos) << warning;
  EXPECT_EQ(context.node_outputs.at("TGT")->columns, target);

  auto* engine = test::engine();
  if (!engine) GTEST_SKIP() << "DuckDB's library is not installed (scripts/setup installs it)";
  expect_rows(*engine, setup, context.node_outputs.at("TGT")->sql_expr,
              fmt::format("VALUES ({}), ({}), ({})", first_row, second_row, third_row));
}

TEST(AlignedBranchesRealExports, LookupsOfOneJoinerReachTheirExpression) {
  // m_Fact_Sales_dim: four connected lookups read the rows of JNR_PRODUCT and all feed EXP_LPK_IDs.
  bool seen = false;
  const bool found = test::for_each_real_folder([&](const inf::model::Folder& folder) {
    test::dispatch_every_target(folder, default_dbt_rules(), [&](const core::MappingContext& context) {
      if (context.mapping.name != "m_Fact_Sales_dim") return;
      seen = true;
      for (const auto& warning : context.warnings)
        EXPECT_EQ(warning.find("'EXP_LPK_IDs': input port"), std::string::npos) << warning;
      const auto& output = *context.node_outputs.at("EXP_LPK_IDs");
      EXPECT_FALSE(nests_one_cte_name(output.sql_expr));
      const auto& columns = output.columns;
      for (const auto& port : Names{"Cust_ID", "Product_ID", "Supplier_ID", "Date_ID", "Order_Item_Id"})
        EXPECT_TRUE(std::ranges::count(columns, port)) << port;
    });
  });
  if (!found) GTEST_SKIP() << "the shared exports folder is absent";
  EXPECT_TRUE(seen);
}

}  // namespace
}  // namespace vz::dbt::rules
