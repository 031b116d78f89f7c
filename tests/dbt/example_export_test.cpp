// The example export that the README converts first: its mappings reach every built-in rule, and on
// these main paths no rule reports a gap.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <string_view>

#include "dbt/mapping_translator.hpp"
#include "dbt/rules/rule_registry.hpp"
#include "dbt_template_resolver.hpp"
#include "inf/reader/reader_api.hpp"
#include "sql/duckdb_engine.hpp"
#include "test_support/test_paths.hpp"

namespace vz::dbt {
namespace {

inf::model::PowermartAST read_example() {
  return inf::reader::parse_powermart(vz::test::source_dir() / "examples" / "sales_export.xml");
}

const inf::model::Folder& only_folder(const inf::model::PowermartAST& ast) {
  return ast.repositories.at(0).folders.at(0);
}

// Each mapping translates, every built-in rule translates some node of the example, and every warning
// is a notice that the rule gives on its main path too: what a reviewer must check or write by hand.
// A rule that falls back (passes rows through, drops a column, finds no upstream) fails the test.
TEST(ExampleExportTest, ReachesEveryRuleWithoutWarnings) {
  const auto ast = read_example();
  constexpr std::string_view kNotices[] = {
      // Sorting means nothing to a model; the sort keys are listed for the reviewer.
      "Sorter 'SRT_BY_CUSTOMER': ORDER BY not guaranteed in dbt CTEs",
      "Sequence Generator 'SEQ_SUMMARY_KEY': standalone source (no upstream)",
      "Sequence Generator 'SEQ_SUMMARY_KEY': the sequence continues across runs",
      "Mapping parameter '$$LOAD_REGION' -> dbt var('LOAD_REGION')",
      "SQ SQ_CUSTOMER_ORDERS: Source Filter applied as WHERE clause",
      "TO_DATE() present",
      // A connected procedure becomes a stub to write by hand.
      "Stored Procedure 'SP_LOYALTY_TIER': calls GET_LOYALTY_TIER. Stub generated",
  };
  std::set<std::string> reached;
  std::size_t mappings = 0;
  for (const auto& repository : ast.repositories) {
    for (const auto& folder : repository.folders) {
      for (const auto& mapping : folder.mappings) {
        SCOPED_TRACE(mapping.name);
        ++mappings;
        std::vector<DbtModel> models;
        ASSERT_NO_THROW(models = translate_mapping(mapping, folder));
        for (const auto& model : models) {
          for (const auto& record : model.meta.audit_records) {
            reached.insert(record.rule_name);
            // The record shows the step's SQL as a reviewer reads it: no mark of the model's text.
            EXPECT_EQ(record.to_dict().dump().find("\\u0000"), std::string::npos) << record.node_name;
          }
          for (const auto& text : model.meta.warnings) {
            bool notice = false;
            for (const auto prefix : kNotices) notice = notice || text.starts_with(prefix);
            EXPECT_TRUE(notice) << model.name << ": " << text;
          }
        }
      }
    }
  }
  EXPECT_EQ(mappings, 6u);
  for (const auto& rule : rules::default_dbt_rules())
    EXPECT_TRUE(reached.contains(rule->name())) << rule->name() << " translates nothing in the example";
}

// The main model of each mapping that joins and ranks, unions and calls a procedure, calls a mapplet or
// normalizes gives the rows the tool loads, on a few source rows in DuckDB.
TEST(ExampleExportTest, MainModelsGiveTheLoadedRows) {
  VZ_REQUIRE_DUCKDB(engine);
  const std::string schema = "example_rows";
  for (const std::string& statement : {
           "DROP SCHEMA IF EXISTS " + schema + " CASCADE",
           "CREATE SCHEMA " + schema,
           "CREATE TABLE " + schema +
               ".CUSTOMERS (CUSTOMER_ID INTEGER, FIRST_NAME VARCHAR, LAST_NAME VARCHAR, "
               "EMAIL VARCHAR, COUNTRY_CODE VARCHAR)",
           "INSERT INTO " + schema +
               ".CUSTOMERS VALUES (1, ' Ann', 'Lee', 'Ann@Example.com ', 'DE'), "
               "(2, 'Bob', 'Ray ', 'bob@example.com', 'FR')",
           // Customer 1 has four orders, customer 2 one; order 31 has no customer.
           "CREATE TABLE " + schema +
               ".ORDERS (ORDER_ID INTEGER, CUSTOMER_ID INTEGER, ORDER_DATE DATE, "
               "AMOUNT DECIMAL(12, 2))",
           "INSERT INTO " + schema +
               ".ORDERS VALUES (11, 1, '2024-01-05', 10), (12, 1, '2024-02-05', 50), "
               "(13, 1, '2024-03-05', 30), (14, 1, '2024-04-05', 20), (21, 2, '2024-01-07', 5), "
               "(31, 3, '2024-01-09', 99)",
           "CREATE TABLE " + schema + ".WEB_ORDERS AS SELECT * FROM " + schema +
               ".ORDERS WHERE ORDER_ID = 11",
           "CREATE TABLE " + schema + ".STORE_ORDERS AS SELECT * FROM " + schema +
               ".ORDERS WHERE ORDER_ID IN (12, 21)",
           "CREATE TABLE " + schema +
               ".SALES_TARGETS (REGION_CODE VARCHAR, Q1_TARGET DECIMAL(15, 2), "
               "Q2_TARGET DECIMAL(15, 2), Q3_TARGET DECIMAL(15, 2), Q4_TARGET DECIMAL(15, 2))",
           "INSERT INTO " + schema +
               ".SALES_TARGETS VALUES ('EMEA', 100, 200, 300, 400), "
               "('APAC', 50, NULL, 70, 80)",
       })
    ASSERT_EQ(engine->execute(statement), "") << statement;

  struct Case {
    std::string mapping;
    std::vector<std::string> rows;  // sorted, values joined by "|"
  };
  const std::vector<Case> cases{
      // The three largest orders per customer, with the customer's name; orders without a customer drop.
      {"m_top_customer_orders",
       {"1|1|Lee|12|2024-02-05|50.00", "1|2|Lee|13|2024-03-05|30.00", "1|3|Lee|14|2024-04-05|20.00",
        "2|1|Ray |21|2024-01-07|5.00"}},
      // Both channels in one stream; the procedure's tier waits for its hand-written version.
      {"m_load_channel_sales",
       {"11|1|2024-01-05|10.00|NULL", "12|1|2024-02-05|50.00|NULL", "21|2|2024-01-07|5.00|NULL"}},
      // The shared mapplet trims the names and lower-cases the e-mail.
      {"m_load_customer_contacts", {"1|Ann Lee|ann@example.com", "2|Bob Ray|bob@example.com"}},
      // One row per region and quarter, a missing target included.
      {"m_load_region_quarter_targets",
       {"APAC|1|50.00", "APAC|2|NULL", "APAC|3|70.00", "APAC|4|80.00", "EMEA|1|100.00", "EMEA|2|200.00",
        "EMEA|3|300.00", "EMEA|4|400.00"}},
  };
  const auto ast = read_example();
  const auto& folder = only_folder(ast);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mapping);
    const auto mapping = std::find_if(folder.mappings.begin(), folder.mappings.end(),
                                      [&](const auto& m) { return m.name == c.mapping; });
    ASSERT_NE(mapping, folder.mappings.end());
    const auto models = translate_mapping(*mapping, folder);
    ASSERT_FALSE(models.empty());
    const auto& model = models.front();
    const std::string query = testing::resolve_dbt_templates(
        testing::expand_macro_calls(model.sql, testing::macro_files(model.meta)), "0",
        {.source_schema = schema + "."});
    const auto result = engine->query("SELECT * FROM (" + query + ") AS model ORDER BY ALL");
    ASSERT_EQ(result.error, "") << query;
    std::vector<std::string> rows;
    for (const auto& row : result.rows) {
      std::string line;
      for (std::size_t i = 0; i < row.size(); ++i) line += (i ? "|" : "") + row[i].value_or("NULL");
      rows.push_back(line);
    }
    EXPECT_EQ(rows, c.rows) << query;
  }
}

}  // namespace
}  // namespace vz::dbt
