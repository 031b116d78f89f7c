// Every notebook of the example export and of every shared export runs through the local runner over
// rows made from the export's table definitions, and where the dbt model of the same mapping runs on
// DuckDB over the same rows, both give the same rows. Each mapping's outcome is printed; a difference is
// listed with its cause.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <set>

#include <fmt/format.h>

#include "dbt/mapping_translator.hpp"
#include "dbt_template_resolver.hpp"
#include "definition_rows.hpp"
#include "inf/reader/reader_api.hpp"
#include "notebook_runner.hpp"
#include "pyspark/pyspark_generator.hpp"
#include "row_check.hpp"
#include "sql/duckdb_engine.hpp"
#include "support/regex.hpp"
#include "support/text.hpp"
#include "test_support/temp_dir.hpp"
#include "test_support/test_paths.hpp"

namespace vz::pyspark {
namespace {

namespace fs = std::filesystem;
using testing::CsvTable;
using testing::DefinedTable;

// A schema of its own lets each mapping drop all its tables at once without touching the default
// schema.
constexpr std::string_view kSchema = "vz_export_rows";

// Today's date, in local time and in UTC: a value of the run's clock begins with one of them (the rows
// made from the definitions hold dates of 2024).
const std::vector<std::string>& todays() {
  // Computed on the first call and then kept. Both zones are needed because they can differ: at
  // 23:30 in a zone five hours behind UTC, the local date is the 5th while UTC already has the
  // 6th. tm_year counts from 1900 and tm_mon from 0, hence the additions.
  static const std::vector<std::string> kToday = [] {
    const std::time_t now = std::time(nullptr);
    std::tm local{}, utc{};
    localtime_r(&now, &local);
    gmtime_r(&now, &utc);
    return std::vector<std::string>{
        fmt::format("{:04}-{:02}-{:02}", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday),
        fmt::format("{:04}-{:02}-{:02}", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday)};
  }();
  return kToday;
}

// A row as the comparison reads it: values normalised, a value of the run's clock as "<clock>" (the
// notebook and DuckDB read the clock at different moments).
std::string row_text(const std::vector<std::optional<std::string>>& row) {
  std::string line;
  for (std::size_t i = 0; i < row.size(); ++i) {
    std::string value = testing::normalized(row[i]);
    // The whole value is replaced, time of day included, since only the date at its start can be
    // expected to agree.
    for (const auto& today : todays())
      if (value.starts_with(today)) value = "<clock>";
    line += (i ? "|" : "") + value;
  }
  return line;
}

// Where a notebook and the dbt model of its mapping give different rows for a reason other than a fault
// of the notebook: mapping, table (lower case), why.
struct KnownDifference {
  std::string_view mapping;
  // Matched exactly against the stem of the output file, so the case here must be that of the file
  // the notebook writes.
  std::string_view table;
  std::string_view cause;
};
// An entry works both ways: it excuses a difference, but if the rows turn out equal the mapping
// fails, so an entry has to go once its difference is gone.
constexpr KnownDifference kKnownDifferences[] = {
    {"m_customer_sales_summary", "customer_sales_summary",
     "every row is a DD_UPDATE of a key the empty target lacks: the tool updates no row, the first run of "
     "dbt's incremental model inserts every row of its query"},
    {"m_scd2_date_emp", "err_employee",
     "the dbt model names a column current_date, which DuckDB reads as its CURRENT_DATE: NULL"},
    {"m_scd2_date_emp", "dim_employee",
     "a type-2 dimension: dbt's snapshot dates a version in dbt_valid_from, START_DATE stays NULL"},
    {"M_LOAD_CUSTOMER_DIM", "dim_customer",
     "a type-2 dimension: dbt's snapshot dates a version in dbt_valid_from, start_date and LOADDATE stay "
     "NULL"},
    {"m_AUTOS", "tgt_auto",
     "the mapplet M_OUTLIER's Aggregators without a group-by port: the dbt macro takes ANY_VALUE of a "
     "plain port, the tool the last row's value (600, the notebook's)"},
    {"m_nrm_sales", "sales_target",
     "the Normalizer's generated key numbers the rows in the order they come (the notebook's), the dbt model "
     "in the order of their values, NULLs last"},
    {"m_generate_TargetFileName_Param", "param_file",
     "the built-in $PMFolderName and $PMWorkflowName: the notebook writes their names, the dbt model "
     "nothing (the tool writes the folder's and the workflow's names)"},
};

// The pointer refers to the constant table and stays valid; null means that a difference counts as
// a failure.
const KnownDifference* known_difference(std::string_view mapping, std::string_view table) {
  for (const auto& known : kKnownDifferences)
    if (known.mapping == mapping && known.table == table) return &known;
  return nullptr;
}

// Duplicates are kept, so a row written twice on one side and once on the other is a difference.
// The sorting is also what std::set_difference in compare requires.
std::vector<std::string> sorted_rows(const CsvTable& table) {
  std::vector<std::string> rows;
  for (const auto& row : table.rows) rows.push_back(row_text({row.begin(), row.end()}));
  std::sort(rows.begin(), rows.end());
  return rows;
}

// The generated rows use an empty string for NULL. Quotes are doubled, so O'Neil becomes
// 'O''Neil'.
std::string sql_literal(const std::string& value) {
  if (value.empty()) return "NULL";
  return "'" + support::py::replace(value, "'", "''") + "'";
}

// The first quoted argument of every call of `call` in a notebook ("frame.output('t'" gives t).
std::set<std::string> called_names(const std::string& text, std::string_view call) {
  // The call is pasted into the pattern as it is, so callers must escape its dots. A leading
  // input= is accepted, and names holding a quote or a backslash do not match. The single group
  // makes findall return just the names, and the set drops repeats.
  const support::Regex pattern(std::string(call) + R"(\(\s*(?:input=)?'([^'\\]*)')");
  const auto found = pattern.findall(text);
  return {found.begin(), found.end()};
}

std::vector<std::string> widgets(const std::string& text) {
  static const support::Regex kWidget(R"re(dbutils\.widgets\.text\("([^"\\]*)")re");
  return kWidget.findall(text);
}

// How one table of one mapping came out.
struct Outcome {
  // Empty when the outcome concerns the whole mapping, such as a notebook that fails.
  std::string table;
  std::string text;
  // Puts the mapping's whole report among the failures; a table that merely could not be compared
  // leaves it false.
  bool failed = false;
};

// One mapping run both ways over the same rows.
class MappingRun {
 public:
  // The arguments are kept by reference or pointer, so they must outlive this object.
  MappingRun(sql::testing::DuckdbEngine& engine, const std::map<std::string, DefinedTable>& tables,
             const inf::model::Mapping& mapping, const inf::model::Folder& folder,
             const inf::model::Session* session)
      : engine_(engine), tables_(tables), mapping_(mapping), folder_(folder), session_(session) {}

  // The notebook comes first, since it must run even when there is no dbt model to compare it
  // with. A problem that stops the whole mapping returns a single failed outcome at once;
  // otherwise there is one outcome for each file written and one for each target left unwritten.
  std::vector<Outcome> run() {
    NotebookSet set;
    try {
      set = generate_notebooks(mapping_, folder_, session_);
    } catch (const std::exception& error) {
      // Reported as an outcome rather than thrown, so the other mappings of the export still run.
      return {{"", std::string("no notebook: ") + error.what(), true}};
    }
    const std::string& notebook = set.files.front().content;
    targets_ = called_names(notebook, R"(frame\.output)");
    // Lower-cased to match the keys of tables_. This has to precede both the CSV files and
    // load_tables, which leave these tables without rows.
    for (const auto& name : targets_) empty_.insert(support::py::lower(name));

    vz::test::TempDir dir;
    if (auto problems = testing::check_notebooks(dir.path(), set.files); !problems.empty())
      return {{"", "notebooks do not compile: " + problems, true}};
    const fs::path input = dir / "input";
    const fs::path output = dir / "output";
    fs::create_directories(input);
    // The mapping's targets exist without rows (a lookup may read one).
    for (const auto& [key, table] : tables_) {
      // A name with a path separator would point outside the input directory or into a folder that
      // does not exist there.
      if (table.name.find_first_of("/\\") != std::string::npos) continue;
      CsvTable rows = testing::definition_rows(table);
      // The header stays, so a lookup on the target still finds its columns.
      if (empty_.contains(key)) rows.rows.clear();
      testing::write_csv(input / (table.name + ".csv"), rows);
    }
    std::vector<std::string> params;
    // The dbt variables in model_rows come from the same function, so both sides run with equal
    // parameters: 2024-01-15 for a date, 1 for anything else.
    for (const auto& name : widgets(notebook))
      params.push_back(name + "=" + testing::parameter_value(mapping_, name));
    const auto result = testing::run_notebook(dir / set.files.front().path, input, output, params);
    if (result.exit_status != 0) {
      // Python puts the exception on the last line of a traceback, so only that line is kept. For
      // one-line text rfind gives npos, and npos + 1 wraps to 0, which keeps the whole text.
      std::string error = support::py::strip(result.stderr_text);
      return {{"", "the notebook fails: " + error.substr(error.rfind('\n') + 1), true}};
    }

    std::vector<Outcome> outcomes;
    const auto models = translated_models();
    if (!models.empty())
      if (auto error = load_tables(); !error.empty())
        return {{"", "the source rows do not load into DuckDB: " + error, true}};
    const bool loaded = !models.empty();
    std::set<std::string> compared;
    // A notebook that writes nothing may leave no directory, and the iterator would throw; the
    // loop over targets_ then reports each one.
    if (fs::exists(output))
      for (const auto& entry : fs::directory_iterator(output)) {
        const std::string table = entry.path().stem().string();
        const CsvTable written = testing::read_csv(entry.path());
        outcomes.push_back(compare(table, written, models, loaded));
      }
    // The names come from the notebook's own output calls, so a call that was never reached shows
    // up here.
    for (const auto& target : targets_)
      if (!fs::exists(output / (target + ".csv")))
        outcomes.push_back({target, "the notebook writes no file", true});
    if (loaded) engine_.execute(fmt::format("DROP SCHEMA {} CASCADE", kSchema));
    return outcomes;
  }

 private:
  std::vector<dbt::DbtModel> translated_models() {
    try {
      return dbt::translate_mapping(mapping_, folder_, std::nullopt, session_);
    } catch (const std::exception&) {
      // A mapping that dbt cannot translate is not a failure of the notebook: with no models, its
      // tables are reported without a comparison.
      return {};
    }
  }

  // The definitions as tables of the test schema, the mapping's targets empty; DuckDB's first refusal.
  std::string load_tables() {
    // Clears what a mapping left behind if it returned before its own drop.
    engine_.execute(fmt::format("DROP SCHEMA IF EXISTS {} CASCADE", kSchema));
    if (auto error = engine_.execute(fmt::format("CREATE SCHEMA {}", kSchema)); !error.empty()) return error;
    for (const auto& [key, table] : tables_) {
      std::string create =
          fmt::format("CREATE TABLE {}.{} (", kSchema, dbt::testing::quoted_identifier(table.name));
      for (std::size_t i = 0; i < table.columns.size(); ++i) {
        const auto& column = table.columns[i];
        // The row values were chosen by this same type function, so they suit the columns created
        // here.
        create += (i ? ", " : "") + dbt::testing::quoted_identifier(column.name) + " " +
                  dbt::duckdb_column_type(column.datatype, column.precision, column.scale);
      }
      if (auto error = engine_.execute(create + ")"); !error.empty()) return table.name + ": " + error;
      if (empty_.contains(key)) continue;
      // The rows depend on the definition alone, so this second call yields the same rows as the
      // notebook's CSV files.
      for (const auto& row : testing::definition_rows(table).rows) {
        std::string insert =
            fmt::format("INSERT INTO {}.{} VALUES (", kSchema, dbt::testing::quoted_identifier(table.name));
        // Values go in by position: the CREATE above and the generated rows both follow
        // table.columns.
        for (std::size_t i = 0; i < row.size(); ++i) insert += (i ? ", " : "") + sql_literal(row[i]);
        if (auto error = engine_.execute(insert + ")"); !error.empty()) return table.name + ": " + error;
      }
    }
    return "";
  }

  // The rows of a model, columns in the order of `header`; the error when it does not run.
  sql::testing::QueryResult model_rows(const dbt::DbtModel& model, const std::vector<std::string>& header) {
    std::map<std::string, std::string> vars;
    for (const auto& name : model.meta.variables) vars[name] = testing::parameter_value(mapping_, name);
    const std::string schema = std::string(kSchema) + ".";
    // The variables are passed by address, so vars must live until the templates are resolved.
    const dbt::testing::TemplateTargets targets{schema, schema, "model__", &vars};
    const std::string query = dbt::testing::resolve_dbt_templates(
        dbt::testing::expand_macro_calls(model.sql, dbt::testing::macro_files(model.meta)), "1", targets);
    // Names without a schema in the model's SQL must find the test tables. A failed query comes
    // back as an error in the result, so the reset below is reached in that case too.
    engine_.execute(fmt::format("SET schema = '{}'", kSchema));
    std::string select = "SELECT ";
    for (std::size_t i = 0; i < header.size(); ++i)
      select += (i ? ", " : "") + dbt::testing::quoted_identifier(header[i]);
    // A column the notebook wrote but the model lacks makes this query fail, and compare reports
    // the error.
    auto result = engine_.query(select + " FROM (" + query + ") AS model");
    engine_.execute("SET schema = 'main'");
    return result;
  }

  // The written table is taken by value because the reason column is cut out of it before the rows
  // are joined.
  Outcome compare(const std::string& table, CsvTable written, const std::vector<dbt::DbtModel>& models,
                  bool loaded) {
    const bool rejects = table.ends_with("__rejects");
    // Each side words its reasons for a rejected row in its own way.
    if (rejects)
      if (const auto reason = std::find(written.header.begin(), written.header.end(), "reject_reason");
          reason != written.header.end()) {
        // The position is taken before the erase, which invalidates the iterator. With the header
        // a, reject_reason, b it is 1, and the second value leaves each row; shorter rows are left
        // as they are.
        const auto column = reason - written.header.begin();
        written.header.erase(reason);
        for (auto& row : written.rows)
          if (static_cast<std::size_t>(column) < row.size()) row.erase(row.begin() + column);
      }
    const std::vector<std::string> notebook = sorted_rows(written);
    // The suffix has nine characters: orders__rejects has 15, so the first 6 give orders.
    const std::string target = rejects ? table.substr(0, table.size() - 9) : table;
    // Several models may fill one target; their rows are pooled below, since the notebook writes
    // them to one file. Reject files are matched with reject models only.
    std::vector<const dbt::DbtModel*> mine;
    for (const auto& model : models)
      if (support::py::lower(model.meta.target_table) == support::py::lower(target) &&
          model.meta.is_reject_model() == rejects)
        mine.push_back(&model);
    const std::string rows = fmt::format("{} notebook row(s)", notebook.size());
    if (mine.empty()) return {table, rows + "; no dbt model of it"};
    if (!loaded) return {table, rows + "; the dbt tables could not be made"};
    std::vector<std::string> model;
    for (const auto* each : mine) {
      // A model that DuckDB refuses ends the comparison without a failure, as this says nothing
      // against the notebook's rows.
      const auto result = model_rows(*each, written.header);
      if (!result.error.empty())
        return {table, rows + "; the dbt model " + each->name +
                           " does not run on DuckDB: " + support::py::strip(result.error).substr(0, 160)};
      for (const auto& row : result.rows) model.push_back(row_text(row));
    }
    std::sort(model.begin(), model.end());
    const KnownDifference* known = known_difference(mapping_.name, table);
    if (model == notebook) {
      // Equal rows fail here on purpose, so that the list of known differences does not go stale.
      if (known)
        return {table,
                rows + ", the same as the dbt model's, yet listed as differing: " + std::string(known->cause),
                true};
      return {table, rows + ", the same as the dbt model's"};
    }
    std::vector<std::string> only_notebook, only_model;
    // Repeats are counted: a row the notebook gives three times and the model twice is listed once
    // as notebook only.
    std::set_difference(notebook.begin(), notebook.end(), model.begin(), model.end(),
                        std::back_inserter(only_notebook));
    std::set_difference(model.begin(), model.end(), notebook.begin(), notebook.end(),
                        std::back_inserter(only_model));
    std::string text =
        rows + fmt::format(", {} model row(s); columns {}", model.size(), fmt::join(written.header, "|"));
    for (const auto& row : only_notebook) text += "\n      notebook only: " + row;
    for (const auto& row : only_model) text += "\n      model only:    " + row;
    // The differing rows are still printed, with the cause after them, but the mapping passes.
    if (known) return {table, text + "\n      because " + std::string(known->cause)};
    return {table, text, true};
  }

  sql::testing::DuckdbEngine& engine_;
  const std::map<std::string, DefinedTable>& tables_;
  const inf::model::Mapping& mapping_;
  const inf::model::Folder& folder_;
  const inf::model::Session* session_;
  // Spelled as in the notebook, because they are also the names of the output files.
  std::set<std::string> targets_;
  // The same names in lower case, for lookups by the keys of tables_.
  std::set<std::string> empty_;
};

// Runs every mapping of an export; returns the failures' report.
std::string run_export(sql::testing::DuckdbEngine& engine, const fs::path& file) {
  const auto ast = inf::reader::parse_powermart(file);
  const auto tables = testing::defined_tables(ast);
  std::string failures, passed;
  for (const auto& repository : ast.repositories)
    for (const auto& folder : repository.folders) {
      for (const auto& mapping : folder.mappings) {
        // A new object for each mapping, so the target names of one do not carry over to the next.
        MappingRun run(engine, tables, mapping, folder, testing::session_of(folder, mapping));
        std::string report = fmt::format("{} / {}:\n", file.filename().string(), mapping.name);
        bool failed = false;
        for (const auto& outcome : run.run()) {
          report += fmt::format("  {}{}: {}\n", outcome.failed ? "FAILED " : "", outcome.table, outcome.text);
          // One failed table sends the report of the whole mapping to the failures, its passing
          // tables included, so the context stays together.
          failed = failed || outcome.failed;
        }
        (failed ? failures : passed) += report;
      }
    }
  // The report is passed as an argument because its rows may contain percent signs. Failures are
  // not printed here: the tests compare the returned text with an empty string, which shows them.
  std::printf("%s", passed.c_str());
  return failures;
}

TEST(ExportRowsTest, ExampleNotebooksGiveTheRowsOfTheirModels) {
  VZ_REQUIRE_NOTEBOOK_PYTHON(python);
  VZ_REQUIRE_DUCKDB(engine);
  EXPECT_EQ(run_export(*engine, vz::test::source_dir() / "examples" / "sales_export.xml"), "");
}

TEST(ExportRowsTest, SharedExportNotebooksRunAndGiveTheRowsOfTheirModels) {
  // Looked up before Python and DuckDB are required, so a machine without the exports skips for
  // that reason.
  const auto files = vz::test::shared_export_files();
  if (files.empty()) GTEST_SKIP() << "no shared exports";
  VZ_REQUIRE_NOTEBOOK_PYTHON(python);
  VZ_REQUIRE_DUCKDB(engine);
  // EXPECT rather than ASSERT, so a failing export does not keep the later ones from running.
  for (const auto& file : files) EXPECT_EQ(run_export(*engine, file), "") << file;
}

}  // namespace
}  // namespace vz::pyspark
