#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dbt/session_hooks.hpp"
#include "inf/parser/xml_export_reader.hpp"
#include "test_support/test_paths.hpp"

namespace vz::dbt {
namespace {

namespace model = inf::model;

model::Attribute attribute(std::string name, std::string value) {
  return {std::move(name), std::move(value), {}};
}

TEST(SessionHooks, ParameterReferencesBecomeVariablesWithTheirCase) {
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
  EXPECT_EQ(translate_param_refs("SET A = '{{ run_query(1) }}' -- {# $$X"),
            "SET A = '{{ '{{' }} run_query(1) }}' -- {{ '{#' }} {{ var(\"X\") }}");
}

// A value is cut only at the semicolons outside its strings and comments.
TEST(SessionHooks, StatementsSplitOutsideStringsAndComments) {
  struct Case {
    const char* value;
    std::vector<std::string> statements;
  };
  const Case cases[] = {
      {"INSERT INTO T VALUES ('a;b'); DELETE FROM U", {"INSERT INTO T VALUES ('a;b')", "DELETE FROM U"}},
      {"DELETE FROM T -- keep; this\n;UPDATE U SET A = 1",
       {"DELETE FROM T -- keep; this", "UPDATE U SET A = 1"}},
      {"/* a; b */ DELETE FROM T;;", {"/* a; b */ DELETE FROM T"}},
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
  session.attributes = {attribute("Pre SQL", "  DELETE FROM A;\r\n DELETE FROM B WHERE X = $$RUN ;  ; "),
                        attribute("Post SQL", "ANALYZE T"), attribute("pre sql", "ignored"),
                        attribute("Post SQL", "   ")};
  const auto hooks = extract_hooks(session);
  EXPECT_EQ(hooks.pre_hooks,
            (std::vector<std::string>{"DELETE FROM A", "DELETE FROM B WHERE X = {{ var(\"RUN\") }}"}));
  EXPECT_EQ(hooks.post_hooks, std::vector<std::string>{"ANALYZE T"});
  EXPECT_TRUE(extract_hooks(model::Session{}).empty());
}

TEST(SessionHooks, SessionTargetSettingWinsOverTheMappingInstance) {
  model::Mapping mapping;
  model::Instance sq{
      .name = "SQ_A", .transformation_name = "SQ_A", .transformation_type = "Source Qualifier"};
  model::Instance t1{.name = "T1", .transformation_name = "T1", .transformation_type = "Target Definition"};
  model::Instance t2{.name = "T2", .transformation_name = "T2", .transformation_type = "Target Definition"};
  t1.table_attributes = {{.name = "Pre SQL", .value = "DELETE FROM T1_MAPPING"}};
  t2.table_attributes = {{.name = "Pre SQL", .value = "DELETE FROM T2"},
                         {.name = "Post SQL", .value = "UPDATE T2"}};
  model::Transformation sq_definition{.name = "SQ_A"};
  sq_definition.table_attributes = {{.name = "Pre SQL", .value = "TRUNCATE STAGE"}};
  mapping.transformations = {sq_definition};
  mapping.instances = {sq, t1, t2};

  model::Session session;
  model::SessTransformationInst t1_setting{.sinstance_name = "T1", .transformation_name = "T1"};
  t1_setting.attributes = {attribute("Pre SQL", "DELETE FROM T1_SESSION")};
  model::SessTransformationInst t2_setting{.sinstance_name = "T2", .transformation_name = "T2"};
  t2_setting.attributes = {attribute("Pre SQL", "")};
  session.transformation_insts = {t1_setting, t2_setting};

  const auto hooks = extract_hooks(session, &mapping);
  EXPECT_EQ(hooks.pre_hooks,
            (std::vector<std::string>{"TRUNCATE STAGE", "DELETE FROM T1_SESSION", "DELETE FROM T2"}));
  EXPECT_EQ(hooks.post_hooks, std::vector<std::string>{"UPDATE T2"});

  // Without the mapping, the session's own instance settings still count.
  EXPECT_EQ(extract_hooks(session).pre_hooks, std::vector<std::string>{"DELETE FROM T1_SESSION"});
}

TEST(SessionHooks, InjectionIntoTheConfigBlock) {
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
  DbtModel untouched{.name = "m", .sql = "SELECT 1", .config_block = "{{ config(a=1) }}\n"};
  inject_hooks_into_config(untouched, SessionHooks{});
  EXPECT_EQ(untouched.config_block, "{{ config(a=1) }}\n");
}

// Every pre and post SQL value of the real exports reaches a hook list of its session's mapping,
// one hook per statement, with no ";" left and parameters as variables.
TEST(SessionHooks, RealExports) {
  const auto files = test::shared_export_files();
  if (files.empty()) GTEST_SKIP() << "the shared exports are not here";
  std::size_t sessions_with_hooks = 0;
  std::size_t statements = 0;
  for (const auto& file : files) {
    const auto ast = inf::parser::parse_powermart_xml(file);
    for (const auto& repository : ast.repositories) {
      for (const auto& folder : repository.folders) {
        const auto mapping_of = [&](const std::string& name) -> const model::Mapping* {
          for (const auto& mapping : folder.mappings)
            if (mapping.name == name) return &mapping;
          return nullptr;
        };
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
  EXPECT_GT(sessions_with_hooks, 0U);
}

}  // namespace
}  // namespace vz::dbt
