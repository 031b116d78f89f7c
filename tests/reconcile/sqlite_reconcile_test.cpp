// Reconciliation over SQLite files: the client, one mapping's file, and whole runs.
#include <chrono>

#include <gtest/gtest.h>

#include "comparison_fixtures.hpp"
#include "core/clock.hpp"
#include "reconcile/reconcile.hpp"
#include "support/fs.hpp"
#include "support/json.hpp"
#include "support/logging.hpp"
#include "test_support/sqlite_file.hpp"
#include "test_support/temp_dir.hpp"

namespace vz::reconcile {
namespace {

namespace fs = std::filesystem;
using vz::test::sqlite_exec;
using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;
using testing::both;
using testing::Collected;

std::string url_of(const fs::path& file) { return "sqlite:///" + file.string(); }

// The replaced pipeline's orders in old.db, the converted pipeline's in new.db: the same rows but for one
// amount that is half a unit higher.
class SqliteReconcileTest : public ::testing::Test {
 protected:
  // Only row 2 differs in its numbers: amount 250.5 against 251.0 and price 20 against 25. The
  // sums that later tests expect follow from that: amounts 1000.0 and 1000.5, prices 60 and 65.
  // Changing a row here means recomputing those.
  void SetUp() override {
    const std::string schema = "CREATE TABLE orders(id INTEGER, amount REAL, region TEXT, price NUMERIC);";
    sqlite_exec(
        old_db_,
        schema + "INSERT INTO orders VALUES (1, 100.0, 'N', 10), (2, 250.5, NULL, 20), (3, 649.5, 'S', 30);");
    sqlite_exec(
        new_db_,
        schema + "INSERT INTO orders VALUES (1, 100.0, 'N', 10), (2, 251.0, NULL, 25), (3, 649.5, 'S', 30);");
    source_ = create_engine(url_of(old_db_));
    target_ = create_engine(url_of(new_db_));
    // Each engine gets both files, under the names old and new, so one comparison query that reads
    // both sides can run on either engine.
    for (Engine* e : {source_.get(), target_.get()}) {
      e->attach_schema("old", *source_);
      e->attach_schema("new", *target_);
    }
  }

  // The folder out/validation matters to the tests that call run_reconciliation on dir_ / "out",
  // since that is where the run picks up its files. Writing the same name again replaces the text,
  // which the table-driven tests rely on.
  fs::path comparison(const std::string& name, const std::string& sql) const {
    return dir_.write(fs::path("out") / "validation" / name, sql);
  }

  MappingReconciliation reconcile(const fs::path& file, const ReconciliationConfig& config = {}) const {
    return reconcile_mapping(file, *source_, *target_, "old", "new", config);
  }

