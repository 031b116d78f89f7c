// Every real export converted as a user would becomes a dbt project whose models all run in it, twice in
// a row: only the tables its sources declare exist (with the columns the export defines), var() reads the
// project's vars, and every model and snapshot runs on DuckDB as dbt builds it, after the models it refers
// to. The log shows the share that runs per export and in all, and each model that does not with
// DuckDB's error (skipped when the exports folder is absent).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "convert/conversion.hpp"
#include "dbt_template_resolver.hpp"
#include "inf/reader/reader_api.hpp"
#include "project_binding.hpp"
#include "project_runner.hpp"
#include "support/regex.hpp"
#include "test_support/temp_dir.hpp"
#include "test_support/test_paths.hpp"

namespace vz::convert {
namespace {

namespace fs = std::filesystem;

TEST(DbtProjectRealExports, EveryModelRunsInItsOwnProject) {
  const auto files = vz::test::shared_export_files();
  if (files.empty()) GTEST_SKIP() << "the shared exports folder is absent";
  VZ_REQUIRE_DUCKDB(engine);
  const vz::test::TempDir dir;
  std::size_t all_models = 0;
  std::size_t all_run = 0;
  for (const auto& file : files) {
    SCOPED_TRACE(file.string());
    const fs::path project = dir / file.stem();
    ConvertReport report;
    ASSERT_NO_THROW(report = run_conversion({.export_path = file, .output_dir = project, .target = "dbt"}));
    if (dbt::testing::read_project_models(project).empty()) continue;
    dbt::testing::ProjectRunner runner(*engine, project, inf::reader::parse_powermart(file));
    EXPECT_TRUE(runner.table_errors().empty()) << ::testing::PrintToString(runner.table_errors());
    // The second run meets the tables the first one left.
    for (int run = 1; run <= 2; ++run) {
      const auto outcome = runner.run();
      std::size_t built = 0;
      for (const auto& node : outcome.nodes) built += node.error.empty();
      std::printf("[   RUN    ] %s, run %d: %zu of %zu models run\n", file.filename().c_str(), run, built,
                  outcome.nodes.size());
      for (const auto& node : outcome.nodes)
        if (!node.error.empty())
          ADD_FAILURE() << node.node << " does not run (run " << run << "): " << node.error << "\n"
                        << node.sql;
      all_models += outcome.nodes.size();
      all_run += built;
    }
  }
  std::printf("[   RUN    ] all exports, two runs: %zu of %zu models run\n", all_run, all_models);
  EXPECT_GT(all_models, 0u);
}

// A real export converted as a user would, run over rows of its own in a schema of the engine: its
// declared tables are created there, each model is a view after the models it refers to.
class ProjectRows {
 public:
  ProjectRows(sql::testing::DuckdbEngine& engine, const std::string& export_path, std::string schema)
      : engine_(engine), schema_(std::move(schema)) {
    const fs::path file = *vz::test::shared_exports_dir() / export_path;
    ConvertReport report;
    EXPECT_NO_THROW(report = run_conversion({.export_path = file, .output_dir = dir_ / "project"}));
    models_ = dbt::testing::read_project_models(dir_ / "project");
    vars_ = dbt::testing::project_vars(dir_ / "project");
    EXPECT_EQ(engine_.execute("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE"), "");
    EXPECT_EQ(engine_.execute("CREATE SCHEMA " + schema_), "");
    for (const auto& table :
         dbt::testing::declared_tables(dir_ / "project", inf::reader::parse_powermart(file)))
      EXPECT_EQ(engine_.execute("CREATE TABLE " + schema_ + "." +
                                dbt::testing::quoted_identifier(table.name) + " (" + table.columns + ")"),
                "")
          << table.name;
  }
  ~ProjectRows() { engine_.execute("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE"); }

  std::string execute(const std::string& statement) { return engine_.execute(statement); }

  // The query of `model` as a first run renders it, or with its own table read from `own_table` (a
  // later run).
  std::string query(const std::string& model, const std::string& own_table = {}) const {
    for (const auto& file : models_) {
      if (file.name != model) continue;
      std::string text = file.text;
      if (!own_table.empty()) {
        static const support::Regex kThis(
            R"(\{\{ this if load_relation\(this\) is not none else '[^']*' \}\})");
        text = kThis.sub(text, [&](const support::Match&) { return schema_ + "." + own_table; });
      }
      return dbt::testing::resolve_dbt_templates(
          text, "0", {.source_schema = schema_ + ".", .model_schema = schema_ + ".", .vars = &vars_});
    }
    ADD_FAILURE() << "no model " << model;
    return {};
  }

  // The table `model` loads, as it stands before its first run (no rows), for the models that read it
  // through ref().
  void create_empty_table(const std::string& model) {
    EXPECT_EQ(engine_.execute("CREATE TABLE " + schema_ + "." + dbt::testing::quoted_identifier(model) +
                              " AS SELECT * FROM (" + query(model) + ") AS m WHERE FALSE"),
              "");
  }

