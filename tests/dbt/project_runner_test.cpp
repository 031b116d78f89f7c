// The project runner builds what dbt builds, run after run: each materialization and incremental
// strategy, snapshots under both strategies, hooks as the relation stands, and the templates of a
// second run (is_incremental(), `this`).
#include "project_runner.hpp"

#include <gtest/gtest.h>

#include "dbt_template_resolver.hpp"

namespace vz::dbt::testing {
namespace {

using Rows = std::vector<std::string>;

// The second field is pasted as a column definition list, so it is SQL text with quoted names. The
// models select these columns unquoted, which works because DuckDB matches names without regard to
// case.
const std::vector<DeclaredTable> kItems = {{"ITEMS", "\"ID\" INTEGER, \"NAME\" VARCHAR, \"X\" INTEGER"}};
// This is a bare char pointer, so a model that puts a config block in front of it must make one
// operand a std::string; two literals cannot be added. Used alone, as in as_view, it names no
// materialization and the default applies.
constexpr const char* kSelect = "SELECT ID, NAME, X FROM {{ source('shop', 'ITEMS') }}";

// Each template is rendered under two contexts that differ only in whether the relation exists and
// whether the run is incremental, so a difference between the two expected texts comes from those
// two flags.
TEST(ProjectRunner, RendersTheTemplatesOfARun) {
  const std::map<std::string, std::string> vars{{"LIMIT", "5"}};
  // The context holds a pointer to vars rather than the map, and the copy made for the first run
  // shares it, so the map has to outlive both.
  const RenderContext later{.targets = {.source_schema = "src.", .model_schema = "m.", .vars = &vars},
                            .this_relation = "m.\"own\"",
                            .this_exists = true,
                            .is_incremental = true};
  RenderContext first = later;
  first.this_exists = false;
  first.is_incremental = false;
  struct Case {
    const char* text;
    const char* first_run;
    const char* later_run;
  };
  // In the elif case the later run gives b, since the first true branch wins and the else is never
  // reached. The dashes in {%- and -%} strip the newlines and indentation around the words, so "\n
  // none\n" becomes "none". In the last case the comment vanishes, the quoted braces come out as
  // plain text, and the snapshot tags go while their body q stays.
  for (const auto& c : {
           Case{"{{ config(materialized='incremental', unique_key=['A', 'B']) }}SELECT 1", "SELECT 1",
                "SELECT 1"},
           Case{"{{ source('s', 'T') }} {{ ref('m1') }} {{ var('LIMIT') }}", "src.\"T\" m.\"m1\" 5",
                "src.\"T\" m.\"m1\" 5"},
           Case{"FROM {{ this if load_relation(this) is not none else '(SELECT 1 AS \\'a\\')' }}",
                "FROM (SELECT 1 AS 'a')", "FROM m.\"own\""},
           Case{"x{% if is_incremental() %} WHERE ID > (SELECT max(ID) FROM {{ this }}){% endif %}", "x",
                "x WHERE ID > (SELECT max(ID) FROM m.\"own\")"},
           Case{"{% if not is_incremental() %}a{% elif true %}b{% else %}c{% endif %}", "a", "b"},
           Case{"{%- if load_relation(this) is none -%}\n  none\n{%- else -%}\n  some\n{%- endif %}", "none",
                "some"},
           Case{"{# gone #}{{ '{{' }} {% snapshot s1 %}q{% endsnapshot %}", "{{ q", "{{ q"},
       }) {
    EXPECT_EQ(render_template(c.text, first).text, c.first_run) << c.text;
    EXPECT_EQ(render_template(c.text, later).text, c.later_run) << c.text;
  }
  // A hook is kept in the config unrendered, with its {{ this }} intact, because it has to be
  // rendered later, when it is known whether the relation exists. The dump also shows that keys
  // stay in written order and that a bare true becomes a boolean, not a string.
  const auto config = render_template(
      "{{ config(materialized='table', pre_hook=\"DELETE FROM {{ this }}\", "
      "full=true) }}",
      later);
  EXPECT_EQ(config.config.dump(),
            R"({"materialized":"table","pre_hook":"DELETE FROM {{ this }}","full":true})");
  // What a run cannot render fails it; the model's own text stays visible.
  const auto unknown = render_template("SELECT {{ var('MISSING') }}, {{ run_query('x') }}", later);
  // Only part of the error is compared, so more text may stand around the message about the
  // variable.
  EXPECT_NE(unknown.error.find("var('MISSING') is not declared"), std::string::npos) << unknown.error;
  EXPECT_EQ(unknown.text, "SELECT {{ var('MISSING') }}, {{ run_query('x') }}");
}

// All models read the same source, so the rows left after the second run differ only by how each
// one is materialized. A load replaces the source's rows instead of adding to them: as_view shows
// three rows after loads of two and three.
TEST(ProjectRunner, MaterializationsOverTwoRuns) {
  VZ_REQUIRE_DUCKDB(engine);
  const std::vector<ModelFile> models = {
      {"as_view", kSelect},
      {"as_table", std::string("{{ config(materialized='table') }}") + kSelect},
      {"appended",
       std::string("{{ config(materialized='incremental', incremental_strategy='append') }}") + kSelect},
      {"new_only", std::string("{{ config(materialized='incremental', incremental_strategy='append') }}") +
                       kSelect +
                       "{% if is_incremental() %} WHERE ID > (SELECT max(ID) FROM {{ this }}){% endif %}"},
      {"merged",
       std::string(
           "{{ config(materialized='incremental', incremental_strategy='merge', unique_key='ID') }}") +
           kSelect},
      {"merged_name",
       std::string("{{ config(materialized='incremental', incremental_strategy='merge', unique_key='ID', "
                   "merge_update_columns=['NAME']) }}") +
           kSelect},
      {"merged_but_x",
       std::string("{{ config(materialized='incremental', incremental_strategy='merge', unique_key='ID', "
                   "merge_exclude_columns=['X']) }}") +
           kSelect},
      {"merged_keyless",
       std::string("{{ config(materialized='incremental', incremental_strategy='merge') }}") + kSelect},
      {"replaced", std::string("{{ config(materialized='incremental', incremental_strategy='delete+insert', "
                               "unique_key='ID') }}") +
                       kSelect},
      {"defaulted", std::string("{{ config(materialized='incremental', unique_key='ID') }}") + kSelect},
  };
  ProjectRunner project(*engine, kItems, models, {});
  // The streamed front() is evaluated only when the assertion fails, that is, when the list holds
  // an entry; on an empty list it would be undefined.
  ASSERT_TRUE(project.table_errors().empty()) << project.table_errors().front();
  // Loading reports its failure as text and success as an empty string, so comparing with "" also
  // prints the message when it fails.
  ASSERT_EQ(project.load("ITEMS", "ID, NAME, X", "VALUES (1, 'a', 10), (2, 'b', 20)"), "");
  auto run = project.run();
  ASSERT_TRUE(run.ok()) << run.errors();
  // The second run: item 2 changes both columns, item 3 is new.
  ASSERT_EQ(project.load("ITEMS", "ID, NAME, X", "VALUES (1, 'a', 10), (2, 'B', 21), (3, 'c', 30)"), "");
  run = project.run();
  ASSERT_TRUE(run.ok()) << run.errors();
  // Columns are joined with a bar. The expected rows are written in text order, where capital B
  // comes before small b, so 2|B|21 precedes 2|b|20 below.
  const Rows now = {"1|a|10", "2|B|21", "3|c|30"};
  struct Case {
    const char* model;
    Rows rows;
  };
  // Appending keeps the two old rows and adds all three new ones, five in total. new_only filters
  // on max(ID), which is 2 before the second run, so it adds item 3 and misses the change to item
  // 2. Updating NAME alone, or everything but X, gives 2|B|20: the new name beside the old number.
  // Without a key no row can match, so that merge ends up like a plain append.
  for (const auto& c : {
           Case{"as_view", now}, Case{"as_table", now},
           Case{"appended", {"1|a|10", "1|a|10", "2|B|21", "2|b|20", "3|c|30"}},
           Case{"new_only", {"1|a|10", "2|b|20", "3|c|30"}}, Case{"merged", now},
           Case{"merged_name", {"1|a|10", "2|B|20", "3|c|30"}},
           Case{"merged_but_x", {"1|a|10", "2|B|20", "3|c|30"}},
           Case{"merged_keyless", {"1|a|10", "1|a|10", "2|B|21", "2|b|20", "3|c|30"}}, Case{"replaced", now},
           Case{"defaulted", now},  // DuckDB's default with a key: delete+insert
       })
    EXPECT_EQ(project.rows(c.model, "ID, NAME, X"), c.rows) << c.model;
}

// The source is loaded once and the project runs twice, so only the models' own templates change
// what the second run selects.
TEST(ProjectRunner, IncrementalSchemaChangesAndFailedMerges) {
  VZ_REQUIRE_DUCKDB(engine);
  // The first run creates the table with ID alone; the second also selects NAME. The three models
  // that share this text differ only in how they treat the additional column.
  const std::string widened =
      "SELECT ID{% if is_incremental() %}, NAME{% endif %} FROM {{ source('shop', 'ITEMS') }}";
  const std::vector<ModelFile> models = {
      {"ignored", "{{ config(materialized='incremental', incremental_strategy='append') }}" + widened},
      {"widened",
       "{{ config(materialized='incremental', incremental_strategy='append', "
       "on_schema_change='append_new_columns') }}" +
           widened},
      {"refused",
       "{{ config(materialized='incremental', incremental_strategy='append', on_schema_change='fail') }}" +
           widened},
      {"doubled",
       "{{ config(materialized='incremental', incremental_strategy='merge', unique_key='ID') }}SELECT ID, "
       "NAME FROM {{ source('shop', 'ITEMS') }}{% if is_incremental() %} UNION ALL SELECT ID, 'again' "
       "FROM {{ source('shop', 'ITEMS') }}{% endif %}"},
      {"after_doubled", "SELECT * FROM {{ ref('doubled') }}"},
  };
  ProjectRunner project(*engine, kItems, models, {});
  ASSERT_EQ(project.load("ITEMS", "ID, NAME, X", "VALUES (1, 'a', 10)"), "");
  ASSERT_TRUE(project.run().ok());
  // The result as a whole is not asserted to be ok, since three of the five nodes are expected to
  // report an error. The count of five shows that a skipped node is still listed.
  const auto run = project.run();
  ASSERT_EQ(run.nodes.size(), 5u);
  // Looking up an unknown name in this map yields an empty string, the same as success, which is
  // why the number of nodes is asserted first.
  std::map<std::string, std::string> errors;
  for (const auto& node : run.nodes) errors[node.node] = node.error;
  EXPECT_EQ(errors["ignored"], "");
  EXPECT_EQ(errors["widened"], "");
  EXPECT_EQ(errors["refused"], "The source and target schemas on this incremental model are out of sync");
  // The second run selects ID 1 twice, once with 'a' and once with 'again', so the one stored row
  // has two candidates and the merge cannot choose. The count in the message is of stored rows,
  // not of new ones.
  EXPECT_EQ(errors["doubled"], "merge: 1 row(s) of doubled match several new rows on the unique_key");
  // The dependent model is held back because its ref leads to the failed one; the other models do
  // not refer to it and run as usual.
  EXPECT_EQ(errors["after_doubled"], "skipped: doubled failed");
  // Without a schema policy the new NAME is dropped and the table keeps its single column. With
  // append_new_columns the column is added, and the row from the first run holds NULL there,
  // printed as a dash.
  EXPECT_EQ(project.rows("ignored", "*"), (Rows{"1", "1"}));
  EXPECT_EQ(project.rows("widened", "*"), (Rows{"1|-", "1|a"}));
}

// Three loads and three runs go through both strategies side by side. The same source changes lead
// to different histories, because one strategy compares CITY and the other only looks at CHANGED.
TEST(ProjectRunner, SnapshotsKeepOneCurrentVersionPerKey) {
  VZ_REQUIRE_DUCKDB(engine);
  const std::vector<DeclaredTable> tables = {
      {"CUSTOMERS", "\"ID\" INTEGER, \"CITY\" VARCHAR, \"CHANGED\" TIMESTAMP"}};
  // This tail closes the block that each snapshot's opening text starts, so it only fits behind a
  // snapshot tag.
  const std::string select =
      "\n\nSELECT ID, CITY, CHANGED FROM {{ source('crm', 'CUSTOMERS') }}\n\n{% endsnapshot %}\n";
  // The last entry is an ordinary model that reads by_check through ref, so it has to run after
  // that snapshot to see its current versions.
  const std::vector<ModelFile> snapshots = {
      {"by_check",
       "{% snapshot by_check %}\n\n{{ config(\n    target_schema='snapshots',\n    unique_key='ID',\n    "
       "strategy='check',\n    check_cols=['CITY'],\n) }}" +
           select},
      {"by_time",
       "{% snapshot by_time %}\n{{ config(unique_key='ID', strategy='timestamp', updated_at='CHANGED') }}" +
           select},
      {"current", "SELECT ID, CITY FROM {{ ref('by_check') }} WHERE dbt_valid_to IS NULL"},
  };
  ProjectRunner project(*engine, tables, snapshots, {});
  // ASSERT_EQ needs a function that returns void, and its failure leaves this lambda only, not the
  // whole test.
  const auto load = [&](const char* rows) {
    ASSERT_EQ(project.load("CUSTOMERS", "ID, CITY, CHANGED", rows), "");
  };
  // Customer 2 starts with a NULL city, so the check strategy must count the step from NULL to
  // 'Giza' as a change, which a plain inequality would not.
  load("VALUES (1, 'Cairo', TIMESTAMP '2024-01-01'), (2, NULL, TIMESTAMP '2024-01-01')");
  auto run = project.run();
  ASSERT_TRUE(run.ok()) << run.errors();
  EXPECT_EQ(project.node_names().back(), "current");
  // The run time belongs to the latest run, so it has to be copied before the next run replaces
  // it.
  const std::string first = project.run_time();
  // Customer 1 moves (its time stays), customer 2 gets a city at a later time, customer 3 is new.
  load(
      "VALUES (1, 'Alex', TIMESTAMP '2024-01-01'), (2, 'Giza', TIMESTAMP '2024-02-01'), (3, 'Aswan', "
      "TIMESTAMP '2024-02-01')");
  run = project.run();
  ASSERT_TRUE(run.ok()) << run.errors();
  const std::string second = project.run_time();
  // The two times must differ, or the comparison with the first one below could not tell old
  // versions from new.
  EXPECT_LT(first, second);
  // The third run finds nothing new, and customer 3 has left the source: its version stays current.
  load("VALUES (1, 'Alex', TIMESTAMP '2024-01-01'), (2, 'Giza', TIMESTAMP '2024-02-01')");
  run = project.run();
  ASSERT_TRUE(run.ok()) << run.errors();

  // Run times are not known beforehand, so the query turns them into booleans: whether the version
  // opened in the first run, and whether it is still open or closed in the second. Cairo gives
  // true|true, Alex false|true. A version closed by the third run would show false in the last
  // column.
  const std::string versions = "ID, CITY, dbt_valid_from = TIMESTAMP '" + first +
                               "', dbt_valid_to IS NULL OR dbt_valid_to = TIMESTAMP '" + second + "'";
  EXPECT_EQ(project.rows("by_check", versions),
            (Rows{"1|Alex|false|true", "1|Cairo|true|true", "2|-|true|true", "2|Giza|false|true",
                  "3|Aswan|false|true"}));
  // Filtering on an open end date leaves one row for each customer, including customer 3, who is
  // no longer in the source.
  EXPECT_EQ(project.rows("by_check", "ID", "dbt_valid_to IS NULL"), (Rows{"1", "2", "3"}));
  EXPECT_EQ(project.rows("current", "ID, CITY"), (Rows{"1|Alex", "2|Giza", "3|Aswan"}));
  // By time, only customer 2's later time makes a version; the old one closes at that time.
  EXPECT_EQ(project.rows("by_time", "ID, CITY, dbt_valid_from, dbt_valid_to"),
            (Rows{"1|Cairo|2024-01-01 00:00:00|-", "2|-|2024-01-01 00:00:00|2024-02-01 00:00:00",
                  "2|Giza|2024-02-01 00:00:00|-", "3|Aswan|2024-02-01 00:00:00|-"}));
  // Four versions with four distinct ids: the two versions of customer 2 do not share one.
  EXPECT_EQ(project.rows("by_time", "count(DISTINCT dbt_scd_id)"), Rows{"4"});
}

TEST(ProjectRunner, HooksRunAsTheRelationStands) {
  VZ_REQUIRE_DUCKDB(engine);
  // The audit table is a second source that the post-hook writes to, so what the hooks saw can be
  // read back after the runs.
  const std::vector<DeclaredTable> tables = {kItems.front(), {"AUDIT", "\"RUN\" VARCHAR, \"N\" INTEGER"}};
  // The guarded pre-hook renders to nothing in the first run, because the relation does not exist
  // yet, and to a DELETE in the second. A hook may be given as one string or as a list, and both
  // forms appear here.
  const std::vector<ModelFile> models = {
      // Deleting from the model's own table before it exists fails, as dbt's hook does.
      {"bare",
       "{{ config(materialized='incremental', incremental_strategy='append', pre_hook='DELETE FROM {{ this "
       "}} WHERE ID = 1') }}" +
           std::string(kSelect)},
      {"guarded",
       "{{ config(materialized='incremental', incremental_strategy='append', pre_hook=\"{% if "
       "load_relation(this) "
       "is not none %}DELETE FROM {{ this }} WHERE ID = 1{% endif %}\", post_hook=[\"INSERT INTO {{ "
       "source('shop', "
       "'AUDIT') }} SELECT 'post', count(*) FROM {{ this }}\"]) }}" +
           std::string(kSelect)},
  };
  ProjectRunner project(*engine, tables, models, {});
  ASSERT_EQ(project.load("ITEMS", "ID, NAME, X", "VALUES (1, 'a', 10), (2, 'b', 20)"), "");
  auto run = project.run();
  // The run is not asserted to be ok, because the first model is meant to fail. The second does
  // not depend on it and must still be built. Nodes are read by position here, in the order of the
  // model list.
  ASSERT_EQ(run.nodes.size(), 2u);
  EXPECT_NE(run.nodes[0].error.find("DELETE FROM"), std::string::npos) << run.nodes[0].error;
  EXPECT_EQ(run.nodes[1].error, "");
  run = project.run();
  EXPECT_EQ(run.nodes[1].error, "");
  // The second run's hook deleted item 1 before the rows were appended again.
  EXPECT_EQ(project.rows("guarded", "ID"), (Rows{"1", "2", "2"}));
  EXPECT_EQ(project.rows("guarded", "1", "FALSE"), Rows{});
  // The post-hook counts after the model's rows are written: 2 in the first run, then 2 - 1 + 2 =
  // 3 in the second. A count taken before the append would have been 1 there.
  const auto audit = engine->query("SELECT N FROM " + project.source("AUDIT") + " ORDER BY N");
  ASSERT_EQ(audit.error, "");
  ASSERT_EQ(audit.rows.size(), 2u);
  EXPECT_EQ(audit.rows[0][0], "2");
  EXPECT_EQ(audit.rows[1][0], "3");
}

}  // namespace
}  // namespace vz::dbt::testing
