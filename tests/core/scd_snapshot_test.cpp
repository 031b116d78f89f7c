// Snapshot strategy and the dbt snapshot text, which dbt's template engine must read back.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include <gtest/gtest.h>
#include <unistd.h>

#include "core/scd_detector.hpp"
#include "sql/duckdb_engine.hpp"
#include "support/fs.hpp"
#include "support/json.hpp"
#include "support/process.hpp"

namespace vz::core {
namespace {

using Strings = std::vector<std::string>;

// The settings are tried in a fixed order: the timestamp column, then the start date unless it is
// stamped at load time, then the check columns, and last a check of "all". An empty text or list
// counts as not set, so the choice moves on to the next setting.
TEST(ScdSnapshotStrategyTest, TheFirstUsableSettingDecides) {
  struct Case {
    std::string what;
    SCDAnalysis analysis;
    // In the order strategy, updated_at, check_cols; the strategy uses one of the last two and
    // leaves the other unset.
    SnapshotStrategy expected;
  };
  const std::vector<Case> cases = {
      {"timestamp column first",
       {.timestamp_column = "UPDATED_AT", .effective_start = "EFF_START_DATE"},
       {"timestamp", "UPDATED_AT", std::nullopt}},
      {"start date", {.effective_start = "EFF_START_DATE"}, {"timestamp", "EFF_START_DATE", std::nullopt}},
      {"empty texts are absent",
       {.timestamp_column = "", .check_columns = Strings{}, .effective_start = ""},
       {"check", std::nullopt, Strings{"all"}}},
      {"check columns",
       {.check_columns = Strings{"A", "B"}, .effective_start = ""},
       {"check", std::nullopt, Strings{"A", "B"}}},
      {"start stamped at load time",
       {.check_columns = Strings{"NAME"},
        .effective_start = "START_DATE",
        .effective_start_at_load_time = true},
       {"check", std::nullopt, Strings{"NAME"}}},
      {"nothing set", {}, {"check", std::nullopt, Strings{"all"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(choose_snapshot_strategy(c.analysis), c.expected) << c.what;
}

// Pins the text exactly, blank lines included. The comma after the last config entry is intended:
// Jinja accepts a trailing comma in a call, so each entry can be written the same way.
TEST(ScdSnapshotFileTest, TimestampSnapshotText) {
  const SnapshotConfig config{.snapshot_name = "snap_dim_customer",
                              .target_schema = "snapshots",
                              .unique_key = "CUSTOMER_ID",
                              .strategy = "timestamp",
                              .updated_at = "EFF_START_DATE"};
  EXPECT_EQ(
      generate_snapshot_file(config, "select customer_id, customer_name, eff_start_date from stg_customer"),
      "{% snapshot snap_dim_customer %}\n\n"
      "{{ config(\n"
      "    target_schema='snapshots',\n"
      "    unique_key='CUSTOMER_ID',\n"
      "    strategy='timestamp',\n"
      "    updated_at='EFF_START_DATE',\n"
      ") }}\n\n"
      "select customer_id, customer_name, eff_start_date from stg_customer\n\n"
      "{% endsnapshot %}\n");
}

// The shape of a value decides how it is written: a list key stays a list even with one element,
// whereas check columns that hold just "all" become the plain text 'all'. A value with an
// apostrophe gets double quotes, and a backslash is doubled. An absent or empty setting leaves its
// line out, and a strategy other than the exact words "timestamp" and "check" is copied without
// updated_at or check_cols.
TEST(ScdSnapshotFileTest, ConfigEntries) {
  struct Case {
    std::string what;
    SnapshotConfig config;
    std::string block;
  };
  const std::vector<Case> cases = {
      {"list key, check of all columns",
       {"s", "snapshots", Strings{"ORDER_ID", "LINE_NO"}, "check", std::nullopt, Strings{"all"}},
       "    target_schema='snapshots',\n    unique_key=['ORDER_ID', 'LINE_NO'],\n    strategy='check',\n"
       "    check_cols='all',\n"},
      {"one-element list key, named check columns",
       {"s", "x", Strings{"CUSTOMER_ID"}, "check", std::nullopt, Strings{"NAME", "CITY"}},
       "    target_schema='x',\n    unique_key=['CUSTOMER_ID'],\n    strategy='check',\n"
       "    check_cols=['NAME', 'CITY'],\n"},
      {"quotes in names",
       {"s", "x", "it's", "check", std::nullopt, Strings{"O'BRIEN", "A\\B"}},
       "    target_schema='x',\n    unique_key=\"it's\",\n    strategy='check',\n"
       "    check_cols=[\"O'BRIEN\", 'A\\\\B'],\n"},
      {"timestamp without a column",
       {"s", "x", "K", "timestamp", std::nullopt, Strings{"A"}},
       "    target_schema='x',\n    unique_key='K',\n    strategy='timestamp',\n"},
      {"check without columns",
       {"s", "x", "K", "check", "TS", Strings{}},
       "    target_schema='x',\n    unique_key='K',\n    strategy='check',\n"},
      {"other strategy text",
       {"s", "x", "K", "Timestamp", "TS", Strings{"A"}},
       "    target_schema='x',\n    unique_key='K',\n    strategy='Timestamp',\n"},
  };
  // The select statement is empty here, so the two line feeds before it and the two after it meet,
  // which gives the run of four.
  for (const auto& c : cases)
    EXPECT_EQ(generate_snapshot_file(c.config, ""),
              "{% snapshot s %}\n\n{{ config(\n" + c.block + ") }}\n\n\n\n{% endsnapshot %}\n")
        << c.what;
}

// Renders a snapshot file the way dbt does (Jinja, with config() and source() supplied) and prints
// the snapshot name, the config arguments and the select statement as JSON.
constexpr std::string_view kRenderScript = R"(
import json, re, sys
import jinja2
text = open(sys.argv[1]).read()
block = re.fullmatch(r"\{% snapshot (\w+) %\}(.*)\{% endsnapshot %\}\n", text, re.S)
config = {}
def take_config(**kwargs):
    config.update(kwargs)
    return ""
env = jinja2.Environment(undefined=jinja2.StrictUndefined)
sql = env.from_string(block.group(2)).render(config=take_config, source=lambda s, t: s + "." + t)
print(json.dumps({"name": block.group(1), "config": config, "sql": sql.strip()}))
)";

// Renders `text` with the script above and returns what it prints.
nlohmann::ordered_json render_snapshot(const std::string& text) {
  // The process id keeps test processes running side by side out of each other's directory. Calls
  // within one process share the name, which works because each call removes the directory before
  // it returns.
  const auto dir = std::filesystem::temp_directory_path() / ("vz_scd_snapshot_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  support::write_text_file(dir / "render.py", std::string(kRenderScript));
  support::write_text_file(dir / "snapshot.sql", text);
  const auto run =
      support::run_process({"python3", (dir / "render.py").string(), (dir / "snapshot.sql").string()}, {},
                           std::chrono::seconds(60));
  // Done before the exit status is looked at, so a failed rendering leaves nothing behind either.
  std::filesystem::remove_all(dir);
  if (run.exit_status != 0) {
    // ADD_FAILURE rather than FAIL, because FAIL returns without a value and cannot be used in a
    // function that returns one.
    ADD_FAILURE() << run.stderr_text;
    return {};
  }
  return support::parse_json(run.stdout_text, "rendered snapshot");
}

// Tells whether the rendering tests can run. On a developer's machine missing tools only lead to a
// skip; in CI they are recorded as a failure, so the tests cannot drop out there unnoticed.
bool jinja_available() {
  const char* ci = std::getenv("CI");
  // The null test comes first because a string_view must not be built from a null pointer. Only
  // the exact text "true" counts as CI.
  const bool in_ci = ci != nullptr && std::string_view(ci) == "true";
  // The import is tried only when python3 was found; it ends with a non-zero status when the
  // jinja2 module is absent.
  const bool found =
      support::find_program("python3") &&
      support::run_process({"python3", "-c", "import jinja2"}, {}, std::chrono::seconds(30)).exit_status == 0;
  if (!found && in_ci) ADD_FAILURE() << "python3 with jinja2 is missing";
  return found;
}

// Follows one snapshot through the whole chain: the generated text is rendered by Jinja, the
// config arguments are compared as data, and the remaining SQL is run. The source() call in the
// select has to survive generation untouched, since the template engine resolves it.
TEST(ScdSnapshotFileTest, ReadsBackThroughJinjaAndRunsOnDuckdb) {
  if (!jinja_available()) GTEST_SKIP() << "python3 with jinja2 is missing: the snapshot text is not rendered";
  const SnapshotConfig config{"snap_dim_customer", "snapshots",   Strings{"CUSTOMER_ID", "REGION"}, "check",
                              std::nullopt,        Strings{"all"}};
  const auto rendered = render_snapshot(generate_snapshot_file(
      config,
      "SELECT CUSTOMER_ID, REGION, UPPER(NAME) AS NAME\nFROM {{ source('sales', 'CUSTOMER') }}\n"
      "WHERE NAME <> 'x'"));
  EXPECT_EQ(rendered["name"], "snap_dim_customer");
  // The one-element list "all" comes back as a plain string, while the two-column key comes back
  // as a list.
  EXPECT_EQ(rendered["config"], nlohmann::ordered_json::parse(
                                    R"({"target_schema": "snapshots", "unique_key": ["CUSTOMER_ID", "REGION"],
                                        "strategy": "check", "check_cols": "all"})"));

  VZ_REQUIRE_DUCKDB(engine);
  // The script's source() turns ('sales', 'CUSTOMER') into sales.CUSTOMER, so the schema and table
  // must exist under these names before the query runs.
  ASSERT_EQ(engine->execute("CREATE SCHEMA IF NOT EXISTS sales"), "");
  ASSERT_EQ(
      engine->execute("CREATE OR REPLACE TABLE sales.CUSTOMER AS SELECT 7 AS CUSTOMER_ID, 'EU' AS REGION, "
                      "'ada' AS NAME"),
      "");
  // The rendered select becomes a subquery, so the result can be read as one value: the single
  // row's 'ada' passes through UPPER and gives ADA.
  const auto value = engine->query_value("SELECT NAME FROM (" + rendered["sql"].get<std::string>() + ")");
  EXPECT_EQ(value.error, "");
  EXPECT_EQ(value.text, "ADA");
}

// Names with quotes, backslashes or template braces stay names.
TEST(ScdSnapshotFileTest, OddNamesReadBackAsWritten) {
  if (!jinja_available()) GTEST_SKIP() << "python3 with jinja2 is missing: the snapshot text is not rendered";
  // The updated_at name is built to break out of its quotes: were its apostrophe not escaped, the
  // ") }}" after it would end the config call and "{{ 7 * 7 }}" would be evaluated as a template
  // expression.
  const SnapshotConfig config{"snap_x",    "snap's", "O'BRIEN", "timestamp", "T\\S') }}{{ 7 * 7 }}",
                              std::nullopt};
  const auto rendered = render_snapshot(generate_snapshot_file(config, "SELECT 1"));
  EXPECT_EQ(rendered["config"], (nlohmann::ordered_json{{"target_schema", "snap's"},
                                                        {"unique_key", "O'BRIEN"},
                                                        {"strategy", "timestamp"},
                                                        {"updated_at", "T\\S') }}{{ 7 * 7 }}"}}));
  // Shows that nothing from the config names leaked into the statement, such as a stray 49 from
  // the braces.
  EXPECT_EQ(rendered["sql"], "SELECT 1");
}

}  // namespace
}  // namespace vz::core
