#include "adf/adf_conversion.hpp"

#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "adf/arm_template_builder.hpp"
#include "inf/parser/xml_export_reader.hpp"
#include "support/fs.hpp"
#include "support/logging.hpp"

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

class AdfConversionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    out_ = fs::temp_directory_path() / ("vz_adf_conversion_" + std::to_string(::getpid()));
    fs::remove_all(out_);
  }
  void TearDown() override { fs::remove_all(out_); }
  fs::path out_;
};

TEST_F(AdfConversionTest, ConvertsWorkflowsWorkletsConnectionsAndSchedules) {
  // A data flow made elsewhere in the output directory joins the template.
  support::write_text_file(out_ / "dataflows" / "df_m_orders.json",
                           R"({"name": "df_m_orders", "properties": {}})", true);
  support::LogCapture logs;
  const AdfConversion result = convert_to_adf(inf::parser::parse_powermart_xml_memory(kExport), out_);
  ASSERT_EQ(result.files.size(), 6u);
  EXPECT_EQ(result.files[0], out_ / "deploy" / "gondrel.json");
  EXPECT_EQ(result.files[5], out_ / "deploy" / "README.md");

  std::map<std::string, Json> by_name;
  std::vector<std::string> order;
  for (const Json& resource : result.arm_template["resources"]) {
    by_name[resource["name"]] = resource;
    order.push_back(resource["name"]);
  }
  const auto child = [](std::string_view name) { return child_name_expression(name); };
  EXPECT_EQ(order, (std::vector<std::string>{
                       "[parameters('factoryName')]", child("ir-zelto-managed"), child("ls_dbconnection_src"),
                       child("ls_sales_dwh"), child("df_m_orders"), child("pl_wl_dims"),
                       child("pl_wf_nightly"), child("pl_wf_manual"), child("trigger_pl_wf_nightly")}));
  EXPECT_EQ(by_name[child("ls_dbconnection_src")]["properties"]["type"], "AzureSqlDatabase");
  EXPECT_EQ(by_name[child("ls_sales_dwh")]["properties"]["type"], "SqlServer");
  EXPECT_EQ(by_name[child("pl_wf_nightly")]["dependsOn"],
            Json::array({"[parameters('factoryName')]", child("df_m_orders"), child("ir-zelto-managed"),
                         child("pl_wl_dims")}));
  EXPECT_EQ(by_name[child("trigger_pl_wf_nightly")]["dependsOn"],
            Json::array({"[parameters('factoryName')]", child("pl_wf_nightly")}));
  EXPECT_EQ(result.arm_parameters["parameters"].size(), 4u);  // factory, location, two connection strings

  // The second folder's WF_MANUAL would be a second pl_wf_manual.
  const auto warnings = logs.texts(support::LogLevel::warn);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("'WF_MANUAL' of folder 'G'"), std::string::npos) << warnings[0];
}

TEST_F(AdfConversionTest, WarnsOfDataFlowsTheTemplateLacks) {
  support::LogCapture logs;
  const AdfConversion result = convert_to_adf(inf::parser::parse_powermart_xml_memory(kExport), out_);
  const auto warnings = logs.texts(support::LogLevel::warn);
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_NE(warnings[1].find("lacks 1 data flow(s) or pipeline(s) that its pipelines run (df_m_orders)"),
            std::string::npos)
      << warnings[1];
  // The pipelines wait only for what the template holds.
  for (const Json& resource : result.arm_template["resources"])
    for (const Json& dependency : resource.value("dependsOn", Json::array()))
      EXPECT_EQ(dependency.get<std::string>().find("df_m_orders"), std::string::npos) << dependency;
}

}  // namespace
}  // namespace vz::adf
