// The Lookup rule over small mappings: one lookup row per input row chosen by the multiple-match
// policy, NULL matching NULL, the source filter and override, and the rows its SQL gives in DuckDB.
#include <gtest/gtest.h>

#include <algorithm>

#include "dbt/rules/expression_rule.hpp"
#include "dbt/rules/lookup_rule.hpp"
#include "dbt/rules/source_rule.hpp"
#include "dbt/rules/target_rule.hpp"
#include "inf/reader/lookup_facts.hpp"
#include "rule_test_support.hpp"

namespace vz::dbt::rules {
namespace {

using test::expect_rows;
using vz::test::MappingXml;
using vz::test::PortSpec;
using Names = std::vector<std::string>;
using Attributes = std::vector<std::pair<std::string, std::string>>;

core::RuleList lookup_rules() {
  return {std::make_shared<SourceRule>(), std::make_shared<test::QualifierStandIn>(),
          std::make_shared<LookupRule>()};
}

const std::vector<std::string> kTables = {
    "CREATE OR REPLACE TABLE SRC_P AS SELECT * FROM (VALUES (1, 'x'), (3, 'y'), (NULL, 'w')) t(A, B)",
    "CREATE OR REPLACE TABLE LKP_T AS SELECT * FROM (VALUES (1, 1, 'b', 'Y'), (1, 2, 'a', 'N'), "
    "(2, 1, 'z', 'Y'), (NULL, 1, 'n', 'Y')) t(K, K2, V, CUR)",
    // The rows of the flat file the lookup LKP reads, loaded into the table named after it.
    "CREATE OR REPLACE TABLE LKP AS SELECT K, K2, V FROM LKP_T"};

// SRC_P -> SQ_P (A, B) -> LKP, whose input port IN_K reads A; the lookup columns are K, K2 and V.
MappingXml lookup_mapping(const Attributes& attributes) {
  return MappingXml()
      .source("SRC_P", {"A", "B"})
      .transformation("SQ_P", "Source Qualifier", {{"A"}, {"B"}})
      .connect_all("SRC_P", "SQ_P", {"A", "B"})
      .transformation("LKP", "Lookup Procedure",
                      {{"K", "LOOKUP/OUTPUT"}, {"K2", "LOOKUP"}, {"V", "LOOKUP/RETURN/OUTPUT"}, {"IN_K"}},
                      attributes)
      .connect("SQ_P", "A", "LKP", "IN_K");
}

struct LookupCase {
  std::string name;
  Attributes attributes;
  std::string expected;  // rows of (A, B, IN_K, K, V)
};

class LookupRowsTest : public ::testing::TestWithParam<LookupCase> {};

TEST_P(LookupRowsTest, OneLookupRowPerInputRow) {
  const auto loaded = vz::test::load(lookup_mapping(GetParam().attributes));
  auto context = test::dispatch(loaded, lookup_rules());
  const auto& out = *context.node_outputs.at("LKP");
  EXPECT_EQ(out.columns, (Names{"A", "B", "IN_K", "K", "V"}));
  auto* engine = test::engine();
  if (!engine) GTEST_SKIP() << "DuckDB's library is not installed (scripts/setup installs it)";
  expect_rows(*engine, kTables, out.sql_expr, GetParam().expected);
}

// Key 1 has the lookup rows (1, 1, 'b') and (1, 2, 'a'); key 3 none; the NULL key matches the NULL row.
INSTANTIATE_TEST_SUITE_P(
    LookupRule, LookupRowsTest,
    ::testing::Values(
        LookupCase{"FirstValue",
                   {{"Lookup table name", "LKP_T"},
                    {"Lookup condition", "K = IN_K"},
                    {"Lookup policy on multiple match", "Use First Value"}},
                   "VALUES (1, 'x', 1, 1, 'b'), (3, 'y', 3, NULL, NULL), (NULL, 'w', NULL, NULL, 'n')"},
        LookupCase{"LastValue",
                   {{"Lookup table name", "LKP_T"},
                    {"Lookup condition", "K = IN_K"},
                    {"Lookup policy on multiple match", "Use Last Value"}},
                   "VALUES (1, 'x', 1, 1, 'a'), (3, 'y', 3, NULL, NULL), (NULL, 'w', NULL, NULL, 'n')"},
        LookupCase{"AnyValue",
                   {{"Lookup table name", "LKP_T"},
                    {"Lookup condition", "K = IN_K"},
                    {"Lookup Policy on Multiple Match", "Use Any Value"}},
                   "VALUES (1, 'x', 1, 1, 'b'), (3, 'y', 3, NULL, NULL), (NULL, 'w', NULL, NULL, 'n')"},
        LookupCase{"SeveralConditions",
                   {{"Lookup table name", "LKP_T"}, {"Lookup condition", "K = IN_K AND K2 = 2"}},
                   "VALUES (1, 'x', 1, 1, 'a'), (3, 'y', 3, NULL, NULL), (NULL, 'w', NULL, NULL, NULL)"},
        LookupCase{"SourceFilter",
                   {{"Lookup table name", "LKP_T"},
                    {"Lookup Source Filter", "K2 = 2"},
                    {"Lookup condition", "K = IN_K"}},
                   "VALUES (1, 'x', 1, 1, 'a'), (3, 'y', 3, NULL, NULL), (NULL, 'w', NULL, NULL, NULL)"},
        LookupCase{"OverrideWinsOverTableAndFilter",
                   {{"Lookup Sql Override", "SELECT K, K2, V FROM LKP_T WHERE CUR = 'N'"},
                    {"Lookup table name", "LKP_T"},
                    {"Lookup Source Filter", "K2 = 1"},
                    {"Lookup condition", "K = IN_K"}},
                   "VALUES (1, 'x', 1, 1, 'a'), (3, 'y', 3, NULL, NULL), (NULL, 'w', NULL, NULL, NULL)"},
        // A condition beyond equalities still gives one match per input row, chosen by the policy.
        LookupCase{"RangeConditionFirst",
                   {{"Lookup table name", "LKP_T"}, {"Lookup condition", "K >= IN_K AND K2 >= 1"}},
                   "VALUES (1, 'x', 1, 1, 'b'), (3, 'y', 3, NULL, NULL), (NULL, 'w', NULL, NULL, NULL)"},
        LookupCase{"RangeConditionLast",
                   {{"Lookup table name", "LKP_T"},
                    {"Lookup condition", "K >= IN_K AND K2 >= 1"},
                    {"Lookup policy on multiple match", "Use Last Value"}},
                   "VALUES (1, 'x', 1, 2, 'z'), (3, 'y', 3, NULL, NULL), (NULL, 'w', NULL, NULL, NULL)"},
        LookupCase{"FlatFile",
                   {{"Source Type", "Flat File"},
                    {"Lookup condition", "K = IN_K"},
                    {"Lookup policy on multiple match", "Use First Value"}},
                   "VALUES (1, 'x', 1, 1, 'b'), (3, 'y', 3, NULL, NULL), (NULL, 'w', NULL, NULL, 'n')"},
        LookupCase{"NeitherTableNorOverrideFindsNothing",
                   {{"Lookup condition", "K = IN_K"}},
                   "VALUES (1, 'x', 1, NULL, NULL), (3, 'y', 3, NULL, NULL), (NULL, 'w', NULL, NULL, NULL)"}),
    [](const auto& info) { return info.param.name; });

// A lookup after a lookup whose ports bear the same names: LKP2 reads LKP1's rows whole without the
// columns its own ports shadow, in a select the size of its own ports, and gives the rows a select that
// lists the kept columns gives.
struct ChainCase {
  std::string name;
  Attributes first, second;  // of LKP1 and LKP2 (table LKP_T)
  std::string expected;      // rows of (A, B, IN_K, K, V), IN_K and K and V from LKP2
};

class ChainedLookupTest : public ::testing::TestWithParam<ChainCase> {};

TEST_P(ChainedLookupTest, ALaterLookupReadsTheRowsBeforeItWhole) {
  const Attributes table = {{"Lookup table name", "LKP_T"}};
  Attributes first = table, second = table;
  first.insert(first.end(), GetParam().first.begin(), GetParam().first.end());
  second.insert(second.end(), GetParam().second.begin(), GetParam().second.end());
  const auto loaded = vz::test::load(
      lookup_mapping(first)
          .transformation("LKP2", "Lookup Procedure",
                          {{"K", "LOOKUP/OUTPUT"}, {"K2", "LOOKUP"}, {"V", "LOOKUP/RETURN/OUTPUT"}, {"IN_K"}},
                          second)
          .connect("LKP", "K", "LKP2", "IN_K"));
  auto context = test::dispatch(loaded, lookup_rules());
  const auto& out = *context.node_outputs.at("LKP2");
  EXPECT_EQ(out.columns, (Names{"A", "B", "IN_K", "K", "V"}));
  const std::string text = sql::render(out.sql_expr, "duckdb");
  // IN_K, K and V left out of LKP1's rows, with the row number where the matches are ranked.
  EXPECT_NE(text.find("pipeline.* EXCLUDE (IN_K, K, V"), std::string::npos) << text;
  auto* engine = test::engine();
  if (!engine) GTEST_SKIP() << "DuckDB's library is not installed (scripts/setup installs it)";
  expect_rows(*engine, kTables, out.sql_expr, GetParam().expected);
}

// After LKP1: (1, 'x', 1, 1, 'b'), (3, 'y', 3, NULL, NULL) and (NULL, 'w', NULL, NULL, 'n') by key, or
// (NULL, 'w', NULL, NULL, NULL) under the range condition; LKP2 looks up LKP1's K.
INSTANTIATE_TEST_SUITE_P(
    LookupRule, ChainedLookupTest,
    ::testing::Values(
        ChainCase{"ByKey",
                  {{"Lookup condition", "K = IN_K"}},
                  {{"Lookup condition", "K = IN_K"}, {"Lookup policy on multiple match", "Use Last Value"}},
                  "VALUES (1, 'x', 1, 1, 'a'), (3, 'y', NULL, NULL, 'n'), (NULL, 'w', NULL, NULL, 'n')"},
        // The matches of each input row ranked in the rows read whole.
        ChainCase{"ByRange",
                  {{"Lookup condition", "K >= IN_K AND K2 >= 1"}},
                  {{"Lookup condition", "K >= IN_K AND K2 >= 1"}},
                  "VALUES (1, 'x', 1, 1, 'b'), (3, 'y', NULL, NULL, NULL), (NULL, 'w', NULL, NULL, NULL)"},
        // Ranked after rows whose matches were ranked: the row numbers and ranks before stay out.
        ChainCase{"ByKeyAfterRange",
                  {{"Lookup condition", "K >= IN_K AND K2 >= 1"}},
                  {{"Lookup condition", "K = IN_K"}},
                  "VALUES (1, 'x', 1, 1, 'b'), (3, 'y', NULL, NULL, 'n'), (NULL, 'w', NULL, NULL, 'n')"}),
    [](const auto& info) { return info.param.name; });

// Translates `m` for its target TGT, which reads each lookup's value, without a port read as NULL, and
// checks the target's rows over `tables` in DuckDB.
void expect_target_rows(const MappingXml& m, const std::vector<std::string>& tables,
                        const std::string& expected) {
  const auto loaded = vz::test::load(m);
  core::RuleList rules = lookup_rules();
  rules.push_back(std::make_shared<TargetRule>());
  auto context = test::dispatch(loaded, rules, "TGT");
  for (const auto& warning : context.warnings) EXPECT_EQ(warning.find("NULL"), std::string::npos) << warning;
  auto* engine = test::engine();
  if (!engine) GTEST_SKIP() << "DuckDB's library is not installed (scripts/setup installs it)";
  expect_rows(*engine, tables, context.node_outputs.at("TGT")->sql_expr, expected);
}

// SRC_P -> SQ_P -> LKP1 -> LKP2 -> LKP3, each lookup handing A and B on and returning a value of its own
// (V1 of A, V2 of B, V3 of A); TGT reads A and B from LKP3 and each lookup's value from that lookup, so
// that the values of LKP1 and LKP2 reach it through the rows of the lookups after them. LKP3 also
// outputs its lookup column `shadow` (none when empty), which may bear V1's name.
TEST(ChainedLookupTest, ATargetReadsEachLookupsValueThroughTheLookupsAfterIt) {
  for (const std::string shadow : {"", "V1", "v1"}) {
    SCOPED_TRACE("LKP3 outputs " + (shadow.empty() ? std::string("no other column") : shadow));
    const std::vector<std::string> tables = {
        kTables[0], "CREATE OR REPLACE TABLE L1 AS SELECT * FROM (VALUES (1, 'a1'), (3, 'c1')) t(K1, V1)",
        "CREATE OR REPLACE TABLE L2 AS SELECT * FROM (VALUES ('x', 'x2')) t(K2, V2)",
        "CREATE OR REPLACE TABLE L3 AS SELECT * FROM (VALUES (1, 'a3', 'other')) t(K3, V3, " +
            (shadow.empty() ? std::string("SHADOW") : shadow) + ")"};
    MappingXml m = MappingXml()
                       .source("SRC_P", {"A", "B"})
                       .transformation("SQ_P", "Source Qualifier", {{"A"}, {"B"}})
                       .connect_all("SRC_P", "SQ_P", {"A", "B"});
    std::string from = "SQ_P";
    for (const std::string step : {"1", "2", "3"}) {
      std::vector<PortSpec> ports{{"A"}, {"B"}, {"K" + step, "LOOKUP"}, {"V" + step, "LOOKUP/RETURN/OUTPUT"}};
      if (step == "3" && !shadow.empty()) ports.push_back({shadow, "LOOKUP/OUTPUT"});
      m.transformation("LKP" + step, "Lookup Procedure", ports,
                       {{"Lookup table name", "L" + step},
                        {"Lookup condition", "K" + step + (step == "2" ? " = B" : " = A")}})
          .connect_all(from, "LKP" + step, {"A", "B"});
      from = "LKP" + step;
    }
    m.target("TGT", {"A", "B", "T1", "T2", "T3"})
        .connect_all("LKP3", "TGT", {"A", "B"})
        .connect("LKP1", "V1", "TGT", "T1")
        .connect("LKP2", "V2", "TGT", "T2")
        .connect("LKP3", "V3", "TGT", "T3");
    expect_target_rows(
        m, tables,
        "VALUES (1, 'x', 'a1', 'x2', 'a3'), (3, 'y', 'c1', NULL, NULL), (NULL, 'w', NULL, NULL, NULL)");
  }
}

// SRC_P -> SQ_P -> LKP1 -> ... -> LKP12, each lookup handing A and B on and returning V{i} of A; TGT reads
// each value from its lookup, through the rows of up to eleven lookups after it. LKP7 may also output a
// lookup column of V3's name, in some letter case.
TEST(ChainedLookupTest, ALongChainHandsEachValueOnToTheTarget) {
  constexpr int kSteps = 12;
  for (const std::string shadow : {"", "V3", "v3"}) {
    SCOPED_TRACE("LKP7 outputs " + (shadow.empty() ? std::string("no other column") : shadow));
    std::vector<std::string> tables = {kTables[0]};
    MappingXml m = MappingXml()
                       .source("SRC_P", {"A", "B"})
                       .transformation("SQ_P", "Source Qualifier", {{"A"}, {"B"}})
                       .connect_all("SRC_P", "SQ_P", {"A", "B"});
    Names target_columns{"A", "B"};
    std::string from = "SQ_P", ones = "1, 'x'", threes = "3, 'y'", nulls = "NULL, 'w'";
    for (int i = 1; i <= kSteps; ++i) {
      const std::string n = std::to_string(i), lookup = "LKP" + n;
      const bool shadows = i == 7 && !shadow.empty();
      tables.push_back(fmt::format(
          "CREATE OR REPLACE TABLE L{0} AS SELECT * FROM (VALUES (1, 'a{0}', 'o'), (3, 'c{0}', 'o')) t(K{0}, "
          "V{0}, {1})",
          i, shadows ? shadow : "SHADOW"));
      std::vector<PortSpec> ports{{"A"}, {"B"}, {"K" + n, "LOOKUP"}, {"V" + n, "LOOKUP/RETURN/OUTPUT"}};
      if (shadows) ports.push_back({shadow, "LOOKUP/OUTPUT"});
      m.transformation(lookup, "Lookup Procedure", ports,
                       {{"Lookup table name", "L" + n}, {"Lookup condition", "K" + n + " = A"}})
          .connect_all(from, lookup, {"A", "B"});
      target_columns.push_back("T" + n);
      ones += fmt::format(", 'a{}'", i);
      threes += fmt::format(", 'c{}'", i);
      nulls += ", NULL";
      from = lookup;
    }
    m.target("TGT", target_columns).connect_all(from, "TGT", {"A", "B"});
    for (int i = 1; i <= kSteps; ++i)
      m.connect("LKP" + std::to_string(i), "V" + std::to_string(i), "TGT", "T" + std::to_string(i));
    expect_target_rows(m, tables, "VALUES (" + ones + "), (" + threes + "), (" + nulls + ")");
  }
}

// A lookup override is read in the dialect of its database: the session's connection for the lookup,
// else Oracle's when the export names none. Text that does not read in it stays as written, with a
// warning.
TEST(LookupRuleTest, TheOverrideIsReadInItsDatabasesDialect) {
  struct Row {
    const char* label;
    std::string database;  // of the session's connection for the lookup; none when empty
    std::string override_sql;
    std::string expected;  // rows of (A, B, IN_K, K, V); none when the text does not read
    Names warnings;
  };
  const std::string using_override = "Lookup 'LKP': using SQL override. Verify dbt compatibility.";
  const std::vector<Row> rows = {
      {"Oracle's DECODE",
       "",
       "SELECT K, K2, DECODE(REGION,'E','EAST',REGION) AS V FROM LKP_R",
       "VALUES (1, 'x', 1, 1, 'EAST'), (3, 'y', 3, 3, 'W'), (NULL, 'w', NULL, NULL, 'N')",
       {using_override}},
      {"SQL Server's bracketed name",
       "Microsoft SQL Server",
       "SELECT K, K2, [V] AS V FROM LKP_T",
       "VALUES (1, 'x', 1, 1, 'b'), (3, 'y', 3, NULL, NULL), (NULL, 'w', NULL, NULL, 'n')",
       {using_override}},
      {"a bracketed name Oracle cannot read",
       "",
       "SELECT K, K2, [V] AS V FROM LKP_T",
       "",
       {using_override, "Lookup 'LKP': SQL override could not be parsed by vz::sql — embedded as raw SQL"}},
  };
  const std::vector<std::string> tables = {
      kTables[0], kTables[1],
      "CREATE OR REPLACE TABLE LKP_R AS SELECT * FROM (VALUES (1, 1, 'E'), (3, 1, 'W'), (NULL, 1, 'N')) "
      "t(K, K2, REGION)"};
  auto* engine = test::engine();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    MappingXml m =
        lookup_mapping({{"Lookup Sql Override", row.override_sql}, {"Lookup condition", "K = IN_K"}});
    if (!row.database.empty()) m.session_connection("s_lkp", "LKP", row.database);
    const auto loaded = vz::test::load(m);
    const inf::model::Session* session = row.database.empty() ? nullptr : &loaded.folder().sessions.at(0);
    core::MappingContext context(loaded.mapping(), &loaded.folder(), *loaded.mapping().dataflow_graph,
                                 std::nullopt, nullptr, session);
    core::dispatch_mapping(context, lookup_rules());
    EXPECT_EQ(context.warnings, row.warnings);
    const auto& out = *context.node_outputs.at("LKP");
    const std::string text = sql::render(out.sql_expr, "duckdb");
    if (row.expected.empty()) {
      // The text stays visible in the model, as written.
      EXPECT_NE(text.find("[V] AS V FROM LKP_T"), std::string::npos) << text;
    } else if (engine) {
      expect_rows(*engine, tables, out.sql_expr, row.expected);
    }
  }
  if (!engine) GTEST_SKIP() << "DuckDB's library is not installed (scripts/setup installs it)";
}

struct WarningCase {
  std::string name;
  Attributes attributes;
  Names warnings;
};

class LookupWarningsTest : public ::testing::TestWithParam<WarningCase> {};

TEST_P(LookupWarningsTest, WarnsWhatItTranslatesOnlyInPart) {
  const auto loaded = vz::test::load(lookup_mapping(GetParam().attributes));
  auto context = test::dispatch(loaded, lookup_rules());
  EXPECT_EQ(context.warnings, GetParam().warnings);
  if (auto* engine = test::engine()) {
    const std::string text = sql::render(context.node_outputs.at("LKP")->sql_expr, "duckdb");
    EXPECT_FALSE(engine->prepare(text).starts_with("Parser Error")) << text;
  }
}

// The table a lookup reads becomes a declared source of its model, which warns where it cannot.
INSTANTIATE_TEST_SUITE_P(
    LookupRule, LookupWarningsTest,
    ::testing::Values(
        WarningCase{"TableOnly", {{"Lookup table name", "LKP_T"}, {"Lookup condition", "K = IN_K"}}, {}},
        WarningCase{"UnknownPolicy",
                    {{"Lookup table name", "LKP_T"},
                     {"Lookup condition", "K = IN_K"},
                     {"Lookup policy on multiple match", "Use Random Value"}},
                    {"Lookup 'LKP': policy='Use Random Value' not fully supported."}},
        // Its rows with several matches are rejected, as the tool rejects them.
        WarningCase{"ReportErrorOnKeys",
                    {{"Lookup table name", "LKP_T"},
                     {"Lookup condition", "K = IN_K"},
                     {"Lookup policy on multiple match", "Report Error"}},
                    {}},
        WarningCase{"ReportErrorBeyondKeys",
                    {{"Lookup table name", "LKP_T"},
                     {"Lookup condition", "K = IN_K AND K2 > IN_K"},
                     {"Lookup policy on multiple match", "Report Error"}},
                    {"Lookup 'LKP': policy='Report Error' not fully supported."}},
        WarningCase{"BrokenCondition",
                    {{"Lookup table name", "LKP_T"}, {"Lookup condition", "K = = IN_K"}},
                    {"Lookup 'LKP': failed to parse condition 'K = = IN_K': not a valid expression"}},
        WarningCase{
            "Override",
            {{"Lookup Sql Override", "SELECT K, K2, V FROM LKP_T WHERE K2 = $$RUN_ID"},
             {"Lookup condition", "K = IN_K"}},
            {"SQL override uses variables: ['RUN_ID']. Ensure these are defined in dbt_project.yml vars.",
             "Lookup 'LKP': using SQL override. Verify dbt compatibility."}},
        WarningCase{
            "NoSource", {{"Lookup condition", "K = IN_K"}}, {"Lookup 'LKP': no table name or SQL override"}}),
    [](const auto& info) { return info.param.name; });

// A lookup of a flat file reads the table named after the file its session names (else after the
// lookup), declared with the lookup's columns; a lookup of a table reads no file.
TEST(LookupRuleTest, AFlatFileLookupReadsTheFileItsSessionNames) {
  const auto loaded =
      vz::test::load(lookup_mapping({{"Source Type", "Flat File"}, {"Lookup condition", "K = IN_K"}})
                         .transformation("LKP_DB", "Lookup Procedure", {{"K", "LOOKUP/OUTPUT"}},
                                         {{"Lookup table name", "LKP_T"}}));
  const auto& transformations = loaded.mapping().transformations;
  const auto find = [&](const std::string& name) -> const inf::model::Transformation& {
    return *std::find_if(transformations.begin(), transformations.end(),
                         [&](const auto& t) { return t.name == name; });
  };
  inf::model::Session session;
  inf::model::SessTransformationInst instance{.sinstance_name = "LKP", .transformation_name = "LKP"};
  instance.attributes.push_back({"Lookup source filename", "C:\\in\\cust balance.csv"});
  session.transformation_insts.push_back(instance);
  const auto flat_file = [&](const std::string& name, const inf::model::Session* runs) {
    return inf::reader::flat_file_lookup_source(
        {.session = runs, .instance = name, .transformation = &find(name)});
  };
  const auto file = flat_file("LKP", &session);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->name, "cust_balance");
  EXPECT_EQ(file->database_type, "Flat File");
  Names columns;
  for (const auto& field : file->fields) columns.push_back(field.name);
  EXPECT_EQ(columns, (Names{"K", "K2", "V"}));
  EXPECT_EQ(flat_file("LKP", nullptr)->name, "LKP");
  EXPECT_FALSE(flat_file("LKP_DB", &session));
}