  // `columns` of the model's rows, each row as "a|b" (NULL as "-"), sorted.
  std::vector<std::string> rows(const std::string& model, const std::string& columns,
                                const std::string& own_table = {}) {
    const auto result = engine_.query("SELECT " + columns + " FROM (" + query(model, own_table) + ") AS m");
    EXPECT_EQ(result.error, "") << query(model, own_table);
    return dbt::testing::row_texts(result);
  }

 private:
  sql::testing::DuckdbEngine& engine_;
  std::string schema_;
  vz::test::TempDir dir_;
  std::vector<dbt::testing::ModelFile> models_;
  std::map<std::string, std::string> vars_;
};

// The Expression reads the source's employee, not the lookup's columns of the same names: a valid new
// employee goes to the dimension, only the one without a hire date is quarantined, with its names.
TEST(DbtProjectRealExports, ScdEmployeeRowsQuarantineOnlyTheInvalidOnes) {
  if (!vz::test::shared_exports_dir()) GTEST_SKIP() << "the shared exports folder is absent";
  VZ_REQUIRE_DUCKDB(engine);
  ProjectRows project(*engine, "Fatimagithubacc__Informatica_pc_pp3/m_scd2_date_emp.XML", "scd_emp_rows");
  ASSERT_EQ(project.execute("INSERT INTO scd_emp_rows.EMPLOYEE (EMPLOYEE_ID, FIRST_NAME, LAST_NAME, EMAIL, "
                            "HIRE_DATE, JOB_ID) VALUES (1, 'Ann', 'Lee', 'ann@x', DATE '2020-01-01', 'IT'), "
                            "(2, 'Bob', 'Ray', 'bob@x', NULL, 'IT')"),
            "");
  EXPECT_EQ(project.rows("err_employee", "EMPLOYEE_ID, FIRST_NAME, LAST_NAME"),
            std::vector<std::string>{"2|Bob|Ray"});
  // The dimension's lookup of quarantined employees reads the error table as the run found it.
  project.create_empty_table("err_employee");
  EXPECT_EQ(project.rows("snap_dim_employee", "EMPLOYEE_ID, FIRST_NAME, EMAIL"),
            std::vector<std::string>{"1|Ann|ann@x"});
}

// The customer dimension over three runs: a new customer arrives with its id, a changed city closes the
// current version and opens a new one with a key of its own, and a run without changes leaves the
// versions as they are: after every run each customer has one current version.
TEST(DbtProjectRealExports, CustomerDimensionKeepsOneCurrentVersionPerCustomer) {
  const auto dir = vz::test::shared_exports_dir();
  if (!dir) GTEST_SKIP() << "the shared exports folder is absent";
  VZ_REQUIRE_DUCKDB(engine);
  const fs::path file = *dir / "Habiba83__informatica-dwh-project/M_LOAD_CUSTOMER_DIM.XML";
  const vz::test::TempDir out;
  ASSERT_NO_THROW(run_conversion({.export_path = file, .output_dir = out / "project"}));
  dbt::testing::ProjectRunner project(*engine, out / "project", inf::reader::parse_powermart(file));
  ASSERT_TRUE(project.table_errors().empty()) << project.table_errors().front();
  const std::string columns = "customer_id, age, customer_type, city, region, bank_name, branch_id";
  for (const char* rows :
       {"VALUES (7, 30, 'Gold', 'Cairo', 'North', 'NBE', 3)",
        "VALUES (7, 30, 'Gold', 'Giza', 'North', 'NBE', 3), (8, 41, 'Silver', 'Alex', 'North', "
        "'CIB', 4)",
        "VALUES (7, 30, 'Gold', 'Giza', 'North', 'NBE', 3), (8, 41, 'Silver', 'Alex', 'North', "
        "'CIB', 4)"}) {
    ASSERT_EQ(project.load("STG_CUSTOMER", columns, rows), "");
    // Each run loads a business date of its own, as the session's parameter file gives it: the target's
    // pre SQL, which undoes a load of that date, finds none.
    project.set_var("BUSINESS_DATE", "2000-01-0" + std::to_string(project.runs() + 1));
    const auto run = project.run();
    ASSERT_TRUE(run.ok()) << run.errors();
    const std::vector<std::string> current = project.runs() == 1
                                                 ? std::vector<std::string>{"7|Cairo"}
                                                 : std::vector<std::string>{"7|Giza", "8|Alex"};
    EXPECT_EQ(project.rows("dim_customer", "customer_id, city", "end_date = TIMESTAMP '4000-12-31'"),
              current);
    EXPECT_EQ(project.rows("dim_customer", "count(*) = count(DISTINCT customer_sk)"),
              std::vector<std::string>{"true"});
  }
  // Customer 7's first version ended where its second began.
  EXPECT_EQ(project.rows("dim_customer",
                         "city, end_date = (SELECT max(start_date) FROM " + project.relation("dim_customer") +
                             " WHERE customer_id = 7)",
                         "customer_id = 7 AND city = 'Cairo'"),
            std::vector<std::string>{"Cairo|true"});
}

}  // namespace
}  // namespace vz::convert
