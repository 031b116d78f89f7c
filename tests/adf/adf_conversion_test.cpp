/*
 * Feeds Informatica export XML through the Data Factory conversion and compares the resulting ARM
 * template, parameters, warnings and README with fixed expectations. Two embedded exports drive
 * the tests: the first covers pipelines, triggers and name clashes, the second covers datasets and
 * the connections they stand on. The output folder acts as an input here, since resource files
 * already lying in it join the template. Tests that need warnings or the README go through
 * run_adf, while those about the template alone call build_adf_conversion directly. Resource names
 * are compared in the form child_name_expression gives them.
 */
#include "adf/adf_conversion.hpp"

#include <filesystem>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "adf/arm_template_builder.hpp"
#include "adf_run.hpp"
#include "inf/parser/xml_export_reader.hpp"
#include "support/fs.hpp"
#include "support/logging.hpp"
#include "support/text.hpp"

namespace vz::adf {
namespace {

namespace fs = std::filesystem;

// Two folders: one with a scheduled and an on-demand workflow, a worklet and the connection forms of
// real exports; one whose workflow repeats a pipeline name of the first.
constexpr std::string_view kExport = R"(<?xml version="1.0" encoding="UTF-8"?>
<POWERMART CREATION_DATE="" REPOSITORY_VERSION="1">
<REPOSITORY NAME="r" VERSION="1" CODEPAGE="UTF-8" DATABASETYPE="Oracle">
<FOLDER NAME="F">
  <SCHEDULER NAME="Nightly" REUSABLE="YES"><SCHEDULEINFO SCHEDULETYPE="CUSTOMIZED"/></SCHEDULER>
  <SESSION NAME="s_load" MAPPINGNAME="m_Orders" REUSABLE="YES">
    <SESSIONEXTENSION NAME="Relational Reader" SINSTANCENAME="SQ_A" TRANSFORMATIONTYPE="Source Qualifier" TYPE="READER">
      <CONNECTIONREFERENCE CNXREFNAME="DB Connection" CONNECTIONNAME="" CONNECTIONNUMBER="1" CONNECTIONSUBTYPE="" CONNECTIONTYPE="Relational" VARIABLE="$DBConnection_Src"/>
    </SESSIONEXTENSION>
    <SESSIONEXTENSION NAME="Relational Writer" SINSTANCENAME="T_A" TRANSFORMATIONTYPE="Target Definition" TYPE="WRITER">
      <CONNECTIONREFERENCE CNXREFNAME="DB Connection" CONNECTIONNAME="Sales_DWH" CONNECTIONNUMBER="1" CONNECTIONSUBTYPE="Microsoft SQL Server" CONNECTIONTYPE="Relational" VARIABLE=""/>
    </SESSIONEXTENSION>
    <SESSIONEXTENSION NAME="File Reader" SINSTANCENAME="SQ_B" TRANSFORMATIONTYPE="Source Qualifier" TYPE="READER">
      <CONNECTIONREFERENCE CNXREFNAME="" CONNECTIONNAME="" CONNECTIONNUMBER="1" CONNECTIONSUBTYPE="" CONNECTIONTYPE="" VARIABLE=""/>
    </SESSIONEXTENSION>
  </SESSION>
  <WORKLET NAME="wl_Dims">
    <TASKINSTANCE NAME="Start" TASKNAME="Start" TASKTYPE="Start"/>
    <TASKINSTANCE NAME="s_load" TASKNAME="s_load" TASKTYPE="Session"/>
    <WORKFLOWLINK FROMTASK="Start" TOTASK="s_load" CONDITION=""/>
  </WORKLET>
  <WORKFLOW NAME="wf_Nightly" SCHEDULERNAME="Nightly" REUSABLE_SCHEDULER="YES">
    <TASKINSTANCE NAME="Start" TASKNAME="Start" TASKTYPE="Start"/>
    <TASKINSTANCE NAME="wl_run" TASKNAME="wl_Dims" TASKTYPE="Worklet"/>
    <TASKINSTANCE NAME="s_again" TASKNAME="s_load" TASKTYPE="Session"/>
    <WORKFLOWLINK FROMTASK="Start" TOTASK="wl_run" CONDITION=""/>
    <WORKFLOWLINK FROMTASK="wl_run" TOTASK="s_again" CONDITION=""/>
  </WORKFLOW>
  <WORKFLOW NAME="wf_Manual">
    <SCHEDULER NAME="Scheduler" REUSABLE="NO"><SCHEDULEINFO SCHEDULETYPE="ONDEMAND"/></SCHEDULER>
    <TASKINSTANCE NAME="s_load" TASKNAME="s_load" TASKTYPE="Session"/>
  </WORKFLOW>
</FOLDER>
<FOLDER NAME="G">
  <WORKFLOW NAME="WF_MANUAL"/>
</FOLDER>
</REPOSITORY>
</POWERMART>
)";

// Gives a test an output path that starts out absent. The path is the same for all tests of one
// process, so the removal before and after matters: a df_m_orders.json left by one test would
// satisfy the dependency that another expects to be lacking.
class AdfConversionTest : public ::testing::Test {
 protected:
  // Clears what an aborted run with the same process id may have left. The folder is not created
  // here; a test that needs files in it writes them itself, and the others convert against a
  // folder that does not exist.
  void SetUp() override {
    // The process id keeps test processes that run side by side out of each other's folder.
    out_ = fs::temp_directory_path() / ("vz_adf_conversion_" + std::to_string(::getpid()));
    fs::remove_all(out_);
  }
  void TearDown() override { fs::remove_all(out_); }
  fs::path out_;
};

// Checks the whole path for kExport: which files come out, which resources the template holds and
// in what order, what they depend on, and what the user is told about a repeated pipeline name.
TEST_F(AdfConversionTest, ConvertsWorkflowsWorkletsConnectionsAndSchedules) {
  // A data flow made elsewhere in the output directory joins the template.
  support::write_text_file(out_ / "dataflows" / "df_m_orders.json",
                           R"({"name": "df_m_orders", "properties": {}})", true);
  // Has to exist before the run, so that the closing check sees what the conversion logs.
  support::LogCapture logs;
  // Nothing is written to out_ by this call; the path is passed so that the data flow file above
  // is found.
  const test::AdfRun result = test::run_adf(inf::parser::parse_powermart_xml_memory(kExport), out_);
  std::vector<std::string> paths;
  for (const auto& file : result.output.files.files()) paths.push_back(file.path);
  // Fatal on a mismatch, because paths[0] and paths[5] are read next.
  ASSERT_EQ(paths.size(), 6u);
  EXPECT_EQ(paths[0], "deploy/gondrel.json");
  EXPECT_EQ(paths[5], "deploy/README.md");

  std::map<std::string, Json> by_name;
  // The map is sorted by name and so loses the template's order, which is checked through this
  // list.
  std::vector<std::string> order;
  for (const Json& resource : result.arm_template["resources"]) {
    by_name[resource["name"]] = resource;
    order.push_back(resource["name"]);
  }
  const auto child = [](std::string_view name) { return child_name_expression(name); };
  // The worklet's pipeline stands ahead of the workflow pipeline that runs it. Session s_load
  // gives two linked services: the reader's variable $DBConnection_Src becomes
  // ls_dbconnection_src, the writer's Sales_DWH becomes ls_sales_dwh, and the file reader's empty
  // reference gives none. Only wf_Nightly has a trigger, as the scheduler of wf_Manual is ONDEMAND
  // and WF_MANUAL has none.
  EXPECT_EQ(order,
            (std::vector<std::string>{
                "[parameters('factoryName')]", child("ir-zelto-managed"), child("ls_dbconnection_src"),
                child("ls_sales_dwh"), child("df_m_orders"), child("pl_wl_dims"), child("pl_wf_nightly"),
                child("pl_wf_manual"), child("pl_wf_manual_2"), child("trigger_pl_wf_nightly")}));
  // The variable's reference has an empty subtype and still gets a type, AzureSqlDatabase; the
  // other one's type follows its subtype "Microsoft SQL Server".
  EXPECT_EQ(by_name[child("ls_dbconnection_src")]["properties"]["type"], "AzureSqlDatabase");
  EXPECT_EQ(by_name[child("ls_sales_dwh")]["properties"]["type"], "SqlServer");
  // The workflow runs s_load directly as s_again, hence the data flow, and runs wl_Dims as wl_run,
  // hence the worklet's pipeline. Dependencies follow the pipeline's name, not the name of the
  // task instance.
  EXPECT_EQ(by_name[child("pl_wf_nightly")]["dependsOn"],
            Json::array({"[parameters('factoryName')]", child("df_m_orders"), child("ir-zelto-managed"),
                         child("pl_wl_dims")}));
  EXPECT_EQ(by_name[child("trigger_pl_wf_nightly")]["dependsOn"],
            Json::array({"[parameters('factoryName')]", child("pl_wf_nightly")}));
  EXPECT_EQ(result.arm_parameters["parameters"].size(), 4u);  // factory, location, two connection strings

  // The second folder's WF_MANUAL would be a second pl_wf_manual: it is kept under a suffix, and the user
  // hears of it.
  ASSERT_EQ(result.output.run_warnings.size(), 1u);
  // wf_Manual and WF_MANUAL differ only in case, and both lead to pl_wf_manual. The one from the
  // earlier folder keeps the plain name.
  EXPECT_EQ(
      result.output.run_warnings.list()[0].message,
      "Workflow 'WF_MANUAL' of folder 'G' gives the pipeline pl_wf_manual a second time; it is written as "
      "pl_wf_manual_2");
  EXPECT_TRUE(logs.texts(support::LogLevel::warn).empty());
}

// Same export as above, but without the data flow file, so the pipelines refer to a df_m_orders
// that the template does not hold. That has to end in a warning and not in a dependency that
// cannot be resolved at deployment.
TEST_F(AdfConversionTest, WarnsOfDataFlowsTheTemplateLacks) {
  support::LogCapture logs;
  const test::AdfRun result = test::run_adf(inf::parser::parse_powermart_xml_memory(kExport), out_);
  // The user hears of it with the conversion's warnings, not in a log line.
  EXPECT_TRUE(logs.texts(support::LogLevel::warn).empty());
  const auto& warnings = result.output.run_warnings.list();
  // One of the two is the repeated pipeline name that kExport brings along in the test above. The
  // assertion also guards the index used below.
  ASSERT_EQ(warnings.size(), 2u);
  // pl_wl_dims, pl_wf_nightly and pl_wf_manual all run df_m_orders, yet the message counts it as
  // one: missing names are told once, not per pipeline. Only this part of the text is compared, so
  // the rest may be reworded.
  EXPECT_NE(
      warnings[1].message.find("lacks 1 data flow(s) or pipeline(s) that its pipelines run (df_m_orders)"),
      std::string::npos)
      << warnings[1].message;
  // The pipelines wait only for what the template holds.
  for (const Json& resource : result.arm_template["resources"])
    for (const Json& dependency : resource.value("dependsOn", Json::array()))
      EXPECT_EQ(dependency.get<std::string>().find("df_m_orders"), std::string::npos) << dependency;
}

// A mapping run by two sessions: the first reads through its source qualifier's connection and writes
// through the target's, its lookup follows "$Source"; the second's task instance gives the target
// another connection; a third session runs a mapping the export lacks.
constexpr std::string_view kDatasetsExport = R"x(<?xml version="1.0" encoding="UTF-8"?>
<POWERMART CREATION_DATE="" REPOSITORY_VERSION="1">
<REPOSITORY NAME="r" VERSION="1" CODEPAGE="UTF-8" DATABASETYPE="Oracle">
<FOLDER NAME="F">
  <SOURCE NAME="ORDERS" DATABASETYPE="Oracle" DBDNAME="SALES">
    <SOURCEFIELD NAME="ID" DATATYPE="number"/><SOURCEFIELD NAME="AMOUNT" DATATYPE="number(p,s)"/>
  </SOURCE>
  <TARGET NAME="FACT_ORDERS" DATABASETYPE="Oracle"><TARGETFIELD NAME="ID" DATATYPE="number"/></TARGET>
  <MAPPING NAME="m_orders">
    <TRANSFORMATION NAME="LKP_RATE" TYPE="Lookup Procedure">
      <TABLEATTRIBUTE NAME="Lookup table name" VALUE="RATES"/>
      <TABLEATTRIBUTE NAME="Connection Information" VALUE="$Source"/>
    </TRANSFORMATION>
    <TRANSFORMATION NAME="LKP_SQL" TYPE="Lookup Procedure">
      <TABLEATTRIBUTE NAME="Lookup Sql Override" VALUE="SELECT 1 AS X FROM DUAL"/>
    </TRANSFORMATION>
    <INSTANCE NAME="ORDERS" TRANSFORMATION_NAME="ORDERS" TRANSFORMATION_TYPE="Source Definition" TYPE="SOURCE"/>
    <INSTANCE NAME="SQ_ORDERS" TRANSFORMATION_NAME="SQ_ORDERS" TRANSFORMATION_TYPE="Source Qualifier" TYPE="TRANSFORMATION">
      <ASSOCIATED_SOURCE_INSTANCE NAME="ORDERS"/>
    </INSTANCE>
    <INSTANCE NAME="LKP_RATE" TRANSFORMATION_NAME="LKP_RATE" TRANSFORMATION_TYPE="Lookup Procedure" TYPE="TRANSFORMATION"/>
    <INSTANCE NAME="LKP_SQL" TRANSFORMATION_NAME="LKP_SQL" TRANSFORMATION_TYPE="Lookup Procedure" TYPE="TRANSFORMATION"/>
    <INSTANCE NAME="FACT_ORDERS" TRANSFORMATION_NAME="FACT_ORDERS" TRANSFORMATION_TYPE="Target Definition" TYPE="TARGET"/>
  </MAPPING>
  <SESSION NAME="s_orders" MAPPINGNAME="m_orders" REUSABLE="YES">
    <SESSIONEXTENSION NAME="Relational Reader" SINSTANCENAME="ORDERS" DSQINSTNAME="SQ_ORDERS" TRANSFORMATIONTYPE="Source Definition" TYPE="READER"/>
    <SESSIONEXTENSION NAME="Relational Reader" SINSTANCENAME="SQ_ORDERS" TRANSFORMATIONTYPE="Source Qualifier" TYPE="READER">
      <CONNECTIONREFERENCE CONNECTIONNAME="Sales DB" CONNECTIONSUBTYPE="Oracle" CONNECTIONTYPE="Relational" VARIABLE=""/>
    </SESSIONEXTENSION>
    <SESSIONEXTENSION NAME="Relational Writer" SINSTANCENAME="FACT_ORDERS" TRANSFORMATIONTYPE="Target Definition" TYPE="WRITER">
      <CONNECTIONREFERENCE CONNECTIONNAME="" CONNECTIONSUBTYPE="" CONNECTIONTYPE="Relational" VARIABLE="$DBConnection_DWH"/>
    </SESSIONEXTENSION>
  </SESSION>
  <SESSION NAME="s_other" MAPPINGNAME="m_elsewhere" REUSABLE="YES"/>
  <WORKFLOW NAME="wf_orders">
    <TASKINSTANCE NAME="Start" TASKNAME="Start" TASKTYPE="Start"/>
    <TASKINSTANCE NAME="s_first" TASKNAME="s_orders" TASKTYPE="Session"/>
    <TASKINSTANCE NAME="s_again" TASKNAME="s_orders" TASKTYPE="Session">
      <SESSIONEXTENSION NAME="Relational Writer" SINSTANCENAME="FACT_ORDERS" TRANSFORMATIONTYPE="Target Definition" TYPE="WRITER">
        <CONNECTIONREFERENCE CONNECTIONNAME="Archive" CONNECTIONSUBTYPE="Oracle" CONNECTIONTYPE="Relational" VARIABLE=""/>
      </SESSIONEXTENSION>
    </TASKINSTANCE>
    <TASKINSTANCE NAME="s_other" TASKNAME="s_other" TASKTYPE="Session"/>
  </WORKFLOW>
</FOLDER>
</REPOSITORY>
</POWERMART>
)x";

