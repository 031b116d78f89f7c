/*
 * Runs small mappings through the source, source qualifier and target rules and checks what the
 * qualifier makes of its attributes: filter, distinct, sort, SQL override, join and session
 * values. A helper builds the mapping XML, vz::test::load turns it into a model, and the dispatch
 * fills a context whose node_outputs, keyed by instance name, and warnings are then compared.
 * Where a DuckDB engine is at hand, the target's SQL also runs over the setup statements and its
 * rows are compared. Warnings and columns are checked without the engine, so the tests that end in
 * a skip do so only after their loop.
 */
#include "dbt/rules/source_qualifier_rule.hpp"

#include <gtest/gtest.h>

#include "dbt/rules/source_rule.hpp"
#include "dbt/rules/target_rule.hpp"
#include "rule_test_support.hpp"

namespace vz::dbt::rules {
namespace {

using test::expect_rows;
using vz::test::MappingXml;
using Names = std::vector<std::string>;
using Attributes = std::vector<std::pair<std::string, std::string>>;

// Each call makes new rule objects, so no rule instance carries over from one dispatch to the
// next.
core::RuleList rules() {
  return {std::make_shared<SourceRule>(), std::make_shared<SourceQualifierRule>(),
          std::make_shared<TargetRule>()};
}

// The source placeholder stands for the table in DuckDB.
const std::string kEmp =
    "CREATE OR REPLACE TABLE __SOURCE_EMP__ AS SELECT * FROM (VALUES (1, 'ann', 10), (2, 'bob', 20), (3, "
    "'cy', 10), "
    "(3, 'cy', 10)) t(ID, \"/BIC/NAME\", DEPT)";
// Keys 10 and 20 match the two DEPT values of the EMP rows, so an equality join finds one
// department per employee and keeps the row count.
const std::string kDept =
    "CREATE OR REPLACE TABLE __SOURCE_DEPT__ AS SELECT * FROM (VALUES (10, 'sales'), (20, 'hr')) t(DEPT, "
    "DNAME)";
// An SQL override names EMP in its own text and not the placeholder, so those tests need a table
// of that name. It copies from the placeholder table and must therefore run after kEmp.
const std::string kEmpTable = "CREATE OR REPLACE TABLE EMP AS SELECT * FROM __SOURCE_EMP__";

// EMP -> SQ_EMP (ports ID, _BIC_NAME, DEPT) -> TGT (ID, NAME, DEPT).
MappingXml emp_mapping(const Attributes& attributes) {
  MappingXml m;
  // The column /BIC/NAME and the port _BIC_NAME have different names, so each connector spells out
  // both ends. The attributes go on the qualifier, which is the only part that differs between
  // callers.
  m.source("EMP", {"ID", "/BIC/NAME", "DEPT"})
      .transformation("SQ_EMP", "Source Qualifier", {{"ID"}, {"_BIC_NAME"}, {"DEPT"}}, attributes)
      .connect("EMP", "ID", "SQ_EMP", "ID")
      .connect("EMP", "/BIC/NAME", "SQ_EMP", "_BIC_NAME")
      .connect("EMP", "DEPT", "SQ_EMP", "DEPT")
      .target("TGT", {"ID", "NAME", "DEPT"})
      .connect("SQ_EMP", "ID", "TGT", "ID")
      .connect("SQ_EMP", "_BIC_NAME", "TGT", "NAME")
      .connect("SQ_EMP", "DEPT", "TGT", "DEPT");
  return m;
}

TEST(SourceQualifierRuleTest, SourceColumnsSelectedUnderThePortNames) {
  struct Row {
    Attributes attributes;
    Names warnings;
    // Null where the SQL cannot run as it stands, because its filter holds a variable without a
    // value.
    const char* expected;
  };
  // The source has four rows, two of them equal. DEPT = 10 keeps IDs 1, 3 and 3; distinct folds
  // the equal pair and leaves three rows. A Sql Query of blanks counts as no override, so the
  // filter beside it still applies and ID > 2 leaves the pair.
  const std::vector<Row> rows = {
      {{}, {}, "VALUES (1, 'ann', 10), (2, 'bob', 20), (3, 'cy', 10), (3, 'cy', 10)"},
      {{{"Source Filter", " EMP.DEPT = 10 "}},
       {"SQ SQ_EMP: Source Filter applied as WHERE clause — verify syntax"},
       "VALUES (1, 'ann', 10), (3, 'cy', 10), (3, 'cy', 10)"},
      {{{"Select Distinct", "YES"}, {"Source Filter", "DEPT = $$DEPT_NO"}},
       {"SQL override uses variables: ['DEPT_NO']. Ensure these are defined in dbt_project.yml vars.",
        "SQ SQ_EMP: Source Filter applied as WHERE clause — verify syntax"},
       nullptr},
      {{{"Select Distinct", "YES"}}, {}, "VALUES (1, 'ann', 10), (2, 'bob', 20), (3, 'cy', 10)"},
      {{{"Sql Query", "  \n "}, {"Source Filter", "EMP.ID > 2"}},
       {"SQ SQ_EMP: Source Filter applied as WHERE clause — verify syntax"},
       "VALUES (3, 'cy', 10), (3, 'cy', 10)"},
  };
  auto* engine = test::engine();
  for (const auto& row : rows) {
    const auto loaded = vz::test::load(emp_mapping(row.attributes));
    auto context = test::dispatch(loaded, rules(), "TGT");
    // The whole list is compared, so a missing warning, an extra one or a changed order fails the
    // row.
    EXPECT_EQ(context.warnings, row.warnings);
    const auto& sq = *context.node_outputs.at("SQ_EMP");
    EXPECT_EQ(sq.columns, (Names{"ID", "_BIC_NAME", "DEPT"}));
    EXPECT_EQ(sq.source_table, "EMP");
    // The variable is recorded without its $$ prefix. The continue keeps the null expectation away
    // from expect_rows.
    if (!row.expected) {
      EXPECT_TRUE(context.variables_used.contains("DEPT_NO"));
      continue;
    }
    if (engine) expect_rows(*engine, {kEmp}, context.node_outputs.at("TGT")->sql_expr, row.expected);
  }
  if (!engine) GTEST_SKIP() << "DuckDB's library is not installed (scripts/setup installs it)";
}

// The first N ports are the sort order; a count beyond the ports (however large) sorts by all of them.
TEST(SourceQualifierRuleTest, SortedPortsOrderTheRows) {
  struct Row {
    // The attribute's text as an export would hold it, blanks included.
    const char* count;
    std::vector<core::SortKey> keys;
    const char* order_by;
  };
  // The blanks around 1 are ignored. The last count is larger than a 64-bit integer can hold, so
  // it must end up as all three ports and neither fail nor wrap round to a small number.
  const std::vector<Row> rows = {
      {"2", {{"ID", "ASC"}, {"_BIC_NAME", "ASC"}}, "ORDER BY ID ASC, _BIC_NAME ASC"},
      {" 1 ", {{"ID", "ASC"}}, "ORDER BY ID ASC"},
      {"99999999999999999999999",
       {{"ID", "ASC"}, {"_BIC_NAME", "ASC"}, {"DEPT", "ASC"}},
       "ORDER BY ID ASC, _BIC_NAME ASC, DEPT ASC"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.count);
    const auto loaded = vz::test::load(emp_mapping({{"Number Of Sorted Ports", row.count}}));
    auto context = test::dispatch(loaded, rules(), "TGT");
    const auto& sq = *context.node_outputs.at("SQ_EMP");
    // An assertion, because the next line dereferences sort_keys.
    ASSERT_TRUE(sq.sort_keys);
    EXPECT_EQ(*sq.sort_keys, row.keys);
    // Only a fragment is searched for, and ORDER BY ID ASC would also be found in a longer list.
    // The comparison of the keys above is what fixes where the list ends.
    EXPECT_NE(sql::render(sq.sql_expr, "duckdb").find(row.order_by), std::string::npos);
    // The expected rows are the same for each count, since sorting neither drops nor merges rows.
    // Without the engine the checks above still stand, so this test does not skip.
    if (auto* engine = test::engine())
      expect_rows(*engine, {kEmp}, context.node_outputs.at("TGT")->sql_expr,
                  "VALUES (1, 'ann', 10), (2, 'bob', 20), (3, 'cy', 10), (3, 'cy', 10)");
  }
}

TEST(SourceQualifierRuleTest, OverrideItemsFeedThePortsByPosition) {
  struct Row {
    std::string query;
    Names warnings;
    Names columns;
    const char* expected;
  };
  // Two items for three ports feed ID and _BIC_NAME; DEPT leaves the column list and the target
  // fills it with NULL under a warning of its own. With a star or an unreadable statement the
  // items cannot be paired with ports, so the full port list is kept and a warning says so.
  const std::vector<Row> rows = {
      // The aliases of the override do not name the ports; the tool feeds the ports by position.
      {"SELECT E.ID AS EMP_KEY, E.\"/BIC/NAME\" AS NM, E.DEPT FROM EMP E WHERE E.DEPT = 20",
       {},
       {"ID", "_BIC_NAME", "DEPT"},
       "VALUES (2, 'bob', 20)"},
      {"SELECT ID, \"/BIC/NAME\" FROM EMP WHERE ID = 1",
       {"SQ SQ_EMP: SQL override selects 2 columns for 3 ports — matched by position, verify",
        "Target 'TGT': input port 'DEPT' is fed by 'SQ_EMP.DEPT', which the data upstream 'SQ_EMP' does not "
        "carry — "
        "emitted as NULL"},
       {"ID", "_BIC_NAME"},
       "VALUES (1, 'ann', NULL)"},
      {"SELECT * FROM EMP",
       {"SQ SQ_EMP: SQL override's columns could not be matched to the ports by position — verify"},
       {"ID", "_BIC_NAME", "DEPT"},
       nullptr},
      // A form read past with a note keeps the statement, the note a warning.
      {"SELECT ID, \"/BIC/NAME\", DEPT FROM EMP WHERE ROWNUM <= 1 ORDER BY ID",
       {"SQ SQ_EMP: SQL override: ROWNUM limits the rows before ORDER BY, GROUP BY or DISTINCT; the limit "
        "now "
        "applies after them"},
       {"ID", "_BIC_NAME", "DEPT"},
       "VALUES (1, 'ann', 10)"},
      {"SELEKT nothing",
       {"SQ SQ_EMP: SQL override could not be parsed by vz::sql — embedded as raw SQL"},
       {"ID", "_BIC_NAME", "DEPT"},
       nullptr},
  };
  auto* engine = test::engine();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.query);
    // The source filter does not apply beside an override.
    const auto loaded = vz::test::load(emp_mapping({{"Sql Query", row.query}, {"Source Filter", "ID = 3"}}));
    auto context = test::dispatch(loaded, rules(), "TGT");
    // No row expects the warning about an applied Source Filter, which shows that ID = 3 was left
    // out. The row for ID 2 would also come back empty if the filter took part.
    EXPECT_EQ(context.warnings, row.warnings);
    EXPECT_EQ(context.node_outputs.at("SQ_EMP")->columns, row.columns);
    // The star and the unreadable statement have no expected rows and are not run. kEmpTable
    // follows kEmp because it reads the table kEmp makes.
    if (engine && row.expected)
      expect_rows(*engine, {kEmp, kEmpTable}, context.node_outputs.at("TGT")->sql_expr, row.expected);
  }
  if (!engine) GTEST_SKIP() << "DuckDB's library is not installed (scripts/setup installs it)";
}

