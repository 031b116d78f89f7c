/*
 * Checks how the pre and post SQL of sessions and mappings becomes dbt hooks. extract_hooks
 * gathers the values, splits them into statements, writes them for the model's database with
 * parameters as dbt variables, and returns two hook lists with warnings; inject_hooks_into_config
 * then puts such lists into a model's config block. Most tests build the session and mapping
 * structs by hand, and several run the resulting statements on DuckDB to show that they work
 * there. The last test takes its input from export files and skips when there are none.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dbt/session_hooks.hpp"
#include "inf/parser/xml_export_reader.hpp"
#include "inf/reader/dataflow_graph.hpp"
#include "sql/duckdb_engine.hpp"
#include "support/text.hpp"
#include "test_support/test_paths.hpp"

namespace vz::dbt {
namespace {

namespace model = inf::model;

// Leaves the third member empty; the tests here need only a name and a value.
model::Attribute attribute(std::string name, std::string value) {
  return {std::move(name), std::move(value), {}};
}

TEST(SessionHooks, ParameterReferencesBecomeVariablesWithTheirCase) {
  // Only a double dollar opens a parameter, so $PMSessionName stays. In $$$X the first dollar is
  // plain text and the last two open the parameter, which gives a dollar followed by the variable.
  struct Case {
    const char* sql;
    const char* expected;
  } cases[] = {
      {"DELETE FROM T WHERE D = '$$LOAD_DATE'", "DELETE FROM T WHERE D = '{{ var(\"LOAD_DATE\") }}'"},
      {"$$a AND $$Bb_1", "{{ var(\"a\") }} AND {{ var(\"Bb_1\") }}"},
      {"$PMSessionName stays", "$PMSessionName stays"},
      {"$$$X", "${{ var(\"X\") }}"},
      {"no parameters", "no parameters"},
  };
  for (const auto& c : cases) EXPECT_EQ(translate_param_refs(c.sql), c.expected) << c.sql;
}

// Hook text is a template that dbt renders when it runs the hook: the export's own template marks print.
TEST(SessionHooks, TemplateMarksInHookTextArePrinted) {
  // The opening marks become expressions that print them, while the closing braces are plain text
  // to the template once nothing is open. The marks made for $$X must stay live, so they are not
  // escaped in turn.
  EXPECT_EQ(translate_param_refs("SET A = '{{ run_query(1) }}' -- {# $$X"),
            "SET A = '{{ '{{' }} run_query(1) }}' -- {{ '{#' }} {{ var(\"X\") }}");
}

// A value is cut only at the semicolons outside its strings and comments.
TEST(SessionHooks, StatementsSplitOutsideStringsAndComments) {
  struct Case {
    const char* value;
    std::vector<std::string> statements;
  };
  // Double quotes protect a semicolon just as single ones do. The second of two semicolons in a
  // row leaves an empty statement, which is dropped. An unclosed string runs to the end of the
  // value, so nothing after the quote is cut.
  const Case cases[] = {
      {"INSERT INTO T VALUES ('a;b'); DELETE FROM U", {"INSERT INTO T VALUES ('a;b')", "DELETE FROM U"}},
      // Comments do not survive being written for the model's database.
      {"DELETE FROM T -- keep; this\n;UPDATE U SET A = 1", {"DELETE FROM T", "UPDATE U SET A = 1"}},
      {"/* a; b */ DELETE FROM T;;", {"DELETE FROM T"}},
      {"UPDATE T SET N = \"x;y\"", {"UPDATE T SET N = \"x;y\""}},
      {"UPDATE T SET A = 'unclosed; b", {"UPDATE T SET A = 'unclosed; b"}},
  };
  for (const auto& c : cases) {
    model::Session session;
    session.attributes = {attribute("Pre SQL", c.value)};
    EXPECT_EQ(extract_hooks(session).pre_hooks, c.statements) << c.value;
  }
}

