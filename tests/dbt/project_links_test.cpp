// Models of one project that read tables other models load: ref() to the loading model, the model's own
// table through its relation, and no reference that would make two models depend on each other.
#include "dbt/project_links.hpp"

#include <gtest/gtest.h>

#include "dbt/model_sql_renderer.hpp"

namespace vz::dbt {
namespace {

// A model that loads `loads` and reads each of `reads` as a source of the folder "f".
DbtModel model(const std::string& name, const std::string& loads, const std::vector<std::string>& reads) {
  DbtModel out{.name = name, .columns = {{"ID"}}};
  out.meta.target_table = loads;
  std::string sql = "SELECT 1 AS ID";
  for (const auto& table : reads) {
    out.sources.push_back({"f", table, ""});
    sql += " UNION ALL SELECT ID FROM " + source_reference("f", table);
  }
  out.sql = sql;
  return out;
}

TEST(ProjectLinks, TablesOfTheProjectAreReadThroughTheirModels) {
  const std::vector<DbtModel> models = {
      model("err_employee", "ERR_EMPLOYEE", {"EMPLOYEE"}),
      model("snap_dim_employee", "DIM_EMPLOYEE", {"EMPLOYEE", "ERR_EMPLOYEE", "DIM_EMPLOYEE"}),
      // Two models that read each other's table: the second reference would close a cycle.
      model("a", "T_A", {"T_B"}),
      model("b", "T_B", {"T_A"}),
  };
  std::vector<DbtModel> linked = models;
  std::vector<DbtModel*> pointers;
  for (auto& m : linked) pointers.push_back(&m);
  link_project_models(pointers);
  ASSERT_EQ(linked.size(), 4u);
  EXPECT_EQ(linked[0].sql, models[0].sql);
  const std::string& snapshot = linked[1].sql;
  EXPECT_NE(snapshot.find("FROM {{ ref('err_employee') }}"), std::string::npos) << snapshot;
  EXPECT_NE(snapshot.find("FROM " + this_relation({{.name = "ID"}})), std::string::npos) << snapshot;
  ASSERT_EQ(linked[1].sources.size(), 1u);
  EXPECT_EQ(linked[1].sources[0].table, "EMPLOYEE");
  EXPECT_NE(linked[2].sql.find("{{ ref('b') }}"), std::string::npos) << linked[2].sql;
  EXPECT_EQ(linked[3].sql, models[3].sql);
  EXPECT_EQ(linked[3].sources.size(), 1u);
}

TEST(ProjectLinks, ATypeTwoTableIsReadThroughItsDimensionModel) {
  std::vector<DbtModel> linked = {model("snap_dim", "DIM", {"DIM"}), model("dim", "DIM", {}),
                                  model("report", "REPORT", {"DIM"})};
  linked[0].meta.kind = ModelKind::kSnapshot;
  linked[1].meta.versions_of = "snap_dim";
  linked[2].meta.source_mapping = "m_report";
  std::vector<DbtModel*> pointers;
  for (auto& m : linked) pointers.push_back(&m);
  link_project_models(pointers);
  EXPECT_NE(linked[0].sql.find("FROM " + this_relation({{.name = "ID"}})), std::string::npos)
      << linked[0].sql;
  EXPECT_NE(linked[2].sql.find("FROM {{ ref('dim') }}"), std::string::npos) << linked[2].sql;
  EXPECT_TRUE(linked[2].meta.warnings.empty());
}

TEST(ProjectLinks, ATableOfSeveralMappingsWarnsItsReaders) {
  std::vector<DbtModel> linked = {model("load_a", "T", {}), model("load_b", "t", {}),
                                  model("load_b2", "T", {}), model("reader", "R", {"T"})};
  const std::vector<std::string> mappings = {"m_a", "m_b", "m_b", "m_r"};
  for (std::size_t i = 0; i < linked.size(); ++i) linked[i].meta.source_mapping = mappings[i];
  std::vector<DbtModel*> pointers;
  for (auto& m : linked) pointers.push_back(&m);
  link_project_models(pointers);
  EXPECT_NE(linked[3].sql.find("{{ ref('load_a') }}"), std::string::npos) << linked[3].sql;
  EXPECT_EQ(linked[3].meta.warnings,
            std::vector<std::string>{
                "Source 'T': loaded by the models load_a (mapping m_a) and load_b (mapping m_b) "
                "\u2014 read through load_a only, without the rows the others load"});
  // A mapping's own models load their table without a word.
  EXPECT_TRUE(linked[0].meta.warnings.empty());
}

}  // namespace
}  // namespace vz::dbt
