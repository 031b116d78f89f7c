// The binding harness: definitions become typed tables, models bind after the models they refer to,
// each failure carries DuckDB's error, and snapshots are read from their block.
#include "project_binding.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "test_support/temp_dir.hpp"

namespace vz::dbt::testing {
namespace {

namespace model = inf::model;

TEST(ProjectBinding, ColumnTypes) {
  struct Row {
    const char* datatype;
    const char* precision;
    const char* scale;
    const char* expected;
  };
  for (const auto& row : {
           Row{"number(p,s)", "10", "2", "DECIMAL(10,2)"},
           Row{"NUMBER", "0", "0", "DOUBLE"},    // no precision: any number
           Row{"decimal", "40", "0", "DOUBLE"},  // more digits than DuckDB's DECIMAL holds
           Row{"number", "5", "7", "DOUBLE"},    // a scale beyond the precision
           Row{"int", "10", "0", "INTEGER"}, Row{"bigint", "19", "0", "BIGINT"},
           Row{"date", "19", "0", "DATE"}, Row{"datetime", "23", "3", "TIMESTAMP"},
           Row{"date/time", "29", "9", "TIMESTAMP"}, Row{"float", "15", "0", "DOUBLE"},
           Row{"bit", "1", "0", "BOOLEAN"}, Row{"varchar2", "20", "0", "VARCHAR"},
           Row{"nstring", "20", "0", "VARCHAR"},
           Row{"some type", "1", "0", "VARCHAR"},  // an unknown name is text
       }) {
    EXPECT_EQ(duckdb_column_type(row.datatype, row.precision, row.scale), row.expected) << row.datatype;
  }
}

model::PowermartAST orders_export() {
  auto source = std::make_shared<model::Source>();
  source->name = "ORDERS";
  source->fields = {{.name = "ID", .datatype = "number(p,s)", .precision = "10"},
                    {.name = "PLACED", .datatype = "date"},
                    {.name = "id", .datatype = "varchar2"}};  // a repeated name keeps the first column
  model::Folder folder{.name = "Sales"};
  folder.sources = {source};
  model::Target target{.name = "DIM_ORDER"};
  target.fields = {{.name = "ORDER_ID", .datatype = "int"}};
  folder.targets = {target};
  model::PowermartAST ast;
  ast.repositories = {{.name = "r", .folders = {folder}}};
  return ast;
}

TEST(ProjectBinding, BindsInDependencyOrderAndReportsErrors) {
  VZ_REQUIRE_DUCKDB(engine);
  const auto ast = orders_export();
  const std::vector<ModelFile> models = {
      // Named like the target table, which it reads by name (a lookup on its own target), and refers to
      // a model listed after it.
      {"dim_order",
       "{{ config(materialized='table') }}\nSELECT CAST(s.ID AS INTEGER) AS ORDER_ID FROM {{ ref('stg') }} s "
       "LEFT JOIN DIM_ORDER d ON d.ORDER_ID = s.ID"},
      {"stg",
       "SELECT ID, PLACED + 1 AS NEXT_DAY FROM {{ source('sales', 'ORDERS') }} WHERE ID > {{ var('MIN') }}"},
      {"lookup", "SELECT o.ID FROM {{ ref('stg') }} o JOIN DIM_ORDER d ON d.ORDER_ID = o.ID"},
      {"broken", "SELECT MISSING FROM {{ source('sales', 'ORDERS') }}"},
  };
  for (int run = 0; run < 2; ++run) {  // nothing of a run stays behind to meet the next
    const auto report = bind_models(*engine, ast, models);
    EXPECT_TRUE(report.table_errors.empty()) << ::testing::PrintToString(report.table_errors);
    ASSERT_EQ(report.models.size(), 4u);
    EXPECT_EQ(report.models[0].model, "stg");
    EXPECT_EQ(report.models[1].model, "dim_order");
    EXPECT_EQ(report.bound(), 3u) << report.models[1].error;
    EXPECT_EQ(report.models[3].model, "broken");
    EXPECT_NE(report.models[3].error.find("MISSING"), std::string::npos) << report.models[3].error;
  }
}

TEST(ProjectBinding, ReadsModelsAndSnapshotsOfAProject) {
  const vz::test::TempDir project;
  project.write("models/orders.sql", "SELECT 1 AS A");
  project.write("models/orders.yml", "version: 2\n");
  project.write("snapshots/orders_history.sql",
                "{% snapshot orders_snapshot %}\n\n{{ config(\n    unique_key='A',\n) }}\n\nSELECT 1 AS A\n\n"
                "{% endsnapshot %}\n");
  const auto models = read_project_models(project);
  ASSERT_EQ(models.size(), 2u);
  EXPECT_EQ(models[0].name, "orders");
  EXPECT_EQ(models[1].name, "orders_snapshot");

  VZ_REQUIRE_DUCKDB(engine);
  const auto report = bind_models(*engine, model::PowermartAST{}, models);
  EXPECT_EQ(report.bound(), 2u) << report.models[1].error;
}

}  // namespace
}  // namespace vz::dbt::testing