TEST(SessionHooks, SessionAttributesSplitIntoStatementsThatRunInOrder) {
  model::Session session;
  // The first value gives two statements: the line break and the blanks around each are trimmed,
  // and the empty pieces after the last semicolons vanish. Attributes that hold only blanks add
  // nothing, whatever the case of their name.
  session.attributes = {attribute("Pre SQL", "  DELETE FROM A;\r\n DELETE FROM B WHERE X = $$RUN ;  ; "),
                        attribute("Post SQL", "ANALYZE T"), attribute("pre sql", "   "),
                        attribute("Post SQL", "   ")};
  const auto hooks = extract_hooks(session);
  EXPECT_EQ(hooks.pre_hooks,
            (std::vector<std::string>{"DELETE FROM A", "DELETE FROM B WHERE X = {{ var(\"RUN\") }}"}));
  EXPECT_EQ(hooks.post_hooks, std::vector<std::string>{"ANALYZE T"});
  EXPECT_TRUE(extract_hooks(model::Session{}).empty());
}

TEST(SessionHooks, SessionTargetSettingWinsOverTheMappingInstance) {
  model::Mapping mapping;
  // The three places a value can come from are all present: the definition behind SQ_A, the
  // instances T1 and T2, and the session's settings for those two instances.
  model::Instance sq{
      .name = "SQ_A", .transformation_name = "SQ_A", .transformation_type = "Source Qualifier"};
  model::Instance t1{.name = "T1", .transformation_name = "T1", .transformation_type = "Target Definition"};
  model::Instance t2{.name = "T2", .transformation_name = "T2", .transformation_type = "Target Definition"};
  t1.table_attributes = {{.name = "Pre SQL", .value = "DELETE FROM T1_MAPPING"}};
  t2.table_attributes = {{.name = "Pre SQL", .value = "DELETE FROM T2"},
                         {.name = "Post SQL", .value = "UPDATE T2"}};
  model::Transformation sq_definition{.name = "SQ_A"};
  // Set on the definition and not on the instance, so it is found only through the instance's
  // transformation_name.
  sq_definition.table_attributes = {{.name = "Pre SQL", .value = "TRUNCATE STAGE"}};
  mapping.transformations = {sq_definition};
  mapping.instances = {sq, t1, t2};

  model::Session session;
  model::SessTransformationInst t1_setting{.sinstance_name = "T1", .transformation_name = "T1"};
  t1_setting.attributes = {attribute("Pre SQL", "DELETE FROM T1_SESSION")};
  model::SessTransformationInst t2_setting{.sinstance_name = "T2", .transformation_name = "T2"};
  // An empty session value does not override: T2 keeps the mapping's DELETE FROM T2. Its Post SQL
  // is not mentioned in the session at all and stays as well.
  t2_setting.attributes = {attribute("Pre SQL", "")};
  session.transformation_insts = {t1_setting, t2_setting};

  const auto hooks = extract_hooks(session, &mapping);
  // The hooks follow the order of the mapping's instances: SQ_A, T1, T2. T1 shows only the
  // session's statement, so the setting replaces the mapping's value and is not added to it.
  EXPECT_EQ(hooks.pre_hooks,
            (std::vector<std::string>{"TRUNCATE TABLE STAGE", "DELETE FROM T1_SESSION", "DELETE FROM T2"}));
  EXPECT_EQ(hooks.post_hooks, std::vector<std::string>{"UPDATE T2"});

  // Without the mapping, the session's own instance settings still count.
  EXPECT_EQ(extract_hooks(session).pre_hooks, std::vector<std::string>{"DELETE FROM T1_SESSION"});
}