// Checks which tables of kDatasetsExport get a dataset and how the linked service of each is
// found: through the source qualifier, through the target's own connection, or through "$Source"
// for a lookup. A second conversion with the connections blanked shows the fallback.
TEST_F(AdfConversionTest, DatasetsOfTheTablesThePipelinesRead) {
  const AdfConversion result =
      build_adf_conversion(inf::parser::parse_powermart_xml_memory(kDatasetsExport), out_);
  // Datasets are kept in template order because they are checked by index; for linked services
  // only membership matters, so a set will do.
  std::vector<Json> datasets;
  std::set<std::string> linked_services;
  for (const Json& resource : result.arm_template["resources"]) {
    if (resource["type"] == "Microsoft.DataFactory/factories/datasets") datasets.push_back(resource);
    if (resource["type"] == "Microsoft.DataFactory/factories/linkedServices")
      linked_services.insert(resource["name"]);
  }
  // Each table once, on its instance's connection; the second session's target connection comes too late.
  ASSERT_EQ(datasets.size(), 3u);
  const auto child = [](std::string_view name) { return child_name_expression(name); };
  // The reader entry for ORDERS holds no connection itself and points to SQ_ORDERS, whose entry
  // names "Sales DB". The name becomes ls_sales_db: lower case, with the blank as an underscore.
  EXPECT_EQ(datasets[0]["name"], child("ds_src_ORDERS"));
  // Comparing the dumped text makes the order of keys and columns part of the check. The column
  // types pass through as the export spells them. The last literal needs the delimiter x, since
  // number(p,s) followed by a quote would end a plain raw string.
  EXPECT_EQ(datasets[0]["properties"].dump(),
            R"({"linkedServiceName":{"referenceName":"ls_sales_db","type":"LinkedServiceReference"},)"
            R"("type":"AzureSqlTable","typeProperties":{"schema":"dbo","table":"ORDERS"},)"
            R"x("schema":[{"name":"ID","type":"number"},{"name":"AMOUNT","type":"number(p,s)"}]})x");
  // The factory is not listed beside the linked service the dataset waits for.
  EXPECT_EQ(datasets[0]["dependsOn"], Json::array({child("ls_sales_db")}));
  EXPECT_EQ(datasets[1]["name"], child("ds_tgt_FACT_ORDERS"));
  // Both s_first and s_again write FACT_ORDERS, the former through $DBConnection_DWH and the
  // latter through Archive. The first connection met wins, so the table does not get a second
  // dataset.
  EXPECT_EQ(datasets[1]["properties"]["linkedServiceName"]["referenceName"], "ls_dbconnection_dwh");
  EXPECT_EQ(datasets[1]["properties"]["schema"].size(), 1u);
  // Named after the looked-up table RATES, not the instance LKP_RATE. LKP_SQL has a query override
  // and no table name, which is why the count above stays at three.
  EXPECT_EQ(datasets[2]["name"], child("ds_lkp_RATES"));
  // "$Source" resolves to the connection the mapping's source reads through.
  EXPECT_EQ(datasets[2]["properties"]["linkedServiceName"]["referenceName"], "ls_sales_db");
  // The lookup in the export lists no columns, and the key is then left out instead of being an
  // empty list.
  EXPECT_FALSE(datasets[2]["properties"].contains("schema"));
  // The override's connection still gets its linked service, although no dataset stands on it.
  EXPECT_TRUE(linked_services.contains(child("ls_archive")));
  // The default linked service is added only on need, and here each dataset found a connection.
  EXPECT_FALSE(linked_services.contains(child("ls_default")));

  // Without connections, datasets stand on the default linked service, which the template then holds.
  const AdfConversion bare =
      build_adf_conversion(inf::parser::parse_powermart_xml_memory(support::py::replace(
                               support::py::replace(std::string(kDatasetsExport),
                                                    R"(CONNECTIONNAME="Sales DB")", R"(CONNECTIONNAME="")"),
                               R"(VARIABLE="$DBConnection_DWH")", R"(VARIABLE="")")),
                           out_);
  std::set<std::string> bare_names;
  for (const Json& resource : bare.arm_template["resources"]) {
    bare_names.insert(resource["name"]);
    if (resource["type"] != "Microsoft.DataFactory/factories/datasets") continue;
    // The Archive override of s_again survives the replacements, yet FACT_ORDERS lands on
    // ls_default too: the first session met settles the dataset, even when it names no connection.
    EXPECT_EQ(resource["properties"]["linkedServiceName"]["referenceName"], "ls_default") << resource["name"];
  }
  EXPECT_TRUE(bare_names.contains(child("ls_default")));
}

