// Notebooks of mappings made of source qualifiers, expressions, filters and targets compute the rows
// the ETL tool writes: run through the local runtime stand-in, and compared with the dbt model of the
// same mapping on DuckDB.
#include <gtest/gtest.h>

#include "row_check.hpp"

namespace vz::pyspark {
namespace {

using testing::CsvTable;
using testing::RowCase;
using vz::test::MappingXml;
using vz::test::PortSpec;

const std::vector<std::string> kOrderColumns{"ORDER_ID:number(10,0)", "CUST_ID:number(10,0)",
                                             "STATUS:varchar2(10)", "AMOUNT:number(12,2)", "ORDER_DATE:date"};

const CsvTable kOrders{{"ORDER_ID", "CUST_ID", "STATUS", "AMOUNT", "ORDER_DATE"},
                       {{"1", "10", "OPEN", "100.50", "2024-01-05"},
                        {"2", "10", "CLOSED", "20.00", "2024-02-10"},
                        {"3", "20", "", "5.25", "2024-03-15"},
                        {"4", "", "OPEN", "", ""}}};

// The qualifier's ports as the source's, typed as the tool types them.
std::vector<PortSpec> order_ports() {
  return {{.name = "ORDER_ID", .datatype = "decimal(10,0)"},
          {.name = "CUST_ID", .datatype = "decimal(10,0)"},
          {.name = "STATUS", .datatype = "string(10,0)"},
          {.name = "AMOUNT", .datatype = "decimal(12,2)"},
          {.name = "ORDER_DATE", .datatype = "date/time(29,9)"}};
}

MappingXml orders_qualified(MappingXml mapping,
                            const std::vector<std::pair<std::string, std::string>>& attributes = {}) {
  mapping.source("ORDERS", kOrderColumns)
      .transformation("SQ_ORDERS", "Source Qualifier", order_ports(), attributes)
      .connect_all("ORDERS", "SQ_ORDERS", {"ORDER_ID", "CUST_ID", "STATUS", "AMOUNT", "ORDER_DATE"});
  return mapping;
}

TEST(FrameRowsTest, ExpressionFilterAndRenamedTargetPorts) {
  MappingXml mapping = orders_qualified(MappingXml("m_orders"));
  mapping
      .transformation("EXP_CALC", "Expression",
                      {{.name = "IN_ID", .port_type = "INPUT", .datatype = "decimal(10,0)"},
                       {.name = "IN_AMOUNT", .port_type = "INPUT", .datatype = "decimal(12,2)"},
                       {.name = "STATUS", .datatype = "string(10,0)"},
                       {.name = "V_TAX", .port_type = "LOCAL VARIABLE", .expression = "IN_AMOUNT * 0.1",
                        .datatype = "decimal(12,2)"},
                       {.name = "OUT_ID", .port_type = "OUTPUT", .expression = "IN_ID", .datatype = "decimal(10,0)"},
                       {.name = "GROSS", .port_type = "OUTPUT", .expression = "IN_AMOUNT + V_TAX",
                        .datatype = "decimal(12,2)"},
                       {.name = "LABEL",
                        .port_type = "OUTPUT",
                        .expression = "IIF(ISNULL(STATUS), 'none', LOWER(STATUS)) || '-' || TO_CHAR(IN_ID)",
                        .datatype = "string(20,0)"}})
      .connect("SQ_ORDERS", "ORDER_ID", "EXP_CALC", "IN_ID")
      .connect("SQ_ORDERS", "AMOUNT", "EXP_CALC", "IN_AMOUNT")
      .connect("SQ_ORDERS", "STATUS", "EXP_CALC", "STATUS")
      .transformation("FIL_BIG", "Filter",
                      {{.name = "OUT_ID", .datatype = "decimal(10,0)"},
                       {.name = "GROSS", .datatype = "decimal(12,2)"},
                       {.name = "LABEL", .datatype = "string(20,0)"}},
                      {{"Filter Condition", "GROSS > 10 OR ISNULL(GROSS)"}})
      .connect_all("EXP_CALC", "FIL_BIG", {"OUT_ID", "GROSS", "LABEL"})
      .target("ORDER_FACT", {"ID:number(10,0)", "TOTAL:number(12,2)", "TAG:varchar2(20)"})
      .connect("FIL_BIG", "OUT_ID", "ORDER_FACT", "ID")
      .connect("FIL_BIG", "GROSS", "ORDER_FACT", "TOTAL")
      .connect("FIL_BIG", "LABEL", "ORDER_FACT", "TAG");
  testing::check_rows({.name = "expression, filter, renamed target ports",
                       .mapping = mapping,
                       .sources = {{"ORDERS", kOrders}},
                       .target = "ORDER_FACT",
                       .expected = {"1|110.55|open-1", "2|22|closed-2", "4|NULL|open-4"}});
}

}  // namespace
}  // namespace vz::pyspark
