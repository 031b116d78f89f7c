/*
 * Runs the reconcile command in this process against two real SQLite files and checks its exit
 * status, its printed verdicts and the JSON and PDF reports. The fixture rebuilds the databases
 * and two comparison files for each test, and args() supplies a complete command line that tests
 * extend. The order totals differ slightly, so the same data passes as yellow at the default
 * tolerance and turns red at a stricter one. Bad command lines must be refused before any report
 * is written.
 */
#include "cli/commands/reconcile.hpp"

#include <gtest/gtest.h>

#include "cli/commands/program_run.hpp"
#include "pdf/pdf_assembly.hpp"
#include "support/fs.hpp"
#include "support/json.hpp"
#include "test_support/sqlite_file.hpp"

namespace vz::cli {
namespace {

namespace fs = std::filesystem;
using vz::test::sqlite_exec;

// Both sides of one measure, as a comparison query writes them.
std::string both(const std::string& select_list) {
  // The same select list goes into both halves, so the two result rows differ only in their label
  // and in the schema variable they read from.
  return "SELECT 'informatica' AS pipeline, " + select_list +
         " FROM {{ var('validation_old_schema') }}.orders\n" + "UNION ALL\nSELECT 'dbt', " + select_list +
         " FROM {{ var('validation_new_schema') }}.orders;\n";
}

// An output directory with comparison files over old.db and new.db, whose amounts differ by 0.05 %.
class ReconcileCommandTest : public testing::CommandTest<add_reconcile_command> {
 protected:
  void SetUp() override {
    const std::string table = "CREATE TABLE orders(id INTEGER, amount REAL);";
    sqlite_exec(dir_ / "old.db", table + "INSERT INTO orders VALUES (1, 400.0), (2, 600.0);");
    // The totals are 1000.0 and 1000.5, a relative difference of 0.5 / 1000 = 0.0005. Both tables
    // hold two rows, so the row counts agree and only the amounts are in doubt.
    sqlite_exec(dir_ / "new.db", table + "INSERT INTO orders VALUES (1, 400.0), (2, 600.5);");
    dir_.write("out/validation/compare_m_orders.sql", "-- Row count\n" + both("COUNT(*) AS row_count"));
    dir_.write("out/validation/compare_m_amounts.sql", "-- Totals\n" + both("SUM(amount) AS total"));
  }

