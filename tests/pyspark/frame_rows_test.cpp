// Notebooks of mappings made of source qualifiers, expressions, filters and targets compute the rows
// the ETL tool writes: run through the local runtime stand-in, and compared with the dbt model of the
// same mapping on DuckDB.
#include <gtest/gtest.h>

#include "pyspark/pyspark_generator.hpp"
#include "row_check.hpp"
#include "test_support/temp_dir.hpp"

namespace vz::pyspark {
namespace {

using testing::CsvTable;
using testing::RowCase;
using vz::test::MappingXml;
using vz::test::PortSpec;

// Column specs are written as name, colon, type. The names have to stay the same as the header of
// kOrders and the ports of order_ports, because orders_qualified links source and qualifier by
// these names.
const std::vector<std::string> kOrderColumns{"ORDER_ID:number(10,0)", "CUST_ID:number(10,0)",
                                             "STATUS:varchar2(10)", "AMOUNT:number(12,2)", "ORDER_DATE:date"};

// Shared input of most cases, so a changed value moves expected rows in several tests. The empty
// fields are there on purpose: order 3 has no STATUS, order 4 has no CUST_ID, AMOUNT or
// ORDER_DATE, and the expected rows show them as NULL where they reach a target unchanged.
const CsvTable kOrders{{"ORDER_ID", "CUST_ID", "STATUS", "AMOUNT", "ORDER_DATE"},
                       {{"1", "10", "OPEN", "100.50", "2024-01-05"},
                        {"2", "10", "CLOSED", "20.00", "2024-02-10"},
                        {"3", "20", "", "5.25", "2024-03-15"},
                        {"4", "", "OPEN", "", ""}}};

// The qualifier's ports as the source's, typed as the tool types them.
std::vector<PortSpec> order_ports() {
  // The port order matters as well as the names: the override tests match SELECT columns to ports
  // by position, and "Number Of Sorted Ports" counts from the first port, ORDER_ID.
  return {{.name = "ORDER_ID", .datatype = "decimal(10,0)"},
          {.name = "CUST_ID", .datatype = "decimal(10,0)"},
          {.name = "STATUS", .datatype = "string(10,0)"},
          {.name = "AMOUNT", .datatype = "decimal(12,2)"},
          {.name = "ORDER_DATE", .datatype = "date/time(29,9)"}};
}

// Adds the ORDERS source, its qualifier SQ_ORDERS and the links between them to a mapping. The
// mapping is taken by value and handed back, so a caller can pass a temporary and go on building
// from the result. The attributes are the qualifier's own settings, such as a source filter, and
// default to none.
MappingXml orders_qualified(MappingXml mapping,
                            const std::vector<std::pair<std::string, std::string>>& attributes = {}) {
  // The builder calls change the mapping in place, which is why the result of the chain can be
  // dropped and the mapping itself returned.
  mapping.source("ORDERS", kOrderColumns)
      .transformation("SQ_ORDERS", "Source Qualifier", order_ports(), attributes)
      .connect_all("ORDERS", "SQ_ORDERS", {"ORDER_ID", "CUST_ID", "STATUS", "AMOUNT", "ORDER_DATE"});
  return mapping;
}

// Follows four orders through a calculation, a filter and a target whose columns have other names
// than the ports that feed them. It covers a local variable used by a later port, NULL carried
// through arithmetic, and a filter that keeps NULL by asking for it.
TEST(FrameRowsTest, ExpressionFilterAndRenamedTargetPorts) {
  MappingXml mapping = orders_qualified(MappingXml("m_orders"));
  // V_TAX is a local variable, so it can be read by GROSS but is not linked to the filter. The
  // links into EXP_CALC and ORDER_FACT are written one by one because the names differ on the two
  // sides; connect_all takes one list of names for both ends.
  mapping
      .transformation(
          "EXP_CALC", "Expression",
          {{.name = "IN_ID", .port_type = "INPUT", .datatype = "decimal(10,0)"},
           {.name = "IN_AMOUNT", .port_type = "INPUT", .datatype = "decimal(12,2)"},
           {.name = "STATUS", .datatype = "string(10,0)"},
           {.name = "V_TAX",
            .port_type = "LOCAL VARIABLE",
            .expression = "IN_AMOUNT * 0.1",
            .datatype = "decimal(12,2)"},
           {.name = "OUT_ID", .port_type = "OUTPUT", .expression = "IN_ID", .datatype = "decimal(10,0)"},
           {.name = "GROSS",
            .port_type = "OUTPUT",
            .expression = "IN_AMOUNT + V_TAX",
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
  // Order 1 gives 100.50 + 10.05 = 110.55 and order 2 gives 20.00 + 2.00 = 22. Order 3 comes to
  // less than 6 and fails GROSS > 10. Order 4 has a NULL amount, so GROSS is NULL and the
  // comparison alone would drop it; ISNULL(GROSS) keeps it. Expected rows list the target's
  // columns in order, joined by bars, with NULL spelled out and trailing zeros left off.
  testing::check_rows({.name = "expression, filter, renamed target ports",
                       .mapping = mapping,
                       .sources = {{"ORDERS", kOrders}},
                       .target = "ORDER_FACT",
                       .expected = {"1|110.55|open-1", "2|22|closed-2", "4|NULL|open-4"}});
}

// The qualifier's own reading: a source filter with a mapping parameter and distinct rows, an SQL
// override set by the session (its columns matched to the ports by position), and two sources joined by
// a user-defined join.
TEST(FrameRowsTest, QualifierSettingsChooseTheRows) {
  const std::vector<std::string> port_names{"ORDER_ID", "CUST_ID", "STATUS", "AMOUNT", "ORDER_DATE"};
  // Links the named qualifier ports straight to a target OUT with columns of the same names. The
  // columns are text whatever the port's type, so numbers and dates are compared as written. The
  // order of the names given here is the order of the fields in the expected rows.
  auto to_target = [&](MappingXml mapping, const std::vector<std::string>& ports) {
    std::vector<std::string> columns;
    for (const auto& port : ports) columns.push_back(port + ":varchar2(20)");
    mapping.target("OUT", columns).connect_all("SQ_ORDERS", "OUT", ports);
    return mapping;
  };

  // The filter names source columns, not ports, and uses the parameter without quotes around it.
  MappingXml filtered = orders_qualified(
      MappingXml("m_filtered"),
      {{"Source Filter", "ORDERS.STATUS = $$WANTED AND ORDERS.AMOUNT > 1"}, {"Select Distinct", "YES"}});
  // The name carries its $$ here and in the filter, while the run below passes it as plain WANTED.
  // The value appears three times, here, in params and, with SQL quotes, in var_literal, so the
  // three are to be changed together.
  filtered.parameter("$$WANTED", "OPEN");
  // The input is order 1 twice and order 2 once. The status test drops order 2, which is CLOSED,
  // and the distinct setting folds the two equal rows into one, leaving a single 10|OPEN. Without
  // the distinct step the row would come out twice.
  testing::check_rows(
      {.name = "source filter with a parameter, distinct rows",
       .mapping = to_target(filtered, {"CUST_ID", "STATUS"}),
       .sources = {{"ORDERS", {kOrders.header, {kOrders.rows[0], kOrders.rows[0], kOrders.rows[1]}}}},
       .target = "OUT",
       .expected = {"10|OPEN"},
       .params = {"WANTED=OPEN"},
       .var_literal = "'OPEN'"});

  // The override belongs to a session, not to the qualifier's attributes, so this also covers the
  // path by which a session setting reaches the qualifier.
  MappingXml overridden = orders_qualified(MappingXml("m_override"));
  // The second and third columns are expressions without an alias, so no name could tie them to
  // CUST_ID and STATUS; their place in the SELECT list does.
  overridden.session("s_override", "SQ_ORDERS", "Sql Query",
                     "SELECT O.ORDER_ID, O.CUST_ID * 2, 'x' || O.STATUS FROM ORDERS O WHERE O.AMOUNT < 50");
  // Amounts below 50 are those of orders 2 and 3; the NULL amount of order 4 fails the comparison.
  // Order 3 gives 20 * 2 = 40 and an x followed by nothing: its missing STATUS must count as empty
  // text in the concatenation, where Spark's own || would turn the whole value into NULL.
  testing::check_rows({.name = "session SQL override, columns by position",
                       .mapping = to_target(overridden, {"ORDER_ID", "CUST_ID", "STATUS"}),
                       .sources = {{"ORDERS", kOrders}},
                       .target = "OUT",
                       .expected = {"2|20|xCLOSED", "3|40|x"}});

  // The override is read as the source's database (Oracle) writes it, and runs as Spark SQL.
  MappingXml oracle = orders_qualified(MappingXml("m_oracle_override"));
  // NVL, the quoted table name, TO_DATE with an Oracle format and day arithmetic on SYSDATE need
  // translating before Spark can run them. The NVL column has to land in STATUS although CUST_ID
  // is the qualifier's second port; CUST_ID is not linked to the target in this case.
  oracle.session(
      "s_oracle_override", "SQ_ORDERS", "Sql Query",
      "SELECT O.ORDER_ID, NVL(O.STATUS, 'none'), O.ORDER_DATE FROM \"ORDERS\" O WHERE O.ORDER_DATE > "
      "TO_DATE('31/01/2024', 'DD/MM/YYYY') AND O.ORDER_DATE < SYSDATE - 7");
  // Order 1 is dated before 31 January and order 4 has no date, so both drop out. The upper bound
  // depends on the clock: order 3, dated 2024-03-15, passes on days after 2024-03-22. Its missing
  // STATUS becomes none, which shows that the empty field is read as NULL.
  testing::check_rows({.name = "an Oracle override",
                       .mapping = to_target(oracle, {"ORDER_ID", "STATUS", "ORDER_DATE"}),
                       .sources = {{"ORDERS", kOrders}},
                       .target = "OUT",
                       .expected = {"2|CLOSED|2024-02-10", "3|none|2024-03-15"}});

  // Built without orders_qualified because one qualifier reads two sources here and has its own
  // ports.
  MappingXml joined("m_joined");
  // The join condition uses CUST_ID of both tables, though the qualifier has no such port, so the
  // join has to work on the source columns before they are narrowed to the ports. CUSTOMER is fed
  // by NAME and therefore needs a link of its own.
  joined.source("ORDERS", kOrderColumns)
      .source("CUSTOMERS", {"CUST_ID:number(10,0)", "NAME:varchar2(20)"})
      .transformation("SQ_ORDERS", "Source Qualifier",
                      {{.name = "ORDER_ID", .datatype = "decimal(10,0)"},
                       {.name = "AMOUNT", .datatype = "decimal(12,2)"},
                       {.name = "CUSTOMER", .datatype = "string(20,0)"}},
                      {{"User Defined Join", "ORDERS.CUST_ID = CUSTOMERS.CUST_ID"}})
      .connect_all("ORDERS", "SQ_ORDERS", {"ORDER_ID", "AMOUNT"})
      .connect("CUSTOMERS", "NAME", "SQ_ORDERS", "CUSTOMER")
      .target("OUT", {"ORDER_ID:number(10,0)", "AMOUNT:number(12,2)", "CUSTOMER:varchar2(20)"})
      .connect_all("SQ_ORDERS", "OUT", {"ORDER_ID", "AMOUNT", "CUSTOMER"});
  // The join is an inner one. Orders 1 and 2 belong to customer 10, Ann. Order 3 points to
  // customer 20, who is not in the table, order 4 has a NULL key that equals nothing, and Bob,
  // customer 30, has no orders; none of these yields a row.
  testing::check_rows(
      {.name = "two sources, user-defined join",
       .mapping = joined,
       .sources = {{"ORDERS", kOrders}, {"CUSTOMERS", {{"CUST_ID", "NAME"}, {{"10", "Ann"}, {"30", "Bob"}}}}},
       .target = "OUT",
       .expected = {"1|100.5|Ann", "2|20|Ann"}});
}

// A mapping parameter that names a schema or a table in an SQL override becomes a name checked as one
// (Spark's IDENTIFIER of its value), never pasted text nor a value marker: a name reads the table, a
// value that is no name stops the notebook.
TEST(FrameRowsTest, ParametersThatNameTablesAreCheckedNames) {
  // The mapping is used twice: first to compare rows for a good schema name, then to look at the
  // notebook's text and run it with values that are no names.
  MappingXml mapping = orders_qualified(MappingXml("m_schema_param"));
  mapping.parameter("$$STG_SCHEMA", "pyspark_rows");
  // The parameter stands for the schema alone, in front of a dot and a fixed table name, so the
  // name to be checked is put together from both parts.
  mapping.session("s_schema_param", "SQ_ORDERS", "Sql Query",
                  "SELECT O.ORDER_ID, O.CUST_ID FROM $$STG_SCHEMA.ORDERS O WHERE O.STATUS = 'OPEN'");
  mapping.target("OUT", {"ORDER_ID:number(10,0)", "CUST_ID:number(10,0)"})
      .connect_all("SQ_ORDERS", "OUT", {"ORDER_ID", "CUST_ID"});
  // Orders 1 and 4 are OPEN. Order 4 has no customer and keeps its NULL.
  testing::check_rows({.name = "a schema",
                       .mapping = mapping,
                       .sources = {{"ORDERS", kOrders}},
                       .target = "OUT",
                       .expected = {"1|10", "4|NULL"},
                       .params = {"STG_SCHEMA=pyspark_rows"},
                       .var_literal = "pyspark_rows"});

  // The override lives in the session, so the session is passed to the generator as well; the
  // mapping alone does not carry the SQL text looked for below.
  const auto loaded = vz::test::load(mapping);
  const NotebookSet set = generate_notebooks(loaded.mapping(), loaded.folder(),
                                             testing::session_of(loaded.folder(), loaded.mapping()));
  const std::string& notebook = set.files.front().content;
  // The schema must arrive as a named argument joined to '.ORDERS' inside IDENTIFIER, which Spark
  // reads as a name and not as SQL. The next check makes sure that the same argument is handed
  // over with the query.
  EXPECT_NE(notebook.find("FROM IDENTIFIER(:STG_SCHEMA || '.ORDERS') AS O"), std::string::npos) << notebook;
  EXPECT_NE(notebook.find("params={'STG_SCHEMA': STG_SCHEMA}"), std::string::npos) << notebook;
  VZ_REQUIRE_NOTEBOOK_PYTHON(python);
  vz::test::TempDir dir;
  // This has to pass before the loop, which runs the notebook from the same directory. An empty
  // result means that nothing was found wrong.
  ASSERT_EQ(testing::check_notebooks(dir.path(), set.files), "");
  // The input directory must exist before the CSV is written into it. The file is named after the
  // source table.
  std::filesystem::create_directories(dir / "input");
  testing::write_csv(dir / "input" / "ORDERS.csv", kOrders);
  // The values fail as names in different ways. For example, "a b" would give the text a b.ORDERS,
  // which is no name because of the space. The checks inside are EXPECT, so one failing value does
  // not keep the others from being tried.
  for (const char* value : {"stg; DROP TABLE ORDERS --", "a b", ""}) {
    // Adds the value to failure messages, since the checks below read the same for each pass of
    // the loop.
    SCOPED_TRACE(value);
    const auto run = testing::run_notebook(dir / set.files.front().path, dir / "input", dir / "output",
                                           {std::string("STG_SCHEMA=") + value});
    // A bad value must end the run with an error that comes from the name check, and before the
    // target is written. The passes share one output directory, so a file left by an earlier value
    // would also show up in the later ones.
    EXPECT_NE(run.exit_status, 0);
    EXPECT_NE(run.stderr_text.find("IDENTIFIER: "), std::string::npos) << run.stderr_text;
    EXPECT_FALSE(std::filesystem::exists(dir / "output" / "out.csv"));
  }
}

// Two pipelines in one mapping: the filter of one limits only its own target, and a target fed by two
// branches of the same rows takes each column from its own branch.
TEST(FrameRowsTest, PipelinesAndBranchesKeepTheirOwnRows) {
  // Orders and customers are not linked to each other anywhere in this mapping.
  MappingXml mapping = orders_qualified(MappingXml("m_two_pipelines"));
  // CUSTOMER_NAMES takes CUST_ID and NAME straight from the qualifier and UPPER_NAME by way of
  // EXP_NAME. That expression passes no key on, since its NAME is an input port, so the two
  // branches must be put together as the same rows and not joined on a column.
  mapping.source("CUSTOMERS", {"CUST_ID:number(10,0)", "NAME:varchar2(20)"})
      .transformation(
          "SQ_CUSTOMERS", "Source Qualifier",
          {{.name = "CUST_ID", .datatype = "decimal(10,0)"}, {.name = "NAME", .datatype = "string(20,0)"}})
      .connect_all("CUSTOMERS", "SQ_CUSTOMERS", {"CUST_ID", "NAME"})
      .transformation(
          "FIL_OPEN", "Filter",
          {{.name = "ORDER_ID", .datatype = "decimal(10,0)"}, {.name = "STATUS", .datatype = "string(10,0)"}},
          {{"Filter Condition", "STATUS = 'OPEN'"}})
      .connect_all("SQ_ORDERS", "FIL_OPEN", {"ORDER_ID", "STATUS"})
      .target("OPEN_ORDERS", {"ORDER_ID:number(10,0)"})
      .connect_all("FIL_OPEN", "OPEN_ORDERS", {"ORDER_ID"})
      .transformation("EXP_NAME", "Expression",
                      {{.name = "NAME", .port_type = "INPUT", .datatype = "string(20,0)"},
                       {.name = "UPPER_NAME",
                        .port_type = "OUTPUT",
                        .expression = "UPPER(NAME)",
                        .datatype = "string(20,0)"}})
      .connect_all("SQ_CUSTOMERS", "EXP_NAME", {"NAME"})
      .target("CUSTOMER_NAMES", {"CUST_ID:number(10,0)", "NAME:varchar2(20)", "UPPER_NAME:varchar2(20)"})
      .connect_all("SQ_CUSTOMERS", "CUSTOMER_NAMES", {"CUST_ID", "NAME"})
      .connect_all("EXP_NAME", "CUSTOMER_NAMES", {"UPPER_NAME"});
  // One name is in mixed case and one in lower case, so UPPER changes both. Columns put together
  // from different rows would show at once, for instance as 10|Ann|BOB.
  const std::map<std::string, CsvTable> sources{
      {"ORDERS", kOrders}, {"CUSTOMERS", {{"CUST_ID", "NAME"}, {{"10", "Ann"}, {"20", "bob"}}}}};
  // The target chosen here decides which pipeline's rows are compared; the mapping and the sources
  // are the same in both checks.
  testing::check_rows({.name = "the filtered pipeline",
                       .mapping = mapping,
                       .sources = sources,
                       .target = "OPEN_ORDERS",
                       .expected = {"1", "4"}});
  // Both customers must come out. The filter on STATUS sits in the order pipeline and has no say
  // here.
  testing::check_rows({.name = "the other pipeline, two aligned branches",
                       .mapping = mapping,
                       .sources = sources,
                       .target = "CUSTOMER_NAMES",
                       .expected = {"10|Ann|ANN", "20|bob|BOB"}});
}

// Literals and functions whose values differ between the tool and a naive reading: quotes doubled in a
// literal, leading zeros, IN, DECODE with NULL, SUBSTR and INSTR positions, LPAD with a number, dates.
TEST(FrameRowsTest, LiteralsAndFunctionsGiveTheToolsValues) {
  MappingXml mapping = orders_qualified(MappingXml("m_values"));
  // STATUS and ORDER_DATE are input ports, so they reach the target only through the calculated
  // columns. ORDER_ID passes through unchanged and tells the expected rows apart.
  mapping
      .transformation(
          "EXP_VALUES", "Expression",
          {{.name = "ORDER_ID", .datatype = "decimal(10,0)"},
           {.name = "STATUS", .port_type = "INPUT", .datatype = "string(10,0)"},
           {.name = "ORDER_DATE", .port_type = "INPUT", .datatype = "date/time(29,9)"},
           {.name = "QUOTED",
            .port_type = "OUTPUT",
            .expression = "'it''s ' || STATUS",
            .datatype = "string(20,0)"},
           {.name = "CODE",
            .port_type = "OUTPUT",
            .expression = "DECODE(STATUS, NULL, 007, 'OPEN', 1, 2) + IIF(IN(STATUS, 'OPEN', 'X'), 10, 0)",
            .datatype = "integer(10,0)"},
           {.name = "PIECE",
            .port_type = "OUTPUT",
            .expression = "SUBSTR(STATUS, 0, 2) || SUBSTR(STATUS, -2) || INSTR(STATUS, 'O', -1, 1)",
            .datatype = "string(20,0)"},
           {.name = "DAY_TEXT",
            .port_type = "OUTPUT",
            .expression = "TO_CHAR(ADD_TO_DATE(ORDER_DATE, 'MM', 1), 'YYYYMMDD') || '/' || "
                          "GET_DATE_PART(ORDER_DATE, 'YYY')",
            .datatype = "string(20,0)"}})
      .connect_all("SQ_ORDERS", "EXP_VALUES", {"ORDER_ID", "STATUS", "ORDER_DATE"})
      .target("OUT", {"ORDER_ID:number(10,0)", "QUOTED:varchar2(20)", "CODE:number(10,0)",
                      "PIECE:varchar2(20)", "DAY_TEXT:varchar2(20)"})
      .connect_all("EXP_VALUES", "OUT", {"ORDER_ID", "QUOTED", "CODE", "PIECE", "DAY_TEXT"});
  // CODE for OPEN is 1 + 10 = 11, for CLOSED the default 2, and for a NULL status 007 read as 7,
  // because DECODE matches NULL with NULL. PIECE for CLOSED is CL, ED and 3, the place of its O;
  // start 0 counts as 1 and negative starts count from the end. Concatenation skips NULL parts, so
  // order 4 keeps just the slash, but PIECE of order 3 has nothing but NULL parts and is NULL.
  testing::check_rows(
      {.name = "literals and functions",
       .mapping = mapping,
       .sources = {{"ORDERS", kOrders}},
       .target = "OUT",
       .expected = {"1|it's OPEN|11|OPEN1|20240205/2024", "2|it's CLOSED|2|CLED3|20240310/2024",
                    "3|it's |7|NULL|20240415/2024", "4|it's OPEN|11|OPEN1|/"}});

  // LPAD pads a number's text with a number's text (the dbt model does not cast the number to text).
  MappingXml padded = orders_qualified(MappingXml("m_padded"));
  // Both the value and the pad are numbers, so each has to become text first: 1 padded to four
  // places gives 0001.
  padded
      .transformation("EXP_PAD", "Expression",
                      {{.name = "ORDER_ID", .port_type = "INPUT", .datatype = "decimal(10,0)"},
                       {.name = "PADDED",
                        .port_type = "OUTPUT",
                        .expression = "LPAD(ORDER_ID, 4, 0)",
                        .datatype = "string(20,0)"}})
      .connect_all("SQ_ORDERS", "EXP_PAD", {"ORDER_ID"})
      .target("OUT", {"PADDED:varchar2(20)"})
      .connect_all("EXP_PAD", "OUT", {"PADDED"});
  testing::check_rows({.name = "LPAD with a numeric pad",
                       .mapping = padded,
                       .sources = {{"ORDERS", kOrders}},
                       .target = "OUT",
                       .expected = {"0001", "0002", "0003", "0004"},
                       .notebook_only = true});
}

// Plain values where the runtime takes a column (a port that is a literal or a parameter, a condition
// that is TRUE or FALSE, IIF's condition) are columns of that value, which the stand-in requires as a
// Spark-backed runtime does.
TEST(FrameRowsTest, PlainValuesAreColumns) {
  // Builds the same mapping for a given filter condition, so that the two checks below differ in
  // the condition alone.
  auto constants = [](const std::string& name, const std::string& condition) {
    MappingXml mapping = orders_qualified(MappingXml(name));
    mapping.parameter("$$LOAD", "nightly");
    // The ports cover a text, a number, NULL, a choice with a constant condition and a parameter.
    // The filter repeats them all, because a value has to be a real column to be carried through a
    // further step to the target.
    mapping
        .transformation(
            "EXP_CONST", "Expression",
            {{.name = "ORDER_ID", .datatype = "decimal(10,0)"},
             {.name = "LABEL", .port_type = "OUTPUT", .expression = "'Dim_DEPT'", .datatype = "string(10,0)"},
             {.name = "ONE", .port_type = "OUTPUT", .expression = "1", .datatype = "integer(10,0)"},
             {.name = "NOTHING", .port_type = "OUTPUT", .expression = "NULL", .datatype = "string(10,0)"},
             {.name = "PICK",
              .port_type = "OUTPUT",
              .expression = "IIF(TRUE, 'a', 'b')",
              .datatype = "string(10,0)"},
             {.name = "LOAD", .port_type = "OUTPUT", .expression = "$$LOAD", .datatype = "string(10,0)"}})
        .connect_all("SQ_ORDERS", "EXP_CONST", {"ORDER_ID"})
        .transformation("FIL_CONST", "Filter",
                        {{.name = "ORDER_ID", .datatype = "decimal(10,0)"},
                         {.name = "LABEL", .datatype = "string(10,0)"},
                         {.name = "ONE", .datatype = "integer(10,0)"},
                         {.name = "NOTHING", .datatype = "string(10,0)"},
                         {.name = "PICK", .datatype = "string(10,0)"},
                         {.name = "LOAD", .datatype = "string(10,0)"}},
                        {{"Filter Condition", condition}})
        .connect_all("EXP_CONST", "FIL_CONST", {"ORDER_ID", "LABEL", "ONE", "NOTHING", "PICK", "LOAD"})
        .target("OUT", {"ORDER_ID:number(10,0)", "LABEL:varchar2(10)", "ONE:number(10,0)",
                        "NOTHING:varchar2(10)", "PICK:varchar2(10)", "LOAD:varchar2(10)"})
        .connect_all("FIL_CONST", "OUT", {"ORDER_ID", "LABEL", "ONE", "NOTHING", "PICK", "LOAD"});
    return mapping;
  };
  // Two input rows show that the constants are repeated on each row. The text keeps its mixed
  // case, since it is a value and not a name.
  testing::check_rows({.name = "literal ports, a TRUE filter",
                       .mapping = constants("m_true", "TRUE"),
                       .sources = {{"ORDERS", {kOrders.header, {kOrders.rows[0], kOrders.rows[1]}}}},
                       .target = "OUT",
                       .expected = {"1|Dim_DEPT|1|NULL|a|nightly", "2|Dim_DEPT|1|NULL|a|nightly"},
                       .params = {"LOAD=nightly"},
                       .var_literal = "nightly"});
  // A bare FALSE has to act as a condition that holds for no row: four orders go in and the target
  // stays empty, without an error.
  testing::check_rows({.name = "a FALSE filter",
                       .mapping = constants("m_false", "FALSE"),
                       .sources = {{"ORDERS", kOrders}},
                       .target = "OUT",
                       .expected = {},
                       .params = {"LOAD=nightly"},
                       .var_literal = "nightly"});
}

// IIF takes only the branch it chooses on each row, so the guard idiom converts the dates and leaves the
// rest NULL; an explicit NULL else-branch is NULL where an omitted one is the type's empty value.
TEST(FrameRowsTest, ChoicesTakeOnlyTheChosenBranch) {
  // RAW is text that may or may not be a date, which is why the conversion is guarded.
  MappingXml mapping("m_guard");
  // FLAG and OMITTED have the same condition and the same first branch. They differ in the
  // else-branch alone, so a difference between them in the result comes from it.
  mapping.source("EVENTS", {"EVENT_ID:number(10,0)", "RAW:varchar2(20)"})
      .transformation(
          "SQ_EVENTS", "Source Qualifier",
          {{.name = "EVENT_ID", .datatype = "decimal(10,0)"}, {.name = "RAW", .datatype = "string(20,0)"}})
      .connect_all("EVENTS", "SQ_EVENTS", {"EVENT_ID", "RAW"})
      .transformation("EXP_GUARD", "Expression",
                      {{.name = "EVENT_ID", .datatype = "decimal(10,0)"},
                       {.name = "RAW", .port_type = "INPUT", .datatype = "string(20,0)"},
                       {.name = "EVENT_DATE",
                        .port_type = "OUTPUT",
                        .expression = "IIF(IS_DATE(RAW, 'YYYY-MM-DD'), TO_DATE(RAW, 'YYYY-MM-DD'), NULL)",
                        .datatype = "date/time(29,9)"},
                       {.name = "FLAG",
                        .port_type = "OUTPUT",
                        .expression = "IIF(EVENT_ID > 1, 1, NULL)",
                        .datatype = "integer(10,0)"},
                       {.name = "OMITTED",
                        .port_type = "OUTPUT",
                        .expression = "IIF(EVENT_ID > 1, 1)",
                        .datatype = "integer(10,0)"}})
      .connect_all("SQ_EVENTS", "EXP_GUARD", {"EVENT_ID", "RAW"})
      .target("OUT",
              {"EVENT_ID:number(10,0)", "EVENT_DATE:date", "FLAG:number(10,0)", "OMITTED:number(10,0)"})
      .connect_all("EXP_GUARD", "OUT", {"EVENT_ID", "EVENT_DATE", "FLAG", "OMITTED"});
  // For event 1 the condition EVENT_ID > 1 is false: FLAG takes its explicit NULL and OMITTED the
  // integer's empty value, 0. Events 2 and 3 get 1 in both. The text n/a and the missing text are
  // no dates, so TO_DATE must not be tried on them and EVENT_DATE stays NULL.
  testing::check_rows(
      {.name = "guarded dates",
       .mapping = mapping,
       .sources = {{"EVENTS", {{"EVENT_ID", "RAW"}, {{"1", "2024-01-05"}, {"2", "n/a"}, {"3", ""}}}}},
       .target = "OUT",
       .expected = {"1|2024-01-05|NULL|0", "2|NULL|1|1", "3|NULL|1|1"}});
}

// A variable port that reads a variable declared after it reads that variable's previous row: the rows
// come sorted from the qualifier and the value is the previous row's.
TEST(FrameRowsTest, VariablePortsReadThePreviousRow) {
  // One sorted port means an order by ORDER_ID, the first port. Without a fixed order "previous
  // row" would have no definite meaning.
  MappingXml mapping = orders_qualified(MappingXml("m_previous"), {{"Number Of Sorted Ports", "1"}});
  // The order of the ports is the point of this test. V_PREVIOUS is worked out before V_CURRENT
  // takes the new amount, so it still sees the old one. With the two swapped it would read the
  // current row, and CHANGE would be 0 for each order with an amount.
  mapping
      .transformation("EXP_PREV", "Expression",
                      {{.name = "ORDER_ID", .datatype = "decimal(10,0)"},
                       {.name = "AMOUNT", .port_type = "INPUT", .datatype = "decimal(12,2)"},
                       {.name = "V_PREVIOUS",
                        .port_type = "LOCAL VARIABLE",
                        .expression = "V_CURRENT",
                        .datatype = "decimal(12,2)"},
                       {.name = "V_CURRENT",
                        .port_type = "LOCAL VARIABLE",
                        .expression = "AMOUNT",
                        .datatype = "decimal(12,2)"},
                       {.name = "CHANGE",
                        .port_type = "OUTPUT",
                        .expression = "V_CURRENT - V_PREVIOUS",
                        .datatype = "decimal(12,2)"}})
      .connect_all("SQ_ORDERS", "EXP_PREV", {"ORDER_ID", "AMOUNT"})
      .target("OUT", {"ORDER_ID:number(10,0)", "CHANGE:number(12,2)"})
      .connect_all("EXP_PREV", "OUT", {"ORDER_ID", "CHANGE"});
  // Order 1 has no row before it, so its change is NULL. Order 2 gives 20.00 - 100.50 = -80.5 and
  // order 3 gives 5.25 - 20.00 = -14.75. Order 4 has no amount of its own, which makes the
  // difference NULL again.
  testing::check_rows({.name = "previous row",
                       .mapping = mapping,
                       .sources = {{"ORDERS", kOrders}},
                       .target = "OUT",
                       .expected = {"1|NULL", "2|-80.5", "3|-14.75", "4|NULL"}});
}

}  // namespace
}  // namespace vz::pyspark