// A lookup whose instance is typed "Lookup" (not "Lookup Procedure") reads its table all the same.
TEST_F(AdfConversionTest, ALookupTypedLookupHasItsDataset) {
  // Only the instance's type changes; the transformation LKP_RATE itself keeps "Lookup Procedure".
  const std::string text = support::py::replace(
      std::string(kDatasetsExport),
      R"(<INSTANCE NAME="LKP_RATE" TRANSFORMATION_NAME="LKP_RATE" TRANSFORMATION_TYPE="Lookup Procedure")",
      R"(<INSTANCE NAME="LKP_RATE" TRANSFORMATION_NAME="LKP_RATE" TRANSFORMATION_TYPE="Lookup")");
  // Stops the test if the text to replace was not found, for instance after an edit of the export.
  // The unchanged export would yield the same three datasets and prove nothing.
  ASSERT_NE(text, kDatasetsExport);
  const AdfConversion result = build_adf_conversion(inf::parser::parse_powermart_xml_memory(text), out_);
  std::vector<std::string> datasets;
  for (const Json& resource : result.arm_template["resources"])
    if (resource["type"] == "Microsoft.DataFactory/factories/datasets") datasets.push_back(resource["name"]);
  EXPECT_EQ(datasets, (std::vector<std::string>{child_name_expression("ds_src_ORDERS"),
                                                child_name_expression("ds_tgt_FACT_ORDERS"),
                                                child_name_expression("ds_lkp_RATES")}));
}

