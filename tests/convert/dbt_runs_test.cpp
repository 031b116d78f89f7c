// Converted dbt projects run on DuckDB as dbt runs them, two and three times in a row over changing
// source rows: what the tables hold after each run is what the tool's runs leave in them.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include <yaml-cpp/yaml.h>

#include "convert/conversion.hpp"
#include "inf/reader/reader_api.hpp"
#include "mapping_fixture.hpp"
#include "project_runner.hpp"
#include "support/fs.hpp"
#include "test_support/temp_dir.hpp"

namespace vz::convert {
namespace {

namespace fs = std::filesystem;
using dbt::testing::ProjectRunner;
using Rows = std::vector<std::string>;
using vz::test::MappingXml;
using vz::test::PortSpec;

// An export converted into a dbt project as a user converts it.
class ConvertedProject {
 public:
  explicit ConvertedProject(const MappingXml& mapping) {
    const fs::path file = dir_.write("export.xml", mapping.xml());
    report_ = run_conversion({.export_path = file, .output_dir = dir_ / "project"});
    ast_ = inf::reader::parse_powermart(file);
  }

  fs::path project() const { return dir_ / "project"; }
  const ConvertReport& report() const { return report_; }
  bool has(const std::string& path) const { return fs::exists(project() / path); }
  std::string text(const std::string& path) const { return support::read_text_file(project() / path); }
  /// The project on the engine, its declared tables empty.
  std::unique_ptr<ProjectRunner> runner(sql::testing::DuckdbEngine& engine) const {
    auto runner = std::make_unique<ProjectRunner>(engine, project(), ast_);
    EXPECT_TRUE(runner->table_errors().empty()) << runner->table_errors().front();
    return runner;
  }

