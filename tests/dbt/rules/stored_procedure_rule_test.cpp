// The Stored Procedure rule over small mappings: the stub it records, connected and unconnected, and the
// rows its placeholder columns give in DuckDB.
#include <gtest/gtest.h>

#include "dbt/target_records.hpp"
#include "special_rules_fixture.hpp"

namespace vz::dbt::rules {
namespace {

using test::expect_rows;
using vz::test::MappingXml;

// AMOUNT is never null here, so a NULL in the target shows that the procedure's placeholder Amount
// was read and not the upstream column that differs only in case.
const std::string kSrc =
    "CREATE OR REPLACE TABLE SRC AS SELECT * FROM (VALUES (1, 10), (2, 20)) t(ID, AMOUNT)";

// SQ -> SP (input P_ID fed by ID; outputs TAX, Amount) -> TGT (ID, TAX, AMT, AMT2).
MappingXml connected_procedure() {
  // The attribute name is in lower case and its value padded, to show that neither matters. The
  // connection is blank, and Amount feeds two target columns.
  return test::with_source({"ID", "AMOUNT"})
      .transformation("SP", "Stored Procedure", {{"P_ID", "INPUT"}, {"TAX", "OUTPUT"}, {"Amount", "OUTPUT"}},
                      {{"stored procedure name", "  PRC_TAX  "}, {"Connection Information", " "}})
      .connect("SQ", "ID", "SP", "P_ID")
      .target("TGT", {"ID", "TAX", "AMT", "AMT2"})
      .connect("SQ", "ID", "TGT", "ID")
      .connect("SP", "TAX", "TGT", "TAX")
      .connect("SP", "Amount", "TGT", "AMT")
      .connect("SP", "Amount", "TGT", "AMT2");
}

TEST(StoredProcedureRuleTest, ConnectedCallRecordsAStubAndAddsNullPlaceholders) {
  const auto loaded = vz::test::load(connected_procedure());
  auto context = test::dispatch(loaded, test::special_rules(), "TGT");
  // An assertion, because the stub is read by index below.
  ASSERT_EQ(dbt::dbt_records(context).sp_stubs.size(), 1u);
  // The name comes out trimmed and the blank connection as null, like the attributes that are not
  // set. Amount has connectors to AMT and AMT2, and the stub names the later one. In the JSON
  // braces, a list whose elements are all pairs starting with a string becomes an object and other
  // lists become arrays, hence the extra level around the ports.
  const nlohmann::ordered_json expected = {
      {"procedure_name", "PRC_TAX"},
      {"transformation_name", "SP"},
      {"called_from_mappings", {"m_test"}},
      {"input_ports", {{{"name", "P_ID"}, {"datatype", "string"}, {"source", "SQ.ID"}}}},
      {"output_ports",
       {{{"name", "TAX"}, {"datatype", "string"}, {"target", "TGT.TAX"}},
        {{"name", "Amount"}, {"datatype", "string"}, {"target", "TGT.AMT2"}}}},
      {"database_type", nullptr},
      {"connection_name", nullptr},
      {"procedure_type", nullptr},
      {"call_text", nullptr}};
  EXPECT_EQ(dbt::dbt_records(context).sp_stubs[0].to_dict(), expected);
  // The procedure's Amount stands for the upstream's AMOUNT: the column list names each column once.
  EXPECT_EQ(context.node_outputs.at("SP")->columns, (std::vector<std::string>{"ID", "TAX", "Amount"}));
  EXPECT_EQ(context.warnings,
            (std::vector<std::string>{
                "Stored Procedure 'SP': calls PRC_TAX. Stub generated in stubs/ directory."}));
  // Index 2 relies on the order of dispatch: SRC, SQ, then SP.
  EXPECT_EQ(context.audit.to_list()[2]["confidence"], "stub");
  auto* engine = test::engine();
  if (!engine) GTEST_SKIP() << "DuckDB's library is not installed (scripts/setup installs it)";
  // Both source rows survive with their ID, since the placeholders add columns and neither filter
  // nor repeat rows.
  expect_rows(*engine, {kSrc}, context.node_outputs.at("TGT")->sql_expr,
              "VALUES (1, NULL, NULL, NULL), (2, NULL, NULL, NULL)");
}

// A call outside the row flow still gets its stub, but it must add no columns and leave the
// target's SQL alone.
TEST(StoredProcedureRuleTest, UnconnectedCallRecordsAStubOfItsTypeAndCallText) {
  // Pre- and post-load calls have no connector; the export writes the type with a trailing blank.
  const auto loaded =
      vz::test::load(test::with_source({"ID", "AMOUNT"})
                         .transformation("SP_TRUNC", "Stored Procedure", {{"RETURN_VALUE", "OUTPUT"}},
                                         {{"Stored Procedure Name", "TRUNCATE_STAGE"},
                                          {"Connection Information", "Oracle_tgt"},
                                          {"Call Text", "TRUNCATE_STAGE('STG_ORDERS')"},
                                          {"Stored Procedure Type", "Target Pre Load "}})
                         .target("TGT", {"ID", "AMOUNT"})
                         .connect_all("SQ", "TGT", {"ID", "AMOUNT"}));
  auto context = test::dispatch(loaded, test::special_rules(), "TGT");
  ASSERT_EQ(dbt::dbt_records(context).sp_stubs.size(), 1u);
  const auto stub = dbt::dbt_records(context).sp_stubs[0].to_dict();
  EXPECT_EQ(stub["procedure_name"], "TRUNCATE_STAGE");
  EXPECT_EQ(stub["connection_name"], "Oracle_tgt");
  // Compared without the trailing blank that the attribute above carries.
  EXPECT_EQ(stub["procedure_type"], "Target Pre Load");
  EXPECT_EQ(stub["call_text"], "TRUNCATE_STAGE('STG_ORDERS')");
  // The output port exists but no connector leaves it, so there is no target to name.
  EXPECT_EQ(stub["output_ports"][0]["target"], "unknown");
  EXPECT_EQ(context.warnings,
            (std::vector<std::string>{
                "Stored Procedure 'SP_TRUNC': unconnected Target Pre Load call of TRUNCATE_STAGE "
                "(TRUNCATE_STAGE('STG_ORDERS')) — not part of the row flow; stub generated in "
                "stubs/ directory"}));
  // The node is present with no columns and no SQL, which sets it apart from a node that passes
  // rows on.
  const auto& out = *context.node_outputs.at("SP_TRUNC");
  EXPECT_TRUE(out.columns.empty());
  EXPECT_FALSE(out.sql_expr);
  // The row flow beside it is untouched.
  EXPECT_EQ(context.node_outputs.at("TGT")->sql_expr, context.node_outputs.at("SQ")->sql_expr);
}

// With no output port there is no placeholder to add, so the node hands on its upstream's columns
// and SQL unchanged. The input port P_ID does not become a column.
TEST(StoredProcedureRuleTest, WithoutOutputPortsTheUpstreamRowsPassOn) {
  const auto loaded = vz::test::load(test::with_source({"ID", "AMOUNT"})
                                         .transformation("SP", "Stored Procedure", {{"P_ID", "INPUT"}})
                                         .connect("SQ", "ID", "SP", "P_ID"));
  auto context = test::dispatch(loaded, test::special_rules());
  ASSERT_EQ(dbt::dbt_records(context).sp_stubs.size(), 1u);
  // No procedure name attribute is set, so the stub falls back to the transformation's own name.
  EXPECT_EQ(dbt::dbt_records(context).sp_stubs[0].procedure_name, "SP");
  const auto& out = *context.node_outputs.at("SP");
  EXPECT_EQ(out.columns, (std::vector<std::string>{"ID", "AMOUNT"}));
  EXPECT_EQ(out.sql_expr, context.node_outputs.at("SQ")->sql_expr);
}

}  // namespace
}  // namespace vz::dbt::rules