TEST(SessionHooks, StatementsAreWrittenForTheModelsDatabaseAndRunThere) {
  // Oracle's DELETE without FROM, TO_DATE and SYSDATE, and a COMMIT that would end dbt's transaction;
  // the model loads TMS_FIN, which its hooks name as its own relation.
  model::Session session{.name = "s_fin"};
  session.attributes = {
      attribute("Pre SQL", "DELETE TMS_FIN WHERE LOAD_DT < TO_DATE('01/02/2020', 'MM/DD/YYYY');\ncommit"),
      attribute("Post SQL", "UPDATE ETL_CTL SET LAST_RUN = SYSDATE WHERE JOB = '$$JOB'")};
  // The third argument is the name of the model. It is given in lower case, so finding TMS_FIN in
  // the statement has to ignore case.
  const auto hooks = extract_hooks(session, nullptr, "tms_fin");
  // The value held two statements, but the COMMIT is dropped with a warning and leaves one hook.
  ASSERT_EQ(hooks.pre_hooks.size(), 1u);
  ASSERT_EQ(hooks.post_hooks.size(), 1u);
  EXPECT_EQ(hooks.warnings,
            (std::vector<std::string>{"Session 's_fin': COMMIT in pre/post SQL dropped \u2014 dbt "
                                      "commits the model's transaction itself"}));
  const std::string& pre = hooks.pre_hooks[0];
  const std::string& post = hooks.post_hooks[0];
  EXPECT_NE(pre.find("DELETE FROM {{ this }} WHERE"), std::string::npos) << pre;
  EXPECT_NE(post.find("{{ var(\"JOB\") }}"), std::string::npos) << post;
  for (const char* oracle : {"TO_DATE", "SYSDATE"})
    EXPECT_EQ((pre + post).find(oracle), std::string::npos) << pre << "\n" << post;

  // The text checks come before this, so they count even where DuckDB is not installed.
  VZ_REQUIRE_DUCKDB(engine);
  // The two dates lie on either side of 2 January 2020, the limit under MM/DD/YYYY. Read as DD/MM
  // it would be 1 February and both rows would go. LAST_RUN starts as null, so any value in it
  // comes from the post hook.
  for (const char* statement :
       {"CREATE OR REPLACE TABLE hook_fin AS SELECT * FROM (VALUES (DATE '2019-12-31'), (DATE '2020-01-03')) "
        "t(LOAD_DT)",
        "CREATE OR REPLACE TABLE ETL_CTL AS SELECT 'daily' AS JOB, CAST(NULL AS TIMESTAMP) AS LAST_RUN"})
    ASSERT_EQ(engine->execute(statement), "") << statement;
  // Does by hand what dbt does when it renders a hook: the model's relation and the variable JOB
  // are filled in, the latter with the value of the one ETL_CTL row.
  const auto run = [&](std::string text) {
    text = support::py::replace(text, "{{ this }}", "hook_fin");
    return engine->execute(support::py::replace(text, "{{ var(\"JOB\") }}", "daily"));
  };
  EXPECT_EQ(run(pre), "") << pre;
  EXPECT_EQ(run(post), "") << post;
  EXPECT_EQ(engine->query_value("SELECT count(*) FROM hook_fin").text, "1");
  EXPECT_EQ(engine->query_value("SELECT count(*) FROM ETL_CTL WHERE LAST_RUN IS NOT NULL").text, "1");
}

