/*
 * Puts one mapping through two routes, the generated notebook over CSV files and the dbt model's
 * SQL over DuckDB tables, and compares each with the rows the case expects. check_rows drives
 * both. The notebook goes first, because the header of the table it writes decides which columns,
 * in which order, are selected from the model. Rows of both routes become normalised, joined and
 * sorted text, so neither row order nor number formatting matters. An optional second run feeds
 * the notebook its own first output.
 */
#include "row_check.hpp"

#include <algorithm>

#include <gtest/gtest.h>

#include "dbt/mapping_translator.hpp"
#include "dbt_template_resolver.hpp"
#include "project_binding.hpp"
#include "pyspark/pyspark_generator.hpp"
#include "sql/duckdb_engine.hpp"
#include "support/text.hpp"
#include "test_support/temp_dir.hpp"

namespace vz::pyspark::testing {

namespace {

std::string sql_literal(const std::string& value) {
  // Follows the convention of the CSV side, where the empty field is NULL. Other values go in as
  // quoted text, and DuckDB converts them to the column's type.
  if (value.empty()) return "NULL";
  return "'" + support::py::replace(value, "'", "''") + "'";
}

// For example, the values 1.50, NULL and true give 1.5|NULL|1, the form in which a case states its
// expected rows.
std::string row_text(const std::vector<std::optional<std::string>>& row) {
  std::string line;
  for (std::size_t i = 0; i < row.size(); ++i) line += (i ? "|" : "") + normalized(row[i]);
  return line;
}

// The rows of the dbt model of `target` on DuckDB over the source rows.
std::vector<std::string> dbt_rows(const RowCase& c, const vz::test::LoadedMapping& loaded,
                                  const std::vector<std::string>& columns) {
  auto* engine = sql::testing::DuckdbEngine::instance();
  if (!engine) {
    if (in_ci()) ADD_FAILURE() << sql::testing::kDuckdbMissing;
    return {};
  }
  const std::string schema = "pyspark_rows";
  // The engine instance is shared between cases, so tables left by an earlier case must go before
  // new ones of the same name are created.
  EXPECT_EQ(engine->execute("DROP SCHEMA IF EXISTS " + schema + " CASCADE"), "");
  EXPECT_EQ(engine->execute("CREATE SCHEMA " + schema), "");
  // Each source of the folder gets a table, even one the case has no rows for, so that a model
  // reading it finds an empty table and not an error.
  for (const auto& source : loaded.folder().sources) {
    std::string create =
        "CREATE TABLE " + schema + "." + dbt::testing::quoted_identifier(source->name) + " (";
    for (std::size_t i = 0; i < source->fields.size(); ++i) {
      const auto& field = source->fields[i];
      create += (i ? ", " : "") + dbt::testing::quoted_identifier(field.name) + " " +
                dbt::testing::duckdb_column_type(field.datatype, field.precision, field.scale);
    }
    EXPECT_EQ(engine->execute(create + ")"), "") << create;
    const auto rows = c.sources.find(source->name);
    if (rows == c.sources.end()) continue;
    for (const auto& row : rows->second.rows) {
      std::string insert =
          "INSERT INTO " + schema + "." + dbt::testing::quoted_identifier(source->name) + " (";
      // Naming the columns lets a case list them in its own order or leave some out; those left
      // out become NULL.
      for (std::size_t i = 0; i < rows->second.header.size(); ++i)
        insert += (i ? ", " : "") + dbt::testing::quoted_identifier(rows->second.header[i]);
      insert += ") VALUES (";
      for (std::size_t i = 0; i < row.size(); ++i) insert += (i ? ", " : "") + sql_literal(row[i]);
      EXPECT_EQ(engine->execute(insert + ")"), "") << insert;
    }
  }
  // An SQL override names its tables without a schema.
  EXPECT_EQ(engine->execute("SET schema = '" + schema + "'"), "");
  const auto models = dbt::translate_mapping(loaded.mapping(), loaded.folder());
  // A mapping's one target gives the model named after the mapping; several, models named after them.
  auto model = std::find_if(models.begin(), models.end(),
                            [&](const dbt::DbtModel& m) { return m.name == support::py::lower(c.target); });
  // Falls back to the first model when no name matches the target, which covers the mapping with
  // one target. The check after it therefore fires only when the translation gave no model at all.
  if (model == models.end()) model = models.begin();
  if (model == models.end()) {
    ADD_FAILURE() << "no dbt model for " << c.target;
    return {};
  }
  const std::string query = dbt::testing::resolve_dbt_templates(
      dbt::testing::expand_macro_calls(model->sql, dbt::testing::macro_files(model->meta)), c.var_literal,
      {.source_schema = schema + "."});
  // The list must not be empty, or the statement would be malformed; it comes from the header the
  // notebook wrote.
  std::string select = "SELECT ";
  for (std::size_t i = 0; i < columns.size(); ++i)
    select += (i ? ", " : "") + dbt::testing::quoted_identifier(columns[i]);
  const auto result = engine->query(select + " FROM (" + query + ") AS model");
  // Restores the shared engine's default schema before the result is examined, so a failed query
  // does not leave the setting behind for the next case.
  EXPECT_EQ(engine->execute("SET schema = 'main'"), "");
  EXPECT_EQ(result.error, "") << query;
  std::vector<std::string> rows;
  for (const auto& row : result.rows) rows.push_back(row_text(row));
  std::sort(rows.begin(), rows.end());
  return rows;
}

// The rows of a written table, normalised and sorted.
std::vector<std::string> sorted_rows(const CsvTable& table) {
  std::vector<std::string> rows;
  for (const auto& row : table.rows) {
    // An empty field becomes an optional holding empty text, not an empty optional; normalized
    // turns both into NULL.
    std::vector<std::optional<std::string>> values(row.begin(), row.end());
    rows.push_back(row_text(values));
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

}  // namespace

// The first match wins. The pointer refers into the folder, which must outlive it.
const inf::model::Session* session_of(const inf::model::Folder& folder, const inf::model::Mapping& mapping) {
  for (const auto& session : folder.sessions)
    if (session.mapping_name == mapping.name) return &session;
  for (const auto* workflows : {&folder.workflows, &folder.worklets})
    for (const auto& workflow : *workflows)
      for (const auto& session : workflow.sessions)
        if (session.mapping_name == mapping.name) return &session;
  return nullptr;
}

void check_rows(const RowCase& c) {
  SCOPED_TRACE(c.name);
  const auto loaded = vz::test::load(c.mapping);
  const NotebookSet set =
      generate_notebooks(loaded.mapping(), loaded.folder(), session_of(loaded.folder(), loaded.mapping()));
  vz::test::TempDir dir;
  // This call also writes the notebooks under dir, where the run below finds them. A failed
  // assertion leaves the function, since running a notebook that does not compile would only add
  // noise.
  ASSERT_EQ(check_notebooks(dir.path(), set.files), "") << set.files.front().content;
  // Any value of the variable, even an empty one, prints the notebook.
  if (std::getenv("VZ_DUMP")) std::printf("%s\n", set.files.front().content.c_str());

  const auto input = dir / "input";
  const auto output = dir / "output";
  std::filesystem::create_directories(input);
  for (const auto& [table, rows] : c.sources) write_csv(input / (table + ".csv"), rows);
  const auto run = run_notebook(dir / set.files.front().path, input, output, c.params);
  ASSERT_EQ(run.exit_status, 0) << run.stderr_text << run.stdout_text << "\n" << set.files.front().content;
  // The written table is looked up under the target's lower-case name.
  const std::string target_file = support::py::lower(c.target) + ".csv";
  const CsvTable written = read_csv(output / target_file);
  EXPECT_EQ(sorted_rows(written), c.expected) << set.files.front().content;
  if (!c.notebook_only) EXPECT_EQ(dbt_rows(c, loaded, written.header), c.expected);
  if (c.second_sources.empty()) return;

  // The second run reads its sources and every table the first run wrote.
  const auto again = dir / "input_again";
  const auto output_again = dir / "output_again";
  std::filesystem::create_directories(again);
  for (const auto& [table, rows] : c.second_sources) write_csv(again / (table + ".csv"), rows);
  // Copied after the new sources and with overwriting, so where a table name occurs in both, the
  // first run's output replaces the source rows.
  for (const auto& entry : std::filesystem::directory_iterator(output))
    std::filesystem::copy_file(entry.path(), again / entry.path().filename(),
                               std::filesystem::copy_options::overwrite_existing);
  const auto second = run_notebook(dir / set.files.front().path, again, output_again, c.params);
  ASSERT_EQ(second.exit_status, 0) << second.stderr_text << second.stdout_text;
  EXPECT_EQ(sorted_rows(read_csv(output_again / target_file)), c.expected_second)
      << "after the second run\n"
      << set.files.front().content;
}

}  // namespace vz::pyspark::testing