// Checks the README's lists of what the user has to provide: data flows with the activities that
// run them, pipelines, and conditions.
TEST_F(AdfConversionTest, TheReadmeListsWhatToSupply) {
  const test::AdfRun result = test::run_adf(inf::parser::parse_powermart_xml_memory(kDatasetsExport), out_);
  const std::string& readme = result.readme;
  // One search for the header and both rows fixes their order and shows that nothing stands
  // between them. s_orders runs twice, so its data flow has a single row with two activities.
  // m_elsewhere is absent from the export but is listed all the same. Underscores are escaped so
  // that Markdown does not read them as emphasis.
  EXPECT_NE(
      readme.find("| Data flow | Mapping | Run by |\n|---|---|---|\n"
                  "| df\\_m\\_orders | m\\_orders | pl\\_wf\\_orders (act\\_s\\_first), pl\\_wf\\_orders "
                  "(act\\_s\\_again) |\n"
                  "| df\\_m\\_elsewhere | m\\_elsewhere | pl\\_wf\\_orders (act\\_s\\_other) |\n"),
      std::string::npos)
      << readme;
  // The workflow runs sessions only, no worklet, and the export has no links with conditions, so
  // both sections say None instead of vanishing.
  EXPECT_NE(readme.find("### Pipelines to supply\n\nNone"), std::string::npos) << readme;
  EXPECT_NE(readme.find("### Conditions to translate\n\nNone"), std::string::npos) << readme;
}

}  // namespace
}  // namespace vz::adf