TEST(LookupRuleTest, OverrideParametersAreNotedForTheModel) {
  const auto loaded = vz::test::load(
      lookup_mapping({{"Lookup Sql Override", "SELECT K, K2, V FROM LKP_T WHERE K2 = $$RUN_ID"},
                      {"Lookup condition", "K = IN_K"}}));
  auto context = test::dispatch(loaded, lookup_rules());
  EXPECT_EQ(context.variables_used, (std::set<std::string>{"RUN_ID"}));
}

TEST(LookupRuleTest, UnconnectedLookupHasNoRowsOfItsOwn) {
  // Called from an expression (:LKP.LKP(...)); no connector enters it.
  const auto loaded = vz::test::load(MappingXml().transformation(
      "LKP", "Lookup Procedure", {{"K", "LOOKUP/OUTPUT"}, {"V", "LOOKUP/RETURN/OUTPUT"}, {"IN_K", "INPUT"}},
      {{"Lookup table name", "LKP_T"}, {"Lookup condition", "K = IN_K"}}));
  auto context = test::dispatch(loaded, lookup_rules());
  EXPECT_EQ(context.warnings, (Names{"Lookup 'LKP': no upstream found"}));
  EXPECT_TRUE(context.node_outputs.at("LKP")->columns.empty());
  EXPECT_FALSE(context.node_outputs.at("LKP")->sql_expr);
}