 private:
  vz::test::TempDir dir_;
  ConvertReport report_;
  inf::model::PowermartAST ast_;
};

// Loads `rows` into the declared `table`, then runs the project once; every node must build.
void run_over(ProjectRunner& project, const std::string& table, const std::string& columns,
              const std::string& rows) {
  ASSERT_EQ(project.load(table, columns, rows), "");
  const auto run = project.run();
  ASSERT_TRUE(run.ok()) << "run " << project.runs() << ":\n" << run.errors();
}

// Items flow into DIM_ITEM through two instances of it: new items through DIM_ITEM_INS (an insert),
// items whose category changed through DIM_ITEM_UPD (an update that writes the key and the category
// only); a lookup on DIM_ITEM tells them apart.
MappingXml item_dimension() {
  MappingXml m("m_items");
  m.source("ITEM_SRC", {"ITEM_ID:integer(10,0)", "CATEGORY", "NAME"})
      .target("DIM_ITEM", {"ITEM_ID:integer(10,0)", "NAME", "CATEGORY"}, {"PRIMARY KEY"})
      .target_instance("DIM_ITEM_UPD", "DIM_ITEM")
      .transformation("SQ_ITEM", "Source Qualifier",
                      {{"ITEM_ID", "INPUT/OUTPUT", "", "", "integer(10,0)"}, {"CATEGORY"}, {"NAME"}})
      .connect_all("ITEM_SRC", "SQ_ITEM", {"ITEM_ID", "CATEGORY", "NAME"})
      .transformation("LKP_ITEM", "Lookup Procedure",
                      {{"ITEM_ID", "LOOKUP", "", "", "integer(10,0)"},
                       {"CATEGORY", "LOOKUP/OUTPUT"},
                       {"IN_ITEM_ID", "INPUT", "", "", "integer(10,0)"}},
                      {{"Lookup table name", "DIM_ITEM"}, {"Lookup condition", "ITEM_ID = IN_ITEM_ID"}})
      .connect("SQ_ITEM", "ITEM_ID", "LKP_ITEM", "IN_ITEM_ID")
      .transformation("EXP", "Expression",
                      {{"ITEM_ID", "INPUT/OUTPUT", "", "", "integer(10,0)"},
                       {"CATEGORY"},
                       {"NAME"},
                       {"OLD_CATEGORY", "INPUT/OUTPUT"}})
      .connect_all("SQ_ITEM", "EXP", {"ITEM_ID", "CATEGORY", "NAME"})
      .connect("LKP_ITEM", "CATEGORY", "EXP", "OLD_CATEGORY");
  const std::vector<PortSpec> ports = {
      {"ITEM_ID", "INPUT/OUTPUT", "", "", "integer(10,0)"}, {"CATEGORY"}, {"NAME"}, {"OLD_CATEGORY"}};
  const std::vector<std::string> fields = {"ITEM_ID", "CATEGORY", "NAME", "OLD_CATEGORY"};
  m.transformation("FIL_NEW", "Filter", ports, {{"Filter Condition", "ISNULL(OLD_CATEGORY)"}})
      .connect_all("EXP", "FIL_NEW", fields)
      .transformation("FIL_CHANGED", "Filter", ports,
                      {{"Filter Condition", "NOT ISNULL(OLD_CATEGORY) AND CATEGORY != OLD_CATEGORY"}})
      .connect_all("EXP", "FIL_CHANGED", fields)
      .transformation("UPD_INS", "Update Strategy", ports, {{"Update Strategy Expression", "DD_INSERT"}})
      .connect_all("FIL_NEW", "UPD_INS", fields)
      .transformation("UPD_UPD", "Update Strategy", ports, {{"Update Strategy Expression", "DD_UPDATE"}})
      .connect_all("FIL_CHANGED", "UPD_UPD", fields)
      .connect_all("UPD_INS", "DIM_ITEM", {"ITEM_ID", "CATEGORY", "NAME"})
      .connect_all("UPD_UPD", "DIM_ITEM_UPD", {"ITEM_ID", "CATEGORY"});
  return m;
}

// A second mapping that reports the items of DIM_ITEM by category.
MappingXml item_report() {
  MappingXml m("m_item_report");
  m.shortcut("DIM_ITEM_SRC", "DIM_ITEM", {"ITEM_ID", "NAME", "CATEGORY"}, true);
  m.target("ITEM_REPORT", {"ITEM_ID", "CATEGORY"})
      .transformation("SQ_DIM", "Source Qualifier", {{"ITEM_ID"}, {"NAME"}, {"CATEGORY"}})
      .connect_all("DIM_ITEM_SRC", "SQ_DIM", {"ITEM_ID", "NAME", "CATEGORY"})
      .connect_all("SQ_DIM", "ITEM_REPORT", {"ITEM_ID", "CATEGORY"});
  return m;
}

TEST(DbtRuns, OneTableLoadedThroughTwoInstancesIsOneModel) {
  VZ_REQUIRE_DUCKDB(engine);
  MappingXml items = item_dimension();
  items.with_mapping(item_report());
  const ConvertedProject converted(items);
  ASSERT_TRUE(converted.report().complete());
  // The model is named as the first instance's; the report reads it through ref().
  EXPECT_TRUE(converted.has("models/dim_item.sql"));
  EXPECT_FALSE(converted.has("models/dim_item_upd.sql"));
  EXPECT_NE(converted.text("models/m_item_report.sql").find("{{ ref('dim_item') }}"), std::string::npos)
      << converted.text("models/m_item_report.sql");
  // An update writes only the columns the update instance is fed: the name stays.
  EXPECT_NE(converted.text("models/dim_item.sql").find("merge_update_columns=['ITEM_ID', 'CATEGORY']"),
            std::string::npos)
      << converted.text("models/dim_item.sql");

  const auto project = converted.runner(*engine);
  const std::string columns = "ITEM_ID, CATEGORY, NAME";
  run_over(*project, "ITEM_SRC", columns, "VALUES (1, 'A', 'one'), (2, 'B', 'two')");
  EXPECT_EQ(project->rows("dim_item", "ITEM_ID, NAME, CATEGORY"), (Rows{"1|one|A", "2|two|B"}));
  // Item 1 changes its category (and its name, which the update does not write), item 3 is new.
  run_over(*project, "ITEM_SRC", columns, "VALUES (1, 'C', 'uno'), (2, 'B', 'two'), (3, 'D', 'three')");
  const Rows second = {"1|one|C", "2|two|B", "3|three|D"};
  EXPECT_EQ(project->rows("dim_item", "ITEM_ID, NAME, CATEGORY"), second);
  EXPECT_EQ(project->rows("m_item_report", "ITEM_ID, CATEGORY"), (Rows{"1|C", "2|B", "3|D"}));
  // Nothing new: the third run leaves the table as it was.
  run_over(*project, "ITEM_SRC", columns, "VALUES (1, 'C', 'uno'), (2, 'B', 'two'), (3, 'D', 'three')");
  EXPECT_EQ(project->rows("dim_item", "ITEM_ID, NAME, CATEGORY"), second);
}

TEST(DbtRuns, AnUpdateKeepsTheColumnsNoConnectorFeeds) {
  // CONTACTS is updated from the staged names; its NOTE column is the business of another load.
  VZ_REQUIRE_DUCKDB(engine);
  MappingXml m("m_contacts");
  m.source("STG_CONTACT", {"ID:integer(10,0)", "NAME"})
      .target("CONTACTS", {"ID:integer(10,0)", "NAME", "NOTE"}, {"PRIMARY KEY"})
      .transformation("SQ", "Source Qualifier", {{"ID", "INPUT/OUTPUT", "", "", "integer(10,0)"}, {"NAME"}})
      .connect_all("STG_CONTACT", "SQ", {"ID", "NAME"})
      .transformation("UPD", "Update Strategy", {{"ID", "INPUT/OUTPUT", "", "", "integer(10,0)"}, {"NAME"}},
                      {{"Update Strategy Expression", "DD_UPDATE"}})
      .connect_all("SQ", "UPD", {"ID", "NAME"})
      .connect_all("UPD", "CONTACTS", {"ID", "NAME"});
  const ConvertedProject converted(m);
  const auto project = converted.runner(*engine);
  run_over(*project, "STG_CONTACT", "ID, NAME", "VALUES (1, 'Ann'), (2, 'Bob')");
  ASSERT_EQ(project->execute("UPDATE " + project->relation("m_contacts") + " SET NOTE = 'vip' WHERE ID = 1"),
            "");
  run_over(*project, "STG_CONTACT", "ID, NAME", "VALUES (1, 'Anna'), (2, 'Bob')");
  EXPECT_EQ(project->rows("m_contacts", "ID, NAME, NOTE"), (Rows{"1|Anna|vip", "2|Bob|-"}));
}

TEST(DbtRuns, DateParametersCompareAsDates) {
  // $$SINCE has the value the tool starts a date parameter with, written in its format; $$CUTOFF a
  // declared one. The override compares a date column with the first as written, the expression with
  // the second.
  VZ_REQUIRE_DUCKDB(engine);
  MappingXml m("m_orders");
  m.source("ORDERS", {"ID:integer(10,0)", "PLACED:date(19,0)"})
      .parameter("$$SINCE", "", "date/time")
      .parameter("$$CUTOFF", "06/30/2024 00:00:00", "date/time")
      .transformation("SQ", "Source Qualifier",
                      {{"ID", "INPUT/OUTPUT", "", "", "integer(10,0)"},
                       {"PLACED", "INPUT/OUTPUT", "", "", "date/time(29,9)"}},
                      {{"Sql Query", "SELECT ID, PLACED FROM ORDERS WHERE PLACED > '$$SINCE'"}})
      .connect_all("ORDERS", "SQ", {"ID", "PLACED"})
      .transformation("EXP", "Expression",
                      {{"ID", "INPUT/OUTPUT", "", "", "integer(10,0)"},
                       {"PLACED", "INPUT", "", "", "date/time(29,9)"},
                       {"HALF", "OUTPUT", "IIF(PLACED > $$CUTOFF, 'second', 'first')"}})
      .connect_all("SQ", "EXP", {"ID", "PLACED"})
      .target("ORDER_HALVES", {"ID:integer(10,0)", "HALF"})
      .connect_all("EXP", "ORDER_HALVES", {"ID", "HALF"});
  const ConvertedProject converted(m);
  EXPECT_NE(converted.text("dbt_project.yml").find("SINCE: 01/01/1753 00:00:00"), std::string::npos)
      << converted.text("dbt_project.yml");
  const auto project = converted.runner(*engine);
  run_over(*project, "ORDERS", "ID, PLACED", "VALUES (1, DATE '2024-01-05'), (2, DATE '2024-08-01')");
  EXPECT_EQ(project->rows("m_orders", "ID, HALF"), (Rows{"1|first", "2|second"}));
}

// Events loaded into EVENT_FACT, each run inserting them; the hooks write to LOAD_LOG.
MappingXml event_facts() {
  MappingXml m("m_events");
  m.source("EVENTS", {"ID:integer(10,0)"})
      .source("LOAD_LOG", {"N:integer(10,0)"})
      .transformation("SQ", "Source Qualifier", {{"ID", "INPUT/OUTPUT", "", "", "integer(10,0)"}})
      .connect_all("EVENTS", "SQ", {"ID"})
      .transformation("UPD", "Update Strategy", {{"ID", "INPUT/OUTPUT", "", "", "integer(10,0)"}},
                      {{"Update Strategy Expression", "DD_INSERT"}})
      .connect_all("SQ", "UPD", {"ID"})
      .target("EVENT_FACT", {"ID:integer(10,0)"})
      .connect_all("UPD", "EVENT_FACT", {"ID"});
  return m;
}

// What the hooks wrote to LOAD_LOG.
Rows logged(sql::testing::DuckdbEngine& engine, const ProjectRunner& project) {
  const auto log = engine.query("SELECT N FROM " + project.source("LOAD_LOG"));
  EXPECT_EQ(log.error, "");
  return dbt::testing::row_texts(log);
}

TEST(DbtRuns, HooksOnTheModelsTableWaitForTheTable) {
  // Each run deletes the event of id 1 before the load and counts the table's rows: the session does
  // both before the load, the mapping's target instance (no session runs it) counts after it. On the first
  // run the table does not exist yet.
  VZ_REQUIRE_DUCKDB(engine);
  struct Case {
    std::string name;
    MappingXml mapping;
    Rows log;  // after the second run
  };
  const Case cases[] = {
      {"session pre SQL",
       event_facts().session(
           "s_events", "EVENT_FACT", "Pre SQL",
           "INSERT INTO LOAD_LOG SELECT COUNT(*) FROM EVENT_FACT; DELETE FROM EVENT_FACT WHERE "
           "ID = 1"),
       {"0", "2"}},
      {"the target's own pre and post SQL",
       event_facts().target_attributes(
           "EVENT_FACT", {{"Pre SQL", "DELETE FROM EVENT_FACT WHERE ID = 1"},
                          {"Post SQL", "INSERT INTO LOAD_LOG SELECT COUNT(*) FROM EVENT_FACT"}}),
       {"2", "3"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ConvertedProject converted(c.mapping);
    const auto project = converted.runner(*engine);
    run_over(*project, "EVENTS", "ID", "VALUES (1), (2)");
    EXPECT_EQ(project->rows("m_events", "ID"), (Rows{"1", "2"}));
    run_over(*project, "EVENTS", "ID", "VALUES (1), (2)");
    EXPECT_EQ(project->rows("m_events", "ID"), (Rows{"1", "2", "2"}));
    EXPECT_EQ(logged(*engine, *project), c.log);
  }
}

TEST(DbtRuns, EachSourceIsDeclaredOnceWithTheSchemaItsParameterNames) {
  // m_runs reads the job table in the schema $$REPO names; m_customers reads CUST_T through its
  // definition and, in an override, as cust_t.
  VZ_REQUIRE_DUCKDB(engine);
  MappingXml runs("m_runs");
  runs.source("WF_RUNS", {"RUN_ID:integer(10,0)"})
      .parameter("$$REPO", "ETL_REPO")
      .transformation("SQ_RUNS", "Source Qualifier", {{"RUN_ID", "INPUT/OUTPUT", "", "", "integer(10,0)"}},
                      {{"Sql Query", "SELECT MAX(RUN_ID) AS RUN_ID FROM $$REPO.WF_RUNS"}})
      .connect_all("WF_RUNS", "SQ_RUNS", {"RUN_ID"})
      .target("LAST_RUN", {"RUN_ID:integer(10,0)"})
      .connect_all("SQ_RUNS", "LAST_RUN", {"RUN_ID"});
  MappingXml customers("m_customers");
  customers.source("CUST_T", {"ID:integer(10,0)"})
      .transformation("SQ_CUST", "Source Qualifier", {{"ID", "INPUT/OUTPUT", "", "", "integer(10,0)"}},
                      {{"Sql Query", "SELECT c.ID FROM cust_t c"}})
      .connect_all("CUST_T", "SQ_CUST", {"ID"})
      .target("CUST_COPY", {"ID:integer(10,0)"})
      .connect_all("SQ_CUST", "CUST_COPY", {"ID"});
  runs.with_mapping(customers);
  const ConvertedProject converted(runs);
  const YAML::Node sources = YAML::Load(converted.text("models/sources.yml"))["sources"];
  std::map<std::string, std::vector<std::string>> declared;
  for (const auto& source : sources) {
    auto& tables = declared[source["name"].as<std::string>()];
    for (const auto& table : source["tables"]) tables.push_back(table["name"].as<std::string>());
    if (source["name"].as<std::string>() == "repo")
      EXPECT_EQ(source["schema"].as<std::string>(), "{{ var('REPO') }}");
  }
  EXPECT_EQ(declared, (std::map<std::string, std::vector<std::string>>{{"f", {"CUST_T", "WF_RUNS"}},
                                                                       {"repo", {"WF_RUNS"}}}));
  EXPECT_EQ(converted.text("models/sources.yml").find("PCVAR"), std::string::npos);
  EXPECT_NE(converted.text("dbt_project.yml").find("REPO: ETL_REPO"), std::string::npos)
      << converted.text("dbt_project.yml");
  const auto project = converted.runner(*engine);
  ASSERT_EQ(project->load("CUST_T", "ID", "VALUES (1), (2)"), "");
  run_over(*project, "WF_RUNS", "RUN_ID", "VALUES (7), (9)");
  EXPECT_EQ(project->rows("m_runs", "RUN_ID"), Rows{"9"});
  EXPECT_EQ(project->rows("m_customers", "ID"), (Rows{"1", "2"}));
}

// Customers staged in STG_CUST become versions of DIM_CUST: a lookup of the current version tells new
// customers (DIM_CUST_NEW) and moved ones (a new version through DIM_CUST_CHG, the old one closed through
// DIM_CUST_CLOSE, an update) apart; the key comes from a sequence, the versions carry their start and end
// dates and a current flag.
MappingXml customer_dimension() {
  MappingXml m("m_customers");
  const std::vector<std::string> fields = {"CUST_ID", "CITY",    "EFF_ST", "EFF_ED",
                                           "CUR",     "NOT_CUR", "OLD_SK", "OLD_CITY"};
  const std::vector<PortSpec> ports = {{"CUST_ID", "INPUT/OUTPUT", "", "", "integer(10,0)"},
                                       {"CITY"},
                                       {"EFF_ST", "INPUT/OUTPUT", "", "", "date/time(29,9)"},
                                       {"EFF_ED", "INPUT/OUTPUT", "", "", "date/time(29,9)"},
                                       {"CUR"},
                                       {"NOT_CUR"},
                                       {"OLD_SK", "INPUT/OUTPUT", "", "", "integer(10,0)"},
                                       {"OLD_CITY"}};
  m.source("STG_CUST", {"CUST_ID:integer(10,0)", "CITY"})
      .target("DIM_CUST",
              {"CUST_SK:integer(10,0)", "CUST_ID:integer(10,0)", "CITY", "START_DATE:date(19,0)",
               "END_DATE:date(19,0)", "IS_CURRENT:char(1,0)"},
              {"PRIMARY KEY"})
      .target_instance("DIM_CUST_CHG", "DIM_CUST")
      .target_instance("DIM_CUST_CLOSE", "DIM_CUST")
      .transformation("SQ_CUST", "Source Qualifier", {ports[0], ports[1]})
      .connect_all("STG_CUST", "SQ_CUST", {"CUST_ID", "CITY"})
      .transformation("LKP_CUST", "Lookup Procedure",
                      {{"CUST_SK", "LOOKUP/OUTPUT", "", "", "integer(10,0)"},
                       {"CUST_ID", "LOOKUP", "", "", "integer(10,0)"},
                       {"CITY", "LOOKUP/OUTPUT"},
                       {"IN_CUST_ID", "INPUT", "", "", "integer(10,0)"}},
                      {{"Lookup table name", "DIM_CUST"},
                       {"Lookup condition", "CUST_ID = IN_CUST_ID"},
                       {"Lookup Source Filter", "IS_CURRENT = 'Y'"}})
      .connect("SQ_CUST", "CUST_ID", "LKP_CUST", "IN_CUST_ID")
      .transformation("EXP", "Expression",
                      {ports[0],
                       ports[1],
                       {"EFF_ST", "OUTPUT", "TRUNC(SYSDATE)", "", "date/time(29,9)"},
                       {"EFF_ED", "OUTPUT", "TO_DATE('12/31/9999', 'MM/DD/YYYY')", "", "date/time(29,9)"},
                       {"CUR", "OUTPUT", "'Y'"},
                       {"NOT_CUR", "OUTPUT", "'N'"},
                       ports[6],
                       ports[7]})
      .connect_all("SQ_CUST", "EXP", {"CUST_ID", "CITY"})
      .connect("LKP_CUST", "CUST_SK", "EXP", "OLD_SK")
      .connect("LKP_CUST", "CITY", "EXP", "OLD_CITY")
      .transformation("FIL_NEW", "Filter", ports, {{"Filter Condition", "ISNULL(OLD_SK)"}})
      .connect_all("EXP", "FIL_NEW", fields)
      .transformation("FIL_CHG", "Filter", ports,
                      {{"Filter Condition", "NOT ISNULL(OLD_SK) AND CITY != OLD_CITY"}})
      .connect_all("EXP", "FIL_CHG", fields)
      .transformation("SEQ", "Sequence", {{"NEXTVAL", "OUTPUT", "", "", "bigint(19,0)"}},
                      {{"Current Value", "100"}})
      .transformation("UPD_CLOSE", "Update Strategy", ports, {{"Update Strategy Expression", "DD_UPDATE"}})
      .connect_all("FIL_CHG", "UPD_CLOSE", fields);
  for (const char* instance : {"DIM_CUST", "DIM_CUST_CHG"}) {
    const char* from = std::string_view(instance) == "DIM_CUST" ? "FIL_NEW" : "FIL_CHG";
    m.connect("SEQ", "NEXTVAL", instance, "CUST_SK")
        .connect(from, "CUST_ID", instance, "CUST_ID")
        .connect(from, "CITY", instance, "CITY")
        .connect(from, "EFF_ST", instance, "START_DATE")
        .connect(from, "EFF_ED", instance, "END_DATE")
        .connect(from, "CUR", instance, "IS_CURRENT");
  }
  m.connect("UPD_CLOSE", "OLD_SK", "DIM_CUST_CLOSE", "CUST_SK")
      .connect("UPD_CLOSE", "EFF_ST", "DIM_CUST_CLOSE", "END_DATE")
      .connect("UPD_CLOSE", "NOT_CUR", "DIM_CUST_CLOSE", "IS_CURRENT");
  return m;
}

TEST(DbtRuns, TypeTwoVersionsComeFromTheSnapshot) {
  VZ_REQUIRE_DUCKDB(engine);
  const ConvertedProject converted(customer_dimension());
  ASSERT_TRUE(converted.report().complete());
  const auto project = converted.runner(*engine);
  const std::string columns = "CUST_ID, CITY";
  const std::vector<std::string> moves = {"VALUES (1, 'Cairo'), (2, 'Giza')",
                                          "VALUES (1, 'Alex'), (2, 'Giza'), (3, 'Aswan')",
                                          "VALUES (1, 'Luxor'), (2, 'Giza'), (3, 'Aswan')"};
  for (const auto& rows : moves) {
    run_over(*project, "STG_CUST", columns, rows);
    // After every run each customer has one current version, and every version a key of its own.
    EXPECT_EQ(project->rows("dim_cust", "CUST_ID, count(*)", "IS_CURRENT = 'Y' GROUP BY CUST_ID"),
              project->runs() == 1 ? (Rows{"1|1", "2|1"}) : (Rows{"1|1", "2|1", "3|1"}));
    EXPECT_EQ(project->rows("dim_cust", "count(*) = count(DISTINCT CUST_SK)"), Rows{"true"});
  }
  EXPECT_EQ(project->rows("dim_cust", "CUST_ID, CITY, IS_CURRENT, END_DATE = DATE '9999-12-31'"),
            (Rows{"1|Alex|N|false", "1|Cairo|N|false", "1|Luxor|Y|true", "2|Giza|Y|true", "3|Aswan|Y|true"}));
  // The keys go on from the sequence's value, version after version.
  EXPECT_EQ(project->rows("dim_cust", "min(CUST_SK), max(CUST_SK)"), Rows{"100|104"});
}

// Each run stages new orders; the key of ORDER_FACT (`table`) comes from a sequence, from 100 in steps of 5.
// With `codes`, the sequence also numbers ORDER_CODES, whose code is ten times its value.
MappingXml keyed_orders(bool codes) {
  MappingXml m("m_orders");
  m.source("STG_ORDER", {"ID:integer(10,0)"})
      .transformation("SQ", "Source Qualifier", {{"ID", "INPUT/OUTPUT", "", "", "integer(10,0)"}})
      .connect_all("STG_ORDER", "SQ", {"ID"})
      .transformation("SEQ", "Sequence", {{"NEXTVAL", "OUTPUT", "", "", "bigint(19,0)"}},
                      {{"Current Value", "100"}, {"Increment By", "5"}})
      .transformation("UPD", "Update Strategy",
                      {{"ID", "INPUT/OUTPUT", "", "", "integer(10,0)"},
                       {"ORDER_SK", "INPUT/OUTPUT", "", "", "bigint(19,0)"}},
                      {{"Update Strategy Expression", "DD_INSERT"}})
      .connect_all("SQ", "UPD", {"ID"})
      .connect("SEQ", "NEXTVAL", "UPD", "ORDER_SK")
      .target("ORDER_FACT", {"ORDER_SK:bigint(19,0)", "ID:integer(10,0)"}, {"PRIMARY KEY"})
      .connect_all("UPD", "ORDER_FACT", {"ORDER_SK", "ID"});
  if (codes)
    m.transformation("EXP", "Expression",
                     {{"ID", "INPUT/OUTPUT", "", "", "integer(10,0)"},
                      {"SEQ_IN", "INPUT", "", "", "bigint(19,0)"},
                      {"CODE", "OUTPUT", "SEQ_IN * 10", "", "bigint(19,0)"}})
        .connect_all("UPD", "EXP", {"ID"})
        .connect("SEQ", "NEXTVAL", "EXP", "SEQ_IN")
        .target("ORDER_CODES", {"ID:integer(10,0)", "CODE:bigint(19,0)"})
        .connect_all("EXP", "ORDER_CODES", {"ID", "CODE"});
  return m;
}

TEST(DbtRuns, GeneratedKeysGoOnFromTheHighestStoredKey) {
  // Alone, the key goes on from what the table holds; numbering two tables, the sequence cannot, and the
  // models say so.
  VZ_REQUIRE_DUCKDB(engine);
  const std::vector<std::string> staged = {"VALUES (1), (2)", "VALUES (3), (4)", "VALUES (5)"};
  struct Case {
    bool codes;
    std::string model;
    Rows keys;  // after the third run
  };
  const Case cases[] = {
      {false, "m_orders", {"100|1", "105|2", "110|3", "115|4", "120|5"}},
      {true, "order_fact", {"100|1", "100|3", "100|5", "105|2", "105|4"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    const ConvertedProject converted(keyed_orders(c.codes));
    ASSERT_TRUE(converted.report().complete());
    const auto project = converted.runner(*engine);
    for (const auto& rows : staged) run_over(*project, "STG_ORDER", "ID", rows);
    EXPECT_EQ(project->rows(c.model, "ORDER_SK, ID"), c.keys);
    const std::string schema = converted.text("models/" + c.model + ".yml");
    EXPECT_EQ(schema.find("the model numbers from 100 on every run") != std::string::npos, c.codes) << schema;
  }
}

TEST(DbtRuns, ADimensionsOwnPostSqlRunsWithItsSnapshot) {
  // The dimension's target instance logs the number of its rows after each load: the snapshot runs it on
  // its versions.
  VZ_REQUIRE_DUCKDB(engine);
  MappingXml m = customer_dimension();
  m.source("LOAD_LOG", {"N:integer(10,0)"})
      .target_attributes("DIM_CUST", {{"Post SQL", "INSERT INTO LOAD_LOG SELECT COUNT(*) FROM DIM_CUST"}});
  const ConvertedProject converted(m);
  ASSERT_TRUE(converted.has("snapshots/snap_dim_cust.sql"));
  EXPECT_NE(converted.text("snapshots/snap_dim_cust.sql").find("post_hook"), std::string::npos)
      << converted.text("snapshots/snap_dim_cust.sql");
  const auto project = converted.runner(*engine);
  run_over(*project, "STG_CUST", "CUST_ID, CITY", "VALUES (1, 'Cairo')");
  run_over(*project, "STG_CUST", "CUST_ID, CITY", "VALUES (1, 'Alex'), (2, 'Giza')");
  EXPECT_EQ(project->rows("dim_cust", "CUST_ID, CITY"), (Rows{"1|Alex", "1|Cairo", "2|Giza"}));
  EXPECT_EQ(logged(*engine, *project), (Rows{"1", "3"}));
}

TEST(DbtRuns, ALookupThatReportsAnErrorRejectsRowsWithSeveralMatches) {
  // Order lines take their product's price; product 20 has two prices in the first run, one in the second.
  VZ_REQUIRE_DUCKDB(engine);
  MappingXml m("m_priced");
  m.source("ORDER_LINE", {"LINE_ID:integer(10,0)", "PRODUCT_ID:integer(10,0)"})
      .source("PRICES", {"PRODUCT_ID:integer(10,0)", "PRICE:decimal(10,2)"})
      .transformation("SQ", "Source Qualifier",
                      {{"LINE_ID", "INPUT/OUTPUT", "", "", "integer(10,0)"},
                       {"PRODUCT_ID", "INPUT/OUTPUT", "", "", "integer(10,0)"}})
      .connect_all("ORDER_LINE", "SQ", {"LINE_ID", "PRODUCT_ID"})
      .transformation("LKP_PRICE", "Lookup Procedure",
                      {{"PRODUCT_ID", "LOOKUP", "", "", "integer(10,0)"},
                       {"PRICE", "LOOKUP/OUTPUT", "", "", "decimal(10,2)"},
                       {"IN_PRODUCT_ID", "INPUT", "", "", "integer(10,0)"}},
                      {{"Lookup table name", "PRICES"},
                       {"Lookup condition", "PRODUCT_ID = IN_PRODUCT_ID"},
                       {"Lookup policy on multiple match", "Report Error"}})
      .connect("SQ", "PRODUCT_ID", "LKP_PRICE", "IN_PRODUCT_ID")
      .transformation("EXP", "Expression",
                      {{"LINE_ID", "INPUT/OUTPUT", "", "", "integer(10,0)"},
                       {"PRODUCT_ID", "INPUT/OUTPUT", "", "", "integer(10,0)"},
                       {"PRICE", "INPUT/OUTPUT", "", "", "decimal(10,2)"}})
      .connect_all("SQ", "EXP", {"LINE_ID", "PRODUCT_ID"})
      .connect("LKP_PRICE", "PRICE", "EXP", "PRICE")
      .target("ORDER_PRICED", {"LINE_ID:integer(10,0)", "PRODUCT_ID:integer(10,0)", "PRICE:decimal(10,2)"})
      .connect_all("EXP", "ORDER_PRICED", {"LINE_ID", "PRODUCT_ID", "PRICE"});
  const ConvertedProject converted(m);
  ASSERT_TRUE(converted.has("models/m_priced__rejects.sql"));
  EXPECT_EQ(converted.text("models/m_priced.yml").find("not fully supported"), std::string::npos);
  const auto project = converted.runner(*engine);
  ASSERT_EQ(project->load("PRICES", "PRODUCT_ID, PRICE", "VALUES (10, 5), (20, 7), (20, 8)"), "");
  run_over(*project, "ORDER_LINE", "LINE_ID, PRODUCT_ID", "VALUES (1, 10), (2, 20), (3, 30)");
  EXPECT_EQ(project->rows("m_priced", "LINE_ID, PRICE"), (Rows{"1|5.00", "3|-"}));
  // The rejected line carries its first match, with the reason.
  const Rows rejected = {"2|20|7.00|Lookup LKP_PRICE: more than one match"};
  EXPECT_EQ(project->rows("m_priced__rejects", "LINE_ID, PRODUCT_ID, PRICE, reject_reason"), rejected);
  // Once product 20 has one price its line loads, and the rejects keep what earlier runs rejected.
  ASSERT_EQ(project->load("PRICES", "PRODUCT_ID, PRICE", "VALUES (10, 5), (20, 7)"), "");
  run_over(*project, "ORDER_LINE", "LINE_ID, PRODUCT_ID", "VALUES (1, 10), (2, 20), (3, 30)");
  EXPECT_EQ(project->rows("m_priced", "LINE_ID, PRICE"), (Rows{"1|5.00", "2|7.00", "3|-"}));
  EXPECT_EQ(project->rows("m_priced__rejects", "LINE_ID, PRODUCT_ID, PRICE, reject_reason"), rejected);
}

TEST(DbtRuns, AByteOrderMarkInANameIsNoPartOfIt) {
  // The lookup's key port and the connector into the target were saved with a mark before the name; the
  // condition names the port without one.
  VZ_REQUIRE_DUCKDB(engine);
  const std::string mark = "\xEF\xBB\xBF";
  MappingXml m("m_balances");
  m.source("CUSTOMERS", {"CUST:integer(10,0)"})
      .source("BALANCES", {"CustomerId:integer(10,0)", "Balance:integer(10,0)"})
      .transformation("SQ", "Source Qualifier", {{"CUST", "INPUT/OUTPUT", "", "", "integer(10,0)"}})
      .connect_all("CUSTOMERS", "SQ", {"CUST"})
      .transformation("LKP_BAL", "Lookup Procedure",
                      {{mark + "CustomerId", "LOOKUP", "", "", "integer(10,0)"},
                       {"Balance", "LOOKUP/OUTPUT", "", "", "integer(10,0)"},
                       {"IN_CUST", "INPUT", "", "", "integer(10,0)"}},
                      {{"Lookup table name", "BALANCES"}, {"Lookup condition", "CustomerId = IN_CUST"}})
      .connect("SQ", "CUST", "LKP_BAL", "IN_CUST")
      .transformation("EXP", "Expression",
                      {{"CUST", "INPUT/OUTPUT", "", "", "integer(10,0)"},
                       {"Balance", "INPUT/OUTPUT", "", "", "integer(10,0)"}})
      .connect_all("SQ", "EXP", {"CUST"})
      .connect("LKP_BAL", "Balance", "EXP", mark + "Balance")
      .target("CUST_BALANCE", {"CUST:integer(10,0)", "Balance:integer(10,0)"})
      .connect_all("EXP", "CUST_BALANCE", {"CUST", "Balance"});
  const ConvertedProject converted(m);
  ASSERT_TRUE(converted.report().complete());
  const auto& warnings = converted.report().run_warnings.list();
  EXPECT_EQ(std::count_if(warnings.begin(), warnings.end(),
                          [](const auto& warning) {
                            return warning.message.ends_with(
                                "holds a byte-order mark; it is removed from the name");
                          }),
            2);
  const auto project = converted.runner(*engine);
  ASSERT_EQ(project->load("BALANCES", "CustomerId, Balance", "VALUES (1, 10), (2, 20)"), "");
  run_over(*project, "CUSTOMERS", "CUST", "VALUES (1), (2), (3)");
  EXPECT_EQ(project->rows("m_balances", "CUST, Balance"), (Rows{"1|10", "2|20", "3|-"}));
}

}  // namespace
}  // namespace vz::convert