// Pre SQL is read in the dialect of its source's database and runs on DuckDB: table and query hints are
// dropped with a warning and the statement kept, Oracle's TO_DATE takes other punctuation than its
// format's, and ROWNUM limits an UPDATE.
TEST(SessionHooks, SourceDialectFormsRunOnDuckdb) {
  struct Case {
    const char* database_type;
    const char* pre_sql;
    const char* warning;  ///< the start of what the warning says after the statement, or none
  };
  // The order matters, because the cases share two tables and each works on what the earlier ones
  // left. The temporary table of the case before the last is read by the last one, so both must
  // run on the same engine.
  const Case cases[] = {
      {"Oracle",
       "UPDATE HOOK_SRC SET FLAG = 1 WHERE LOAD_DT > TO_DATE('01/01/1901 00:00:00','DD-MM-YYYY HH24:MI:SS')",
       nullptr},
      {"Oracle", "UPDATE HOOK_SRC SET FLAG = 2 WHERE ROWNUM < 10", nullptr},
      {"Microsoft SQL Server",
       "DELETE FROM HOOK_SRC WHERE ID IN (SELECT ID FROM HOOK_SRC WITH (NOLOCK) WHERE ID > 11)",
       "Table hint WITH (NOLOCK) dropped"},
      {"Microsoft SQL Server", "DELETE FROM HOOK_SRC WHERE ID = 11 OPTION (RECOMPILE)",
       "Query hint OPTION (RECOMPILE) dropped"},
      {"Microsoft SQL Server", "INSERT INTO HOOK_LOG (N) SELECT COUNT(*) FROM HOOK_SRC (NOLOCK)",
       "Table hint (NOLOCK) dropped"},
      // No database type named: Oracle's reading.
      {"", "DELETE FROM HOOK_LOG WHERE NOTE = ''", nullptr},
      // A temporary table made and read by the hooks of one session.
      {"Microsoft SQL Server", "SELECT Id = ID INTO #ids FROM HOOK_SRC WHERE ID > 8", nullptr},
      {"Microsoft SQL Server", "INSERT INTO HOOK_LOG (N) SELECT COUNT(*) FROM [#ids]", nullptr},
  };
  VZ_REQUIRE_DUCKDB(engine);
  // range leaves out its upper bound, so the IDs are 1 to 12.
  for (const char* statement :
       {"CREATE OR REPLACE TABLE HOOK_SRC AS SELECT i AS ID, 0 AS FLAG, TIMESTAMP '2020-01-01 00:00:00' AS "
        "LOAD_DT FROM range(1, 13) t(i)",
        "CREATE OR REPLACE TABLE HOOK_LOG (N BIGINT, NOTE VARCHAR DEFAULT 'x')"})
    ASSERT_EQ(engine->execute(statement), "") << statement;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pre_sql);
    // The database type of the mapping's source decides the dialect in which the statement is
    // read.
    auto source = std::make_shared<model::Source>();
    source->database_type = c.database_type;
    model::Mapping mapping;
    mapping.sources = {source};
    model::Session session{.name = "s_src"};
    session.attributes = {attribute("Pre SQL", c.pre_sql)};
    const auto hooks = extract_hooks(session, &mapping);
    ASSERT_EQ(hooks.pre_hooks.size(), 1u);
    // A case without an expected warning demands an empty list, so an unexpected note on a clean
    // translation fails too.
    if (c.warning) {
      ASSERT_EQ(hooks.warnings.size(), 1u);
      EXPECT_NE(hooks.warnings[0].find(c.warning), std::string::npos) << hooks.warnings[0];
    } else {
      EXPECT_EQ(hooks.warnings, std::vector<std::string>{});
    }
    EXPECT_EQ(engine->execute(hooks.pre_hooks[0]), "") << hooks.pre_hooks[0];
  }
  // All 12 rows get FLAG 1, then ROWNUM < 10 turns nine of them to 2. The deletes remove IDs 12
  // and 11, which leaves ten rows. One of these still has FLAG 1, so the nine changed rows were
  // not among the deleted ones.
  EXPECT_EQ(engine->query_value("SELECT count(*) FROM HOOK_SRC WHERE FLAG = 2").text, "9");
  EXPECT_EQ(engine->query_value("SELECT count(*) FROM HOOK_SRC WHERE FLAG = 1").text, "1");
  EXPECT_EQ(engine->query_value("SELECT max(ID) FROM HOOK_SRC").text, "10");
  // The first count sees the ten rows left after the deletes, the second the temporary table with
  // IDs 9 and 10.
  EXPECT_EQ(engine->query_value("SELECT string_agg(N::VARCHAR, ',') FROM HOOK_LOG").text, "10,2");
}

// A statement the SQL layer keeps as written (a procedure call, a session setting) is not translated for
// the model's database: it stays as written with a warning.
TEST(SessionHooks, StatementsNotTranslatedStayAsWrittenWithAWarning) {
  auto source = std::make_shared<model::Source>();
  source->database_type = "Microsoft SQL Server";
  model::Mapping mapping;
  mapping.sources = {source};
  for (const char* statement : {"EXEC dbo.usp_prepare @day = '$$DAY'", "SET NOCOUNT ON"}) {
    SCOPED_TRACE(statement);
    model::Session session{.name = "s_exec"};
    session.attributes = {attribute("Pre SQL", statement)};
    const auto hooks = extract_hooks(session, &mapping);
    // Kept as written concerns the SQL only: $$DAY still becomes a variable, as
    // translate_param_refs would make it.
    EXPECT_EQ(hooks.pre_hooks, std::vector<std::string>{translate_param_refs(statement)});
    ASSERT_EQ(hooks.warnings.size(), 1U);
    // The dialect named in the warning comes from the database type of the source set above.
    EXPECT_NE(hooks.warnings[0].find("could not be read as tsql SQL \u2014 kept as written"),
              std::string::npos)
        << hooks.warnings[0];
  }
}

