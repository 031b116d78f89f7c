// Mapping translation of slowly changing dimensions: the snapshot of a type-2 table (one per table,
// whatever number of instances load it), the type-3 comment, and parameter defaults; the snapshot's
// select runs on DuckDB once its templates are resolved.
#include <gtest/gtest.h>

#include <yaml-cpp/yaml.h>

#include "dbt/mapping_translator.hpp"
#include "dbt/project_writer.hpp"
#include "dbt_template_resolver.hpp"
#include "mapping_fixture.hpp"
#include "rule_test_support.hpp"
#include "sql/duckdb_engine.hpp"

namespace vz::dbt {
namespace {

using vz::test::MappingXml;
using Names = std::vector<std::string>;
using Json = nlohmann::ordered_json;

const std::string kSrcE =
    "CREATE OR REPLACE TABLE SRC_E AS SELECT * FROM (VALUES (1, 'a', DATE '2024-01-01'), "
    "(2, 'b', DATE '2024-02-01'), (3, 'c', DATE '2024-03-01')) t(A, B, HIRED)";

// SRC_E through a qualifier into an Expression that adds the validity columns: the start date from
// `start_expression`, the end date closing a version at load time, the current flag.
MappingXml dimension_flow(const std::string& name, const std::string& start_expression) {
  MappingXml m(name);
  m.source("SRC_E", {"A", "B", "HIRED"})
      .transformation("SQ_E", "Source Qualifier", {{"A"}, {"B"}, {"HIRED"}})
      .connect_all("SRC_E", "SQ_E", {"A", "B", "HIRED"})
      .transformation("EXP", "Expression",
                      {{"A"},
                       {"B"},
                       {"HIRED", "INPUT"},
                       {"START_DT", "OUTPUT", start_expression},
                       {"CLOSE_DT", "OUTPUT", "SYSDATE"},
                       {"CUR", "OUTPUT", "'Y'"}})
      .connect_all("SQ_E", "EXP", {"A", "B", "HIRED"});
  return m;
}

const Names kDimColumns = {"A", "B", "START_DATE", "END_DATE", "IS_CURRENT"};
const Names kDimKeys = {"PRIMARY KEY"};

// Wires the columns of a new version (the start date only when `with_start`) from `from` into `instance`.
MappingXml& load_version(MappingXml& m, const std::string& from, const std::string& instance,
                         bool with_start = true) {
  m.connect(from, "A", instance, "A")
      .connect(from, "B", instance, "B")
      .connect(from, "CUR", instance, "IS_CURRENT");
  if (with_start) m.connect(from, "START_DT", instance, "START_DATE");
  return m;
}

// Loads the versions of EXP into `instance` through `via`, a Filter with `condition`.
MappingXml& insert_branch(MappingXml& m, const std::string& instance, const std::string& via,
                          const std::string& condition) {
  m.transformation(via, "Filter", {{"A"}, {"B"}, {"START_DT"}, {"CUR"}}, {{"Filter Condition", condition}})
      .connect_all("EXP", via, {"A", "B", "START_DT", "CUR"});
  return load_version(m, via, instance);
}

Names meta_keys(const DbtModel& model) {
  Names keys;
  const Json meta = model.meta.to_dict();
  for (const auto& [key, value] : meta.items()) keys.push_back(key);
  return keys;
}

bool has_warning(const DbtModel& model, std::string_view part) {
  for (const auto& warning : model.meta.warnings)
    if (warning.find(part) != std::string::npos) return true;
  return false;
}

// The snapshot's select, with its templates resolved, gives `expected` for A and B.
void expect_snapshot_rows(const DbtModel& snapshot, std::string_view expected) {
  auto* engine = rules::test::engine();
  if (!engine) return;
  rules::test::expect_rows(*engine, {kSrcE},
                           "SELECT A, B FROM (" + testing::resolve_dbt_templates(snapshot.sql, "0") + ")",
                           expected);
}

TEST(TranslateMappingScdTest, TypeTwoDimensionBecomesASnapshot) {
  // The start date is stamped at load time, so versions are told apart by their business column;
  // the rejecting Update Strategy does not matter to a snapshot.
  MappingXml m = dimension_flow("m_Dim", "SYSDATE");
  m.transformation("UPD", "Update Strategy", {{"A"}, {"B"}, {"START_DT"}, {"CUR"}},
                   {{"Update Strategy Expression", "IIF(ISNULL(B), DD_REJECT, DD_INSERT)"}})
      .connect_all("EXP", "UPD", {"A", "B", "START_DT", "CUR"})
      .target("Dim_Emp", kDimColumns, kDimKeys);
  load_version(m, "UPD", "Dim_Emp");
  const auto loaded = vz::test::load(m);
  const auto models = translate_mapping(loaded.mapping(), loaded.folder());
  ASSERT_EQ(models.size(), 2u);
  const auto& snapshot = models[0];
  EXPECT_EQ(snapshot.name, "snap_dim_emp");
  // The dimension's end date and flag come from the snapshot's versions, in a model named after it.
  const auto& dimension = models[1];
  EXPECT_EQ(dimension.name, "dim_emp");
  EXPECT_EQ(dimension.config_block, "{{ config(materialized='view') }}");
  EXPECT_EQ(dimension.meta.to_dict()["versions_of"], "snap_dim_emp");
  EXPECT_EQ(dimension.meta.target_table, "Dim_Emp");
  EXPECT_NE(dimension.sql.find("FROM {{ ref('snap_dim_emp') }} AS snapshot_versions"), std::string::npos)
      << dimension.sql;
  EXPECT_EQ(snapshot.config_block, "");
  EXPECT_EQ(snapshot.description, "SCD Type 2 snapshot from Informatica mapping: m_Dim");
  EXPECT_TRUE(snapshot.sql.starts_with("{% snapshot snap_dim_emp %}\n\n{{ config(\n")) << snapshot.sql;
  EXPECT_NE(snapshot.sql.find("    unique_key='A',\n    strategy='check',\n    check_cols=['B'],\n"),
            std::string::npos)
      << snapshot.sql;
  EXPECT_TRUE(snapshot.sql.ends_with("\n\n{% endsnapshot %}\n"));
  EXPECT_EQ(meta_keys(snapshot), (Names{"source_mapping", "is_snapshot", "warnings", "variables",
                                        "audit_records", "scd_analysis"}));
  EXPECT_EQ(snapshot.meta.to_dict()["is_snapshot"], true);
  EXPECT_EQ(snapshot.meta.to_dict()["scd_analysis"]["scd_type"], "type_2");
  EXPECT_EQ(snapshot.meta.to_dict()["scd_analysis"]["detection_confidence"], "medium");
  EXPECT_EQ(snapshot.meta.to_dict()["scd_analysis"]["signals"][0],
            (Json{{"type", "effective_dates"},
                  {"description",
                   "SCD2 columns detected \u2014 date columns: "
                   "['START_DATE', 'END_DATE']; flag columns: "
                   "['IS_CURRENT']"}}));
  EXPECT_EQ(snapshot.sources.size(), 1u);
  expect_snapshot_rows(snapshot, "VALUES (1, 'a'), (2, 'b'), (3, 'c')");
}

TEST(TranslateMappingScdTest, SnapshotWithoutAKeySaysSoOnce) {
  MappingXml m = dimension_flow("m_nokey", "HIRED");
  m.target("DIM_X", kDimColumns);
  load_version(m, "EXP", "DIM_X");
  const auto loaded = vz::test::load(m);
  const auto models = translate_mapping(loaded.mapping(), loaded.folder());
  ASSERT_EQ(models.size(), 1u);
  EXPECT_NE(models[0].sql.find("unique_key='TODO_SET_UNIQUE_KEY'"), std::string::npos) << models[0].sql;
  // A start date the load reads from the data keys the versions by time.
  EXPECT_NE(models[0].sql.find("strategy='timestamp',\n    updated_at='START_DATE',"), std::string::npos);
  std::size_t copies = 0;
  for (const auto& warning : models[0].meta.warnings)
    copies += warning ==
              "unique_key could not be inferred for snapshot \u2014 using TODO placeholder, manual "
              "configuration required";
  EXPECT_EQ(copies, 1u);
}

TEST(TranslateMappingScdTest, SnapshotNeverKeysTimeOnAColumnTheLoadLeavesEmpty) {
  MappingXml m = dimension_flow("m_nostart", "HIRED");
  m.target("DIM_X", kDimColumns, kDimKeys);
  load_version(m, "EXP", "DIM_X", false);
  const auto loaded = vz::test::load(m);
  const auto models = translate_mapping(loaded.mapping(), loaded.folder());
  ASSERT_EQ(models.size(), 2u);
  // The version columns change from one version to the next by themselves: the others are checked.
  EXPECT_NE(models[0].sql.find("    strategy='check',\n    check_cols=['A', 'B'],\n"), std::string::npos)
      << models[0].sql;
  EXPECT_TRUE(has_warning(models[0], "Snapshot snap_dim_x: the mapping does not load 'START_DATE'"));
  expect_snapshot_rows(models[0], "VALUES (1, 'a'), (2, 'b'), (3, 'c')");
}

TEST(TranslateMappingScdTest, InstancesOfOneTableMakeOneSnapshot) {
  // DIM_X (first) only closes versions through an updating Update Strategy; DIM_X_new and DIM_X_chg
  // insert the new and the changed rows. The snapshot reads both insert branches and keys time on the
  // start date they write, which the closing branch never does.
  MappingXml m = dimension_flow("m_scd2", "HIRED");
  m.target("DIM_X", kDimColumns, kDimKeys)
      .target_instance("DIM_X_new", "DIM_X")
      .target_instance("DIM_X_chg", "DIM_X")
      .transformation("UPD", "Update Strategy", {{"A"}, {"CLOSE_DT"}},
                      {{"Update Strategy Expression", "DD_UPDATE"}})
      .connect_all("EXP", "UPD", {"A", "CLOSE_DT"})
      .connect("UPD", "A", "DIM_X", "A")
      .connect("UPD", "CLOSE_DT", "DIM_X", "END_DATE")
      .target("ERR_X", {"A"})
      .connect("EXP", "A", "ERR_X", "A");
  insert_branch(m, "DIM_X_new", "FIL_NEW", "A < 2");
  insert_branch(m, "DIM_X_chg", "FIL_CHG", "A >= 3");
  const auto loaded = vz::test::load(m);
  const auto models = translate_mapping(loaded.mapping(), loaded.folder());
  Names names;
  for (const auto& model : models) names.push_back(model.name);
  ASSERT_EQ(names, (Names{"snap_dim_x", "dim_x", "err_x"}));
  const auto& snapshot = models[0];
  EXPECT_NE(snapshot.sql.find("strategy='timestamp',\n    updated_at='START_DATE',"), std::string::npos)
      << snapshot.sql;
  EXPECT_EQ(snapshot.meta.to_dict()["snapshot_instances"],
            Json::parse(R"([{"instance": "DIM_X", "role": "closes_versions"},
                            {"instance": "DIM_X_new", "role": "inserts_versions"},
                            {"instance": "DIM_X_chg", "role": "inserts_versions"}])"));
  EXPECT_TRUE(has_warning(snapshot, "Target 'DIM_X': closes superseded versions of DIM_X"));
  EXPECT_TRUE(has_warning(snapshot, "Target 'DIM_X_chg': also inserts versions of DIM_X"));
  expect_snapshot_rows(snapshot, "VALUES (1, 'a'), (3, 'c')");
  // The snapshot's own warnings are carried by its record, last of its records, and by its schema file.
  const auto& records = snapshot.meta.audit_records;
  const core::AuditRecord& own = records[records.size() - 1];
  EXPECT_EQ(own.node_type, "model");
  EXPECT_EQ(own.node_name, "snap_dim_x");
  ASSERT_EQ(own.warnings.size(), 2u);
  EXPECT_TRUE(own.warnings[0].starts_with("Target 'DIM_X': closes superseded versions of DIM_X"))
      << own.warnings[0];
  const auto schema = YAML::Load(schema_yml_text(snapshot));
  EXPECT_FALSE(schema["models"]);
  ASSERT_EQ(schema["snapshots"].size(), 1u);
  EXPECT_EQ(schema["snapshots"][0]["name"].as<std::string>(), "snap_dim_x");
  EXPECT_EQ(schema["snapshots"][0]["meta"]["warnings"].size(), snapshot.meta.warnings.size());
}

TEST(TranslateMappingScdTest, TypeThreeDimensionCarriesTheCommentBlock) {
  struct Row {
    std::string what, update_strategy;
    bool commented;
  };
  const std::vector<Row> rows = {
      {"no rejects", "DD_INSERT", true},
      {"rejects: the filtered query stands alone", "IIF(A > 2, DD_REJECT, DD_INSERT)", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    MappingXml m("m_t3");
    m.source("SRC_E", {"A", "B", "HIRED"})
        .transformation("SQ_E", "Source Qualifier", {{"A"}, {"B"}, {"HIRED"}})
        .connect_all("SRC_E", "SQ_E", {"A", "B", "HIRED"})
        .transformation("UPD", "Update Strategy", {{"A"}, {"B"}},
                        {{"Update Strategy Expression", row.update_strategy}})
        .connect_all("SQ_E", "UPD", {"A", "B"})
        .target("DIM_T", {"A", "CITY", "PREV_CITY"}, kDimKeys)
        .connect("UPD", "A", "DIM_T", "A")
        .connect("UPD", "B", "DIM_T", "CITY");
    const auto loaded = vz::test::load(m);
    const auto models = translate_mapping(loaded.mapping(), loaded.folder());
    ASSERT_FALSE(models.empty());
    const auto& main = models[0];
    EXPECT_EQ(main.meta.to_dict()["scd_analysis"]["scd_type"], "type_3");
    const std::string block =
        "{#\n  SCD Type 3 detected \u2014 previous value columns.\n"
        "  The PREV_* columns should be populated from the existing row\n"
        "  before overwriting. This requires a pre-hook or custom merge:\n\n"
        "  PREV_CITY = (SELECT city FROM target_table WHERE primary_key = src.primary_key)\n\n"
        "  TODO: Implement pre-update capture of previous values.\n#}\n";
    EXPECT_EQ(main.sql.starts_with(block), row.commented) << main.sql;
    auto* engine = rules::test::engine();
    if (!engine) continue;
    rules::test::expect_rows(*engine, {kSrcE},
                             "SELECT A FROM (" + testing::resolve_dbt_templates(main.sql, "0") + ")",
                             row.commented ? "VALUES (1), (2), (3)" : "VALUES (1), (2)");
  }
}

TEST(TranslateMappingScdTest, DeclaredParameterDefaultsReachTheMetadata) {
  MappingXml m("m_params");
  m.source("SRC_E", {"A", "B", "HIRED"})
      .transformation("SQ_E", "Source Qualifier", {{"A"}, {"B"}, {"HIRED"}})
      .connect_all("SRC_E", "SQ_E", {"A", "B", "HIRED"})
      .transformation("FIL", "Filter", {{"A"}, {"B"}}, {{"Filter Condition", "A >= $$Min_A AND B <> $$SKIP"}})
      .connect_all("SQ_E", "FIL", {"A", "B"})
      .target("TGT", {"A", "B"})
      .connect_all("FIL", "TGT", {"A", "B"})
      .parameter("$$MIN_A", "2")
      .parameter("$$SKIP", "")
      .parameter("$$UNUSED", "7");
  const auto loaded = vz::test::load(m);
  const auto models = translate_mapping(loaded.mapping(), loaded.folder());
  ASSERT_EQ(models.size(), 1u);
  EXPECT_EQ(models[0].meta.to_dict()["variables"], Json(Names{"Min_A", "SKIP"}));
  EXPECT_EQ(models[0].meta.to_dict()["variable_defaults"], (Json{{"Min_A", "2"}}));
}

}  // namespace
}  // namespace vz::dbt
