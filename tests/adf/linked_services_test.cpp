/*
 * Checks the JSON of linked services and datasets. LinkedServiceBuilder collects connections under
 * a key made from their name and hands them all out with get_all, while build_dataset_json and its
 * variant with a schema are plain functions that refer to a linked service by that key.
 * Comparisons of dumped text also fix the order of the keys.
 */
#include "adf/linked_services.hpp"

#include <gtest/gtest.h>

namespace vz::adf {
namespace {

TEST(LinkedServicesTest, NameAndTypeOfAConnection) {
  struct Case {
    const char* name;
    const char* type;
    const char* subtype;
    const char* expected_name;
    const char* expected_type;
  };
  // The name is lower-cased, each space becomes an underscore and other characters stay: "Sales
  // DB" has two spaces and gives ls_sales__db. A "Relational" type is decided by the subtype,
  // "FTP" and "Flat File" by the type itself, and what is not recognised ends as AzureSqlDatabase.
  const std::vector<Case> cases{
      // Real exports: type "Relational", the database kind in the subtype.
      {"Sales Mart DB", "Relational", "Oracle", "ls_sales_mart_db", "Oracle"},
      {"my_sql_connection", "Relational", "Microsoft SQL Server", "ls_my_sql_connection", "SqlServer"},
      {"Odbc_Src", "Relational", "ODBC", "ls_odbc_src", "Odbc"},
      {"DBConnection_TGT", "Relational", "", "ls_dbconnection_tgt", "AzureSqlDatabase"},
      {"Ftp In", "FTP", "", "ls_ftp_in", "FtpServer"},
      {"Files", "Flat File", "Unknown", "ls_files", "AzureBlobStorage"},
      {"Other", "Something", "Else", "ls_other", "AzureSqlDatabase"},
      {"Sales  DB", "", "", "ls_sales__db", "AzureSqlDatabase"},
      {"Sales-DB.x", "", "", "ls_sales-db.x", "AzureSqlDatabase"},
      {"", "", "", "ls_", "AzureSqlDatabase"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new builder for each case, so that get_all holds one entry; the size check also shows that
    // no default is added beside a connection.
    LinkedServiceBuilder builder;
    EXPECT_EQ(builder.add_connection(c.name, c.type, c.subtype), c.expected_name);
    const Json all = builder.get_all();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[c.expected_name]["properties"]["type"], c.expected_type);
  }
}

TEST(LinkedServicesTest, FirstConnectionOfANameWins) {
  LinkedServiceBuilder builder;
  EXPECT_EQ(builder.add_connection("Sales DB", "", "Oracle"), "ls_sales_db");
  // Differs from the first name in case alone, so it gets the same key; the stored entry stays
  // Oracle.
  EXPECT_EQ(builder.add_connection("SALES DB", "", "Teradata"), "ls_sales_db");
  EXPECT_EQ(builder.get_all().dump(),
            R"({"ls_sales_db":{"name":"ls_sales_db","properties":{"type":"Oracle",)"
            R"("typeProperties":{"connectionString":"TODO: Configure connection string"}}}})");
}

TEST(LinkedServicesTest, EmptyBuilderListsTheDefaultOnceAndKeepsIt) {
  LinkedServiceBuilder builder;
  // Asking an empty builder for its services stores the default. The order of calls therefore
  // matters: a connection added later stands beside ls_default, whereas one added before the first
  // get_all keeps it out.
  EXPECT_EQ(builder.get_all().dump(),
            R"({"ls_default":{"name":"ls_default","properties":{"type":"AzureBlobStorage",)"
            R"("typeProperties":{"connectionString":"TODO: Configure connection string"}}}})");
  EXPECT_EQ(builder.get_all().size(), 1u);
  builder.add_connection("Src");
  const Json all = builder.get_all();
  ASSERT_EQ(all.size(), 2u);
  // Entries keep the order in which they were added.
  EXPECT_EQ(all.begin().key(), "ls_default");
}

TEST(LinkedServicesTest, DatasetTableIsTheNameWithoutItsPrefix) {
  struct Case {
    const char* name;
    const char* table;
  };
  // Prefixes are removed wherever they stand, and more than once: stg_ds_lkp_rates loses its
  // middle and becomes stg_rates, and ds_src_ds_tgt_X loses both and becomes X.
  for (const Case& c : std::vector<Case>{{"ds_src_CUSTOMERS", "CUSTOMERS"},
                                         {"stg_ds_lkp_rates", "stg_rates"},
                                         {"ds_src_ds_tgt_X", "X"},
                                         {"plain", "plain"}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(build_dataset_json(c.name)["properties"]["typeProperties"]["table"], c.table);
  }
  // Without a linked service the dataset refers to ls_default, the key under which the builder
  // stores its own default.
  EXPECT_EQ(
      build_dataset_json("ds_src_A").dump(),
      R"({"name":"ds_src_A","properties":{"linkedServiceName":{"referenceName":"ls_default",)"
      R"("type":"LinkedServiceReference"},"type":"AzureSqlTable","typeProperties":{"schema":"dbo","table":"A"}}})");
}

TEST(LinkedServicesTest, DatasetSchemaOnlyWhenColumnsAreGiven) {
  // An empty column list and an omitted one both leave the schema key out, instead of writing an
  // empty schema.
  EXPECT_EQ(build_dataset_json_with_schema("ds_x", "ls_a", Json::array()),
            build_dataset_json("ds_x", "ls_a"));
  EXPECT_EQ(build_dataset_json_with_schema("ds_x", "ls_a"), build_dataset_json("ds_x", "ls_a"));
  const Json columns = Json::parse(R"([{"name":"ID","type":"int"},{"name":"NAME","type":"string"}])");
  const Json properties = build_dataset_json_with_schema("ds_x", "ls_a", columns)["properties"];
  // The three usual properties and the schema, which comes last.
  ASSERT_EQ(properties.size(), 4u);
  std::vector<std::string> keys;
  for (const auto& item : properties.items()) keys.push_back(item.key());
  EXPECT_EQ(keys.back(), "schema");
  EXPECT_EQ(properties["schema"], columns);
  // Columns must be an array; an object is refused, not skipped.
  EXPECT_THROW(build_dataset_json_with_schema("ds_x", "ls_a", Json::object()), std::invalid_argument);
}

}  // namespace
}  // namespace vz::adf