// A statement that reads as several (Oracle's INSERT ALL, one INSERT per table) gives a hook for each.
TEST(SessionHooks, StatementOfSeveralTablesGivesAHookForEach) {
  auto source = std::make_shared<model::Source>();
  source->database_type = "Oracle";
  model::Mapping mapping;
  mapping.sources = {source};
  model::Session session{.name = "s_all"};
  session.attributes = {attribute(
      "Pre SQL",
      "INSERT ALL INTO HOOK_A (N) VALUES (1) INTO HOOK_B (N) VALUES (N * 2) SELECT 3 AS N FROM dual")};
  const auto hooks = extract_hooks(session, &mapping);
  // One statement without a semicolon gives two hooks, so the number of hooks can exceed the
  // number of pieces the value was split into.
  ASSERT_EQ(hooks.pre_hooks.size(), 2u);
  EXPECT_EQ(hooks.warnings, std::vector<std::string>{});
  VZ_REQUIRE_DUCKDB(engine);
  for (const char* statement :
       {"CREATE OR REPLACE TABLE HOOK_A (N INTEGER)", "CREATE OR REPLACE TABLE HOOK_B (N INTEGER)"})
    ASSERT_EQ(engine->execute(statement), "") << statement;
  for (const auto& hook : hooks.pre_hooks) EXPECT_EQ(engine->execute(hook), "") << hook;
  // The SELECT gives N = 3. HOOK_A takes the literal 1 and HOOK_B takes N * 2 = 6, so both the
  // constant and the reference to the selected column must survive the split.
  EXPECT_EQ(
      engine->query_value("SELECT (SELECT max(N) FROM HOOK_A) || ',' || (SELECT max(N) FROM HOOK_B)").text,
      "1,6");
}

// A target's pre and post SQL runs on the target's database and is read in its dialect.
TEST(SessionHooks, TargetSqlIsReadInTheTargetsDialect) {
  // The graph node below holds a plain pointer to this object, so it must live until extract_hooks
  // has returned.
  model::Target target{.name = "T1", .database_type = "Microsoft SQL Server"};
  auto graph = std::make_shared<inf::reader::DataflowGraph>();
  graph->nodes.insert_or_assign(inf::reader::GraphNode{.instance_name = "T1", .transformation_ref = &target});
  model::Mapping mapping;
  auto source = std::make_shared<model::Source>();
  // Differs from the target's type on purpose: brackets and TOP are SQL Server forms, so the
  // result shows which of the two dialects was used.
  source->database_type = "Oracle";
  mapping.sources = {source};
  model::Instance t1{.name = "T1", .transformation_name = "T1", .transformation_type = "Target Definition"};
  t1.table_attributes = {
      {.name = "Post SQL", .value = "UPDATE [T1] SET [Flag] = 1 WHERE ID IN (SELECT TOP 1 ID FROM T1)"}};
  mapping.instances = {t1};
  mapping.dataflow_graph = graph;
  // The session is empty, so the SQL comes from the mapping instance alone. Both mentions of T1,
  // the updated table and the one in the subquery, become the model's own relation, and TOP 1
  // becomes LIMIT 1.
  const auto hooks = extract_hooks(model::Session{}, &mapping, "T1");
  EXPECT_EQ(hooks.post_hooks,
            std::vector<std::string>{
                "UPDATE {{ this }} SET Flag = 1 WHERE ID IN (SELECT ID FROM {{ this }} LIMIT 1)"});
  EXPECT_EQ(hooks.warnings, std::vector<std::string>{});
}