// EMP and DEPT into one qualifier.
MappingXml two_sources(const Attributes& attributes, const Names& dept_keys) {
  MappingXml m;
  // EMP's key types are fixed, with DEPT as its foreign key, and the caller varies only those of
  // the DEPT table. The DEPT port is fed by EMP alone: the column DEPT.DEPT has no connector,
  // although the join needs it.
  m.source("EMP", {"ID", "DEPT"}, {"PRIMARY KEY", "FOREIGN KEY"})
      .source("DEPT", {"DEPT", "DNAME"}, dept_keys)
      .transformation("SQ_ED", "Source Qualifier", {{"ID"}, {"DEPT"}, {"DNAME"}}, attributes)
      .connect("EMP", "ID", "SQ_ED", "ID")
      .connect("EMP", "DEPT", "SQ_ED", "DEPT")
      .connect("DEPT", "DNAME", "SQ_ED", "DNAME")
      .target("TGT", {"ID", "DEPT", "DNAME"})
      .connect_all("SQ_ED", "TGT", {"ID", "DEPT", "DNAME"});
  return m;
}

TEST(SourceQualifierRuleTest, SeveralSourcesJoin) {
  struct Row {
    Attributes attributes;
    Names dept_keys;
    std::size_t warnings;
    const char* expected;
  };
  // The first row joins by its attribute. The second has no attribute and joins EMP's foreign key
  // to the column declared PRIMARY KEY; the unknown key type on DNAME does no harm. The third has
  // neither, which means a cross join of 4 x 2 = 8 rows, so only its warning is checked.
  const std::vector<Row> rows = {
      {{{"User Defined Join", "EMP.DEPT = DEPT.DEPT"}},
       {},
       0,
       "VALUES (1, 10, 'sales'), (2, 20, 'hr'), (3, 10, 'sales'), (3, 10, 'sales')"},
      {{},
       {"PRIMARY KEY", "NOT A KEY"},
       0,
       "VALUES (1, 10, 'sales'), (2, 20, 'hr'), (3, 10, 'sales'), (3, 10, 'sales')"},
      {{}, {}, 1, nullptr},
  };
  auto* engine = test::engine();
  for (const auto& row : rows) {
    const auto loaded = vz::test::load(two_sources(row.attributes, row.dept_keys));
    auto context = test::dispatch(loaded, rules(), "TGT");
    // An assertion, so that warnings[0] below exists whenever a warning is expected.
    ASSERT_EQ(context.warnings.size(), row.warnings);
    if (row.warnings) {
      EXPECT_EQ(context.warnings[0],
                "SQ SQ_ED: no user-defined join and no declared key between 'DEPT' and the sources before it "
                "— cross "
                "join, verify");
    }
    // Has just the two columns that two_sources declares for EMP, unlike kEmp with its three.
    const std::string emp =
        "CREATE OR REPLACE TABLE __SOURCE_EMP__ AS SELECT * FROM (VALUES (1, 10), (2, 20), (3, 10), (3, 10)) "
        "t(ID, DEPT)";
    if (engine && row.expected)
      expect_rows(*engine, {emp, kDept}, context.node_outputs.at("TGT")->sql_expr, row.expected);
  }
  if (!engine) GTEST_SKIP() << "DuckDB's library is not installed (scripts/setup installs it)";
}

