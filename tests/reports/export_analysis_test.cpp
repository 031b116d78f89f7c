/*
 * Checks the anonymised analysis of whole exports, from single expressions up to real files.
 * Hand-written strings pin what anonymisation removes, and a mapping built to fail pins how a
 * failure is reported. Real exports are then parsed and analysed to see that the figures agree
 * with each other, and the scores of selected workflows and mappings are compared with fixed
 * numbers. The tests on real exports skip themselves when those exports are absent.
 */
#include "reports/export_analysis.hpp"

#include <algorithm>
#include <map>
#include <numeric>

#include <gtest/gtest.h>

#include "inf/reader/reader_api.hpp"
#include "reports/complexity.hpp"
#include "test_support/test_paths.hpp"

namespace vz::reports {
namespace {

// The 0L start value makes the sum a long; a plain 0 would accumulate in int.
long total(const pdf::reports::Counts& counts) {
  return std::accumulate(counts.begin(), counts.end(), 0L,
                         [](long sum, const auto& e) { return sum + e.second; });
}

// A missing key reads as 0, so a test can ask for a category that was never counted.
long at(const pdf::reports::Counts& counts, std::string_view key) {
  for (const auto& [name, n] : counts)
    if (name == key) return n;
  return 0;
}

TEST(Anonymize, ExpressionsLoseTheirLiterals) {
  // A doubled quote belongs to its literal, so 'it''s' becomes one placeholder. Digits inside
  // names such as COL1 and $$PARAM2 stay, and a minus sign stays outside the number: -1e3 becomes
  // -<number>.
  const std::vector<std::pair<std::string, std::string>> rows{
      {"IIF(STATUS = 'ACTIVE', 10.5, AMOUNT)", "IIF(STATUS = '<string>', <number>, AMOUNT)"},
      {"'it''s' || NAME", "'<string>' || NAME"},
      {"COL1 + 2 - $$PARAM2", "COL1 + <number> - $$PARAM2"},
      {"ADD_TO_DATE(D, 'DD', -1e3)", "ADD_TO_DATE(D, '<string>', -<number>)"},
      {"TRIM(NAME)", "TRIM(NAME)"},
  };
  for (const auto& [text, expected] : rows) EXPECT_EQ(anonymize_expression(text), expected) << text;
}

TEST(Anonymize, TableAttributesKeepConnectionsSchemasAndTablesOut) {
  // A braced list whose elements are all pairs starting with a string becomes a JSON object, not
  // an array, and the ordered type keeps the attributes in this order.
  const nlohmann::ordered_json attributes{
      {"Connection Information", "ORA_DW"},
      {"Lookup table name", "DIM_CUSTOMER"},
      {"Owner Name", "SCOTT"},
      {"Sql Query",
       "SELECT e.ename, SCOTT.EMP.sal FROM scott.emp e JOIN dept d ON e.d = d.d WHERE e.n = 5 AND "
       "e.k = 'x'"},
      {"Tracing Level", "Normal"},
  };
  // Connection, lookup table and owner are dropped as whole attributes. The query stays, but loses
  // its qualifiers and table names: SCOTT.EMP.sal becomes sal, and scott.emp becomes <table>. The
  // aliases e and d remain, and e.d = d.d turns into d = d.
  const pdf::reports::TextPairs expected{
      {"Sql Query",
       "SELECT ename, sal FROM <table> e JOIN <table> d ON d = d WHERE n = <number> AND k = '<string>'"},
      {"Tracing Level", "Normal"},
  };
  EXPECT_EQ(anonymize_table_attributes(attributes), expected);
}

TEST(AnalyzeExport, FailedMappingsAreHardDegradations) {
  inf::model::PowermartAST ast;
  ast.repositories.push_back({.name = "R"});
  inf::model::Folder folder{.name = "F"};
  // A mapping without a graph cannot be translated.
  inf::model::Mapping broken{.name = "m_broken"};
  broken.instances.push_back({.name = "SQ", .transformation_type = "Source Qualifier"});
  broken.instances.push_back({.name = "EXP", .transformation_type = "Expression"});
  broken.instances.push_back({.name = "EXP2", .transformation_type = "Expression"});
  // push_back copies, so the instances must be added before the mapping goes into the folder, and
  // the mapping before the folder goes into the repository.
  folder.mappings.push_back(broken);
  ast.repositories[0].folders.push_back(folder);
  const auto result = analyze_export(ast, "broken.xml");
  EXPECT_EQ(result.mapping_count, 1);
  // The failed mapping still counts in every distribution, as a stub, as manual and without
  // orchestration, so the totals continue to add up to the mapping count.
  EXPECT_EQ(result.supported_count, 0);
  EXPECT_EQ(at(result.mapping_confidence, "stub"), 1);
  EXPECT_EQ(at(result.mapping_distribution, "manual"), 1);
  EXPECT_EQ(at(result.orchestration_distribution, "none"), 1);
  ASSERT_EQ(result.mappings.size(), 1u);
  // One degradation stands for the whole mapping, not one for each of its three instances.
  ASSERT_EQ(result.mappings[0].degradations.size(), 1u);
  const auto& hard = std::get<pdf::reports::HardDegradation>(result.mappings[0].degradations[0]);
  EXPECT_FALSE(hard.exc_type.empty());
  EXPECT_FALSE(hard.exc_msg.empty());
  // Instances are grouped by type: EXP and EXP2 together give 2 for Expression.
  EXPECT_EQ(hard.node_type_counts, (pdf::reports::Counts{{"Source Qualifier", 1}, {"Expression", 2}}));
  EXPECT_NE(hard.traceback.find(hard.exc_msg), std::string::npos);
}

// Every real export: the figures agree with each other, and every degraded node is a soft degradation
// of an approximation or a stub.
TEST(AnalyzeExport, RealExportsGiveConsistentFigures) {
  const auto files = test::shared_export_files();
  if (files.empty()) GTEST_SKIP() << "the shared exports are not here";
  // Counts the quoted texts seen over all the exports, so that the placeholder check below cannot
  // pass just because there was nothing to check.
  long quoted = 0;
  for (const auto& file : files) {
    const auto result = analyze_export(inf::reader::parse_powermart(file), file.filename().string());
    SCOPED_TRACE(file.string());
    EXPECT_EQ(static_cast<long>(result.mappings.size()), result.mapping_count);
    // Each sum equals the mapping count only if no mapping is left out of the distribution or
    // counted twice.
    EXPECT_EQ(total(result.mapping_confidence), result.mapping_count);
    EXPECT_EQ(total(result.mapping_distribution), result.mapping_count);
    EXPECT_LE(result.supported_count, result.mapping_count);
    EXPECT_LE(result.manual_session_total, total(result.orchestration_distribution) + result.mapping_count);
    for (const auto& mapping : result.mappings)
      for (const auto& deg : mapping.degradations)
        if (const auto* soft = std::get_if<pdf::reports::SoftDegradation>(&deg)) {
          EXPECT_TRUE(soft->confidence == "stub" || soft->confidence == "approximation") << soft->confidence;
          // The anonymised addendum quotes no name: every quoted text of a warning is a placeholder.
          for (const auto& warning : soft->warnings) {
            // Anonymising a second time must change nothing. A warning quoting 'ORDERS' would come
            // back with '<string>' and fail, and so would one with a bare number left in it.
            EXPECT_EQ(anonymize_expression(warning), warning);
            // Two quote marks enclose one text, so four marks count as 2.
            quoted += std::count(warning.begin(), warning.end(), '\'') / 2;
          }
        }
  }
  EXPECT_GT(quoted, 0) << "the warnings of the real exports quote names";
}

// The complexity of the real exports' workflows and of some of their mappings, pinned: the structural
// features (graph, definitions, connectors, variables) that no translation grading changes.
TEST(RealExportComplexity, WorkflowsAndMappingsScoreAsExpected) {
  const auto dir = test::shared_exports_dir();
  if (!dir) GTEST_SKIP() << "the shared exports are not here";
  const std::map<std::string, std::pair<double, std::string>> workflows{
      {"wf_Dim_Product", {10, "simple"}},      {"wf_Scd2_ppl3", {32, "moderate"}},
      {"CONTROL_WF", {46, "moderate"}},        {"wf_m_PRO_SALES", {2, "simple"}},
      {"WF_Load_Sales_DWH", {20, "moderate"}}, {"wf_skip_session", {28, "moderate"}},
  };
  // node_count, type_diversity, expression_density, mapplet_references, tirlowe, connector_count,
  // variable_count.
  const std::map<std::string, std::vector<double>> mappings{
      {"m_Fact_Sales_dim", {8, 6, 5.7, 0, 6, 6.5, 1}},
      {"m_scd2_date_emp", {7, 10, 13.5, 0, 0, 12, 0}},
      {"M_LOAD_CUSTOMER_DIM", {5.5, 10, 7.8, 0, 6, 7.5, 1}},
      {"m_AUTOS", {9.5, 10, 37.5, 15, 0, 26.4, 0}},
      {"m_nrm_sales", {2, 2, 0, 0, 0, 1.3, 0}},
  };
  // Counts the pinned workflows and mappings that were actually met, since a name absent from the
  // exports would otherwise go unchecked.
  std::size_t checked = 0;
  for (const auto& file : test::shared_export_files()) {
    const auto ast = inf::reader::parse_powermart(file);
    for (const auto& repository : ast.repositories)
      for (const auto& folder : repository.folders) {
        for (const auto& workflow : folder.workflows)
          if (const auto it = workflows.find(workflow.name); it != workflows.end()) {
            const auto [score, breakdown] = score_orchestration(workflow);
            EXPECT_EQ(score, it->second.first) << workflow.name;
            EXPECT_EQ(assign_tier(score), it->second.second) << workflow.name;
            ++checked;
          }
        for (const auto& mapping : folder.mappings)
          if (const auto it = mappings.find(mapping.name); it != mappings.end()) {
            const auto mc = score_mapping(mapping, {});
            // Positions 3 and 6, the slowly changing dimension and the approximations, are left
            // out: they depend on arguments not given here. The expected lists have seven values,
            // so entry i belongs to position structural[i]; the fifth value is compared with
            // breakdown[5].
            const std::vector<std::size_t> structural{0, 1, 2, 4, 5, 7, 8};
            for (std::size_t i = 0; i < structural.size(); ++i)
              EXPECT_NEAR(mc.breakdown[structural[i]].second, it->second[i], 1e-9)
                  << mapping.name << " " << mc.breakdown[structural[i]].first;
            ++checked;
          }
      }
  }
  // 6 workflows and 5 mappings, so 11 in all. A pinned name that is missing changes the count, and
  // so does one that appears in a second export.
  EXPECT_EQ(checked, workflows.size() + mappings.size());
}

}  // namespace
}  // namespace vz::reports