TEST(SessionHooks, InjectionIntoTheConfigBlock) {
  // An empty block gets a new config call, and a block without one gets it on a line of its own.
  // Existing arguments stay first, and an empty call gets no leading comma. One statement is
  // written as a string, several as a list. The value sits in double quotes inside the template,
  // so its own double quotes and backslashes are escaped: a\b is written a\\b.
  struct Case {
    const char* config_block;
    SessionHooks hooks;
    const char* expected;
  } cases[] = {
      {"", {{"DELETE FROM A"}, {}}, R"({{ config(pre_hook="DELETE FROM A") }})"},
      {"{{ config(materialized='table') }}  \n",
       {{"DELETE FROM A"}, {"UPDATE B"}},
       R"({{ config(materialized='table', pre_hook="DELETE FROM A", post_hook="UPDATE B") }})"},
      {"{{ config() }}", {{}, {"X"}}, R"({{ config(post_hook="X") }})"},
      {"-- own block", {{"A", "B"}, {}}, "-- own block\n{{ config(pre_hook=[\"A\", \"B\"]) }}"},
      {"",
       {{R"(WHERE D = '{{ var("D") }}' AND P LIKE 'a\b')"}, {}},
       R"({{ config(pre_hook="WHERE D = '{{ var(\"D\") }}' AND P LIKE 'a\\b'") }})"},
  };
  for (const auto& c : cases) {
    DbtModel dbt_model{.name = "m", .sql = "SELECT 1", .config_block = c.config_block};
    inject_hooks_into_config(dbt_model, c.hooks);
    EXPECT_EQ(dbt_model.config_block, c.expected);
    EXPECT_EQ(dbt_model.sql, "SELECT 1");
  }
  // With no hooks the block is left exactly as it is, down to the line break at its end, which an
  // injection would have removed as in the second case above.
  DbtModel untouched{.name = "m", .sql = "SELECT 1", .config_block = "{{ config(a=1) }}\n"};
  inject_hooks_into_config(untouched, SessionHooks{});
  EXPECT_EQ(untouched.config_block, "{{ config(a=1) }}\n");
}

// Every pre and post SQL value of the real exports reaches a hook list of its session's mapping,
// one hook per statement, with no ";" left and parameters as variables.
TEST(SessionHooks, RealExports) {
  const auto files = test::shared_export_files();
  if (files.empty()) GTEST_SKIP() << "the shared exports are not here";
  // These counts are for the summary line and for the last check, which needs at least one session
  // with hooks.
  std::size_t sessions_with_hooks = 0;
  std::size_t statements = 0;
  for (const auto& file : files) {
    const auto ast = inf::parser::parse_powermart_xml(file);
    for (const auto& repository : ast.repositories) {
      for (const auto& folder : repository.folders) {
        // Gives null when the folder has no mapping of that name, and extract_hooks then works
        // from the session alone. The pointer refers into the folder and is used only while the
        // parsed export is alive.
        const auto mapping_of = [&](const std::string& name) -> const model::Mapping* {
          for (const auto& mapping : folder.mappings)
            if (mapping.name == name) return &mapping;
          return nullptr;
        };
        // Sessions can sit in the folder itself, in its workflows or in its worklets, so all three
        // are gathered before the checks.
        std::vector<const model::Session*> sessions;
        for (const auto& session : folder.sessions) sessions.push_back(&session);
        for (const auto& workflow : folder.workflows)
          for (const auto& session : workflow.sessions) sessions.push_back(&session);
        for (const auto& worklet : folder.worklets)
          for (const auto& session : worklet.sessions) sessions.push_back(&session);
        for (const auto* session : sessions) {
          const auto hooks = extract_hooks(*session, mapping_of(session->mapping_name));
          if (!hooks.empty()) ++sessions_with_hooks;
          for (const auto* list : {&hooks.pre_hooks, &hooks.post_hooks}) {
            for (const auto& statement : *list) {
              ++statements;
              // Stricter than the splitting rule, which lets a semicolon stand inside a string: an
              // export with such a string would fail here although it was split correctly.
              EXPECT_EQ(statement.find(';'), std::string::npos) << statement;
              EXPECT_EQ(statement.find("$$"), std::string::npos) << statement;
              EXPECT_FALSE(statement.empty());
            }
          }
        }
      }
    }
  }
  std::printf("[   INFO   ] %zu sessions carry hooks, %zu statements in all\n", sessions_with_hooks,
              statements);
  // Without any hook the checks in the loops would not run once and the test would pass with
  // nothing proved.
  EXPECT_GT(sessions_with_hooks, 0U);
}

}  // namespace
}  // namespace vz::dbt
