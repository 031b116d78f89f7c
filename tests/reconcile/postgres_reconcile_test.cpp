// Reconciliation against a real PostgreSQL server holding the replaced pipeline's tables in the schema
// src and the converted pipeline's in tgt.
#include <chrono>

#include <gtest/gtest.h>

#include "comparison_fixtures.hpp"
#include "pdf/pdf_assembly.hpp"
#include "pdf/reports/reconciliation_report.hpp"
#include "pdf_tools.hpp"
#include "postgres_cluster.hpp"
#include "reconcile/reconcile.hpp"
#include "support/fs.hpp"
#include "support/json.hpp"
#include "support/logging.hpp"
#include "support/process.hpp"
#include "support/text.hpp"
#include "test_support/temp_dir.hpp"

namespace vz::reconcile {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using testing::PostgresCluster;
using namespace std::chrono_literals;
using testing::both;
using testing::Collected;

// The test database, made once per program run.
void create_test_data(const PostgresCluster& pg) {
  static bool created = false;
  if (created) return;
  pg.exec("postgres", "CREATE DATABASE recon");
  pg.exec("postgres", "ALTER DATABASE recon SET timezone = 'UTC'");
  pg.exec(
      "recon",
      "CREATE SCHEMA src; CREATE SCHEMA tgt;"
      "CREATE TABLE src.orders(id int, amount numeric(12,2), ratio float8, region text, placed timestamptz, "
      "day date);"
      "CREATE TABLE tgt.orders(LIKE src.orders);"
      "INSERT INTO src.orders VALUES (1, 1000000.10, 0.5, 'N', '2024-01-02 03:04:05.25+00', '2024-01-02'),"
      " (2, 0.10, 0.25, NULL, '2024-01-01 00:00:00+00', '2024-01-01'), (3, 0.10, 0.75, 'S', NULL, NULL);"
      "INSERT INTO tgt.orders VALUES (1, 1000000.00, 0.5, 'N', '2024-01-02 03:04:05.25+00', '2024-01-02'),"
      " (2, 0.00, 0.25, NULL, '2024-01-01 00:00:00+00', '2024-01-01'), (3, 0.00, 0.75, 'S', NULL, NULL);");
  // A database that stores bytes as they come, so text in it need not be UTF-8.
  pg.exec("postgres",
          "CREATE DATABASE legacy ENCODING 'SQL_ASCII' TEMPLATE template0 LC_COLLATE 'C' LC_CTYPE 'C'");
  pg.exec("legacy", "CREATE TABLE names(name text); INSERT INTO names VALUES (E'caf\\xe9')");
  created = true;
}

class PostgresReconcileTest : public ::testing::Test {
 protected:
  std::string password_url(const PostgresCluster& pg, std::string_view database = "recon") const {
    return pg.url(database) + "?password=" + std::string(PostgresCluster::kPassword);
  }
  vz::test::TempDir dir_;
};

TEST_F(PostgresReconcileTest, MappingGradesServerValues) {
  VZ_REQUIRE_POSTGRES(pg);
  create_test_data(*pg);
  const auto engine = create_engine(password_url(*pg));
  const auto file =
      dir_.write("compare_orders.sql",
                 "-- Row count\n" + both("COUNT(*) AS row_count") + ";\n-- Null counts\n" +
                     both("COUNT(*) - COUNT(region) AS null_region") + ";\n-- Totals\n" +
                     both("SUM(amount) AS total_amount, AVG(ratio) AS avg_ratio") + ";\n-- Latest\n" +
                     both("MAX(placed) AS latest, MAX(day) AS last_day") + ";\n");
  const auto result = reconcile_mapping(file, *engine, *engine, "src", "tgt", {});
  EXPECT_EQ(result.status, "yellow");
  EXPECT_EQ(
      result.to_dict()["checks"].dump(),
      R"([{"check":"row_count","source":3,"target":3,"status":"match"},)"
      R"({"check":"null_counts","source":1,"target":1,"status":"match"},)"
      R"({"check":"totals.total_amount","source":"1000000.30","target":"1000000.00","status":"tolerance","difference_pct":0.0},)"
      R"({"check":"totals.avg_ratio","source":0.5,"target":0.5,"status":"match"},)"
      R"({"check":"latest.latest","source":"2024-01-02 03:04:05.250000+00:00","target":"2024-01-02 03:04:05.250000+00:00","status":"match"},)"
      R"({"check":"latest.last_day","source":"2024-01-02","target":"2024-01-02","status":"match"}])");
}

TEST_F(PostgresReconcileTest, ExactDecimalsAreGradedAsNumbers) {
  VZ_REQUIRE_POSTGRES(pg);
  const auto engine = create_engine(password_url(*pg, "postgres"));
  // Each side from a query of its own: within one result the server gives both rows one type.
  const auto value = [&](const std::string& pipeline, const std::string& expression) {
    const auto rows =
        execute_comparison_query(*engine, "SELECT '" + pipeline + "' AS pipeline, " + expression + " AS v");
    const auto& row = pipeline == "informatica" ? rows.source : rows.target;
    return row ? row->at(0).second : DbValue{};
  };
  const struct {
    std::string source, target, status;
  } rows[] = {
      {"5::numeric / 3", "5::float8 / 3", "tolerance"},
      {"1000000.30::numeric(12, 2)", "1000000.00::numeric(12, 2)", "tolerance"},
      {"10.5::numeric", "10.5::float8", "match"},
      {"10.50::numeric", "10.60::numeric", "mismatch"},
      {"0::numeric", "0.0::float8", "match"},
      {"'NaN'::numeric", "'NaN'::numeric", "mismatch"},
  };
  for (const auto& row : rows) {
    const DbValue source = value("informatica", row.source);
    const DbValue target = value("dbt", row.target);
    EXPECT_TRUE(std::holds_alternative<Decimal>(source)) << row.source;
    EXPECT_EQ(compare_values(source, target, 0.001), row.status) << row.source << " / " << row.target;
  }
}

TEST_F(PostgresReconcileTest, OnlyOneReadingStatementRuns) {
  VZ_REQUIRE_POSTGRES(pg);
  create_test_data(*pg);
  const auto engine = create_engine(password_url(*pg));
  const std::string refused[] = {
      "SELECT 1; DELETE FROM src.orders",
      "WITH d AS (DELETE FROM src.orders RETURNING 1) SELECT count(*) FROM d",
      "SELECT set_config('transaction_read_only', 'off', false)",
      "DELETE FROM tgt.orders",
  };
  for (const auto& sql : refused) {
    Collected got;
    EXPECT_THROW(engine->run_query(sql, 30s, got), DbError) << sql;
  }
  const auto file = dir_.write("compare_hostile.sql",
                               "DELETE FROM src.orders WHERE id IN (SELECT id FROM src.orders);\n"
                               "DROP TABLE tgt.orders -- select\n;\n"
                               "SELECT 'a\\'; DELETE FROM src.orders; --' AS pipeline;\n"
                               "WITH d AS (DELETE FROM tgt.orders RETURNING 1) SELECT 'informatica' AS "
                               "pipeline, count(*) AS n FROM d;\n" +
                                   both("COUNT(*) AS row_count") + ";\n");
  const auto result = reconcile_mapping(file, *engine, *engine, "src", "tgt", {});
  EXPECT_EQ(result.status, "error");
  EXPECT_EQ(
      pg->query_value("recon",
                      "SELECT (SELECT count(*) FROM src.orders) || '/' || (SELECT count(*) FROM tgt.orders)"),
      "3/3");
}

TEST_F(PostgresReconcileTest, PasswordsStayOutOfReportDocumentAndLog) {
  VZ_REQUIRE_POSTGRES(pg);
  create_test_data(*pg);
  const std::string password(PostgresCluster::kPassword);
  dir_.write("out/validation/compare_orders.sql", "-- Row count\n" + both("COUNT(*) AS row_count") +
                                                      ";\n-- Totals\n" + both("SUM(amount) AS total_amount") +
                                                      ";\n");
  dir_.write("out/validation/compare_missing.sql", "-- Gone\n" + both("COUNT(*) AS n", "nope") + ";\n");
  const std::string target_url =
      fmt::format("postgresql://vz_admin:{}@127.0.0.1:{}/recon?sslmode=disable", password, pg->port());
  support::LogCapture logs;
  const auto report =
      run_reconciliation(dir_ / "out", password_url(*pg), target_url, "src", "tgt", ReconciliationConfig{});
  // A password the client cannot even read is quoted in its message: that message is masked too.
  const auto broken = create_engine(password_url(*pg) + "%zz");
  execute_comparison_query(*broken, "SELECT 1 AS pipeline");
  const fs::path pdf_path = dir_ / "out" / "reports" / "reconciliation_report.pdf";
  pdf::build_reconciliation_pdf(report.to_dict(), pdf_path);

  const std::string json = support::read_text_file(dir_ / "out" / "reports" / "reconciliation_report.json");
  EXPECT_EQ(report.source_connection, pg->url("recon") + "?password=***");
  EXPECT_EQ(report.target_connection,
            fmt::format("postgresql://vz_admin:***@127.0.0.1:{}/recon?sslmode=disable", pg->port()));
  EXPECT_EQ(report.summary.to_dict().dump(),
            R"({"total_mappings":2,"green":0,"yellow":1,"red":0,"errors":1})")
      << json;
  EXPECT_EQ(json.find(password), std::string::npos);
  std::string log_text;
  for (const auto& record : logs.records()) log_text += record.text + "\n";
  EXPECT_NE(log_text.find("relation \"src.nope\" does not exist"), std::string::npos) << log_text;
  EXPECT_NE(log_text.find("invalid percent-encoded token"), std::string::npos) << log_text;
  EXPECT_EQ(log_text.find(password), std::string::npos) << log_text;

  const auto attachment = pdf::read_attachment(pdf_path);
  ASSERT_TRUE(attachment);
  EXPECT_EQ(support::parse_json(attachment->data, "attachment"), support::parse_json(json, "report"));
  EXPECT_EQ(attachment->data.find(password), std::string::npos);
  EXPECT_EQ(support::read_text_file(pdf_path).find(password), std::string::npos);
  const auto text = pdf::test::run_tool({"pdftotext", "-layout", pdf_path.string(), "-"});
  VZ_REQUIRE_TOOL(text, "pdftotext");
  EXPECT_NE(text->out.find("password=***"), std::string::npos) << text->out;
  EXPECT_EQ(text->out.find(password), std::string::npos);
}

TEST_F(PostgresReconcileTest, CommandLineReconcilesAgainstTheServer) {
  VZ_REQUIRE_POSTGRES(pg);
  create_test_data(*pg);
  const std::string password(PostgresCluster::kPassword);
  dir_.write("out/validation/compare_orders.sql", "-- Row count\n" + both("COUNT(*) AS row_count") +
                                                      ";\n-- Totals\n" + both("SUM(amount) AS total") +
                                                      ";\n");
  const auto command = [&](const std::vector<std::string>& extra) {
    std::vector<std::string> argv{
        VZ_PROGRAM,        "--verbose", "reconcile",       (dir_ / "out").string(), "--source",
        password_url(*pg), "--target",  password_url(*pg), "--source-schema",       "src",
        "--target-schema", "tgt"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return support::run_process(argv, dir_.path(), 120s);
  };
  const auto passed = command({});
  EXPECT_EQ(passed.exit_status, 0) << passed.stderr_text;
  EXPECT_EQ(passed.stdout_text.substr(0, passed.stdout_text.find('\n')),
            "orders: YELLOW (2 of 2 checks passed)");

  dir_.write("out/validation/compare_gone.sql", "-- Gone\n" + both("COUNT(*) AS n", "nope") + ";\n");
  const auto failed = command({"--query-timeout", "10"});
  EXPECT_EQ(failed.exit_status, 1);
  EXPECT_NE(
      failed.stdout_text.find(
          "gone: ERROR (Query 'gone' failed on the source database: relation \"src.nope\" does not exist)"),
      std::string::npos)
      << failed.stdout_text;
  EXPECT_NE(failed.stderr_text.find("Query execution failed"), std::string::npos) << failed.stderr_text;
  for (const auto* text :
       {&passed.stdout_text, &passed.stderr_text, &failed.stdout_text, &failed.stderr_text})
    EXPECT_EQ(text->find(password), std::string::npos) << *text;
}

TEST_F(PostgresReconcileTest, SlowStatementFailsWithinTheTimeOut) {
  VZ_REQUIRE_POSTGRES(pg);
  const auto engine = create_engine(password_url(*pg, "postgres"));
  Collected got;
  auto start = std::chrono::steady_clock::now();
  try {
    engine->run_query("SELECT pg_sleep(30)", 1s, got);
    FAIL() << "the slow statement returned";
  } catch (const DbError& e) {
    EXPECT_STREQ(e.what(), "the query did not finish within the time-out of 1 s");
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);

  // In a mapping it is a query failure of the source, which hands nothing to the target.
  support::LogCapture logs;
  start = std::chrono::steady_clock::now();
  const auto result = reconcile_mapping(
      dir_.write("compare_slow.sql",
                 "-- Slow\nSELECT 'informatica' AS pipeline, (SELECT 'x' FROM pg_sleep(30)) AS x;"),
      *engine, *engine, "src", "tgt", ReconciliationConfig{.query_timeout = 1});
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
  EXPECT_EQ(result.status, "error");
  EXPECT_EQ(logs.texts(support::LogLevel::warn),
            (std::vector<std::string>{
                "Query execution failed: the query did not finish within the time-out of 1 s"}));
  EXPECT_EQ(result.error,
            "Query 'slow' failed on the source database: the query did not finish within the "
            "time-out of 1 s");
}

TEST_F(PostgresReconcileTest, TextThatIsNotUtf8IsReplaced) {
  VZ_REQUIRE_POSTGRES(pg);
  create_test_data(*pg);
  const auto engine = create_engine(password_url(*pg, "legacy"));
  support::LogCapture logs;
  const auto rows = execute_comparison_query(
      *engine, "SELECT 'informatica' AS pipeline, name FROM names UNION ALL SELECT 'dbt', 'cafe'");
  ASSERT_TRUE(rows.source) << ::testing::PrintToString(logs.texts(support::LogLevel::warn));
  EXPECT_EQ(rows.source->at(0).second, DbValue(std::string("caf\xe9")));
  EXPECT_EQ(compare_values(rows.source->at(0).second, rows.target->at(0).second), "mismatch");
  ReconciliationReport report;
  report.mappings.push_back(
      {"names", "red", {CheckEntry{{"check", "name"}, {"source", to_json(rows.source->at(0).second)}}}});
  EXPECT_NE(report.to_json().find("\"caf\\ufffd\""), std::string::npos);
}

TEST_F(PostgresReconcileTest, UnreachableDatabaseIsAQueryFailure) {
  VZ_REQUIRE_POSTGRES(pg);
  support::LogCapture logs;
  const auto wrong = create_engine(pg->url("recon") + "?password=WrongPassword1");
  const auto rows = execute_comparison_query(*wrong, "SELECT 1 AS pipeline");
  EXPECT_FALSE(rows.source || rows.target);
  const auto warnings = logs.texts(support::LogLevel::warn);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("password authentication failed"), std::string::npos) << warnings[0];
  EXPECT_EQ(warnings[0].find("WrongPassword1"), std::string::npos) << warnings[0];
}

// The text of a PDF as pdftotext reads it, each run of white space (line ends included) as one blank.
std::optional<std::string> pdf_text(const fs::path& pdf) {
  const auto text = pdf::test::run_tool({"pdftotext", pdf.string(), "-"});
  if (!text) return std::nullopt;
  std::string out;
  for (const char c : text->out) {
    const bool blank = c == ' ' || c == '\n' || c == '\t' || c == '\f';
    if (!blank)
      out += c;
    else if (!out.empty() && out.back() != ' ')
      out += ' ';
  }
  return out;
}

// A source the run cannot reach (a wrong password, a port no server listens on) makes every check of
// it an error naming the reason, in the console line, the JSON and the PDF: the target, which holds
// both schemas too, is not asked in its place.
TEST_F(PostgresReconcileTest, AnUnreachableSourceIsAnErrorWithItsReason) {
  VZ_REQUIRE_POSTGRES(pg);
  create_test_data(*pg);
  dir_.write("out/validation/compare_orders.sql", "-- Row count\n" + both("COUNT(*) AS row_count") +
                                                      ";\n-- Totals\n" + both("SUM(amount) AS total") +
                                                      ";\n");
  const struct {
    std::string name, source, reason;
  } rows[] = {
      {"wrong password", pg->url("recon") + "?password=WrongPassword1", "password authentication failed"},
      {"dead port", "postgresql://vz_admin@127.0.0.1:1/recon?password=WrongPassword1", "Connection refused"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto run = support::run_process(
        {VZ_PROGRAM, "reconcile", (dir_ / "out").string(), "--source", row.source, "--target",
         password_url(*pg), "--source-schema", "src", "--target-schema", "tgt", "--query-timeout", "10"},
        dir_.path(), 120s);
    EXPECT_EQ(run.exit_status, 1) << run.stderr_text;
    const std::string line = run.stdout_text.substr(0, run.stdout_text.find('\n'));
    EXPECT_TRUE(
        line.starts_with("orders: ERROR (2 queries failed; the first: Query 'row_count' failed on the "
                         "source database: cannot connect to "))
        << line;
    EXPECT_NE(line.find(row.reason), std::string::npos) << line;
    EXPECT_EQ(run.stdout_text.find("GREEN"), std::string::npos) << run.stdout_text;

    const Json report = support::parse_json(
        support::read_text_file(dir_ / "out" / "reports" / "reconciliation_report.json"), "r");
    EXPECT_EQ(report["summary"].dump(), R"({"total_mappings":1,"green":0,"yellow":0,"red":0,"errors":1})");
    const Json& mapping = report["mappings"][0];
    EXPECT_NE(mapping["error"].get<std::string>().find(row.reason), std::string::npos) << mapping.dump();
    ASSERT_EQ(mapping["checks"].size(), 2u);
    for (const Json& check : mapping["checks"]) {
      EXPECT_EQ(check["status"], "error");
      EXPECT_TRUE(check["source"].is_null() && check["target"].is_null()) << check.dump();
      EXPECT_TRUE(check["error"].get<std::string>().starts_with("Query failed on the source database: "))
          << check.dump();
      EXPECT_NE(check["error"].get<std::string>().find(row.reason), std::string::npos) << check.dump();
    }
    EXPECT_EQ(report.dump().find("WrongPassword1"), std::string::npos);
    const auto text = pdf_text(dir_ / "out" / "reports" / "reconciliation_report.pdf");
    VZ_REQUIRE_TOOL(text, "pdftotext");
    EXPECT_NE(text->find(row.reason), std::string::npos) << *text;
    EXPECT_EQ(text->find("WrongPassword1"), std::string::npos);
  }
}

// The password may come from libpq's own places instead of the URL: PGPASSWORD and the password file.
TEST_F(PostgresReconcileTest, ThePasswordMayComeFromTheEnvironmentOrThePasswordFile) {
  VZ_REQUIRE_POSTGRES(pg);
  create_test_data(*pg);
  support::write_text_file(
      dir_ / "pgpass", fmt::format("127.0.0.1:{}:*:vz_admin:{}\n", pg->port(), PostgresCluster::kPassword));
  fs::permissions(dir_ / "pgpass", fs::perms::owner_read | fs::perms::owner_write);
  const std::string query = both("COUNT(*) AS n") + ";";
  const auto resolved = resolve_validation_sql(query, "src", "tgt");
  for (const auto& [variable, value] : {std::pair{"PGPASSWORD", std::string(PostgresCluster::kPassword)},
                                        {"PGPASSFILE", (dir_ / "pgpass").string()}}) {
    SCOPED_TRACE(variable);
    ::setenv(variable, value.c_str(), 1);
    const auto rows = execute_comparison_query(*create_engine(pg->url("recon")), resolved);
    ::unsetenv(variable);
    EXPECT_FALSE(rows.failure) << *rows.failure;
    EXPECT_TRUE(rows.source && rows.target);
  }
}

// A superuser's session is named in a warning, on the console, in the JSON and the PDF, and its queries
// run as the role that may only read: they can read no server file, reload no setting and stop no
// session. A role that may only read reconciles without a warning.
TEST_F(PostgresReconcileTest, ASuperuserSessionIsNamedAndReadsOnly) {
  VZ_REQUIRE_POSTGRES(pg);
  create_test_data(*pg);
  static bool reader = false;
  if (!reader) {
    pg->exec("recon",
             "CREATE ROLE vz_reader LOGIN PASSWORD 'Reader9pw'; GRANT USAGE ON SCHEMA src, tgt TO vz_reader; "
             "GRANT SELECT ON ALL TABLES IN SCHEMA src, tgt TO vz_reader;");
    reader = true;
  }
  const std::string hostname = support::py::strip(support::read_text_file("/etc/hostname"));
  const auto pick = [](const std::string& expression) {
    return "SELECT 'informatica' AS pipeline, " + expression + " AS v UNION ALL SELECT 'dbt', " + expression;
  };
  dir_.write("out/validation/compare_orders.sql", "-- Row count\n" + both("COUNT(*) AS row_count") + ";\n");
  dir_.write("out/validation/compare_server.sql",
             "-- Host\n" + pick("pg_read_file('/etc/hostname')") + ";\n-- Reload\n" +
                 pick("pg_reload_conf()::text") + ";\n-- Stop\n" +
                 pick("pg_terminate_backend(pg_backend_pid())::text") + ";\n");
  const std::string reader_url =
      fmt::format("postgresql://vz_reader@127.0.0.1:{}/recon?password=Reader9pw", pg->port());
  for (const bool superuser : {true, false}) {
    SCOPED_TRACE(superuser ? "superuser" : "reader");
    const std::string url = superuser ? password_url(*pg) : reader_url;
    const auto run =
        support::run_process({VZ_PROGRAM, "reconcile", (dir_ / "out").string(), "--source", url, "--target",
                              url, "--source-schema", "src", "--target-schema", "tgt"},
                             dir_.path(), 120s);
    EXPECT_EQ(run.exit_status, 1) << run.stderr_text;  // the server's functions are refused
    EXPECT_NE(run.stdout_text.find("orders: GREEN (1 of 1 check passed)"), std::string::npos)
        << run.stdout_text;
    const Json report = support::parse_json(
        support::read_text_file(dir_ / "out" / "reports" / "reconciliation_report.json"), "r");
    const Json& server = report["mappings"][1];
    EXPECT_EQ(server["status"], "error");
    ASSERT_EQ(server["checks"].size(), 3u);
    for (const Json& check : server["checks"]) EXPECT_EQ(check["status"], "error") << check.dump();
    // Reading a server file and reloading the settings are refused; a session may stop itself only.
    for (const std::size_t refused : {0u, 1u})
      EXPECT_NE(server["checks"][refused]["error"].get<std::string>().find("permission denied"),
                std::string::npos)
          << server["checks"][refused].dump();
    EXPECT_EQ(report.dump().find(hostname), std::string::npos) << report.dump();
    const auto text = pdf_text(dir_ / "out" / "reports" / "reconciliation_report.pdf");
    VZ_REQUIRE_TOOL(text, "pdftotext");
    if (!superuser) {
      EXPECT_FALSE(report.contains("warnings")) << report.dump();
      EXPECT_EQ(run.stderr_text.find("superuser"), std::string::npos) << run.stderr_text;
      EXPECT_EQ(text->find("superuser"), std::string::npos);
      continue;
    }
    const std::string warning = fmt::format(
        "The source database {} was reached as the superuser \"vz_admin\": its comparison queries ran as the "
        "role pg_read_all_data, which may read every table and nothing more, but a query can take the "
        "superuser's rights back; reconcile as a role that may only read",
        pg->url("recon") + "?password=***");
    EXPECT_EQ(report["warnings"], Json::array({warning}));
    EXPECT_NE(run.stderr_text.find("warning: " + warning), std::string::npos) << run.stderr_text;
    EXPECT_NE(text->find("superuser \"vz_admin\""), std::string::npos) << *text;
  }
  EXPECT_EQ(pg->query_value("recon", "SELECT count(*) FROM src.orders"), "3");
}

}  // namespace
}  // namespace vz::reconcile