  // Extra options are appended after the required ones, so a test names only what it changes.
  std::vector<std::string> args(std::vector<std::string> extra = {}) const {
    std::vector<std::string> a{
        "reconcile",   (dir_ / "out").string(), "--source", url("old.db"),     "--target",
        url("new.db"), "--source-schema",       "old",      "--target-schema", "new"};
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
  }
  std::string url(const std::string& file) const { return "sqlite:///" + (dir_ / file).string(); }
  fs::path reports() const { return dir_ / "out" / "reports"; }
};

TEST_F(ReconcileCommandTest, GreenAndYellowMappingsPass) {
  // Yellow counts as a pass, so the status is 0. The verdicts come out in name order, although the
  // fixture writes m_orders first.
  EXPECT_EQ(run_command(args()), 0) << err_;
  EXPECT_EQ(out_,
            "m_amounts: YELLOW (1 of 1 check passed)\n"
            "m_orders: GREEN (1 of 1 check passed)\n"
            "Reconciled 2 mappings: 1 green, 1 yellow, 0 red, 0 errors\n"
            "Reports: " +
                (reports() / "reconciliation_report.json").string() + " and " +
                (reports() / "reconciliation_report.pdf").string() + "\n");
  const auto json =
      support::parse_json(support::read_text_file(reports() / "reconciliation_report.json"), "report");
  EXPECT_EQ(json["summary"]["yellow"], 1);
  const auto attachment = pdf::read_attachment(reports() / "reconciliation_report.pdf");
  ASSERT_TRUE(attachment);
  // The PDF carries the report as an attachment. Both are compared after parsing, so differences
  // in layout would not matter.
  EXPECT_EQ(support::parse_json(attachment->data, "attachment"), json);
}

TEST_F(ReconcileCommandTest, RedOrErrorMappingsFail) {
  // The difference of 0.0005 exceeds the tolerance of 0.0001, which turns m_amounts from yellow to
  // red.
  EXPECT_EQ(run_command(args({"--aggregate-tolerance", "0.0001"})), 1);
  EXPECT_NE(out_.find("m_amounts: RED (0 of 1 check passed)"), std::string::npos) << out_;
  EXPECT_NE(err_.find("Error: 1 of 2 mappings did not reconcile (red or error)"), std::string::npos) << err_;

  // A file holding only a comment has no query to run. The tolerance is back at its default here,
  // so this mapping alone causes the failing status.
  dir_.write("out/validation/compare_m_empty.sql", "-- nothing here\n");
  EXPECT_EQ(run_command(args()), 1);
  EXPECT_NE(out_.find("m_empty: ERROR (No executable queries found in validation file)"), std::string::npos)
      << out_;
}

TEST_F(ReconcileCommandTest, NothingToReconcileFailsAndSaysWhere) {
  fs::remove_all(dir_ / "out" / "validation");
  EXPECT_EQ(run_command(args()), 1);
  EXPECT_NE(err_.find("nothing was reconciled: there is no comparison file (compare_*.sql) in " +
                      (dir_ / "out" / "validation").string()),
            std::string::npos)
      << err_;
  // Both reports are written even though the run fails for lack of comparison files.
  EXPECT_TRUE(fs::is_regular_file(reports() / "reconciliation_report.json"));
  EXPECT_TRUE(fs::is_regular_file(reports() / "reconciliation_report.pdf"));
}

TEST_F(ReconcileCommandTest, WrongCommandLinesAreUsageErrors) {
  // The rows that omit or replace an option spell out the whole command line, while the last two
  // add one bad value to args(). In the row without schema options both sides fall back to 'main',
  // which is refused because the two names must differ.
  const struct {
    std::vector<std::string> args;
    std::string message;
  } rows[] = {
      {{"reconcile", (dir_ / "out").string(), "--source", url("old.db")}, "--target is required"},
      {{"reconcile", (dir_ / "out").string(), "--source", url("old.db"), "--target", url("new.db"),
        "--source-schema", "old; DROP TABLE x"},
       "--source-schema 'old; DROP TABLE x' is not a schema name"},
      {{"reconcile", (dir_ / "out").string(), "--source", "mysql://db/x", "--target", url("new.db")},
       "the database kind 'mysql' is not supported"},
      {{"reconcile", (dir_ / "out").string(), "--source", url("old.db"), "--target", "new.db",
        "--source-schema", "a", "--target-schema", "b"},
       "'new.db' is not a database URL"},
      {{"reconcile", (dir_ / "out").string(), "--source", url("old.db"), "--target", url("new.db")},
       "name their schemas (now 'main' and 'main') differently"},
      {args({"--aggregate-tolerance", "-1"}), "--aggregate-tolerance must be a fraction of 0 or more"},
      {args({"--query-timeout", "0"}), "--query-timeout must be a number of seconds above 0"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(run_command(row.args), 2) << row.message;
    EXPECT_NE(err_.find(row.message), std::string::npos) << err_;
  }
  // Checked once after all rows: none of the refused command lines may have created the reports
  // directory.
  EXPECT_FALSE(fs::exists(reports()));
}

TEST_F(ReconcileCommandTest, RunSpecificationSuppliesTheOptions) {
  // The relative output_dir has to resolve to the directory beside run.toml, since that is where
  // the report is read from below. The tolerance of 0.0001 makes m_amounts red, so status 1 shows
  // that the value was taken from the file.
  const fs::path spec = dir_.write("run.toml", "[reconcile]\noutput_dir = \"out\"\nsource = \"" +
                                                   url("old.db") + "\"\ntarget = \"" + url("new.db") +
                                                   "\"\nsource_schema = \"old\"\ntarget_schema = \"new\"\n"
                                                   "aggregate_tolerance = 0.0001\nquery_timeout = 30\n");
  EXPECT_EQ(run_command({"--spec", spec.string(), "reconcile"}), 1) << err_;
  const auto json =
      support::parse_json(support::read_text_file(reports() / "reconciliation_report.json"), "report");
  // The report repeats the settings in use: the tolerance and timeout from the specification, and
  // 0.0 for the two tolerances it does not set.
  EXPECT_EQ(
      json["config"].dump(),
      R"({"row_count_tolerance":0.0,"aggregate_tolerance":0.0001,"null_count_tolerance":0.0,"query_timeout":30})");
  EXPECT_EQ(json["summary"]["red"], 1);
}

}  // namespace
}  // namespace vz::cli