// A qualifier without connectors still gets an entry in node_outputs, with no columns, so a lookup
// by name finds it.
TEST(SourceQualifierRuleTest, NoUpstream) {
  const auto loaded = vz::test::load(MappingXml().transformation("SQ", "Source Qualifier", {{"A"}}));
  auto context = test::dispatch(loaded, rules());
  EXPECT_EQ(context.warnings, (Names{"SQ SQ: no upstream source found"}));
  EXPECT_TRUE(context.node_outputs.at("SQ")->columns.empty());
}

}  // namespace
}  // namespace vz::dbt::rules

namespace vz::dbt::rules {
namespace {

// A session's value replaces the mapping's when the sessions agree or when one session is chosen
// for the translation. If they disagree and none is chosen, the mapping's own value stands and a
// warning is given.
TEST(SourceQualifierRuleTest, SessionValuesWin) {
  const Attributes mapping_filter{{"Source Filter", "ID = 1"}};
  struct Row {
    std::vector<std::string> session_filters;
    int translated_for;  // index of the session the mapping is translated for, or -1
    Names warnings;
    const char* expected;
  };
  const std::string applied = "SQ SQ_EMP: Source Filter applied as WHERE clause — verify syntax";
  // The mapping's ID = 1 gives ann. One session with ID = 2, or two that agree on it, gives bob
  // without a further warning. With ID = 2 against ID = 3 the result is ann again, but choosing
  // index 1 takes ID = 3 and the conflict warning goes away.
  const std::vector<Row> rows = {
      {{}, -1, {applied}, "VALUES (1, 'ann', 10)"},
      {{"ID = 2"}, -1, {applied}, "VALUES (2, 'bob', 20)"},
      {{"ID = 2", "ID = 2"}, -1, {applied}, "VALUES (2, 'bob', 20)"},
      {{"ID = 2", "ID = 3"},
       -1,
       {"SQ SQ_EMP: sessions of mapping 'm_test' set different values of 'Source Filter' — the mapping's "
        "value is "
        "used, verify",
        applied},
       "VALUES (1, 'ann', 10)"},
      {{"ID = 2", "ID = 3"}, 1, {applied}, "VALUES (3, 'cy', 10), (3, 'cy', 10)"},
  };
  auto* engine = test::engine();
  for (const auto& row : rows) {
    MappingXml m = emp_mapping(mapping_filter);
    for (std::size_t i = 0; i < row.session_filters.size(); ++i)
      m.session("s_" + std::to_string(i), "SQ_EMP", "Source Filter", row.session_filters[i]);
    const auto loaded = vz::test::load(m);
    // The test on the sign keeps -1 away from at(), where it would become a huge index and throw.
    // The pointer refers into loaded, which has to outlive the context.
    const inf::model::Session* session =
        row.translated_for >= 0 ? &loaded.folder().sessions.at(row.translated_for) : nullptr;
    // Built by hand so that the chosen session can be passed as the last argument; null means that
    // none is chosen.
    core::MappingContext context(loaded.mapping(), &loaded.folder(), *loaded.mapping().dataflow_graph, "TGT",
                                 nullptr, session);
    core::dispatch_mapping(context, rules());
    EXPECT_EQ(context.warnings, row.warnings);
    if (engine) expect_rows(*engine, {kEmp}, context.node_outputs.at("TGT")->sql_expr, row.expected);
  }
  if (!engine) GTEST_SKIP() << "DuckDB's library is not installed (scripts/setup installs it)";
}

}  // namespace
}  // namespace vz::dbt::rules