  // Declaration order counts: dir_ must exist before the two paths built from it, and the engines,
  // declared last, are destroyed before the directory.
  vz::test::TempDir dir_;
  fs::path old_db_ = dir_ / "old.db";
  fs::path new_db_ = dir_ / "new.db";
  std::unique_ptr<Engine> source_, target_;
};

TEST_F(SqliteReconcileTest, ClientReadsEveryValueKind) {
  // Integers arrive as int64, reals as double, NULL as monostate and a blob as an OtherValue
  // holding its hex literal. The bytes 63 61 66 e9 are "caf" plus a lone Latin-1 é, which is not
  // valid UTF-8. The count of 3 shows that the attached name old is readable.
  Collected got;
  source_->run_query(
      "SELECT 1 AS i, 2.5 AS f, 'text' AS t, NULL AS n, x'00ff' AS b, CAST(x'636166e9' AS TEXT) AS bad, "
      "COUNT(*) AS c FROM old.orders",
      10s, got);
  EXPECT_EQ(got.names, (std::vector<std::string>{"i", "f", "t", "n", "b", "bad", "c"}));
  ASSERT_EQ(got.rows.size(), 1u);
  EXPECT_EQ(got.rows[0],
            (std::vector<DbValue>{std::int64_t{1}, 2.5, std::string("text"), std::monostate{},
                                  OtherValue{"bytes", "x'00ff'"}, std::string("caf\xe9"), std::int64_t{3}}));
  // Text that is not UTF-8 compares as stored and is written with U+FFFD.
  EXPECT_EQ(to_json(got.rows[0][5]), "caf\uFFFD");
}

TEST_F(SqliteReconcileTest, ClientRunsOnlyOneReadingStatement) {
  // The file's bytes are taken first, so the comparison at the end shows that no refused statement
  // wrote anything.
  const std::string before = support::read_text_file(old_db_);
  // Two plain SELECTs are refused as well: the rule is one statement that reads, not merely no
  // writing. A comment after the final semicolon does not count as a second statement.
  const std::string refused[] = {
      "DELETE FROM orders", "SELECT 1; DELETE FROM orders", "UPDATE orders SET amount = 0",
      "CREATE TABLE t(x)",  "SELECT 1; SELECT 2",
  };
  for (const auto& sql : refused) {
    Collected got;
    EXPECT_THROW(source_->run_query(sql, 10s, got), DbError) << sql;
  }
  Collected got;
  EXPECT_NO_THROW(source_->run_query("SELECT 1; -- trailing comment\n", 10s, got));
  EXPECT_EQ(support::read_text_file(old_db_), before);
}

TEST_F(SqliteReconcileTest, ClientStopsAtTheTimeOut) {
  Collected got;
  const auto start = std::chrono::steady_clock::now();
  try {
    // The recursion has no end condition, and max needs every row before it can give one, so the
    // query can finish only by being stopped.
    source_->run_query("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT max(x) FROM c",
                       1s, got);
    FAIL() << "the endless query returned";
  } catch (const DbError& e) {
    EXPECT_STREQ(e.what(), "the query did not finish within the time-out of 1 s");
  }
  // The bound leaves two seconds of slack over the 1 s limit for slow machines, yet still catches
  // a stop that comes far too late.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

TEST_F(SqliteReconcileTest, ClientNamesAMissingFile) {
  Collected got;
  try {
    // An absent file must be reported with its path and not be created as an empty database, which
    // is what SQLite does by default when it opens a missing file for writing.
    create_engine(url_of(dir_ / "absent.db"))->run_query("SELECT 1", 10s, got);
    FAIL() << "a missing database opened";
  } catch (const DbError& e) {
    EXPECT_NE(std::string(e.what()).find("cannot open the SQLite database " + (dir_ / "absent.db").string()),
              std::string::npos)
        << e.what();
  }
}

TEST_F(SqliteReconcileTest, MappingGradesEveryMeasure) {
  // Check names come from the comment above each query, so "Null counts" becomes null_counts. A
  // query with several measures adds the column, as in amounts.total; one with a single measure
  // uses the name alone.
  const auto file = comparison("compare_orders.sql",
                               "-- Row count\n" + both("COUNT(*) AS row_count") + ";\n-- Null counts\n" +
                                   both("SUM(region IS NULL) AS nulls") + ";\n-- Amounts\n" +
                                   both("SUM(amount) AS total, MAX(region) AS top") + ";\n-- Prices\n" +
                                   both("SUM(price) AS total_price") + ";\n");
  const MappingReconciliation result = reconcile(file);
  EXPECT_EQ(result.mapping, "orders");
  EXPECT_EQ(result.status, "red");
  EXPECT_FALSE(result.error);
  const Json checks = result.to_dict()["checks"];
  // The amounts differ by 0.5 on 1000.0, a fraction of 0.0005, which is within the default
  // aggregate tolerance of 0.001 and so grades as tolerance. Prices of 60 and 65 are about 8
  // percent apart and mismatch, which alone turns the mapping red. Note that difference_pct holds
  // the fraction, not a percentage.
  EXPECT_EQ(
      checks.dump(),
      R"([{"check":"row_count","source":3,"target":3,"status":"match"},)"
      R"({"check":"null_counts","source":1,"target":1,"status":"match"},)"
      R"({"check":"amounts.total","source":1000.0,"target":1000.5,"status":"tolerance","difference_pct":0.0005},)"
      R"({"check":"amounts.top","source":"S","target":"S","status":"match"},)"
      R"({"check":"prices","source":60,"target":65,"status":"mismatch"}])");
}

TEST_F(SqliteReconcileTest, StatusIsTheWorstOutcome) {
  const std::string tolerance = "-- Amounts\n" + both("SUM(amount) AS total") + ";\n";
  const std::string mismatch = "-- Prices\n" + both("SUM(price) AS total_price") + ";\n";
  const std::string failure = "-- Missing\n" + both("COUNT(*) AS n", "no_such_table") + ";\n";
  // Severity runs green, yellow, red, error. The mixed cases appear in both orders, so a result
  // that merely followed the last check, or the first, would fail.
  const struct {
    std::string sql, status;
  } rows[] = {
      {"-- Row count\n" + both("COUNT(*) AS row_count") + ";", "green"},
      {tolerance, "yellow"},
      {tolerance + mismatch, "red"},
      {mismatch + tolerance, "red"},
      {failure + mismatch, "error"},
      {mismatch + failure, "error"},
  };
  for (const auto& row : rows)
    EXPECT_EQ(reconcile(comparison("compare_m.sql", row.sql)).status, row.status) << row.sql;
}

TEST_F(SqliteReconcileTest, ARowMissingOnEitherSideIsAnErrorCheck) {
  // The capture has to be in place before the reconcile call, because the warnings are examined
  // afterwards.
  support::LogCapture logs;
  const auto result = reconcile(
      comparison("compare_m.sql",
                 "-- Missing\n" + both("COUNT(*) AS n", "no_such_table") +
                     ";\n-- Old only\nSELECT 'informatica' AS pipeline, COUNT(*) AS n FROM old.orders;\n"
                     "-- Upper case\nSELECT 'informatica' AS PIPELINE, 1 AS n UNION ALL SELECT 'dbt', 1;\n"));
  EXPECT_EQ(result.status, "error");
  const Json checks = result.to_dict()["checks"];
  // Three ways to lack a row: the query fails, one pipeline's row is absent, or the label column
  // is named PIPELINE, which does not match the lower-case name. The row that was found is still
  // written, here {"n":3}, so the report shows what was there.
  EXPECT_EQ(
      checks.dump(),
      R"([{"check":"missing","source":null,"target":null,"status":"error","error":"Query failed on the source database: the query failed: no such table: new.no_such_table"},)"
      R"({"check":"old_only","source":{"n":3},"target":null,"status":"error","error":"Could not retrieve both rows"},)"
      R"({"check":"upper_case","source":null,"target":null,"status":"error","error":"Could not retrieve both rows"}])");
  // The missing table fails on the source, which hands it to no other database; the mapping says why.
  EXPECT_EQ(
      logs.texts(support::LogLevel::warn),
      std::vector<std::string>{"Query execution failed: the query failed: no such table: new.no_such_table"});
  // The mapping's own error comes from the failed query, not from the two checks that only lacked
  // rows.
  EXPECT_EQ(
      result.error,
      "Query 'missing' failed on the source database: the query failed: no such table: new.no_such_table");
}

TEST_F(SqliteReconcileTest, PipelineRowsFollowTheColumnRules) {
  // Labels match without regard to case, but not to spaces. In the first query informatica appears
  // twice and its later value 2 wins, while ' dbt' is ignored, leaving 2 against 2. When a column
  // name repeats, the last value is kept, so n is 6 and not 5. A NULL against 7 is a mismatch, not
  // an error.
  const auto result = reconcile(comparison(
      "compare_m.sql",
      "-- Last row wins\nSELECT 'Informatica' AS pipeline, 1 AS n UNION ALL SELECT 'DBT', 2 UNION ALL "
      "SELECT 'informatica', 2 UNION ALL SELECT ' dbt', 9;\n"
      "-- Repeated column\nSELECT 5 AS n, 'informatica' AS pipeline, 6 AS n UNION ALL SELECT 5, 'dbt', 6;\n"
      "-- Target lacks a column\nSELECT 'informatica' AS pipeline, 1 AS a, NULL AS b UNION ALL SELECT 'dbt', "
      "1, 7;\n"));
  EXPECT_EQ(result.to_dict()["checks"].dump(),
            R"([{"check":"last_row_wins","source":2,"target":2,"status":"match"},)"
            R"({"check":"repeated_column","source":6,"target":6,"status":"match"},)"
            R"({"check":"target_lacks_a_column.a","source":1,"target":1,"status":"match"},)"
            R"({"check":"target_lacks_a_column.b","source":null,"target":7,"status":"mismatch"}])");
}

TEST_F(SqliteReconcileTest, FilesThatProveNothingAreErrors) {
  // With no check to grade, a mapping must not pass as green. The first three files hold no
  // statement that may run: a comment mentioning select does not count, nor does a DELETE with a
  // SELECT inside. In the last two, pipeline is the only column, which leaves no measure to
  // compare.
  const struct {
    std::string sql, error;
  } rows[] = {
      {"", "No executable queries found in validation file"},
      {"-- nothing but a comment that says select\n", "No executable queries found in validation file"},
      {"DELETE FROM orders WHERE id IN (SELECT id FROM orders);",
       "No executable queries found in validation file"},
      {"SELECT 'informatica' AS pipeline FROM old.orders a FULL OUTER JOIN new.orders b ON a.id = b.id;",
       "No comparable queries found in validation file"},
      {"SELECT 'informatica' AS pipeline UNION ALL SELECT 'dbt';",
       "No comparable queries found in validation file"},
  };
  for (const auto& row : rows) {
    const auto result = reconcile(comparison("compare_m.sql", row.sql));
    EXPECT_EQ(result.status, "error") << row.sql;
    EXPECT_EQ(result.error, row.error) << row.sql;
    EXPECT_TRUE(result.checks.empty()) << row.sql;
  }
}

TEST_F(SqliteReconcileTest, UnreadableFilesAreErrorsNamingWhatIsWrong) {
  // The offset counts bytes from zero: the comment line with its newline takes 10 and the text up
  // to and including M takes 9, so the byte \xfc stands at 19.
  const auto bad = comparison("compare_latin1.sql", "-- Umsatz\nSELECT 'M\xfcller' AS pipeline;");
  const auto result = reconcile(bad);
  EXPECT_EQ(result.mapping, "latin1");
  EXPECT_EQ(result.status, "error");
  EXPECT_EQ(result.error, bad.string() + ": not valid UTF-8 text (byte offset 19)");
  // The mapping name is taken from the file name, so even a file that cannot be read is reported
  // under its own name.
  const auto missing = reconcile(dir_ / "compare_gone.sql");
  EXPECT_EQ(missing.mapping, "gone");
  EXPECT_EQ(missing.status, "error");
  EXPECT_NE(missing.error->find("compare_gone.sql"), std::string::npos) << *missing.error;
  // A byte-order mark is no part of the text.
  EXPECT_EQ(reconcile(comparison("compare_bom.sql", "\xEF\xBB\xBF" + both("COUNT(*) AS row_count"))).status,
            "green");
}

TEST_F(SqliteReconcileTest, HostileFileChangesNothing) {
  // Both databases are compared byte for byte, since the statements aim at old as well as new.
  const std::string old_before = support::read_text_file(old_db_);
  const std::string new_before = support::read_text_file(new_db_);
  // The fourth line turns on quoting: a backslash does not escape a quote in SQLite, so the string
  // ends after it and the DELETE that follows is a statement of its own. In the DROP, the word
  // select stands only in a comment. The closing row count is an ordinary comparison among the
  // rest.
  const auto result =
      reconcile(comparison("compare_hostile.sql",
                           "DELETE FROM orders WHERE id IN (SELECT id FROM orders);\n"
                           "DROP TABLE orders -- select\n;\n"
                           "SELECT 1 AS pipeline; DELETE FROM new.orders;\n"
                           "SELECT 'a\\'; DELETE FROM old.orders; --' AS pipeline;\n"
                           "WITH x AS (SELECT 1) DELETE FROM new.orders WHERE id IN (SELECT * FROM x);\n" +
                               both("COUNT(*) AS row_count") + ";\n"));
  EXPECT_EQ(result.status, "error");  // the WITH ... DELETE is refused, so one check fails
  EXPECT_EQ(support::read_text_file(old_db_), old_before);
  EXPECT_EQ(support::read_text_file(new_db_), new_before);
}

// Only a source that answers with no row hands a query to the target; a source that cannot be asked
// makes the check an error naming the reason, whatever the target would say.
TEST_F(SqliteReconcileTest, OnlyASourceWithoutRowsFallsBackToTheTarget) {
  // The tables exist but hold nothing, and the engine is attached to itself under both names, so
  // the query succeeds with no rows instead of failing on a missing table.
  const fs::path empty_db = dir_ / "empty.db";
  sqlite_exec(empty_db, "CREATE TABLE orders(id INTEGER, amount REAL, region TEXT, price NUMERIC);");
  const auto empty = create_engine(url_of(empty_db));
  empty->attach_schema("old", *empty);
  empty->attach_schema("new", *empty);
  const auto file = comparison("compare_m.sql",
                               "-- First order\nSELECT 'informatica' AS pipeline, id FROM "
                               "old.orders WHERE id = 1 UNION ALL SELECT 'dbt', id FROM "
                               "new.orders WHERE id = 1");
  support::LogCapture logs;
  // The target finds order 1 in both files and compares id 1 with 1, hence green. The warning
  // matters because both rows then come from the same engine, and the reader of the log should
  // know which.
  const auto answered = reconcile_mapping(file, *empty, *target_, "old", "new", {});
  EXPECT_EQ(answered.status, "green");
  EXPECT_EQ(logs.texts(support::LogLevel::warn),
            std::vector<std::string>{
                "compare_m.sql: query 'first_order' found no row on the source database " + url_of(empty_db) +
                "; both rows of its check come from the target database " + url_of(new_db_)});

  // Creating the engine does not fail for an absent file; the error appears once a query runs. The
  // target could answer this same query, as it just did, so a fallback here would wrongly show
  // green.
  const auto unreachable = create_engine(url_of(dir_ / "absent.db"));
  const auto failed = reconcile_mapping(file, *unreachable, *target_, "old", "new", {});
  EXPECT_EQ(failed.status, "error");
  ASSERT_EQ(failed.checks.size(), 1u);
  const std::string reason = "cannot open the SQLite database " + (dir_ / "absent.db").string();
  const std::string check_error = failed.checks[0]["error"].get<std::string>();
  EXPECT_TRUE(check_error.starts_with("Query failed on the source database: " + reason)) << check_error;
  ASSERT_TRUE(failed.error);
  EXPECT_TRUE(failed.error->starts_with("Query 'first_order' failed on the source database: " + reason))
      << *failed.error;
  // A target that fails after a source without rows is named as the target.
  const auto after_empty = reconcile_mapping(file, *empty, *unreachable, "old", "new", {});
  EXPECT_EQ(after_empty.status, "error");
  EXPECT_TRUE(after_empty.error->starts_with("Query 'first_order' failed on the target database: " + reason))
      << *after_empty.error;
}

TEST_F(SqliteReconcileTest, RunReconcilesTheComparisonFilesInNameOrder) {
  // File b is written before a, so the order found in the report comes from the names and not from
  // creation. Only compare_*.sql counts, with the extension in lower case, which leaves out
  // notes.sql and compare_c.SQL. The empty file d still counts, as an error.
  comparison("compare_b.sql", "-- Amounts\n" + both("SUM(amount) AS total"));
  comparison("compare_a.sql", "-- Row count\n" + both("COUNT(*) AS row_count"));
  comparison("notes.sql", "SELECT 1");
  comparison("compare_c.SQL", "SELECT 1");
  comparison("compare_d.sql", "");
  // An earlier report must be replaced in full; its text "old" is not JSON, so parsing would fail
  // if it survived.
  support::write_text_file(dir_ / "out" / "reports" / "reconciliation_report.json", "old", true);
  // The timestamp is read from the clock during the run, so the clock is frozen before it and
  // reset after it, keeping the fixed time out of later tests.
  core::clock::freeze(std::string("2024-03-05T14:07:09Z"));
  const auto report = run_reconciliation(dir_ / "out", url_of(old_db_), url_of(new_db_), "old", "new");
  core::clock::reset();
  const Json written = support::parse_json(
      support::read_text_file(dir_ / "out" / "reports" / "reconciliation_report.json"), "report");
  EXPECT_EQ(written, report.to_dict());
  EXPECT_EQ(written["reconciliation_timestamp"], "2024-03-05T14:07:09Z");
  // The counts add up to the total: a is green, b is yellow because its amounts lie within
  // tolerance, and d is the error.
  EXPECT_EQ(written["summary"].dump(), R"({"total_mappings":3,"green":1,"yellow":1,"red":0,"errors":1})");
  std::vector<std::string> order;
  for (const auto& m : written["mappings"]) order.push_back(m["mapping"]);
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "d"}));
  EXPECT_EQ(
      written["config"].dump(),
      R"({"row_count_tolerance":0.0,"aggregate_tolerance":0.001,"null_count_tolerance":0.0,"query_timeout":120})");
}

