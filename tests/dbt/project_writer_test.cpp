/*
 * Writes models, sources, macros and project files into a temporary directory and checks what
 * lands there. YAML output is parsed again, so most checks concern values and missing keys rather
 * than layout; the raw text is searched where order or repetition matters. Tests of the text
 * builders need no directory and call them directly. The last test goes all the way: a model is
 * written, read back, has its templates resolved and is queried as a view in DuckDB.
 */
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include "dbt/model_sql_renderer.hpp"
#include "dbt/project_writer.hpp"
#include "dbt/session_hooks.hpp"
#include "dbt_template_resolver.hpp"
#include "sql/duckdb_engine.hpp"
#include "support/fs.hpp"

namespace vz::dbt {
namespace {

namespace fs = std::filesystem;

// The directory is removed but not created before a test, so the writers have to create the
// directories they need. The process id in its name keeps parallel runs apart.
class ProjectWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ =
        fs::temp_directory_path() /
        ("vz_project_writer_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
         "_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// Letters are lowered and each character that is not allowed becomes one underscore, without
// merging: "a..b" gives "a__b". A non-ASCII letter counts as one character although it takes two
// bytes, so "Ünï" gives "_n_". A leading digit gets a prefix, and an empty name a default.
TEST(ProjectName, Sanitising) {
  struct Case {
    const char* name;
    const char* expected;
  } cases[] = {{"My Project-2", "my_project_2"},
               {"2024 Sales", "project_2024_sales"},
               {"a..b", "a__b"},
               {"", "dbt_project"},
               {"plain_name", "plain_name"},
               {"Ünï", "_n_"}};
  for (const auto& c : cases) EXPECT_EQ(sanitize_project_name(c.name), c.expected) << c.name;
}

TEST_F(ProjectWriter, ProjectFileReadsBackWithSortedVars) {
  const auto deep = dir_ / "a" / "b";
  const auto path = write_dbt_project_yml(deep, "2024 Sales", {"run_date", "Load_ID", "yes", "1"});
  EXPECT_EQ(path, deep / "dbt_project.yml");
  const auto text = support::read_text_file(path);
  const auto doc = YAML::Load(text);
  EXPECT_EQ(doc["name"].as<std::string>(), "project_2024_sales");
  EXPECT_EQ(doc["profile"].as<std::string>(), "project_2024_sales");
  EXPECT_EQ(doc["version"].as<std::string>(), "1.0.0");
  EXPECT_EQ(doc["config-version"].as<int>(), 2);
  EXPECT_EQ(doc["clean-targets"][1].as<std::string>(), "dbt_packages");
  // A variable without a default gets a placeholder made of its own name, also when the name is a
  // word or number with a meaning of its own in YAML.
  EXPECT_EQ(doc["vars"]["yes"].as<std::string>(), "PLACEHOLDER_yes");
  EXPECT_EQ(doc["vars"]["1"].as<std::string>(), "PLACEHOLDER_1");
  // Keys in the written order, vars in code-point order.
  EXPECT_LT(text.find("name:"), text.find("snapshot-paths:"));
  // The call passes run_date first, so finding Load_ID earlier shows that the names are sorted.
  EXPECT_LT(text.find("Load_ID"), text.find("run_date"));
  // The first and last occurrence are the same place, so the key is written once.
  EXPECT_EQ(text.find("vars:"), text.rfind("vars:"));

  // The second call writes to the same path and must replace the file, leaving none of the earlier
  // variables behind.
  write_dbt_project_yml(deep, "x");
  EXPECT_FALSE(YAML::LoadFile(path.string())["vars"]) << "no variables, no vars key";
}

TEST_F(ProjectWriter, DeclaredDefaultsSeedTheirVars) {
  // The default "10: x" contains a colon and a space, which would read as a nested mapping if
  // written plain, so it comes back whole only when quoted. REGION has no default and falls back
  // to its placeholder.
  const auto path = write_dbt_project_yml(dir_, "p", {"BUSINESS_DATE", "REGION", "LIMIT"},
                                          {{"BUSINESS_DATE", "2024-01-31"}, {"LIMIT", "10: x"}});
  const auto doc = YAML::LoadFile(path.string());
  EXPECT_EQ(doc["vars"]["BUSINESS_DATE"].as<std::string>(), "2024-01-31");
  EXPECT_EQ(doc["vars"]["LIMIT"].as<std::string>(), "10: x");
  EXPECT_EQ(doc["vars"]["REGION"].as<std::string>(), "PLACEHOLDER_REGION");
}

TEST_F(ProjectWriter, ModelFilesAndSchemaDocument) {
  DbtModel model{.name = "m_orders", .sql = "SELECT 1 AS id"};
  model.columns = {{"ID", "the key", {"unique", "not_null"}}, {"AMOUNT", "", {}}};
  model.meta.source_mapping = "m_ORDERS";
  const auto paths = write_dbt_model(model, dir_);
  // The order of the returned paths is relied on by callers: the SQL file first, its schema file
  // second.
  ASSERT_EQ(paths.size(), 2U);
  EXPECT_EQ(paths[0], dir_ / "models" / "m_orders.sql");
  EXPECT_EQ(paths[1], dir_ / "models" / "m_orders.yml");
  EXPECT_EQ(support::read_text_file(paths[0]), emit_sql(model));

  const auto doc = YAML::LoadFile(paths[1].string());
  EXPECT_EQ(doc["version"].as<int>(), 2);
  const auto entry = doc["models"][0];
  // The model has no description of its own, so one is generated. It carries the lower-case
  // m_orders, not the m_ORDERS set as source mapping.
  EXPECT_EQ(entry["description"].as<std::string>(), "Generated from Informatica mapping: m_orders");
  EXPECT_EQ(entry["columns"][0]["tests"][1].as<std::string>(), "not_null");
  // An empty description is still written as an empty string, while an empty test list leaves its
  // key out.
  EXPECT_EQ(entry["columns"][1]["description"].as<std::string>(), "");
  EXPECT_FALSE(entry["columns"][1]["tests"]);

  // A given description replaces the generated one, and its colon has to survive the YAML. Without
  // columns the whole key is left out.
  DbtModel bare{.name = "bare", .description = "Own: text"};
  const auto bare_doc = YAML::LoadFile(write_dbt_model(bare, dir_)[1].string());
  EXPECT_EQ(bare_doc["models"][0]["description"].as<std::string>(), "Own: text");
  EXPECT_FALSE(bare_doc["models"][0]["columns"]);

  // A name with path separators still names a file in the models directory.
  EXPECT_EQ(write_dbt_model(DbtModel{.name = "../evil"}, dir_)[0], dir_ / "models" / ".._evil.sql");
}

// The macros of the models' mapplet instances land in macros/, one file per macro name, the first text
// of a name kept.
TEST_F(ProjectWriter, MacroFilesOfMappletInstances) {
  DbtModel model{.name = "m_autos", .sql = "SELECT 1"};
  const std::string text = "{% macro m_mod_month(col1) %}\nSELECT 1\n{% endmacro %}\n";
  // The second entry repeats a macro name with other text and is dropped. The path separator in
  // the third becomes an underscore, so the file stays inside macros/. The fourth has no name and
  // no text and yields no file.
  model.meta.macro_outputs = {{"MP_1", "m_mod_month", text},
                              {"MP_2", "m_mod_month", "other"},
                              {"MP_3", "../up", "x"},
                              {"MP_4", "", ""}};
  // The caller owns this set and passes it to every call, which is how a macro shared by several
  // models is written only once.
  std::set<std::string> written;
  const auto paths = write_macro_files(model, dir_ / "macros", written);
  EXPECT_EQ(paths,
            (std::vector<fs::path>{dir_ / "macros" / "m_mod_month.sql", dir_ / "macros" / ".._up.sql"}));
  EXPECT_EQ(support::read_text_file(paths[0]), text);
  EXPECT_TRUE(write_macro_files(model, dir_ / "macros", written).empty()) << "each name once";
  // A model without macros must not even create the directory.
  EXPECT_TRUE(write_macro_files(DbtModel{.name = "plain"}, dir_ / "other", written).empty());
  EXPECT_FALSE(fs::exists(dir_ / "other"));
}

TEST_F(ProjectWriter, SourcesSortedAndReadme) {
  const auto path =
      write_sources_yml(dir_, {{"sales", {"ORDERS", "CUSTOMERS"}}, {"empty", {}}, {"Hr", {"EMP"}}});
  const auto doc = YAML::LoadFile(path.string());
  // Names are in code-point order, capitals first: Hr, empty, sales. Ignoring case would put empty
  // in front. Tables within a source are sorted too.
  EXPECT_EQ(doc["sources"][0]["name"].as<std::string>(), "Hr");
  EXPECT_EQ(doc["sources"][1]["name"].as<std::string>(), "empty");
  // A source without tables needs an empty list; a bare key would be read as null, which is not a
  // sequence.
  EXPECT_TRUE(doc["sources"][1]["tables"].IsSequence());
  EXPECT_EQ(doc["sources"][1]["tables"].size(), 0U);
  EXPECT_EQ(doc["sources"][2]["tables"][0]["name"].as<std::string>(), "CUSTOMERS");

  // Counts are looked up by key, and one that is not given is printed as 0.
  const auto readme = support::read_text_file(write_readme(dir_, {{"mappings", 3}, {"other", 9}}));
  EXPECT_NE(
      readme.find(
          "- Source files processed: 0\n- Mappings converted: 3\n- Models generated: 0\n- Warnings: 0\n"),
      std::string::npos);
  EXPECT_NE(readme.find("- Configure `dbt_project.yml` vars with actual values\n"), std::string::npos);
  EXPECT_TRUE(readme.ends_with("database compatibility\n"));
}

// Each model's schema file says how far it can be trusted (its worst confidence and its warnings), as
// the README says; the README names the models that hold placeholders.
TEST(ProjectWriterText, ModelConfidenceWarningsAndModelsWithStubs) {
  DbtModel model{.name = "m_orders"};
  model.meta.warnings = {"Stored Procedure 'SP': calls P. Stub generated in stubs/ directory."};
  // The worst confidence stands in the middle, so taking the first or the last record would give a
  // wrong answer.
  std::vector<core::AuditRecord> records(3);
  records[0].confidence = "exact_equivalent";
  records[1].confidence = "stub";
  records[2].confidence = "approximation";
  // The records are moved into a shared constant vector, so the local one must not be used after
  // this.
  model.meta.audit_records =
      core::ModelAuditRecords(std::make_shared<const std::vector<core::AuditRecord>>(std::move(records)));
  const auto doc = YAML::Load(schema_yml_text(model));
  const auto meta = doc["models"][0]["meta"];
  EXPECT_EQ(meta["confidence"].as<std::string>(), "stub");
  ASSERT_EQ(meta["warnings"].size(), 1u);
  EXPECT_EQ(meta["warnings"][0].as<std::string>(), model.meta.warnings[0]);
  // With neither audit records nor warnings the meta key is left out altogether.
  EXPECT_FALSE(YAML::Load(schema_yml_text(DbtModel{.name = "plain"}))["models"][0]["meta"]);

  // The list of models goes at the very end of the text; without a list, as in the last check, the
  // heading is missing too.
  const std::string with_stubs = readme_text({}, {"m_orders", "m_sp"});
  EXPECT_TRUE(with_stubs.ends_with("must be written by hand:\n\n- m_orders\n- m_sp\n")) << with_stubs;
  EXPECT_EQ(readme_text({}).find("## Models with stubs"), std::string::npos);
}

TEST_F(ProjectWriter, SourcesDeclareTheirSchemaAndQuoteNamesThatNeedIt) {
  // Only jdatm has an entry in the schema map, so sales gets no schema key. One sales table has
  // slashes in its name and the other is an SQL keyword, so both need quoting, while AP_TRNS_T is
  // a plain name and gets no such key.
  const auto doc = YAML::Load(sources_yml_text(
      {{"jdatm", {"AP_TRNS_T"}}, {"sales", {"/BI0/PCM_SKU", "Order"}}}, {{"jdatm", "JDATM"}}));
  EXPECT_EQ(doc["sources"][0]["schema"].as<std::string>(), "JDATM");
  EXPECT_FALSE(doc["sources"][0]["tables"][0]["quoting"]);
  EXPECT_FALSE(doc["sources"][1]["schema"]);
  for (int i : {0, 1}) EXPECT_TRUE(doc["sources"][1]["tables"][i]["quoting"]["identifier"].as<bool>()) << i;
}

// A written model with a config block, hooks, a source, a ref and a variable runs in DuckDB once
// its templates are resolved, and gives the rows it should.
TEST_F(ProjectWriter, WrittenModelRunsInDuckdb) {
  VZ_REQUIRE_DUCKDB(engine);
  DbtModel model{.name = "pw_orders_view",
                 .sql =
                     "SELECT o.ID, c.NAME\nFROM {{ source('sales', 'PW_ORDERS') }} AS o\n"
                     "JOIN {{ ref('pw_customers') }} AS c ON c.ID = o.CUST_ID\n"
                     "WHERE o.LOADED >= CAST('{{ var(\"LOAD_DATE\") }}' AS DATE)",
                 .config_block = "{{ config(materialized='view') }}"};
  model.sources = {{"sales", "PW_ORDERS", ""}};
  // The hook has to be added before the model is written, as it becomes part of the config block
  // in the file. It refers to a table X that is never created, which does no harm, because
  // resolving the templates removes the config block and the hook is not run.
  inject_hooks_into_config(model, {{translate_param_refs("DELETE FROM X WHERE D = '$$LOAD_DATE'")}, {}});
  const auto text = support::read_text_file(write_dbt_model(model, dir_)[0]);
  const auto resolved = testing::resolve_dbt_templates(text);

  // The tables carry the bare names that the resolved source and ref are expected to produce.
  // Replacing existing ones lets the test run on an engine already in use.
  for (const char* statement : {
           "CREATE OR REPLACE TABLE PW_ORDERS (ID INTEGER, CUST_ID INTEGER, LOADED DATE)",
           "CREATE OR REPLACE TABLE pw_customers (ID INTEGER, NAME VARCHAR)",
           "INSERT INTO PW_ORDERS VALUES (1, 10, DATE '2001-01-01'), (2, 10, DATE '1999-01-01')",
           "INSERT INTO pw_customers VALUES (10, 'Ann')",
       }) {
    ASSERT_EQ(engine->execute(statement), "") << statement;
  }
  ASSERT_EQ(engine->execute("CREATE OR REPLACE VIEW pw_orders_view AS " + resolved), "") << resolved;
  // Order 2 was loaded in 1999 and must be filtered out, so the resolved date has to lie after
  // 1999-01-01 and no later than 2001-01-01. Order 1 joins customer 10 and gives "Ann1".
  const auto value = engine->query_value("SELECT string_agg(NAME || ID, ',') FROM pw_orders_view");
  EXPECT_EQ(value.error, "");
  EXPECT_EQ(value.text, "Ann1");
}

}  // namespace
}  // namespace vz::dbt
