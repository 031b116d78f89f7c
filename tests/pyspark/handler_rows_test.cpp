// Each handler's rows as the ETL tool writes them: routers, update strategies, lookups, joiners,
// aggregators, sequences, sorters and ranks, run through the runtime stand-in (and compared with the dbt
// model where it computes the same rows).
#include <gtest/gtest.h>

#include <algorithm>

#include "pyspark/pyspark_generator.hpp"
#include "row_check.hpp"
#include "test_support/temp_dir.hpp"

namespace vz::pyspark {
namespace {

using testing::CsvTable;
using vz::test::MappingXml;
using vz::test::PortSpec;

// The rows are picked so that one table serves nearly all the tests. Customer 10 has two orders
// while 20 and 30 have one each; order 3 has an empty STATUS and order 4 an empty AMOUNT, and both
// empty cells count as NULL in the expected rows. The amounts add up to 125.75, with 120.5 for
// customer 10. A change to any cell changes expected rows across the tests.
const CsvTable kOrders{{"ORDER_ID", "CUST_ID", "STATUS", "AMOUNT"},
                       {{"1", "10", "OPEN", "100.50"},
                        {"2", "10", "CLOSED", "20.00"},
                        {"3", "20", "", "5.25"},
                        {"4", "30", "OPEN", ""}}};

// Starts a mapping with the ORDERS source and its qualifier, all four columns wired under the same
// names, so a test only appends what follows SQ_ORDERS. Each call builds a fresh mapping, so what
// one test adds is not seen by another. Later connectors must start from the qualifier's port
// names, such as CUST_ID.
MappingXml orders(std::string name) {
  MappingXml mapping(std::move(name));
  mapping
      .source("ORDERS",
              {"ORDER_ID:number(10,0)", "CUST_ID:number(10,0)", "STATUS:varchar2(10)", "AMOUNT:number(12,2)"})
      .transformation("SQ_ORDERS", "Source Qualifier",
                      {{.name = "ORDER_ID", .datatype = "decimal(10,0)"},
                       {.name = "CUST_ID", .datatype = "decimal(10,0)"},
                       {.name = "STATUS", .datatype = "string(10,0)"},
                       {.name = "AMOUNT", .datatype = "decimal(12,2)"}})
      .connect_all("ORDERS", "SQ_ORDERS", {"ORDER_ID", "CUST_ID", "STATUS", "AMOUNT"});
  // The chained calls above change the local object itself, so it is the local that is returned
  // and the result of the chain is dropped.
  return mapping;
}

// A row goes to every group whose condition is TRUE; the default group takes the rows no group took, a
// NULL condition counting as not taken. Groups are read through their ports' connectors.
TEST(HandlerRowsTest, RouterGroupsTakeTheirRows) {
  // REF_FIELD ties each output port to the input port it copies, which lets ORDER_ID leave three
  // times under different names, one for each group. STATUS has no output port: it comes in only
  // for the OPEN condition to read. The groups go in as raw XML text, so the >= in BIG's condition
  // has to be written with its escape.
  MappingXml mapping = orders("m_router");
  mapping
      .transformation(
          "RTR", "Router",
          {{.name = "ORDER_ID",
            .port_type = "INPUT",
            .extra = "GROUP =\"INPUT\"",
            .datatype = "decimal(10,0)"},
           {.name = "STATUS", .port_type = "INPUT", .extra = "GROUP =\"INPUT\"", .datatype = "string(10,0)"},
           {.name = "AMOUNT", .port_type = "INPUT", .extra = "GROUP =\"INPUT\"", .datatype = "decimal(12,2)"},
           {.name = "ORDER_ID1",
            .port_type = "OUTPUT",
            .extra = "GROUP =\"BIG\" REF_FIELD =\"ORDER_ID\"",
            .datatype = "decimal(10,0)"},
           {.name = "AMOUNT1",
            .port_type = "OUTPUT",
            .extra = "GROUP =\"BIG\" REF_FIELD =\"AMOUNT\"",
            .datatype = "decimal(12,2)"},
           {.name = "ORDER_ID2",
            .port_type = "OUTPUT",
            .extra = "GROUP =\"OPEN\" REF_FIELD =\"ORDER_ID\"",
            .datatype = "decimal(10,0)"},
           {.name = "ORDER_ID3",
            .port_type = "OUTPUT",
            .extra = "GROUP =\"DEFAULT1\" REF_FIELD =\"ORDER_ID\"",
            .datatype = "decimal(10,0)"}},
          {},
          "<GROUP NAME =\"INPUT\" ORDER =\"1\" TYPE =\"INPUT\"/>\n"
          "<GROUP NAME =\"BIG\" ORDER =\"2\" TYPE =\"OUTPUT\" EXPRESSION =\"AMOUNT &gt;= 50\"/>\n"
          "<GROUP NAME =\"OPEN\" ORDER =\"3\" TYPE =\"OUTPUT\" EXPRESSION =\"STATUS = 'OPEN'\"/>\n"
          "<GROUP NAME =\"DEFAULT1\" ORDER =\"4\" TYPE =\"OUTPUT/DEFAULT\"/>\n")
      .connect_all("SQ_ORDERS", "RTR", {"ORDER_ID", "STATUS", "AMOUNT"})
      .target("T_OPEN", {"ID:number(10,0)"})
      .target("T_BIG", {"ID:number(10,0)", "AMOUNT:number(12,2)"})
      .target("T_OTHER", {"ID:number(10,0)"})
      .connect("RTR", "ORDER_ID2", "T_OPEN", "ID")
      .connect("RTR", "ORDER_ID1", "T_BIG", "ID")
      .connect("RTR", "AMOUNT1", "T_BIG", "AMOUNT")
      .connect("RTR", "ORDER_ID3", "T_OTHER", "ID");
  // One mapping and one set of sources serve three checks, one for each target, because each
  // target hangs on a different group. BIG takes only order 1: 100.50 is at least 50, 20.00 and
  // 5.25 are not, and the missing AMOUNT of order 4 makes the condition NULL.
  const std::map<std::string, CsvTable> sources{{"ORDERS", kOrders}};
  testing::check_rows(
      {.name = "big", .mapping = mapping, .sources = sources, .target = "T_BIG", .expected = {"1|100.5"}});
  // Order 1 appears here as well as in T_BIG, which shows that the groups do not exclude one
  // another. Order 4 was not taken by BIG because its AMOUNT is NULL, but its STATUS is OPEN, so
  // it arrives here and must not reach the default group.
  testing::check_rows(
      {.name = "open", .mapping = mapping, .sources = sources, .target = "T_OPEN", .expected = {"1", "4"}});
  // Order 2 fails both conditions outright (20.00 and CLOSED). Order 3 fails BIG with 5.25, and
  // its NULL STATUS makes the OPEN condition NULL rather than FALSE; a default group that tested
  // only for FALSE would lose it.
  testing::check_rows({.name = "default",
                       .mapping = mapping,
                       .sources = sources,
                       .target = "T_OTHER",
                       .expected = {"2", "3"}});
}

// Each row carries the action its Update Strategy chooses: a two-argument IIF inserts on FALSE, updates
// and deletes match the target's primary key, rejected rows go to the reject table.
TEST(HandlerRowsTest, UpdateStrategyActionsApplyToTheTarget) {
  // The NULL test stands outermost so that order 4, which is OPEN but has no AMOUNT, is rejected
  // before the amount is compared. Order 3 passes through all three tests: its AMOUNT is present,
  // its NULL STATUS does not equal CLOSED, and 5.25 is not above 50. The key list runs parallel to
  // the columns, which makes ORDER_ID the column that updates and deletes match on. NOTE is left
  // unconnected on purpose, to show what happens to a column the flow does not supply.
  MappingXml mapping = orders("m_update");
  mapping
      .transformation("UPD", "Update Strategy",
                      {{.name = "ORDER_ID", .datatype = "decimal(10,0)"},
                       {.name = "STATUS", .datatype = "string(10,0)"},
                       {.name = "AMOUNT", .datatype = "decimal(12,2)"}},
                      {{"Update Strategy Expression",
                        "IIF(ISNULL(AMOUNT), DD_REJECT, IIF(STATUS = 'CLOSED', DD_DELETE, IIF(AMOUNT > 50, "
                        "DD_UPDATE)))"}})
      .connect_all("SQ_ORDERS", "UPD", {"ORDER_ID", "STATUS", "AMOUNT"})
      .target("ORDER_STATE",
              {"ORDER_ID:number(10,0)", "STATUS:varchar2(10)", "AMOUNT:number(12,2)", "NOTE:varchar2(10)"},
              {"PRIMARY KEY", "NOT A KEY", "NOT A KEY", "NOT A KEY"})
      .connect_all("UPD", "ORDER_STATE", {"ORDER_ID", "STATUS", "AMOUNT"});
  // Order 1 is updated (its unconnected NOTE kept), order 2 deleted, order 3 inserted (FALSE of the
  // two-argument IIF), order 4 rejected.
  testing::check_rows(
      {.name = "actions",
       .mapping = mapping,
       .sources = {{"ORDERS", kOrders},
                   {"ORDER_STATE",
                    {{"ORDER_ID", "STATUS", "AMOUNT", "NOTE"},
                     {{"1", "NEW", "1", "n1"}, {"2", "NEW", "2", "n2"}, {"9", "OLD", "9", "n9"}}}}},
       .target = "ORDER_STATE",
       .expected = {"1|OPEN|100.5|n1", "3|NULL|5.25|NULL", "9|OLD|9|n9"},
       .notebook_only = true});
  // ORDER_STATE gets no rows here, since whether a row is rejected depends only on the strategy
  // expression and not on what the target holds. The reject row carries the three connected
  // columns followed by the reason; the unconnected NOTE has no place in it.
  testing::check_rows({.name = "the rejected row, with its reason",
                       .mapping = mapping,
                       .sources = {{"ORDERS", kOrders}},
                       .target = "ORDER_STATE__rejects",
                       .expected = {"4|OPEN|NULL|DD_REJECT"},
                       .notebook_only = true});
}

// The session's load settings hold from run to run: a table truncated before the load holds only the
// last run's rows; rows treated as updates replace the rows of their key (inserting the others with
// "Update else Insert", writing nothing for them with "Update as Update"), so a second run over changed
// rows writes no row twice.
TEST(HandlerRowsTest, SessionLoadSettingsHoldOverTwoRuns) {
  // Builds the same flow for each load setting, so that the three checks below differ only in the
  // session. The primary key on ORDER_ID is needed by the update modes, which find the row to
  // replace through it.
  auto loaded_by = [](std::string name, const std::string& treat_rows_as,
                      const std::vector<std::pair<std::string, std::string>>& options) {
    // The name is copied here and not moved, because it is used again below to form the session's
    // name.
    MappingXml mapping = orders(name);
    mapping
        .target("ORDER_STATE", {"ORDER_ID:number(10,0)", "STATUS:varchar2(10)", "AMOUNT:number(12,2)"},
                {"PRIMARY KEY", "NOT A KEY", "NOT A KEY"})
        .connect_all("SQ_ORDERS", "ORDER_STATE", {"ORDER_ID", "STATUS", "AMOUNT"})
        .load_session("s_" + name, "ORDER_STATE", treat_rows_as, options);
    return mapping;
  };
  // The second run's input changes order 1, adds order 5 and leaves out orders 2 to 4. The three
  // settings therefore end differently: truncation loses the absent orders, an upsert keeps them,
  // and updating alone ignores order 5.
  const CsvTable changed{{"ORDER_ID", "CUST_ID", "STATUS", "AMOUNT"},
                         {{"1", "10", "PAID", "100.50"}, {"5", "30", "OPEN", "7"}}};
  // The rows are treated as plain inserts, so only the truncation keeps the second run from adding
  // to the first. Without it, order 1 would stand in the table twice, as OPEN and as PAID, and
  // orders 2 to 4 would remain.
  testing::check_rows(
      {.name = "truncated before the load",
       .mapping = loaded_by("m_truncate", "Insert", {{"Truncate target table option", "YES"}}),
       .sources = {{"ORDERS", kOrders}},
       .target = "ORDER_STATE",
       .expected = {"1|OPEN|100.5", "2|CLOSED|20", "3|NULL|5.25", "4|OPEN|NULL"},
       .notebook_only = true,
       .second_sources = {{"ORDERS", changed}},
       .expected_second = {"1|PAID|100.5", "5|OPEN|7"}});
  // No ORDER_STATE rows are given, so in the first run no key matches and all four orders go in
  // through the insert half. In the second run order 1 finds its key and is replaced, order 5 is
  // inserted, and orders 2 to 4 stay as the first run left them.
  testing::check_rows(
      {.name = "updates, else inserts",
       .mapping =
           loaded_by("m_upsert", "Update", {{"Update as Update", "YES"}, {"Update else Insert", "YES"}}),
       .sources = {{"ORDERS", kOrders}},
       .target = "ORDER_STATE",
       .expected = {"1|OPEN|100.5", "2|CLOSED|20", "3|NULL|5.25", "4|OPEN|NULL"},
       .notebook_only = true,
       .second_sources = {{"ORDERS", changed}},
       .expected_second = {"1|PAID|100.5", "2|CLOSED|20", "3|NULL|5.25", "4|OPEN|NULL", "5|OPEN|7"}});
  // The target has to hold rows beforehand, because this setting can write nothing into an empty
  // table. In the first run only order 1 finds its key, so orders 2 to 4 leave no trace; in the
  // second run the same holds for order 5. Row 9 has no source row in either run and must survive
  // both unchanged.
  testing::check_rows(
      {.name = "updates only",
       .mapping = loaded_by("m_update", "Update", {{"Update as Update", "YES"}}),
       .sources = {{"ORDERS", kOrders},
                   {"ORDER_STATE",
                    {{"ORDER_ID", "STATUS", "AMOUNT"}, {{"1", "NEW", "1"}, {"9", "OLD", "9"}}}}},
       .target = "ORDER_STATE",
       .expected = {"1|OPEN|100.5", "9|OLD|9"},
       .notebook_only = true,
       .second_sources = {{"ORDERS", changed}},
       .expected_second = {"1|PAID|100.5", "9|OLD|9"}});
}

// A lookup probes with the upstream column wired to its condition's input port, returns NULL on a miss
// and its ports go out under the names their connectors give them; an unconnected lookup is called
// from an expression with its input ports as arguments.
TEST(HandlerRowsTest, LookupsProbeThroughTheirConnectors) {
  // Two lookups read the same table in different ways. LKP_CUSTOMER receives CUST_ID through a
  // connector to IN_CUST, and its NAME is wired straight to the target column CUSTOMER. LKP_NAME
  // has no connectors at all: the expression passes CUST_ID + 10 as its IN_ID, and the port marked
  // RETURN is what the call yields. The target gathers columns from both branches, so the values
  // of one order must meet again in one row.
  MappingXml mapping = orders("m_lookup");
  mapping.source("CUSTOMERS", {"CUSTOMER_ID:number(10,0)", "NAME:varchar2(20)"})
      .transformation("LKP_CUSTOMER", "Lookup Procedure",
                      {{.name = "IN_CUST", .port_type = "INPUT", .datatype = "decimal(10,0)"},
                       {.name = "CUSTOMER_ID", .port_type = "LOOKUP/OUTPUT", .datatype = "decimal(10,0)"},
                       {.name = "NAME", .port_type = "LOOKUP/OUTPUT", .datatype = "string(20,0)"}},
                      {{"Lookup table name", "CUSTOMERS"},
                       {"Lookup condition", "CUSTOMER_ID = IN_CUST"},
                       {"Lookup policy on multiple match", "Use Last Value"}})
      .connect("SQ_ORDERS", "CUST_ID", "LKP_CUSTOMER", "IN_CUST")
      .transformation("LKP_NAME", "Lookup Procedure",
                      {{.name = "IN_ID", .port_type = "INPUT", .datatype = "decimal(10,0)"},
                       {.name = "CUSTOMER_ID", .port_type = "LOOKUP/OUTPUT", .datatype = "decimal(10,0)"},
                       {.name = "NAME", .port_type = "LOOKUP/RETURN/OUTPUT", .datatype = "string(20,0)"}},
                      {{"Lookup table name", "CUSTOMERS"}, {"Lookup condition", "CUSTOMER_ID = IN_ID"}})
      .transformation("EXP_NAME", "Expression",
                      {{.name = "ORDER_ID", .datatype = "decimal(10,0)"},
                       {.name = "CUST_ID", .port_type = "INPUT", .datatype = "decimal(10,0)"},
                       {.name = "CALLED",
                        .port_type = "OUTPUT",
                        .expression = ":LKP.LKP_NAME(CUST_ID + 10)",
                        .datatype = "string(20,0)"}})
      .connect_all("SQ_ORDERS", "EXP_NAME", {"ORDER_ID", "CUST_ID"})
      .target("OUT", {"ORDER_ID:number(10,0)", "CUSTOMER:varchar2(20)", "NEXT_CUSTOMER:varchar2(20)"})
      .connect("EXP_NAME", "ORDER_ID", "OUT", "ORDER_ID")
      .connect("LKP_CUSTOMER", "NAME", "OUT", "CUSTOMER")
      .connect("EXP_NAME", "CALLED", "OUT", "NEXT_CUSTOMER");
  // Customer 20 is listed twice to tell the match policies apart. Order 3 probes the connected
  // lookup with 20 and gets Bobby, the last match. Orders 1 and 2 call the other lookup with 10 +
  // 10 = 20 and get Bob, the first match, as that lookup names no policy. Order 3 calls it with 30
  // and order 4 with 40, and both miss; order 4's own customer 30 is missing too, so both of its
  // names are NULL.
  testing::check_rows(
      {.name = "lookups",
       .mapping = mapping,
       .sources = {{"ORDERS", kOrders},
                   {"CUSTOMERS", {{"CUSTOMER_ID", "NAME"}, {{"10", "Ann"}, {"20", "Bob"}, {"20", "Bobby"}}}}},
       .target = "OUT",
       .expected = {"1|Ann|Bob", "2|Ann|Bob", "3|Bobby|NULL", "4|NULL|NULL"},
       .notebook_only = true});
}

// A lookup whose policy is Report Error rejects an input row that several of its rows match: the row goes
// to the target's reject table with the reason and the other rows are written; the same holds for an
// unconnected call. (The dbt model keeps one match.)
TEST(HandlerRowsTest, LookupReportErrorRejectsTheRow) {
  // ORDER_ID goes from the qualifier directly to the target and only NAME comes through the
  // lookup. A rejected row must still disappear as a whole, not merely lose its looked-up column.
  MappingXml mapping = orders("m_lookup_error");
  mapping.source("CUSTOMERS", {"CUSTOMER_ID:number(10,0)", "NAME:varchar2(20)"})
      .transformation("LKP_CUSTOMER", "Lookup Procedure",
                      {{.name = "IN_CUST", .port_type = "INPUT", .datatype = "decimal(10,0)"},
                       {.name = "CUSTOMER_ID", .port_type = "LOOKUP/OUTPUT", .datatype = "decimal(10,0)"},
                       {.name = "NAME", .port_type = "LOOKUP/OUTPUT", .datatype = "string(20,0)"}},
                      {{"Lookup table name", "CUSTOMERS"},
                       {"Lookup condition", "CUSTOMER_ID = IN_CUST"},
                       {"Lookup policy on multiple match", "Report Error"}})
      .connect("SQ_ORDERS", "CUST_ID", "LKP_CUSTOMER", "IN_CUST")
      .target("OUT", {"ORDER_ID:number(10,0)", "CUSTOMER:varchar2(20)"})
      .connect("SQ_ORDERS", "ORDER_ID", "OUT", "ORDER_ID")
      .connect("LKP_CUSTOMER", "NAME", "OUT", "CUSTOMER");
  // The same tables serve the connected and the called variant, so both must reject the same
  // order. Only customer 20 has two rows, and only order 3 belongs to that customer.
  const std::map<std::string, CsvTable> sources{
      {"ORDERS", kOrders},
      {"CUSTOMERS", {{"CUSTOMER_ID", "NAME"}, {{"10", "Ann"}, {"20", "Bob"}, {"20", "Bobby"}}}}};
  // Order 4 stays in the result with a NULL name: finding no customer is an ordinary miss, and
  // only more than one match counts as an error. Customer 10 is matched by two orders, which is no
  // error either, since each order finds a single customer row.
  testing::check_rows({.name = "connected: the other rows",
                       .mapping = mapping,
                       .sources = sources,
                       .target = "OUT",
                       .expected = {"1|Ann", "2|Ann", "4|NULL"},
                       .notebook_only = true});
  // The reject row has the target's columns followed by the reason, with CUSTOMER NULL because no
  // single match could be chosen. The reason gives the number of matches and the probed port in
  // lower case with its value, and the whole text is compared, so rewording the message breaks
  // this check.
  testing::check_rows({.name = "connected: the rejected row",
                       .mapping = mapping,
                       .sources = sources,
                       .target = "OUT__rejects",
                       .expected = {"3|NULL|lookup: 2 rows match in_cust=20 (policy Report Error)"},
                       .notebook_only = true});

  // The same policy on a lookup that is called from an expression. Here the error arises while a
  // column is being computed and not in a step of the flow, yet it must still take the whole order
  // out of the target.
  MappingXml called = orders("m_lookup_error_called");
  called.source("CUSTOMERS", {"CUSTOMER_ID:number(10,0)", "NAME:varchar2(20)"})
      .transformation("LKP_NAME", "Lookup Procedure",
                      {{.name = "IN_ID", .port_type = "INPUT", .datatype = "decimal(10,0)"},
                       {.name = "CUSTOMER_ID", .port_type = "LOOKUP/OUTPUT", .datatype = "decimal(10,0)"},
                       {.name = "NAME", .port_type = "LOOKUP/RETURN/OUTPUT", .datatype = "string(20,0)"}},
                      {{"Lookup table name", "CUSTOMERS"},
                       {"Lookup condition", "CUSTOMER_ID = IN_ID"},
                       {"Lookup policy on multiple match", "Report Error"}})
      .transformation("EXP_NAME", "Expression",
                      {{.name = "ORDER_ID", .datatype = "decimal(10,0)"},
                       {.name = "CUST_ID", .port_type = "INPUT", .datatype = "decimal(10,0)"},
                       {.name = "CALLED",
                        .port_type = "OUTPUT",
                        .expression = ":LKP.LKP_NAME(CUST_ID)",
                        .datatype = "string(20,0)"}})
      .connect_all("SQ_ORDERS", "EXP_NAME", {"ORDER_ID", "CUST_ID"})
      .target("OUT", {"ORDER_ID:number(10,0)", "CUSTOMER:varchar2(20)"})
      .connect("EXP_NAME", "ORDER_ID", "OUT", "ORDER_ID")
      .connect("EXP_NAME", "CALLED", "OUT", "CUSTOMER");
  // The rows are the same as for the connected lookup, which is the point of the comparison: the
  // way a lookup is reached must not change which orders get through.
  testing::check_rows({.name = "called: the other rows",
                       .mapping = called,
                       .sources = sources,
                       .target = "OUT",
                       .expected = {"1|Ann", "2|Ann", "4|NULL"},
                       .notebook_only = true});
  // Only the port name in the reason differs from the connected case: in_id, the input port of
  // LKP_NAME, in place of in_cust.
  testing::check_rows({.name = "called: the rejected row",
                       .mapping = called,
                       .sources = sources,
                       .target = "OUT__rejects",
                       .expected = {"3|NULL|lookup: 2 rows match in_id=20 (policy Report Error)"},
                       .notebook_only = true});
}

// The master side is the one wired to the MASTER ports, whatever the connector order; the long join type
// names keep the rows they name; the aggregator groups by its marked ports, a plain port taking the
// group's last row; a sequence starts at its current value.
TEST(HandlerRowsTest, JoinAggregateAndSequence) {
  // Customers are wired first but are the master because of their port type. A master outer join
  // keeps all rows of the other side, the orders, and drops customers without an order. The
  // aggregator groups by CUST_ID from the order side, which has a value even when no customer
  // matched; CUSTOMER_ID would be NULL there. Customer 10 totals 100.50 + 20.00 = 120.5. Customer
  // 30 has only a NULL amount, so its SUM is NULL and not 0.
  MappingXml mapping = orders("m_join");
  mapping.source("CUSTOMERS", {"CUSTOMER_ID:number(10,0)", "NAME:varchar2(20)"})
      .transformation("SQ_CUSTOMERS", "Source Qualifier",
                      {{.name = "CUSTOMER_ID", .datatype = "decimal(10,0)"},
                       {.name = "NAME", .datatype = "string(20,0)"}})
      .connect_all("CUSTOMERS", "SQ_CUSTOMERS", {"CUSTOMER_ID", "NAME"})
      .transformation(
          "JNR", "Joiner",
          {{.name = "CUSTOMER_ID", .port_type = "INPUT/OUTPUT/MASTER", .datatype = "decimal(10,0)"},
           {.name = "NAME", .port_type = "INPUT/OUTPUT/MASTER", .datatype = "string(20,0)"},
           {.name = "CUST_ID", .datatype = "decimal(10,0)"},
           {.name = "AMOUNT", .datatype = "decimal(12,2)"}},
          {{"Join Type", "Master Outer Join"}, {"Join Condition", "CUSTOMER_ID = CUST_ID"}})
      .connect_all("SQ_CUSTOMERS", "JNR", {"CUSTOMER_ID", "NAME"})
      .connect_all("SQ_ORDERS", "JNR", {"CUST_ID", "AMOUNT"})
      .transformation(
          "AGG", "Aggregator",
          {{.name = "CUST_ID", .extra = "EXPRESSIONTYPE =\"GROUPBY\"", .datatype = "decimal(10,0)"},
           {.name = "NAME", .datatype = "string(20,0)"},
           {.name = "TOTAL", .port_type = "OUTPUT", .expression = "SUM(AMOUNT)", .datatype = "decimal(12,2)"},
           {.name = "AMOUNT", .port_type = "INPUT", .datatype = "decimal(12,2)"}})
      .connect_all("JNR", "AGG", {"CUST_ID", "NAME", "AMOUNT"})
      .transformation("SEQ", "Sequence",
                      {{.name = "NEXTVAL", .port_type = "OUTPUT", .datatype = "bigint(19,0)"},
                       {.name = "CURRVAL", .port_type = "OUTPUT", .datatype = "bigint(19,0)"}},
                      {{"Start Value", "1"}, {"Current Value", "100"}, {"Increment By", "10"}})
      .target("OUT", {"CUST_ID:number(10,0)", "NAME:varchar2(20)", "TOTAL:number(12,2)"})
      .connect_all("AGG", "OUT", {"CUST_ID", "NAME", "TOTAL"});
  // Customer 30 has no customer row: the master outer join keeps the order with a NULL name.
  testing::check_rows({.name = "join and aggregate",
                       .mapping = mapping,
                       .sources = {{"ORDERS", kOrders},
                                   {"CUSTOMERS", {{"CUSTOMER_ID", "NAME"}, {{"10", "Ann"}, {"20", "Bob"}}}}},
                       .target = "OUT",
                       .expected = {"10|Ann|120.5", "20|Bob|5.25", "30|NULL|NULL"}});
}

// A group-by port computed from an expression takes its value on every row before the rows are grouped.
TEST(HandlerRowsTest, ComputedGroupByPorts) {
  // DUMMY is the constant 1 and has no input column behind it, so grouping fails unless the value
  // is computed first. As it is the same on every row, all orders fall into a single group.
  MappingXml mapping = orders("m_computed_group");
  mapping
      .transformation("AGG", "Aggregator",
                      {{.name = "AMOUNT", .port_type = "INPUT", .datatype = "decimal(12,2)"},
                       {.name = "DUMMY",
                        .port_type = "OUTPUT",
                        .expression = "1",
                        .extra = "EXPRESSIONTYPE =\"GROUPBY\"",
                        .datatype = "integer(10,0)"},
                       {.name = "TOTAL",
                        .port_type = "OUTPUT",
                        .expression = "SUM(AMOUNT)",
                        .datatype = "decimal(12,2)"}})
      .connect_all("SQ_ORDERS", "AGG", {"AMOUNT"})
      .target("OUT", {"DUMMY:number(10,0)", "TOTAL:number(12,2)"})
      .connect_all("AGG", "OUT", {"DUMMY", "TOTAL"});
  // 100.50 + 20.00 + 5.25 = 125.75; SUM passes over the NULL amount of order 4 instead of turning
  // the total NULL.
  testing::check_rows({.name = "computed group-by",
                       .mapping = mapping,
                       .sources = {{"ORDERS", kOrders}},
                       .target = "OUT",
                       .expected = {"1|125.75"},
                       .notebook_only = true});
}

// Ports marked with their expression type but none GROUPBY make one group of all rows, as the dbt model
// does; a plain port takes the last row's value.
TEST(HandlerRowsTest, MarkedPortsWithoutAGroupByGiveOneRow) {
  // Every port carries an EXPRESSIONTYPE, so the mere presence of the mark must not be taken for a
  // group-by; only the value GROUPBY counts. If CUST_ID were grouped on, three rows would come out
  // instead of one.
  MappingXml mapping = orders("m_one_group");
  mapping
      .transformation(
          "AGG", "Aggregator",
          {{.name = "CUST_ID", .extra = "EXPRESSIONTYPE =\"GENERAL\"", .datatype = "decimal(10,0)"},
           {.name = "AMOUNT",
            .port_type = "INPUT",
            .extra = "EXPRESSIONTYPE =\"GENERAL\"",
            .datatype = "decimal(12,2)"},
           {.name = "TOTAL",
            .port_type = "OUTPUT",
            .expression = "SUM(AMOUNT)",
            .extra = "EXPRESSIONTYPE =\"GENERAL\"",
            .datatype = "decimal(12,2)"}})
      .connect_all("SQ_ORDERS", "AGG", {"CUST_ID", "AMOUNT"})
      .target("OUT", {"CUST_ID:number(10,0)", "TOTAL:number(12,2)"})
      .connect_all("AGG", "OUT", {"CUST_ID", "TOTAL"});
  // The 30 is the CUST_ID of order 4, the last row read. That row adds nothing to the total, since
  // its AMOUNT is NULL, but it still decides the value of the plain port.
  testing::check_rows({.name = "one group",
                       .mapping = mapping,
                       .sources = {{"ORDERS", kOrders}},
                       .target = "OUT",
                       .expected = {"30|125.75"}});
}

// A nested aggregate aggregates within each group, then over all groups into one row; a group-by port
// takes the value of the last group.
TEST(HandlerRowsTest, NestedAggregatesGiveOneRow) {
  // The inner aggregates give one value per customer: order counts of 2, 1 and 1, and totals of
  // 120.5, 5.25 and NULL. The outer ones then run over those three values. The "+ 0" puts the
  // nested aggregate inside a larger expression, so it has to be found there and not only where it
  // is the whole expression.
  MappingXml mapping = orders("m_nested");
  mapping
      .transformation(
          "AGG", "Aggregator",
          {{.name = "CUST_ID", .extra = "EXPRESSIONTYPE =\"GROUPBY\"", .datatype = "decimal(10,0)"},
           {.name = "ORDER_ID", .port_type = "INPUT", .datatype = "decimal(10,0)"},
           {.name = "AMOUNT", .port_type = "INPUT", .datatype = "decimal(12,2)"},
           {.name = "MOST_ORDERS",
            .port_type = "OUTPUT",
            .expression = "MAX(COUNT(ORDER_ID))",
            .datatype = "integer(10,0)"},
           {.name = "MEAN_TOTAL",
            .port_type = "OUTPUT",
            .expression = "AVG(SUM(AMOUNT)) + 0",
            .datatype = "decimal(12,3)"}})
      .connect_all("SQ_ORDERS", "AGG", {"CUST_ID", "ORDER_ID", "AMOUNT"})
      .target("OUT", {"CUST_ID:number(10,0)", "MOST_ORDERS:number(10,0)", "MEAN_TOTAL:number(12,3)"})
      .connect_all("AGG", "OUT", {"CUST_ID", "MOST_ORDERS", "MEAN_TOTAL"});
  // The largest count is 2. The mean is 125.75 / 2 = 62.875 because AVG leaves out customer 30's
  // NULL total; counting it as a third group would give about 41.917. The port and the column have
  // three decimals so that this result is not rounded.
  testing::check_rows({.name = "nested",
                       .mapping = mapping,
                       .sources = {{"ORDERS", kOrders}},
                       .target = "OUT",
                       .expected = {"30|2|62.875"}});
}

// A Rank gives tied rows the same rank and skips the next, and hands on its number of rows per group:
// of rows tied at the cut, those that come first.
TEST(HandlerRowsTest, RankKeepsItsNumberOfRowsAcrossTies) {
  // The port's EXPRESSIONTYPE decides its part: CUST_ID forms the groups, AMOUNT is what is
  // ranked, and RANKINDEX hands out the computed rank. ORDER_ID has no mark and just travels
  // along, which lets the check see which of several tied rows was kept.
  MappingXml mapping = orders("m_rank_ties");
  mapping
      .transformation("RNK", "Rank",
                      {{.name = "RANKINDEX",
                        .port_type = "OUTPUT",
                        .expression = "RANKINDEX",
                        .extra = "EXPRESSIONTYPE =\"RANKINDEX\"",
                        .datatype = "integer(10,0)"},
                       {.name = "CUST_ID",
                        .expression = "CUST_ID",
                        .extra = "EXPRESSIONTYPE =\"GROUPBY\"",
                        .datatype = "decimal(10,0)"},
                       {.name = "ORDER_ID", .datatype = "decimal(10,0)"},
                       {.name = "AMOUNT",
                        .expression = "AMOUNT",
                        .extra = "EXPRESSIONTYPE =\"RANKPORT\"",
                        .datatype = "decimal(12,2)"}},
                      {{"Top/Bottom", "Top"}, {"Number of Ranks", "2"}})
      .connect_all("SQ_ORDERS", "RNK", {"CUST_ID", "ORDER_ID", "AMOUNT"})
      .target("OUT", {"CUST_ID:number(10,0)", "ORDER_ID:number(10,0)", "AMOUNT:number(12,2)",
                      "RANK_NO:number(10,0)"})
      .connect_all("RNK", "OUT", {"CUST_ID", "ORDER_ID", "AMOUNT"})
      .connect("RNK", "RANKINDEX", "OUT", "RANK_NO");
  // Both customers have a tie across the cut of two rows. Customer 10 has 70 at rank 1 and three
  // orders of 50 sharing rank 2, with one place left; customer 20 has 9 at rank 1 and two orders
  // of 5 sharing rank 2.
  const CsvTable tied{{"ORDER_ID", "CUST_ID", "STATUS", "AMOUNT"},
                      {{"1", "10", "A", "50"},
                       {"2", "10", "B", "50"},
                       {"3", "10", "C", "50"},
                       {"4", "10", "D", "70"},
                       {"5", "20", "E", "5"},
                       {"6", "20", "F", "9"},
                       {"7", "20", "G", "5"}}};
  // Order 1 is kept out of the tied orders 1, 2 and 3, and order 5 out of 5 and 7, as they come
  // first in the input. Keeping every row whose rank is at most 2 would let four rows through for
  // customer 10 and three for customer 20.
  testing::check_rows({.name = "ties",
                       .mapping = mapping,
                       .sources = {{"ORDERS", tied}},
                       .target = "OUT",
                       .expected = {"10|1|50|2", "10|4|70|1", "20|5|5|2", "20|6|9|1"}});
}

// A Sorter that asks for distinct rows keeps one of each; a connected stored procedure stands in the
// flow with NULL outputs until its call is written by hand, and a post-load one is a step after the flow.
TEST(HandlerRowsTest, DistinctSorterAndStoredProcedures) {
  // SP_TIER sits in the flow, fed by the sorter, while SP_AUDIT has no connectors and runs by its
  // type alone. The procedure name of SP_TIER has blanks around it, a dot, a hyphen and mixed
  // case, to exercise how a file name is made from it; SP_AUDIT gives no procedure name at all.
  MappingXml mapping = orders("m_sorted");
  mapping
      .transformation("SRT", "Sorter",
                      {{.name = "CUST_ID",
                        .extra = "ISSORTKEY =\"YES\" SORTDIRECTION =\"DESCENDING\"",
                        .datatype = "decimal(10,0)"}},
                      {{"Distinct", "YES"}})
      .connect_all("SQ_ORDERS", "SRT", {"CUST_ID"})
      .transformation("SP_TIER", "Stored Procedure",
                      {{.name = "IN_ID", .port_type = "INPUT", .datatype = "decimal(10,0)"},
                       {.name = "TIER", .port_type = "OUTPUT", .datatype = "string(10,0)"}},
                      {{"Stored Procedure Name", " pkg.Get-Tier "}, {"Stored Procedure Type", "Normal"}})
      .connect("SRT", "CUST_ID", "SP_TIER", "IN_ID")
      .transformation("SP_AUDIT", "Stored Procedure", {{.name = "RESULT", .port_type = "OUTPUT"}},
                      {{"Stored Procedure Type", "Target Post Load"}})
      .target("OUT", {"CUST_ID:number(10,0)", "TIER:varchar2(10)"})
      .connect_all("SRT", "OUT", {"CUST_ID"})
      .connect_all("SP_TIER", "OUT", {"TIER"});
  // CUST_ID is the sorter's only port, so the four orders shrink to the three distinct customers;
  // with ORDER_ID carried along, no two rows would be equal. TIER is NULL throughout, and the
  // procedure must neither drop a row nor stop the run.
  testing::check_rows({.name = "distinct sorter, procedures",
                       .mapping = mapping,
                       .sources = {{"ORDERS", kOrders}},
                       .target = "OUT",
                       .expected = {"10|NULL", "20|NULL", "30|NULL"}});

  // The row check says nothing about the text of the generated files, so the mapping is loaded and
  // generated once more to read them.
  const auto loaded = vz::test::load(mapping);
  const NotebookSet set = generate_notebooks(loaded.mapping(), loaded.folder());
  // An assertion that ends the test on a wrong count, because the first file is indexed further
  // down.
  ASSERT_EQ(set.files.size(), 3u);
  // The stub is searched by path, so its position in the set does not matter. The path shows the
  // naming rule: " pkg.Get-Tier " is trimmed and put in lower case, the dot and the hyphen become
  // underscores, and sp_ goes in front.
  const auto stub = std::find_if(set.files.begin(), set.files.end(), [](const codegen::GeneratedFile& file) {
    return file.path == "notebooks/stubs/sp_pkg_get_tier.py";
  });
  // This must end the test on failure, since the iterator is dereferenced in the next check.
  ASSERT_NE(stub, set.files.end());
  // Unlike the file name, the message keeps the procedure's own spelling, with only the outer
  // blanks removed, so that a reader can find it in the database.
  EXPECT_NE(stub->content.find("raise NotImplementedError(\"Stored procedure pkg.Get-Tier requires manual "
                               "implementation\")"),
            std::string::npos);
  // Without a procedure name the stub is named after the transformation: SP_AUDIT becomes sp_audit
  // and the usual prefix is still added, hence the doubled sp_sp_audit.py.
  EXPECT_NE(set.files[0].content.find("# runs after the flow (Target Post Load): write the call in stubs/"
                                      "sp_sp_audit.py"),
            std::string::npos)
      << set.files[0].content;
  // Searching backwards from position 0 can match only at the start, so this picks the entries
  // whose node name begins with SP_. Both procedures do, whether or not they are part of the flow.
  for (const auto& entry : set.audit_entries)
    if (entry.node_name.rfind("SP_", 0) == 0) EXPECT_EQ(entry.confidence, "stub") << entry.node_name;
}

// A mapplet's logic is written inline in the mapping's notebook, and its own notebook holds the same
// logic as one function of its Input transformation's table: applied to the same rows, it gives the rows
// the inline expansion gives.
TEST(HandlerRowsTest, MappletFunctionGivesTheInlineRows) {
  // Rows enter at INPUT, lose those without an amount, are totalled per customer, get a label and
  // leave at OUTPUT. Seen from inside, the Input transformation's ports are of type OUTPUT and the
  // Output transformation's of type INPUT. The filter comes before the grouping, so customer 30,
  // whose only amount is NULL, vanishes instead of showing a NULL total. The label reads $$PREFIX,
  // which the mapplet itself does not define.
  MappingXml inside("M_TOTALS");
  inside
      .transformation("INPUT", "Input Transformation",
                      {{.name = "IN_CUST", .port_type = "OUTPUT", .datatype = "decimal(10,0)"},
                       {.name = "IN_AMOUNT", .port_type = "OUTPUT", .datatype = "decimal(12,2)"}})
      .transformation("FIL_KNOWN", "Filter",
                      {{.name = "IN_CUST", .datatype = "decimal(10,0)"},
                       {.name = "IN_AMOUNT", .datatype = "decimal(12,2)"}},
                      {{"Filter Condition", "NOT ISNULL(IN_AMOUNT)"}})
      .connect_all("INPUT", "FIL_KNOWN", {"IN_CUST", "IN_AMOUNT"})
      .transformation(
          "AGG_CUST", "Aggregator",
          {{.name = "IN_CUST", .extra = "EXPRESSIONTYPE =\"GROUPBY\"", .datatype = "decimal(10,0)"},
           {.name = "IN_AMOUNT",
            .port_type = "INPUT",
            .extra = "EXPRESSIONTYPE =\"GENERAL\"",
            .datatype = "decimal(12,2)"},
           {.name = "TOTAL",
            .port_type = "OUTPUT",
            .expression = "SUM(IN_AMOUNT)",
            .extra = "EXPRESSIONTYPE =\"GENERAL\"",
            .datatype = "decimal(12,2)"}})
      .connect_all("FIL_KNOWN", "AGG_CUST", {"IN_CUST", "IN_AMOUNT"})
      .transformation("EXP_LABEL", "Expression",
                      {{.name = "IN_CUST", .datatype = "decimal(10,0)"},
                       {.name = "TOTAL", .datatype = "decimal(12,2)"},
                       {.name = "LABEL",
                        .port_type = "OUTPUT",
                        .expression = "$$PREFIX || TO_CHAR(IN_CUST)",
                        .datatype = "string(10,0)"}})
      .connect_all("AGG_CUST", "EXP_LABEL", {"IN_CUST", "TOTAL"})
      .transformation("OUTPUT", "Output Transformation",
                      {{.name = "CUST", .port_type = "INPUT", .datatype = "decimal(10,0)"},
                       {.name = "TOTAL", .port_type = "INPUT", .datatype = "decimal(12,2)"},
                       {.name = "LABEL", .port_type = "INPUT", .datatype = "string(10,0)"}})
      .connect("EXP_LABEL", "IN_CUST", "OUTPUT", "CUST")
      .connect_all("EXP_LABEL", "OUTPUT", {"TOTAL", "LABEL"});
  // The mapping defines the parameter that the mapplet reads. Connectors address the mapplet as
  // one unit: going in they use the port names of its Input transformation (IN_CUST), coming out
  // those of its Output transformation (CUST).
  MappingXml mapping = orders("m_mapplet");
  mapping.parameter("$$PREFIX", "c-")
      .mapplet("M_TOTALS", inside)
      .connect("SQ_ORDERS", "CUST_ID", "M_TOTALS", "IN_CUST")
      .connect("SQ_ORDERS", "AMOUNT", "M_TOTALS", "IN_AMOUNT")
      .target("OUT", {"CUST_ID:number(10,0)", "TOTAL:number(12,2)", "LABEL:varchar2(10)"})
      .connect("M_TOTALS", "CUST", "OUT", "CUST_ID")
      .connect_all("M_TOTALS", "OUT", {"TOTAL", "LABEL"});
  // Both ways of running the logic are held to this one list. It has to stay in ascending text
  // order, because the rows of the second way are sorted before they are compared. For customer
  // 10: 100.50 + 20.00 gives 120.5, and the prefix with the number gives c-10.
  const std::vector<std::string> expected{"10|120.5|c-10", "20|5.25|c-20"};
  // The prefix is passed to the run without its $$ signs. It must be the same c- that the notebook
  // written below passes to the function, or the two ways could not give the same labels.
  testing::check_rows({.name = "inline",
                       .mapping = mapping,
                       .sources = {{"ORDERS", kOrders}},
                       .target = "OUT",
                       .expected = expected,
                       .params = {"PREFIX=c-"},
                       .var_literal = "c-",
                       // The dbt model leaves a parameter inside a mapplet unread (a placeholder).
                       .notebook_only = true});

  // The function applied to the rows the qualifier reads, by a notebook of its own.
  const auto loaded = vz::test::load(mapping);
  const NotebookSet set = generate_notebooks(loaded.mapping(), loaded.folder());
  // The second file is indexed right below, so a wrong count has to end the test here.
  ASSERT_EQ(set.files.size(), 2u);
  EXPECT_EQ(set.files[1].path, "notebooks/mplt_m_totals.py");
  // The function takes the frame and one table, named after the Input transformation. The
  // parameter the logic reads comes after the star and has no default, so a caller must pass it by
  // name and cannot forget it unnoticed.
  EXPECT_NE(set.files[1].content.find("def mplt_m_totals(frame, in_input, *, PREFIX):"), std::string::npos)
      << set.files[1].content;
  // From here on generated code is run and not just read, so a Python for notebooks is needed.
  VZ_REQUIRE_NOTEBOOK_PYTHON(python);
  vz::test::TempDir dir;
  // An empty string means that no problem was found; any other text is shown by the failed
  // assertion. The step has to precede the run below, whose script imports the generated mapplet
  // module.
  ASSERT_EQ(testing::check_notebooks(dir.path(), set.files), "");
  // The directory is made before the CSV is written into it. The file is named ORDERS.csv because
  // the script asks for its input as 'ORDERS'.
  std::filesystem::create_directories(dir / "input");
  testing::write_csv(dir / "input" / "ORDERS.csv", kOrders);
  // The script is placed in the notebooks folder so that Python finds mplt_m_totals beside it. The
  // select renames the order columns to the mapplet's input ports in lower case, doing the work
  // the connectors do in the mapping. The function returns its tables by the name of the Output
  // transformation, hence the key 'OUTPUT', and the name 'applied' decides which CSV is read
  // afterwards.
  const auto applying = dir.write("notebooks/apply_mapplet.py", R"(from zelto_lib_pyspark import ZtDataFrame
from mplt_m_totals import mplt_m_totals

with ZtDataFrame() as frame:
    rows = frame.data(input='ORDERS', types={'cust_id': 'decimal(10,0)', 'amount': 'decimal(12,2)'})
    tables = mplt_m_totals(frame, rows.select({'in_cust': 'cust_id', 'in_amount': 'amount'}), PREFIX='c-')
    frame.output('applied', tables['OUTPUT'])
)");
  const auto run = testing::run_notebook(applying, dir / "input", dir / "output");
  // If the script fails there may be no output to read, so the test ends here and shows the error
  // text together with the mapplet's code.
  ASSERT_EQ(run.exit_status, 0) << run.stderr_text << set.files[1].content;
  std::vector<std::string> applied;
  // The loop reads the rows of a table that is returned on the spot and has no name of its own.
  // Each row is rebuilt as text in the form of the expected list.
  for (const auto& row : testing::read_csv(dir / "output" / "applied.csv").rows) {
    std::string line;
    // The bar is put before every value except the first, which is recognised by the line still
    // being empty: "10", then "10|120.5", then "10|120.5|c-10". This relies on the first column,
    // the customer number, having a value. Normalizing brings each value to the spelling used in
    // the expected rows.
    for (const auto& value : row) line += (line.empty() ? "" : "|") + testing::normalized(value);
    applied.push_back(line);
  }
  // Grouping promises no order of its rows, so they are sorted to make the comparison depend on
  // their content alone.
  std::sort(applied.begin(), applied.end());
  EXPECT_EQ(applied, expected) << set.files[1].content;
}

}  // namespace
}  // namespace vz::pyspark