namespace vz::dbt::rules {
namespace {

TEST(SourceQualifierRuleTest, OverrideFeedsTheConnectedPortsOnly) {
  // The port NAME is not connected: the override's two items feed ID and DEPT.
  MappingXml m;
  m.source("EMP", {"ID", "/BIC/NAME", "DEPT"})
      .transformation("SQ_EMP", "Source Qualifier", {{"ID"}, {"NAME"}, {"DEPT"}},
                      {{"Sql Query", "SELECT ID AS K, DEPT AS D FROM EMP WHERE ID < 3"}})
      .connect_all("EMP", "SQ_EMP", {"ID", "DEPT"})
      .target("TGT", {"ID", "DEPT"})
      .connect_all("SQ_EMP", "TGT", {"ID", "DEPT"});
  const auto loaded = vz::test::load(m);
  auto context = test::dispatch(loaded, rules(), "TGT");
  // The message is evaluated only when the check fails, so front() is not called on an empty list.
  EXPECT_TRUE(context.warnings.empty()) << context.warnings.front();
  EXPECT_EQ(context.node_outputs.at("SQ_EMP")->columns, (Names{"ID", "DEPT"}));
  // ID < 3 leaves the first two employees. K feeds ID and D feeds DEPT; if the unconnected NAME
  // took a position, D's 10 and 20 would land there instead.
  if (auto* engine = test::engine())
    expect_rows(*engine, {kEmp, kEmpTable}, context.node_outputs.at("TGT")->sql_expr,
                "VALUES (1, 10), (2, 20)");
}

}  // namespace
}  // namespace vz::dbt::rules
