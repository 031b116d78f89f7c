// The notebooks of the example export give the rows of its dbt models, on the same source rows.
#include <gtest/gtest.h>

#include <algorithm>

#include "dbt/mapping_translator.hpp"
#include "dbt_template_resolver.hpp"
#include "inf/reader/reader_api.hpp"
#include "notebook_runner.hpp"
#include "project_binding.hpp"
#include "pyspark/pyspark_generator.hpp"
#include "sql/duckdb_engine.hpp"
#include "support/text.hpp"
#include "test_support/temp_dir.hpp"
#include "test_support/test_paths.hpp"

namespace vz::pyspark {
namespace {

using testing::CsvTable;

// The source rows of the dbt side's example test, and the countries the lookup reads.
const std::map<std::string, CsvTable>& source_rows() {
  // The keys serve both as CSV file names and as the names looked up for the export's sources. An
  // empty string stands for NULL, as in APAC's second quarter. Order 31 belongs to customer 3, who
  // is not among the customers, so a join has an unmatched row to deal with.
  static const std::map<std::string, CsvTable> kRows{
      {"CUSTOMERS",
       {{"CUSTOMER_ID", "FIRST_NAME", "LAST_NAME", "EMAIL", "COUNTRY_CODE"},
        {{"1", " Ann", "Lee", "Ann@Example.com ", "DE"}, {"2", "Bob", "Ray ", "bob@example.com", "FR"}}}},
      {"ORDERS",
       {{"ORDER_ID", "CUSTOMER_ID", "ORDER_DATE", "AMOUNT"},
        {{"11", "1", "2024-01-05", "10"},
         {"12", "1", "2024-02-05", "50"},
         {"13", "1", "2024-03-05", "30"},
         {"14", "1", "2024-04-05", "20"},
         {"21", "2", "2024-01-07", "5"},
         {"31", "3", "2024-01-09", "99"}}}},
      {"WEB_ORDERS",
       {{"ORDER_ID", "CUSTOMER_ID", "ORDER_DATE", "AMOUNT"}, {{"11", "1", "2024-01-05", "10"}}}},
      {"STORE_ORDERS",
       {{"ORDER_ID", "CUSTOMER_ID", "ORDER_DATE", "AMOUNT"},
        {{"12", "1", "2024-02-05", "50"}, {"21", "2", "2024-01-07", "5"}}}},
      {"SALES_TARGETS",
       {{"REGION_CODE", "Q1_TARGET", "Q2_TARGET", "Q3_TARGET", "Q4_TARGET"},
        {{"EMEA", "100", "200", "300", "400"}, {"APAC", "50", "", "70", "80"}}}},
      {"COUNTRIES", {{"COUNTRY_CODE", "COUNTRY_NAME"}, {{"DE", "Germany"}, {"FR", "France"}}}},
      // The summary as an earlier run left it: the Update Strategy updates these rows.
      {"CUSTOMER_SALES_SUMMARY",
       {{"SUMMARY_KEY", "CUSTOMER_ID", "TOTAL_AMOUNT", "ORDER_COUNT", "LAST_ORDER_DATE"},
        {{"7", "1", "1", "1", "2023-01-01"},
         {"8", "2", "1", "1", "2023-01-01"},
         {"9", "3", "1", "1", "2023-01-01"}}}},
  };
  return kRows;
}

// One string per row lets whole rows be sorted and compared at once; both sides must pass through
// here so that their values are normalised alike.
std::string row_text(const std::vector<std::optional<std::string>>& row) {
  std::string line;
  for (std::size_t i = 0; i < row.size(); ++i) line += (i ? "|" : "") + testing::normalized(row[i]);
  return line;
}

// The rows of the mapping's main dbt model, its columns in `columns`' order.
std::vector<std::string> model_rows(sql::testing::DuckdbEngine& engine, const inf::model::Mapping& mapping,
                                    const inf::model::Folder& folder,
                                    const std::vector<std::string>& columns) {
  // Only the first model is used. Its 'EMEA' has to agree with the LOAD_REGION=EMEA given to the
  // notebook, or the two sides would run with different parameters.
  const auto models = dbt::translate_mapping(mapping, folder);
  const auto& model = models.front();
  const std::string query = dbt::testing::resolve_dbt_templates(
      dbt::testing::expand_macro_calls(model.sql, dbt::testing::macro_files(model.meta)), "'EMEA'",
      {.source_schema = "example_notebooks."});
  std::string select = "SELECT ";
  // The columns are named in the order of the written file's header, because rows are compared as
  // joined text and a different order would make equal rows differ.
  for (std::size_t i = 0; i < columns.size(); ++i)
    select += (i ? ", " : "") + dbt::testing::quoted_identifier(columns[i]);
  const auto result = engine.query(select + " FROM (" + query + ") AS model");
  // A refused query is recorded here with its text, and the function goes on to return whatever
  // rows the result holds.
  EXPECT_EQ(result.error, "") << query;
  std::vector<std::string> rows;
  for (const auto& row : result.rows) rows.push_back(row_text(row));
  // The query has no outer ORDER BY, so both sides are sorted before they are compared.
  std::sort(rows.begin(), rows.end());
  return rows;
}

TEST(ExampleExportTest, NotebooksGiveTheRowsOfTheDbtModels) {
  VZ_REQUIRE_NOTEBOOK_PYTHON(python);
  VZ_REQUIRE_DUCKDB(engine);
  const auto ast = inf::reader::parse_powermart(vz::test::source_dir() / "examples" / "sales_export.xml");
  const auto& folder = ast.repositories.at(0).folders.at(0);
  // A schema left by an interrupted run would make the CREATE below fail.
  ASSERT_EQ(engine->execute("DROP SCHEMA IF EXISTS example_notebooks CASCADE"), "");
  ASSERT_EQ(engine->execute("CREATE SCHEMA example_notebooks"), "");
  vz::test::TempDir dir;
  const auto input = dir / "input";
  std::filesystem::create_directories(input);
  for (const auto& source : folder.sources) {
    std::string create =
        "CREATE TABLE example_notebooks." + dbt::testing::quoted_identifier(source->name) + " (";
    for (std::size_t i = 0; i < source->fields.size(); ++i)
      create += (i ? ", " : "") + dbt::testing::quoted_identifier(source->fields[i].name) + " " +
                dbt::testing::duckdb_column_type(source->fields[i].datatype, source->fields[i].precision,
                                                 source->fields[i].scale);
    ASSERT_EQ(engine->execute(create + ")"), "") << create;
    const auto rows = source_rows().find(source->name);
    // A source without sample rows keeps its empty table, so a model that reads it still finds it.
    if (rows == source_rows().end()) continue;
    for (const auto& row : rows->second.rows) {
      std::string insert =
          "INSERT INTO example_notebooks." + dbt::testing::quoted_identifier(source->name) + " VALUES (";
      // The INSERT names no columns, so each sample row must follow the field order of the source
      // definition. Values are written as quoted text and DuckDB casts them: '50' becomes a number
      // in a numeric column. They are not escaped, so the sample rows must hold no apostrophe.
      for (std::size_t i = 0; i < row.size(); ++i)
        insert += (i ? ", " : "") + (row[i].empty() ? std::string("NULL") : "'" + row[i] + "'");
      ASSERT_EQ(engine->execute(insert + ")"), "") << insert;
    }
  }
  // Every entry becomes a file, even one that is no source of the folder and so got no table
  // above.
  for (const auto& [table, rows] : source_rows()) testing::write_csv(input / (table + ".csv"), rows);
  // Unqualified names in the models' SQL now resolve to the test's tables; the end of the test
  // sets the schema back.
  ASSERT_EQ(engine->execute("SET schema = 'example_notebooks'"), "");
  for (const auto& mapping : folder.mappings) {
    SCOPED_TRACE(mapping.name);
    const NotebookSet set = generate_notebooks(mapping, folder);
    const auto output = dir / ("output_" + mapping.name);
    const auto notebooks = dir / mapping.name;
    ASSERT_EQ(testing::check_notebooks(notebooks, set.files), "");
    const auto run =
        testing::run_notebook(notebooks / set.files.front().path, input, output, {"LOAD_REGION=EMEA"});
    ASSERT_EQ(run.exit_status, 0) << run.stderr_text << set.files.front().content;
    // Iterating over a missing directory would throw; this gives a readable failure instead.
    ASSERT_TRUE(std::filesystem::exists(output)) << "no target written";
    for (const auto& entry : std::filesystem::directory_iterator(output)) {
      const CsvTable written = testing::read_csv(entry.path());
      std::vector<std::string> rows;
      for (const auto& row : written.rows) rows.push_back(row_text({row.begin(), row.end()}));
      std::sort(rows.begin(), rows.end());
      // Two empty results would compare equal, so a notebook that writes only a header must fail
      // here.
      EXPECT_FALSE(rows.empty()) << entry.path().filename();
      // Every file the notebook writes is held against the same first model, selected by that
      // file's own header.
      EXPECT_EQ(rows, model_rows(*engine, mapping, folder, written.header)) << entry.path().filename() << "\n"
                                                                            << set.files.front().content;
    }
  }
  EXPECT_EQ(engine->execute("SET schema = 'main'"), "");
}

}  // namespace
}  // namespace vz::pyspark