TEST_F(SqliteReconcileTest, RunWithoutComparisonFilesWritesAnEmptyReport) {
  // Neither fresh nor out exists yet, so the run has to create the folders for the report. Having
  // no comparison files is a valid, empty result and not a failure.
  const auto report =
      run_reconciliation(dir_ / "fresh" / "out", url_of(old_db_), url_of(new_db_), "old", "new");
  EXPECT_TRUE(report.mappings.empty());
  EXPECT_EQ(report.summary.total_mappings, 0);
  EXPECT_TRUE(fs::is_regular_file(dir_ / "fresh" / "out" / "reports" / "reconciliation_report.json"));
}

TEST_F(SqliteReconcileTest, RunRefusesSchemasThatCannotTellTwoFilesApart) {
  // SQLite keeps main and temp for its own databases, so neither can name an attached file, and
  // TEMP shows that case is ignored. Two different files under one name could not be told apart
  // either.
  for (const auto& [source_schema, target_schema] :
       {std::pair{"main", "new"}, {"old", "main"}, {"same", "same"}, {"old", "TEMP"}}) {
    EXPECT_THROW(
        run_reconciliation(dir_ / "out", url_of(old_db_), url_of(new_db_), source_schema, target_schema),
        SchemaError)
        << source_schema << " " << target_schema;
  }
  // The refusal comes before any output, so no reports folder is left behind.
  EXPECT_FALSE(fs::exists(dir_ / "out" / "reports"));
  // One file serves both sides under any names.
  EXPECT_NO_THROW(run_reconciliation(dir_ / "out", url_of(old_db_), url_of(old_db_), "main", "main"));
  // A URL scheme without an engine raises its own error type, distinct from a bad schema name.
  EXPECT_THROW(run_reconciliation(dir_ / "out", "mysql://db/x", url_of(old_db_), "a", "b"),
               UnsupportedUrlError);
}

}  // namespace
}  // namespace vz::reconcile
