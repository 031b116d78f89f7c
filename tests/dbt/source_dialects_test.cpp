// A small export of Source Qualifier and lookup SQL written for SQL Server and Oracle: each is read in
// its database's dialect, and its model gives on DuckDB the rows that database's documentation gives.
// What DuckDB cannot compute the same way (a comparison under a collation) is named in a warning of the
// model.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dbt/mapping_translator.hpp"
#include "dbt_template_resolver.hpp"
#include "inf/reader/reader_api.hpp"
#include "sql/duckdb_engine.hpp"
#include "test_support/test_paths.hpp"

namespace vz::dbt {
namespace {

using Rows = std::vector<std::vector<std::string>>;

const inf::model::PowermartAST& export_tree() {
  static const inf::model::PowermartAST ast =
      inf::reader::parse_powermart(vz::test::source_dir() / "tests/dbt/source_dialects_export.xml");
  return ast;
}

// The main model of a mapping of the export.
DbtModel main_model(std::string_view mapping_name) {
  const auto& folder = export_tree().repositories.at(0).folders.at(0);
  for (const auto& mapping : folder.mappings) {
    if (mapping.name != mapping_name) continue;
    for (auto& model : translate_mapping(mapping, folder))
      if (model.meta.kind == ModelKind::kMain) return model;
  }
  ADD_FAILURE() << "no main model for " << mapping_name;
  return {};
}

// Every warning of a model: its own and its audit trail's.
std::vector<std::string> warnings_of(const DbtModel& model) {
  std::vector<std::string> all = model.meta.warnings;
  for (const auto& record : model.meta.audit_records)
    all.insert(all.end(), record.warnings.begin(), record.warnings.end());
  return all;
}

bool has_warning(const DbtModel& model, std::string_view part) {
  const auto all = warnings_of(model);
  return std::any_of(all.begin(), all.end(),
                     [&](const std::string& w) { return w.find(part) != std::string::npos; });
}

void create_source_tables(sql::testing::DuckdbEngine& engine) {
  static const bool created = [&engine] {
    for (const char* statement : {
             "CREATE SCHEMA IF NOT EXISTS dbo",
             "CREATE OR REPLACE TABLE dbo.ORDERS (ORDER_ID INTEGER, CUSTOMER VARCHAR, AMOUNT DECIMAL(19, 4), "
             "QTY "
             "INTEGER, ORDER_DT TIMESTAMP)",
             "INSERT INTO dbo.ORDERS VALUES (1, 'Acme', 10.5, 7, TIMESTAMP '2020-01-31 10:00:00'), (2, 'acme "
             "', "
             "NULL, 3, TIMESTAMP '2020-02-15 00:00:00'), (3, 'Bolt', 30, 5, TIMESTAMP '2021-12-31 23:00:00')",
             "CREATE OR REPLACE TABLE ORDERS AS SELECT * FROM dbo.ORDERS",
             "CREATE OR REPLACE TABLE dbo.CUSTOMERS (CUST_ID INTEGER, REGION VARCHAR, CREDIT INTEGER)",
             "INSERT INTO dbo.CUSTOMERS VALUES (1, 'West  ', 3), (2, 'East', NULL), (3, 'East ', 4)",
             "CREATE OR REPLACE TABLE CUSTOMERS AS SELECT * FROM dbo.CUSTOMERS",
             // Oracle keeps the empty text as NULL.
             "CREATE OR REPLACE TABLE EMP (EMPNO INTEGER, ENAME VARCHAR, NOTE VARCHAR, MGR INTEGER)",
             "INSERT INTO EMP VALUES (1, 'KING', NULL, NULL), (2, 'BLAKE', NULL, 1), (3, 'ALLEN', 'x', 2)",
         })
      EXPECT_EQ(engine.execute(statement), "") << statement;
    return true;
  }();
  (void)created;
}

Rows rows_of(sql::testing::DuckdbEngine& engine, const DbtModel& model, bool sorted) {
  const std::string query = testing::resolve_dbt_templates(model.sql, "0");
  const auto result = engine.query(query);
  EXPECT_EQ(result.error, "") << query;
  Rows rows;
  for (const auto& row : result.rows) {
    std::vector<std::string> values;
    for (const auto& value : row) values.push_back(value ? *value : "NULL");
    rows.push_back(std::move(values));
  }
  if (sorted) std::sort(rows.begin(), rows.end());
  return rows;
}

TEST(SourceDialects, OverridesGiveTheSourceDatabasesRows) {
  struct Case {
    const char* mapping;
    Rows rows;
    std::vector<const char*> warnings;  ///< parts of warnings the model must carry
    bool sorted = false;                ///< rows compared in sorted order (the model keeps none)
  };
  const std::vector<Case> cases = {
      // TOP, [names], ISNULL, integer division, LEN without trailing blanks, + on text, IIF, CONVERT with
      // style 103, DATEADD, DATEDIFF(day) over text, EOMONTH; the hints dropped with a warning.
      {"m_mssql_values",
       {{"1", "10.5000", "3", "3", "4", "ID-1", "big", "31/01/2020", "2020-02-01 10:00:00", "30",
         "2020-01-31"},
        {"2", "0.0000", "3", "1", "4", "ID-2", "small", "15/02/2020", "2020-02-16 00:00:00", "15",
         "2020-02-29"}},
       {"Table hint WITH (NOLOCK) dropped", "Query hint OPTION (RECOMPILE) dropped"}},
      // MONEY, DATEFROMPARTS, GETDATE, UNIQUEIDENTIFIER, FOR XML PATH('') under STUFF, (NOLOCK) without
      // an alias.
      {"m_mssql_forms",
       {{"1", "10.5000", "2020-02-29", "1", "1", "Acme,acme "}},
       {"Table hint (NOLOCK) dropped"}},
      // Operators by the columns' declared types: integers divide without a remainder, text and numbers
      // added as SQL Server converts them, LEN of a number, a datetime plus a day.
      {"m_mssql_typed",
       {{"1", "3", "8", "Acme!", "8", "3", "2020-02-01 10:00:00"},
        {"2", "1", "5", "acme !", "4", "3", "2020-02-16 00:00:00"},
        {"3", "2", "8", "Bolt!", "6", "3", "2022-01-01 23:00:00"}},
       {}},
      // A user-defined join and a source filter of two sources (ISNULL, LEN without trailing blanks), a
      // lookup override whose table is a source (IIF, integer division of its int column, [names], a
      // hint) and a lookup source filter whose connection is the sources' database.
      {"m_mssql_sources",
       {{"1", "West  ", "low", "1"}, {"3", "East ", "high", "3"}},
       {"Table hint WITH (NOLOCK) dropped"},
       true},
      // A hierarchy, each row before its children.
      {"m_oracle_hierarchy", {{"1", "KING"}, {"2", "BLAKE"}, {"3", "ALLEN"}}, {}},
      // '' is NULL: no row equals or differs from it; TO_DATE takes other punctuation than its format's.
      {"m_oracle_values",
       {{"1", "none", "one", "1901-01-01 00:00:00", "other", "KING"},
        {"2", "none", "other", "1901-01-01 00:00:00", "other", "BLAKE"}},
       {}},
  };
  VZ_REQUIRE_DUCKDB(engine);
  create_source_tables(*engine);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mapping);
    const DbtModel model = main_model(c.mapping);
    EXPECT_FALSE(has_warning(model, "could not be parsed")) << model.sql;
    for (const char* warning : c.warnings) EXPECT_TRUE(has_warning(model, warning)) << warning;
    EXPECT_EQ(rows_of(*engine, model, c.sorted), c.rows) << model.sql;
  }
}

// What DuckDB does not compute as the source database does stays in the model with a warning.
TEST(SourceDialects, WhatDuckdbComputesOtherwiseIsNamed) {
  const DbtModel collation = main_model("m_mssql_collation");
  EXPECT_TRUE(has_warning(collation, "Comparison with 'acme' depends on collation"));
}

}  // namespace
}  // namespace vz::dbt