TEST(LookupRuleTest, UnconnectedCallJoinsOneLookupRowPerKey) {
  // EXP calls the unconnected LKP_DEPT as :LKP.LKP_DEPT(DEPARTMENT_ID); the lookup keeps the last of
  // the department's rows; an employee without a department finds none.
  const auto loaded = vz::test::load(
      MappingXml()
          .source("EMP", {"EMP_ID", "DEPARTMENT_ID"})
          .transformation("SQ_EMP", "Source Qualifier", {{"EMP_ID"}, {"DEPARTMENT_ID"}})
          .connect_all("EMP", "SQ_EMP", {"EMP_ID", "DEPARTMENT_ID"})
          .transformation(
              "LKP_DEPT", "Lookup Procedure",
              {{"DEPT_ID", "LOOKUP/OUTPUT"}, {"DEPT_NAME", "LOOKUP/RETURN/OUTPUT"}, {"IN_DEPT_ID", "INPUT"}},
              {{"Lookup table name", "DEPT"},
               {"Lookup condition", "DEPT_ID = IN_DEPT_ID"},
               {"Lookup policy on multiple match", "Use Last Value"}})
          .transformation(
              "EXP", "Expression",
              {{"EMP_ID"}, {"DEPARTMENT_ID"}, {"DEPT_NAME", "OUTPUT", ":LKP.lkp_dept(DEPARTMENT_ID)"}})
          .connect_all("SQ_EMP", "EXP", {"EMP_ID", "DEPARTMENT_ID"})
          .target("TGT", {"EMP_ID", "DEPT_NAME"})
          .connect_all("EXP", "TGT", {"EMP_ID", "DEPT_NAME"}));
  core::RuleList rules = lookup_rules();
  rules.push_back(std::make_shared<ExpressionRule>());
  rules.push_back(std::make_shared<TargetRule>());
  auto context = test::dispatch(loaded, rules, "TGT");
  for (const auto& warning : context.warnings) EXPECT_EQ(warning.find("NULL"), std::string::npos) << warning;
  auto* engine = test::engine();
  if (!engine) GTEST_SKIP() << "DuckDB's library is not installed (scripts/setup installs it)";
  expect_rows(*engine,
              {"CREATE OR REPLACE TABLE EMP AS SELECT * FROM (VALUES (1, 10), (2, 20), (3, NULL)) "
               "t(EMP_ID, DEPARTMENT_ID)",
               "CREATE OR REPLACE TABLE DEPT AS SELECT * FROM (VALUES (10, 'Dup'), (10, 'Sales'), (30, 'x')) "
               "t(DEPT_ID, DEPT_NAME)"},
              context.node_outputs.at("TGT")->sql_expr, "VALUES (1, 'Sales'), (2, NULL), (3, NULL)");
}

}  // namespace
}  // namespace vz::dbt::rules
