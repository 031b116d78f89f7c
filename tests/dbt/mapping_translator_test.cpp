// Mapping translation over small mappings: the models per target, their metadata, the reject model and
// the load mode a session gives; the generated SQL runs on DuckDB once its templates are resolved.
#include "dbt/mapping_translator.hpp"

#include <algorithm>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <tuple>

#include "dbt/rules/rule_registry.hpp"
#include "dbt_template_resolver.hpp"
#include "mapping_fixture.hpp"
#include "rule_test_support.hpp"
#include "sql/duckdb_engine.hpp"

namespace vz::dbt {
namespace {

using vz::test::MappingXml;
using Names = std::vector<std::string>;

// CREATE OR REPLACE lets the statement run again on an engine that already holds SRC_A, so
// expect_model_rows can pass it with each call. A is a number and B a text, which makes a swapped
// column visible in the rows.
const std::string kSrcA =
    "CREATE OR REPLACE TABLE SRC_A AS SELECT * FROM (VALUES (1, 'a'), (2, 'b'), (3, 'c')) t(A, B)";

// Takes the mapping by value and hands it back, so a test can pass a temporary and go on chaining
// the builder's calls on the result. The tests wire their own nodes from SQ_A, whose ports keep
// the names A and B of the source.
MappingXml with_qualifier(MappingXml m) {
  m.source("SRC_A", {"A", "B"})
      .transformation("SQ_A", "Source Qualifier", {{"A"}, {"B"}})
      .connect_all("SRC_A", "SQ_A", {"A", "B"});
  return m;
}

// Keeps the columns in the model's order, so a comparison with a list checks the order as well as
// the names.
Names column_names(const DbtModel& model) {
  Names names;
  for (const auto& column : model.columns) names.push_back(column.name);
  return names;
}

// Runs the model's SQL over the rows of kSrcA after its templates are resolved; var_literal is
// what a var() reference is replaced by, so a model without parameters can leave it alone. Without
// an engine the function returns before it checks anything: the test's checks of names and text
// still count, but its rows are not compared.
void expect_model_rows(const DbtModel& model, std::string_view expected, std::string_view var_literal = "0") {
  auto* engine = rules::test::engine();
  if (!engine) return;
  rules::test::expect_rows(*engine, {kSrcA}, testing::resolve_dbt_templates(model.sql, var_literal),
                           expected);
}

TEST(TranslateMappingTest, ShortcutsIntoAnotherFolderReadAndWriteTheirDefinitions) {
  // The source and the target are defined in the folder SHARED; the mapping's folder holds shortcuts.
  const auto loaded = vz::test::load(MappingXml("m_Short")
                                         .shortcut("Shortcut_to_SRC_A", "SRC_A", {"A", "B"}, true)
                                         .transformation("SQ_A", "Source Qualifier", {{"A"}, {"B"}})
                                         .connect_all("Shortcut_to_SRC_A", "SQ_A", {"A", "B"})
                                         .shortcut("Shortcut_to_TGT", "TGT", {"ID", "NAME"}, false)
                                         .connect("SQ_A", "A", "Shortcut_to_TGT", "ID")
                                         .connect("SQ_A", "B", "Shortcut_to_TGT", "NAME"));
  const auto models = translate_mapping(loaded.mapping(), loaded.folder());
  ASSERT_EQ(models.size(), 1u);
  EXPECT_EQ(column_names(models[0]), (Names{"ID", "NAME"}));
  ASSERT_EQ(models[0].sources.size(), 1u);
  // The source is declared under the name of the definition. Shortcut_to_SRC_A is only the
  // instance the connectors start from, and a model reading from that name would find no table
  // among those kSrcA creates.
  EXPECT_EQ(models[0].sources[0].table, "SRC_A");
  expect_model_rows(models[0], "VALUES (1, 'a'), (2, 'b'), (3, 'c')");
}

TEST(TranslateMappingTest, TargetWithoutDefinitionTakesItsColumnsFromItsConnectors) {
  // A target instance whose definition the export lacks: its connectors name its columns.
  MappingXml m = with_qualifier(MappingXml("m_Undefined"));
  m.target_instance("TGT_MISSING", "NOT_IN_EXPORT")
      .connect("SQ_A", "B", "TGT_MISSING", "LABEL")
      .connect("SQ_A", "A", "TGT_MISSING", "ID");
  const auto loaded = vz::test::load(m);
  const auto models = translate_mapping(loaded.mapping(), loaded.folder());
  ASSERT_EQ(models.size(), 1u);
  // LABEL comes first because its connector was added first; the order is that of the connectors,
  // not that of the qualifier's ports, which would give A and so ID first. The rows below are
  // therefore a text followed by a number.
  EXPECT_EQ(column_names(models[0]), (Names{"LABEL", "ID"}));
  expect_model_rows(models[0], "VALUES ('a', 1), ('b', 2), ('c', 3)");
}

TEST(TranslateMappingTest, EveryTableTheModelReadsIsADeclaredSource) {
  // The qualifier's override reads two tables the export does not define, one in a schema of its own;
  // LKP_D reads a third; LKP_SELF reads the table the model loads.
  MappingXml m("m_Tables");
  // The three lookup and qualifier reads meet in EXP: D takes the name found in Dim_Date and OLD
  // the name found in TGT, the table this same model loads. The qualifier still has its connectors
  // from SRC_A, although the override's query does not name that table.
  m.source("SRC_A", {"A", "B"})
      .transformation("SQ_A", "Source Qualifier", {{"A"}, {"B"}},
                      {{"Sql Query", "SELECT t.A, o.B FROM JDATM.AP_TRNS_T t JOIN \"Order\" o ON o.A = t.A"}})
      .connect_all("SRC_A", "SQ_A", {"A", "B"})
      .transformation("LKP_D", "Lookup Procedure",
                      {{"D_KEY", "LOOKUP"}, {"D_NAME", "LOOKUP/RETURN/OUTPUT"}, {"IN_A", "INPUT"}},
                      {{"Lookup table name", "Dim_Date"}, {"Lookup condition", "D_KEY = IN_A"}})
      .connect("SQ_A", "A", "LKP_D", "IN_A")
      .transformation("LKP_SELF", "Lookup Procedure",
                      {{"ID", "LOOKUP"}, {"NAME", "LOOKUP/RETURN/OUTPUT"}, {"IN_ID", "INPUT"}},
                      {{"Lookup table name", "TGT"}, {"Lookup condition", "ID = IN_ID"}})
      .connect("SQ_A", "A", "LKP_SELF", "IN_ID")
      .transformation("EXP", "Expression", {{"A"}, {"D"}, {"OLD"}})
      .connect("SQ_A", "A", "EXP", "A")
      .connect("LKP_D", "D_NAME", "EXP", "D")
      .connect("LKP_SELF", "NAME", "EXP", "OLD")
      .target("TGT", {"ID", "NAME", "OLD_NAME"})
      .connect("EXP", "A", "TGT", "ID")
      .connect("EXP", "D", "TGT", "NAME")
      .connect("EXP", "OLD", "TGT", "OLD_NAME");
  const auto loaded = vz::test::load(m);
  const auto models = translate_mapping(loaded.mapping(), loaded.folder());
  ASSERT_EQ(models.size(), 1u);
  const DbtModel& model = models[0];
  std::vector<std::tuple<std::string, std::string, std::string>> sources;
  for (const auto& source : model.sources) sources.emplace_back(source.name, source.table, source.schema);
  // The order of the list is checked too. SRC_A is declared although the override does not read
  // it. AP_TRNS_T keeps its schema and gets a source named after it in lower case, while Order and
  // Dim_Date, which name no schema, go under the folder's source f. TGT must not appear, because a
  // model reads its own table through this and not through a source.
  EXPECT_EQ(
      sources,
      (std::vector<std::tuple<std::string, std::string, std::string>>{
          {"f", "SRC_A", ""}, {"jdatm", "AP_TRNS_T", "JDATM"}, {"f", "Order", ""}, {"f", "Dim_Date", ""}}));
  // The aliases t and o have to survive the change to source() calls, since the override's columns
  // are written as t.A and o.B. The last text is the guarded read of the model's own table: this
  // is used only when the relation exists, so the first run does not fail on a table that has not
  // been made yet.
  for (const char* reference :
       {"{{ source('jdatm', 'AP_TRNS_T') }} AS t", "{{ source('f', 'Order') }} AS o",
        "{{ source('f', 'Dim_Date') }}", "{{ this if load_relation(this) is not none else "})
    EXPECT_NE(model.sql.find(reference), std::string::npos) << reference << "\n" << model.sql;
  EXPECT_EQ(model.meta.target_table, "TGT");

  // The setup gives A = 2 no row in Dim_Date. Its NULL name shows that a lookup keeps the rows it
  // finds nothing for, where an inner join would leave only the row of A = 1.
  auto* engine = rules::test::engine();
  if (!engine) GTEST_SKIP() << "DuckDB's library is not installed (scripts/setup installs it)";
  // Before the first run the model's own table has no rows: every OLD_NAME is NULL.
  rules::test::expect_rows(
      *engine,
      {"CREATE OR REPLACE TABLE AP_TRNS_T AS SELECT * FROM (VALUES (1), (2)) t(A)",
       "CREATE OR REPLACE TABLE \"Order\" AS SELECT * FROM (VALUES (1, 'x'), (2, 'y')) t(A, B)",
       "CREATE OR REPLACE TABLE Dim_Date AS SELECT * FROM (VALUES (1, 'first')) t(D_KEY, D_NAME)"},
      testing::resolve_dbt_templates(model.sql, "0"), "VALUES (1, 'first', NULL), (2, NULL, NULL)");
}

TEST(TranslateMappingTest, ParametersReadAsLiteralsOfTheirDatatype) {
  // Text is quoted, a date is read in the tool's default format, a number or an expression parameter is
  // pasted; without a declared value a number starts at 0 and an expression parameter is NULL, while
  // text keeps the project's placeholder, which stays a text.
  MappingXml m = with_qualifier(MappingXml("m_Params"));
  // The arguments are the parameter's name, its declared value, its datatype (a text when left
  // out) and a flag that makes $$EXTRA an expression parameter.
  m.parameter("$$REGION", "")
      .parameter("$$CUTOFF", "01/01/1901 00:00:00", "date/time")
      .parameter("$$RATE", "", "decimal")
      .parameter("$$EXTRA", "", "string", true)
      .transformation("EXP", "Expression",
                      {{"A"},
                       {"R", "OUTPUT", "$$REGION"},
                       {"C", "OUTPUT", "$$CUTOFF"},
                       {"X", "OUTPUT", "A * $$RATE"},
                       {"E", "OUTPUT", "$$EXTRA"}})
      .connect("SQ_A", "A", "EXP", "A")
      .target("TGT", {"A", "R", "C", "X", "E"})
      .connect_all("EXP", "TGT", {"A", "R", "C", "X", "E"});
  const auto loaded = vz::test::load(m);
  const auto models = translate_mapping(loaded.mapping(), loaded.folder());
  ASSERT_EQ(models.size(), 1u);
  const DbtModel& model = models[0];
  // The names are listed in alphabetical order and without their $$ prefix: EXP reads $$REGION
  // first, yet CUTOFF leads the list.
  EXPECT_EQ(model.meta.variables, (Names{"CUTOFF", "EXTRA", "RATE", "REGION"}));
  // Each variable first gets a recognisable placeholder and then, where the model declares a
  // default, that default. The order matters, since filling in the placeholders last would
  // overwrite the defaults; a name that still has its placeholder, such as REGION, is one the
  // model gives no default for.
  std::map<std::string, std::string> vars;
  for (const auto& name : model.meta.variables) vars[name] = "PLACEHOLDER_" + name;
  for (const auto& [name, value] : model.meta.variable_defaults) vars[name] = value;
  EXPECT_EQ(vars, (std::map<std::string, std::string>{{"CUTOFF", "01/01/1901 00:00:00"},
                                                      {"EXTRA", "NULL"},
                                                      {"RATE", "0"},
                                                      {"REGION", "PLACEHOLDER_REGION"}}));
  auto* engine = rules::test::engine();
  if (!engine) GTEST_SKIP() << "DuckDB's library is not installed (scripts/setup installs it)";
  // Each variable gets its own value from the map, as one literal for all of them could not be a
  // date, a number and a text at once. For A = 1 the column X is then 1 * 0 = 0, and E is a NULL
  // rather than the text 'NULL' because its value is pasted without quotes.
  const std::string query = testing::resolve_dbt_templates(model.sql, "", {.vars = &vars});
  rules::test::expect_rows(*engine, {kSrcA}, "SELECT * FROM (" + query + ") WHERE A = 1",
                           "VALUES (1, 'PLACEHOLDER_REGION', TIMESTAMP '1901-01-01 00:00:00', 0, NULL)");
}

// Columns named like functions DuckDB calls without parentheses are quoted where the model writes them,
// so that they read the stored values, not today's date or the session's user.
TEST(TranslateMappingTest, ColumnsNamedLikeNiladicFunctionsReadTheirStoredValues) {
  MappingXml m("m_kw");
  m.source("SRC_KW", {"K", "CURRENT_DATE", "USER"}, {"PRIMARY KEY"})
      .transformation("SQ_KW", "Source Qualifier", {{"K"}, {"CURRENT_DATE"}, {"USER"}})
      .connect_all("SRC_KW", "SQ_KW", {"K", "CURRENT_DATE", "USER"})
      .transformation("EXP", "Expression",
                      {{"K"}, {"CURRENT_DATE"}, {"USER"}, {"STAMP", "OUTPUT", "CURRENT_DATE || '/' || USER"}})
      .connect_all("SQ_KW", "EXP", {"K", "CURRENT_DATE", "USER"})
      .target("TGT_KW", {"K", "CURRENT_DATE", "USER", "STAMP"}, {"PRIMARY KEY"})
      .connect_all("EXP", "TGT_KW", {"K", "CURRENT_DATE", "USER", "STAMP"});
  const auto loaded = vz::test::load(m);
  const auto models = translate_mapping(loaded.mapping(), loaded.folder());
  ASSERT_EQ(models.size(), 1u);
  const DbtModel& model = models[0];
  EXPECT_EQ(column_names(model), (Names{"K", "CURRENT_DATE", "USER", "STAMP"}));
  // The quotes are looked for in the text as well, so that this part is checked even where the
  // engine is absent and the rows below cannot be.
  EXPECT_NE(model.sql.find("\"CURRENT_DATE\""), std::string::npos) << model.sql;

  VZ_REQUIRE_DUCKDB(engine);
  // Both columns hold plain texts, so a CURRENT_DATE taken for the function would show at once as
  // a date in place of 'stored'. STAMP joins the two columns and thereby checks the same names
  // inside an expression: 'stored' || '/' || 'someone' gives 'stored/someone'.
  ASSERT_EQ(
      engine->execute("CREATE OR REPLACE TABLE SRC_KW AS SELECT * FROM (VALUES (1, 'stored', 'someone')) "
                      "AS t(K, \"CURRENT_DATE\", \"USER\")"),
      "");
  const std::string query = testing::resolve_dbt_templates(model.sql);
  const auto result = engine->query("SELECT * FROM (" + query + ") AS m");
  ASSERT_EQ(result.error, "") << query;
  EXPECT_EQ(result.rows, (std::vector<sql::testing::Row>{{"1", "stored", "someone", "stored/someone"}}));
}

// Two models cannot both be called m_two, so each takes the name of its target instance in lower
// case. A single target leaves the mapping's own name free for its model, as the next test shows.
TEST(TranslateMappingTest, TwoTargetsGiveOneModelEachNamedAfterTheInstance) {
  const auto loaded = vz::test::load(with_qualifier(MappingXml("m_Two"))
                                         .target("TGT_One", {"A"})
                                         .target("TGT_TWO", {"B", "A"})
                                         .connect("SQ_A", "A", "TGT_One", "A")
                                         .connect_all("SQ_A", "TGT_TWO", {"B", "A"}));
  const auto models = translate_mapping(loaded.mapping(), loaded.folder());
  ASSERT_EQ(models.size(), 2u);
  EXPECT_EQ(models[0].name, "tgt_one");
  EXPECT_EQ(models[1].name, "tgt_two");
  EXPECT_EQ(column_names(models[1]), (Names{"B", "A"}));
  // The graph has four nodes: SRC_A, SQ_A and the two targets. Both models are expected to carry
  // four audit records, so a model's trail covers the other target too and not just the path to
  // its own.
  for (const auto& model : models) {
    ASSERT_EQ(model.sources.size(), 1u);
    EXPECT_EQ(model.sources[0].name, "f");
    EXPECT_EQ(model.sources[0].table, "SRC_A");
    EXPECT_NE(model.sql.find("{{ source('f', 'SRC_A') }}"), std::string::npos) << model.sql;
    // No session is passed and the mapping has no Update Strategy, so nothing says how the rows
    // are to be loaded: the config block stays empty and load_mode is missing from the keys below.
    EXPECT_EQ(model.config_block, "");
    EXPECT_EQ(model.description, "Generated from Informatica mapping: m_Two");
    Names keys;
    // The dictionary needs a variable of its own, because items() only refers to the object it is
    // called on; looping over to_dict().items() directly would read a temporary that is already
    // gone.
    const nlohmann::ordered_json meta = model.meta.to_dict();
    for (const auto& [key, value] : meta.items()) keys.push_back(key);
    // The ordered JSON type keeps its keys in the order they were inserted, so this compares their
    // order too. It also shows that keys such as is_reject_model and load_mode are left out when
    // they do not apply, not written with an empty value.
    EXPECT_EQ(keys, (Names{"source_mapping", "warnings", "variables", "audit_records"}));
    // Every node is translated and audited once per target.
    EXPECT_EQ(model.meta.to_dict()["audit_records"].size(), 4u);
  }
  expect_model_rows(models[0], "VALUES (1), (2), (3)");
  expect_model_rows(models[1], "VALUES ('a', 1), ('b', 2), ('c', 3)");
}

TEST(TranslateMappingTest, OneTargetIsNamedAfterTheMapping) {
  const auto loaded = vz::test::load(
      with_qualifier(MappingXml("m_One")).target("TGT", {"A", "B"}).connect_all("SQ_A", "TGT", {"A", "B"}));
  const auto models = translate_mapping(loaded.mapping(), loaded.folder());
  ASSERT_EQ(models.size(), 1u);
  EXPECT_EQ(models[0].name, "m_one");
  EXPECT_EQ(models[0].meta.to_dict()["source_mapping"], "m_One");
}

TEST(TranslateMappingTest, MappingWithoutTargetOrGraphIsAnError) {
  const auto loaded = vz::test::load(with_qualifier(MappingXml("m_none")));
  // The exception is caught by hand because its message is compared: it has to name the mapping
  // and say what is lacking. FAIL covers the case that nothing is thrown, which would otherwise
  // pass unnoticed.
  try {
    translate_mapping(loaded.mapping(), loaded.folder());
    FAIL() << "no error";
  } catch (const MappingTranslationError& error) {
    EXPECT_STREQ(error.what(), "Mapping 'm_none': no target nodes in graph.");
  }
  // A mapping built by hand has no dataflow graph, unlike those that come from the fixture. That
  // is reported with the same exception type, so a caller can handle both cases in one place.
  inf::model::Mapping without_graph;
  without_graph.name = "m_raw";
  EXPECT_THROW(translate_mapping(without_graph, loaded.folder()), MappingTranslationError);
}

TEST(TranslateMappingTest, TargetsWithoutAQueryFallBackToTheWholeMapping) {
  // The target is not wired: the model is the last query of the mapping, named after the mapping.
  const auto loaded = vz::test::load(with_qualifier(MappingXml("m_Loose")).target("TGT", {"A"}));
  const auto models = translate_mapping(loaded.mapping(), loaded.folder());
  ASSERT_EQ(models.size(), 1u);
  EXPECT_EQ(models[0].name, "m_loose");
  // These are the qualifier's columns. The target defines only A, but no connector ties it to a
  // query, so its definition has no say in the model.
  EXPECT_EQ(column_names(models[0]), (Names{"A", "B"}));
  expect_model_rows(models[0], "VALUES (1, 'a'), (2, 'b'), (3, 'c')");
}

TEST(TranslateMappingTest, RejectingUpdateStrategyGivesARejectModel) {
  // The Update Strategy renames its ports to U_A and U_B and the target names them A and B again.
  // Both models therefore have to translate the condition from one set of names and deliver their
  // columns under the other.
  const auto loaded = vz::test::load(
      with_qualifier(MappingXml("m_upd"))
          .transformation("UPD", "Update Strategy", {{"U_A"}, {"U_B"}},
                          {{"Update Strategy Expression", "IIF(U_A > 2, DD_REJECT, DD_INSERT)"}})
          .connect("SQ_A", "A", "UPD", "U_A")
          .connect("SQ_A", "B", "UPD", "U_B")
          .target("TGT", {"A", "B"})
          .connect("UPD", "U_A", "TGT", "A")
          .connect("UPD", "U_B", "TGT", "B"));
  const auto models = translate_mapping(loaded.mapping(), loaded.folder());
  ASSERT_EQ(models.size(), 2u);
  const auto& main = models[0];
  // The reject model directly follows its main model and takes that model's name with __rejects
  // added.
  const auto& rejects = models[1];
  EXPECT_EQ(main.name, "m_upd");
  // The Update Strategy alone is enough to make the model incremental; no session is passed here.
  EXPECT_NE(main.config_block.find("materialized='incremental'"), std::string::npos) << main.config_block;
  // The conditions are recorded on the reject model only, so their presence tells the two models
  // apart.
  EXPECT_FALSE(main.meta.to_dict().contains("reject_conditions"));
  EXPECT_EQ(column_names(main), (Names{"A", "B"}));

  EXPECT_EQ(rejects.name, "m_upd__rejects");
  EXPECT_EQ(column_names(rejects), (Names{"A", "B", "reject_reason"}));
  // The last column is reject_reason, the one the reject model adds to the target's own. A
  // rejected row without a reason would make the not_null test fail.
  EXPECT_EQ(rejects.columns.back().tests, (Names{"not_null"}));
  EXPECT_EQ(rejects.config_block,
            "{{ config(materialized='incremental', incremental_strategy='append', "
            "on_schema_change='append_new_columns') }}");
  EXPECT_EQ(rejects.meta.to_dict()["is_reject_model"], true);
  ASSERT_EQ(rejects.meta.to_dict()["reject_conditions"].size(), 1u);
  EXPECT_EQ(rejects.sources.size(), 1u);

  // The rejected row goes to the reject model only.
  expect_model_rows(main, "VALUES (1, 'a'), (2, 'b')");
  auto* engine = rules::test::engine();
  if (!engine) GTEST_SKIP() << sql::testing::kDuckdbMissing;
  const auto reject_sql = testing::resolve_dbt_templates(rejects.sql, "0");
  // U_A > 2 holds for A = 3 alone, so (3, 'c') is here and the other two rows are in the main
  // model: together they give the source back, with no row in both. The query names A and B to
  // leave out reject_reason, whose text is not the subject of this check.
  rules::test::expect_rows(*engine, {kSrcA}, "SELECT A, B FROM (" + reject_sql + ")", "VALUES (3, 'c')");
}

TEST(TranslateMappingTest, ParametersInPortsAndFiltersAreModelVariables) {
  const auto loaded = vz::test::load(
      with_qualifier(MappingXml("m_vars"))
          .transformation("EXP", "Expression",
                          {{"A", "INPUT/OUTPUT"}, {"B", "INPUT/OUTPUT"}, {"A_UP", "OUTPUT", "A + $$STEP"}})
          .connect_all("SQ_A", "EXP", {"A", "B"})
          .transformation("FIL", "Filter", {{"A"}, {"A_UP"}}, {{"Filter Condition", "A >= $$MIN_A"}})
          .connect_all("EXP", "FIL", {"A", "A_UP"})
          .target("TGT", {"A", "A_UP"})
          .connect_all("FIL", "TGT", {"A", "A_UP"}));
  const auto models = translate_mapping(loaded.mapping(), loaded.folder());
  ASSERT_EQ(models.size(), 1u);
  // The list gathers the parameters of different steps: STEP comes from a port's expression in EXP
  // and MIN_A from the condition of FIL.
  EXPECT_EQ(models[0].meta.to_dict()["variables"], nlohmann::ordered_json(Names{"MIN_A", "STEP"}))
      << models[0].sql;
  // Both parameters set to 2: rows from A = 2 on, raised by 2.
  expect_model_rows(models[0], "VALUES (2, 4), (3, 5)", "2");
}

// The audit records show each step as the model writes it: a source by its source() reference, a
// parameter by its var() reference, quoted where the model reads it as text, never by the placeholders
// the translation carries them in; a router translated again per target writes its steps alike.
TEST(TranslateMappingTest, RecordsShowSourcesAndParametersAsTheModelWritesThem) {
  // The groups are given as XML text, in which &gt; is read back as >, so BIG's condition is A >=
  // $$MIN_A. REST is the default group and has no condition of its own: it takes the rows that BIG
  // does not.
  const std::string groups =
      "<GROUP NAME =\"INPUT\" ORDER =\"1\" TYPE =\"INPUT\"/>\n"
      "<GROUP NAME =\"BIG\" ORDER =\"2\" TYPE =\"OUTPUT\" EXPRESSION =\"A &gt;= $$MIN_A\"/>\n"
      "<GROUP NAME =\"REST\" ORDER =\"3\" TYPE =\"OUTPUT/DEFAULT\"/>\n";
  MappingXml m = with_qualifier(MappingXml("m_review"));
  // Each output port of the router names its group and, in REF_FIELD, the input port whose value
  // it carries. A1 and A2 both give A, the one for BIG's rows and the other for those of REST, so
  // a connector's port name also says which group it reads.
  m.parameter("$$REGION", "EMEA")
      .parameter("$$CUTOFF", "01/01/1901 00:00:00", "date/time")
      .parameter("$$MIN_A", "2", "integer")
      .transformation("EXP", "Expression", {{"A"}, {"R", "OUTPUT", "$$REGION"}, {"C", "OUTPUT", "$$CUTOFF"}})
      .connect("SQ_A", "A", "EXP", "A")
      .transformation("RTR", "Router",
                      {{"A", "INPUT", "", "GROUP =\"INPUT\""},
                       {"R", "INPUT", "", "GROUP =\"INPUT\""},
                       {"A1", "OUTPUT", "", "GROUP =\"BIG\" REF_FIELD =\"A\""},
                       {"R1", "OUTPUT", "", "GROUP =\"BIG\" REF_FIELD =\"R\""},
                       {"A2", "OUTPUT", "", "GROUP =\"REST\" REF_FIELD =\"A\""}},
                      {}, groups)
      .connect_all("EXP", "RTR", {"A", "R"})
      .target("T_BIG", {"A", "R"})
      .connect("RTR", "A1", "T_BIG", "A")
      .connect("RTR", "R1", "T_BIG", "R")
      .target("T_REST", {"A"})
      .connect("RTR", "A2", "T_REST", "A");
  const auto loaded = vz::test::load(m);
  const auto models = translate_mapping(loaded.mapping(), loaded.folder());
  ASSERT_EQ(models.size(), 2u);
  // Made by the translator's own function, so the row for SQ_A follows whatever spelling that
  // function gives a reference.
  const std::string source = source_reference(loaded.folder().name, "SRC_A");
  struct Row {
    const char* node;
    std::string text;  // in the record's step and in the model alike
  };
  // The quotes belong to the texts looked for. A var() reference is replaced by bare characters,
  // so REGION and CUTOFF need quotes around it to stay literals in the SQL, while the integer
  // MIN_A is written without them.
  const Row rows[] = {
      {"SQ_A", "FROM " + source},
      {"EXP", "'{{ var('REGION') }}' AS R"},
      {"EXP", "'{{ var('CUTOFF') }}'"},
      {"RTR", "{{ var('MIN_A') }}"},
  };
  for (const auto& model : models) {
    SCOPED_TRACE(model.name);
    std::map<std::string, std::string> fragments;
    for (const auto& record : model.meta.audit_records) {
      // The whole detail is turned into text, so that a placeholder left in a nested value, such
      // as a port's translated SQL, is found as well as one in the fragment.
      const std::string detail = record.dbt_detail.dump();
      EXPECT_EQ(detail.find("__PCVAR_"), std::string::npos) << detail;
      EXPECT_EQ(detail.find("__SOURCE_"), std::string::npos) << detail;
      // Reading a key of a constant JSON object requires the key to be there, so each record has
      // to have a sql_fragment; the test for a string only passes over values of another kind,
      // such as null.
      if (const auto& fragment = record.dbt_detail["sql_fragment"]; fragment.is_string())
        fragments[record.node_name] = fragment.get<std::string>();
    }
    for (const auto& row : rows) {
      // A node for which no fragment was stored gives an empty text here, so the check fails and
      // prints the node's name where at() would throw.
      EXPECT_NE(fragments[row.node].find(row.text), std::string::npos)
          << row.node << ": " << fragments[row.node];
      EXPECT_NE(model.sql.find(row.text), std::string::npos) << row.text << "\n" << model.sql;
    }
  }
  // Each port's translated SQL reads the parameter as the model does; the functions named are the
  // translation's own, no template call among them.
  const auto& records = models[0].meta.audit_records;
  const auto exp = std::find_if(records.begin(), records.end(),
                                [](const core::AuditRecord& r) { return r.node_name == "EXP"; });
  // The iterator is used on the next line, so the test has to stop here when there is no record
  // for EXP.
  ASSERT_NE(exp, records.end());
  const auto& details = exp->dbt_detail["expression_detail"];
  // Only R and C have an expression of their own. A is passed on unchanged and gets no entry,
  // which is why index 0 is R and index 1 is C.
  ASSERT_EQ(details.size(), 2u);
  EXPECT_EQ(details[0]["translated_sql"], "'{{ var('REGION') }}'");
  EXPECT_EQ(details[0]["functions_translated"], nlohmann::ordered_json::array());
  // The reference to the date is searched for and not compared as a whole, because it stands
  // inside the SQL that reads the text as a date; REGION needs no conversion and is compared
  // exactly.
  EXPECT_NE(details[1]["translated_sql"].get<std::string>().find("'{{ var('CUTOFF') }}'"), std::string::npos);
}

// Builds by hand a session for the mapping m_load and its target TGT. Its settings live in three
// places: the treatment of rows on the session itself, the truncate option on the writer extension
// of the target, and the pre SQL on the target's instance. With an empty pre_sql no instance is
// added at all, so the session looks like one that never mentions pre SQL.
inf::model::Session session_with(const std::string& treat_rows_as, const std::string& truncate,
                                 const std::string& pre_sql = {}) {
  inf::model::Session session;
  session.name = "s_load";
  session.mapping_name = "m_load";
  session.attributes.push_back({"Treat source rows as", treat_rows_as});
  inf::model::SessionExtension writer;
  writer.type = "WRITER";
  writer.sinstance_name = "TGT";
  writer.attributes.push_back({"Truncate target table option", truncate});
  // The vector stores a copy, so the writer's attributes have to be set before this line; a later
  // change to writer would not reach the session.
  session.session_extensions.push_back(writer);
  if (!pre_sql.empty()) {
    inf::model::SessTransformationInst target{.sinstance_name = "TGT", .transformation_name = "TGT"};
    target.attributes.push_back({"Pre SQL", pre_sql});
    session.transformation_insts.push_back(target);
  }
  return session;
}

// The complete text of the warning. The tests below compare it by equality, once to count its
// copies and once as the only warning of a model's own record, so a change of wording in the
// translator has to be made here too.
const std::string kAppendWarning =
    "Target 'TGT': loaded by appending (incremental, append) without a filter that limits the model to new "
    "rows \u2014 each run inserts every row again; add a filter on the model's own table or materialize it "
    "as a table";

TEST(TranslateMappingTest, SessionLoadModeDecidesATargetWithoutUpdateStrategy) {
  struct Row {
    // An empty config_part means that the model must have no config block. It needs a branch of
    // its own in the loop, because a search for an empty text succeeds in any string and would
    // check nothing.
    std::string treat_rows_as, truncate, config_part;
    // Without a value when the metadata must not contain the key load_mode.
    std::optional<std::string> load_mode;
    std::string pre_sql{};
  };
  // A target emptied before the load (the truncate option, or pre SQL that truncates it or deletes all
  // its rows) holds the last run's rows: a table; one appended to warns of the rows it gets again.
  const std::vector<Row> rows = {
      {"Update", "NO", "incremental_strategy='merge'", "merge"},
      {"Insert", "NO", "incremental_strategy='append'", "append"},
      {"Insert", "YES", "materialized='table'", "full_rebuild"},
      {"Insert", "NO", "materialized='table'", "full_rebuild", "TRUNCATE TABLE tgt"},
      {"Insert", "NO", "materialized='table'", "full_rebuild", "DELETE TGT"},
      {"Insert", "NO", "incremental_strategy='append'", "append", "DELETE FROM TGT WHERE A = 1"},
      {"Data driven", "NO", "", std::nullopt},
  };
  // The mapping is loaded once for the whole table of rows; only the session passed beside it
  // changes from one translation to the next.
  const auto loaded = vz::test::load(
      with_qualifier(MappingXml("m_load")).target("TGT", {"A", "B"}).connect_all("SQ_A", "TGT", {"A", "B"}));
  for (const auto& row : rows) {
    SCOPED_TRACE(row.treat_rows_as + " / " + row.truncate + " / " + row.pre_sql);
    const auto session = session_with(row.treat_rows_as, row.truncate, row.pre_sql);
    const auto models = translate_mapping(loaded.mapping(), loaded.folder(), std::nullopt, &session);
    ASSERT_EQ(models.size(), 1u);
    const auto& model = models[0];
    const auto& warnings = model.meta.warnings;
    // The warning is expected once where the rows are appended and nowhere else. DELETE FROM TGT
    // WHERE A = 1 leaves the other rows in place, so that load still appends, while TRUNCATE TABLE
    // tgt and DELETE TGT empty the table, the first in spite of the different case of its name.
    EXPECT_EQ(std::count(warnings.begin(), warnings.end(), kAppendWarning),
              row.config_part == "incremental_strategy='append'" ? 1 : 0);
    // Data driven leaves the choice to an Update Strategy, and this mapping has none: the model
    // gets neither a config block nor a load mode, just as it does without a session.
    if (row.config_part.empty()) {
      EXPECT_EQ(model.config_block, "");
    } else {
      EXPECT_NE(model.config_block.find(row.config_part), std::string::npos) << model.config_block;
    }
    if (row.load_mode) {
      // A missing key reads as an empty text here, so the check fails with a plain difference and
      // no exception.
      EXPECT_EQ(model.meta.to_dict().value("load_mode", ""), *row.load_mode);
    } else {
      EXPECT_FALSE(model.meta.to_dict().contains("load_mode"));
    }
  }
  // Without a session the model keeps no config block.
  EXPECT_EQ(translate_mapping(loaded.mapping(), loaded.folder())[0].config_block, "");
}

// A warning about a model as a whole (how it is loaded) or about the whole mapping (what its graph's
// builder found) is carried by a record of its own, after the nodes' records: the model's in the model's
// records, the mapping's once in the trail its models share. The metadata's warnings hold them all.
TEST(TranslateMappingTest, WarningsAboutAModelOrItsMappingHaveRecordsOfTheirOwn) {
  const auto appended = vz::test::load(
      with_qualifier(MappingXml("m_load")).target("TGT", {"A", "B"}).connect_all("SQ_A", "TGT", {"A", "B"}));
  const auto session = session_with("Insert", "NO", "");
  const auto models = translate_mapping(appended.mapping(), appended.folder(), std::nullopt, &session);
  ASSERT_EQ(models.size(), 1u);
  const auto& records = models[0].meta.audit_records;
  ASSERT_FALSE(records.empty());
  // The check above that there are records keeps size() - 1 from wrapping round to a huge index.
  const core::AuditRecord& own = records[records.size() - 1];
  EXPECT_EQ(own.node_type, "model");
  EXPECT_EQ(own.node_name, "m_load");
  EXPECT_EQ(own.mapping_name, "m_load");
  EXPECT_EQ(own.warnings, (Names{kAppendWarning}));
  EXPECT_EQ(own.confidence, "approximation");
  EXPECT_EQ(own.reviewer_action, "review_logic");
  EXPECT_EQ(models[0].meta.confidence(), "approximation");
  // The last record is left out by comparing i + 1 with the size. The others must be about single
  // nodes, which makes the record of the model the only one about a whole.
  for (std::size_t i = 0; i + 1 < records.size(); ++i) EXPECT_FALSE(core::is_whole_record(records[i]));

  // Two models over one graph with a connector to nothing.
  const auto loaded = vz::test::load(with_qualifier(MappingXml("m_Two"))
                                         .target("TGT_One", {"A"})
                                         .target("TGT_TWO", {"B", "A"})
                                         .connect("SQ_A", "A", "TGT_One", "A")
                                         .connect_all("SQ_A", "TGT_TWO", {"B", "A"})
                                         .connect("SQ_A", "B", "GHOST", "B"));
  const auto two = translate_mapping(loaded.mapping(), loaded.folder());
  ASSERT_EQ(two.size(), 2u);
  const auto& graph_warnings = loaded.mapping().dataflow_graph->warnings;
  // The single warning comes from the connector to GHOST, for which the mapping has no instance.
  // If the builder found more to report, the comparisons below would still hold but would no
  // longer be about this one case.
  ASSERT_EQ(graph_warnings.size(), 1u);
  for (const auto& model : two) {
    SCOPED_TRACE(model.name);
    EXPECT_EQ(model.meta.warnings, graph_warnings);
    // The reference points into the trail that the model holds, so it may be used only while the
    // model exists.
    const auto& shared = *model.meta.audit_records.shared();
    EXPECT_EQ(shared.back().node_type, "mapping");
    EXPECT_EQ(shared.back().node_name, "m_Two");
    EXPECT_EQ(shared.back().warnings, graph_warnings);
    // Exactly one record is about a whole, and it is the last one: the mapping's warning is not
    // repeated for each target, although there are two models.
    EXPECT_EQ(std::count_if(shared.begin(), shared.end(), core::is_whole_record), 1);
    // No node here is routed and no session adds a warning about the load, so the model has
    // nothing to record beside the shared trail.
    EXPECT_TRUE(model.meta.audit_records.own().empty());
  }
  // This compares the pointers and not the contents: both models hold the very same trail, so a
  // record in it exists once however many targets the mapping has.
  EXPECT_EQ(two[0].meta.audit_records.shared(), two[1].meta.audit_records.shared());

  // An Update Strategy expression that does not read decides how the model loads: the model's record
  // says so.
  const auto unread =
      vz::test::load(with_qualifier(MappingXml("m_upd"))
                         .transformation("UPD", "Update Strategy", {{"A"}, {"B"}},
                                         {{"Update Strategy Expression", "IIF(A >, DD_REJECT, DD_INSERT)"}})
                         .connect_all("SQ_A", "UPD", {"A", "B"})
                         .target("TGT", {"A", "B"})
                         .connect_all("UPD", "TGT", {"A", "B"}));
  const auto upd = translate_mapping(unread.mapping(), unread.folder());
  // The second operand of A > is missing, so the expression cannot be read and there is no
  // condition to build a reject model from: one model is made where a readable DD_REJECT would
  // give two.
  ASSERT_EQ(upd.size(), 1u);
  const auto& upd_records = upd[0].meta.audit_records;
  const core::AuditRecord& upd_own = upd_records[upd_records.size() - 1];
  EXPECT_EQ(upd_own.node_type, "model");
  ASSERT_FALSE(upd_own.warnings.empty());
  // Only the first warning is compared, since the record may hold more than one. It quotes the
  // expression as it was written and says what happens to the rows instead.
  EXPECT_EQ(upd_own.warnings[0],
            "Failed to parse Update Strategy expression: IIF(A >, DD_REJECT, DD_INSERT) \u2014 every row is "
            "inserted");
}

// SQ_A -> RTR, whose group BIG (A >= 2) loads T_BIG through an Expression and whose default group loads
// T_REST.
MappingXml router_mapping() {
  // The router's output ports are numbered by group: A1 and B1 belong to BIG, A2 and B2 to REST,
  // which has no condition and so is the default group. With the rows of kSrcA, BIG gets A = 2 and
  // A = 3 and REST gets A = 1. Other tests start from this mapping and add targets or a join to
  // it.
  return with_qualifier(MappingXml("m_route"))
      .router("RTR", {"A", "B"}, {{"BIG", "A >= 2"}, {"REST"}})
      .connect_all("SQ_A", "RTR", {"A", "B"})
      .transformation("EXP", "Expression", {{"A1"}, {"B1"}})
      .connect_all("RTR", "EXP", {"A1", "B1"})
      .target("T_BIG", {"A", "B"})
      .connect("EXP", "A1", "T_BIG", "A")
      .connect("EXP", "B1", "T_BIG", "B")
      .target("T_REST", {"A", "B"})
      .connect("RTR", "A2", "T_REST", "A")
      .connect("RTR", "B2", "T_REST", "B");
}

TEST(TranslateMappingTest, TheGraphIsTranslatedOnceAndRoutedNodesAgainPerTarget) {
  const auto loaded = vz::test::load(router_mapping());
  const auto models = translate_mapping(loaded.mapping(), loaded.folder());
  ASSERT_EQ(models.size(), 2u);
  EXPECT_EQ(models[0].name, "t_big");
  EXPECT_EQ(models[1].name, "t_rest");
  expect_model_rows(models[0], "VALUES (2, 'b'), (3, 'c')");
  expect_model_rows(models[1], "VALUES (1, 'a')");

  // One trail for the mapping, shared; each model has its own records of the routed nodes on its way.
  const auto& big = models[0].meta.audit_records;
  const auto& rest = models[1].meta.audit_records;
  // The two models share one trail by pointer, although their routed steps differ; what differs is
  // kept in the own records of each.
  EXPECT_EQ(big.shared(), rest.shared());
  // The graph has six nodes: SRC_A, SQ_A, RTR, EXP and the two targets. The model's three own
  // records are counted within the six and not added on top, so a node is not listed twice.
  EXPECT_EQ(big.size(), loaded.mapping().dataflow_graph->topological_order.size());
  Names big_own, rest_own;
  for (const auto& record : big.own()) big_own.push_back(record.node_name);
  for (const auto& record : rest.own()) rest_own.push_back(record.node_name);
  // The own records follow the flow from the router to the target. SRC_A and SQ_A lie before the
  // router and are the same for both models, and EXP is missing from the second list because the
  // default group goes straight to T_REST.
  EXPECT_EQ(big_own, (Names{"RTR", "EXP", "T_BIG"}));
  EXPECT_EQ(rest_own, (Names{"RTR", "T_REST"}));
  // Gives the fragment of the first record of the node, or an empty text when the node has none,
  // which makes the searches below fail and not throw.
  const auto fragment = [](const core::ModelAuditRecords& records, const std::string& node) {
    for (const auto& record : records)
      if (record.node_name == node) return record.dbt_detail["sql_fragment"].get<std::string>();
    return std::string();
  };
  EXPECT_NE(fragment(big, "RTR").find("A >= 2"), std::string::npos) << fragment(big, "RTR");
  // COALESCE is needed for rows whose A is NULL: there A >= 2 is NULL, and so is its plain
  // negation, so the row would be in neither group. With COALESCE the condition counts as FALSE,
  // its negation is TRUE, and the row goes to the default group.
  EXPECT_NE(fragment(rest, "RTR").find("NOT COALESCE(A >= 2, FALSE)"), std::string::npos)
      << fragment(rest, "RTR");
  EXPECT_EQ(models[0].meta.to_dict()["audit_records"].size(), big.size());
}

// The models by name, when they are those `expected` names, each holding the rows given for it.
std::map<std::string, const DbtModel*> expect_models_rows(
    const std::vector<DbtModel>& models, const std::map<std::string, std::string>& expected) {
  // The map points into the vector passed in, so a caller that uses the result has to keep that
  // vector; one that ignores the result may pass a temporary.
  std::map<std::string, const DbtModel*> by_name;
  for (const auto& model : models) by_name[model.name] = &model;
  // Both lists come out of maps and so are sorted by name, which makes the comparison independent
  // of the order in which the models were made.
  Names names, expected_names;
  for (const auto& [name, model] : by_name) names.push_back(name);
  for (const auto& [name, rows] : expected) expected_names.push_back(name);
  EXPECT_EQ(names, expected_names);
  // Without this return, at() below would throw for a model that is missing. The empty map also
  // tells the caller that the names did not match.
  if (names != expected_names) return {};
  for (const auto& [name, rows] : expected) expect_model_rows(*by_name.at(name), rows);
  return by_name;
}

// Two targets the same group reaches through the same routed steps share those steps' translation; the
// target of the router's other group gets its own.
TEST(TranslateMappingTest, TargetsReachedAlikeShareTheRoutedSteps) {
  const auto loaded = vz::test::load(router_mapping()
                                         .target("T_BIG2", {"A", "B"})
                                         .connect("EXP", "A1", "T_BIG2", "A")
                                         .connect("EXP", "B1", "T_BIG2", "B"));
  const auto models = translate_mapping(loaded.mapping(), loaded.folder());
  const auto by_name = expect_models_rows(models, {{"t_big", "VALUES (2, 'b'), (3, 'c')"},
                                                   {"t_big2", "VALUES (2, 'b'), (3, 'c')"},
                                                   {"t_rest", "VALUES (1, 'a')"}});
  // The helper gives back an empty map when the names differ, and the lookups below would then
  // throw; the test stops here first.
  ASSERT_EQ(by_name.size(), 3u);
  // Turns the records into JSON so that two models' records of one node can be compared by their
  // contents. Only own() is read, as the shared trail would be equal in any case.
  const auto own = [&](const std::string& model) {
    std::map<std::string, nlohmann::ordered_json> records;
    for (const auto& record : by_name.at(model)->meta.audit_records.own())
      records.emplace(record.node_name, record.to_dict());
    return records;
  };
  const auto big = own("t_big");
  const auto big2 = own("t_big2");
  const auto rest = own("t_rest");
  // The own records of T_BIG and T_BIG2 agree on the router and on EXP, down to each value. Their
  // target records differ by name, so those are not compared.
  EXPECT_EQ(big.at("RTR"), big2.at("RTR"));
  EXPECT_EQ(big.at("EXP"), big2.at("EXP"));
  EXPECT_TRUE(big2.contains("T_BIG2"));
  // The two records are of the same router node, but the one holds the condition of BIG and the
  // other its negation.
  EXPECT_NE(big.at("RTR"), rest.at("RTR"));
  EXPECT_FALSE(rest.contains("EXP"));
}

// A node that reads two groups of one router reads each group's rows in its target's model, beside a
// target of one of those groups and one of another.
TEST(TranslateMappingTest, ANodeOverTwoGroupsReadsEachInItsTargetsModel) {
  const auto loaded = vz::test::load(
      router_mapping()
          .transformation("JNR", "Joiner",
                          {{"A1"}, {"B1"}, {"A2", "INPUT/OUTPUT/MASTER"}, {"B2", "INPUT/OUTPUT/MASTER"}},
                          {{"Join Condition", "B2 < B1"}, {"Join Type", "Normal Join"}})
          .connect_all("RTR", "JNR", {"A1", "B1", "A2", "B2"})
          .target("T_PAIR", {"A", "B"})
          .connect("JNR", "A1", "T_PAIR", "A")
          .connect("JNR", "B2", "T_PAIR", "B"));
  // BIG holds (2, 'b') and (3, 'c'), REST holds (1, 'a'). As 'a' is less than both 'b' and 'c',
  // the join gives A1 with B2 as (2, 'a') and (3, 'a'). Had both sides read BIG, the only pair
  // would be 'b' < 'c' and the result (3, 'b'), so these rows show that each side reads its own
  // group.
  expect_models_rows(translate_mapping(loaded.mapping(), loaded.folder()),
                     {{"t_pair", "VALUES (2, 'a'), (3, 'a')"},
                      {"t_big", "VALUES (2, 'b'), (3, 'c')"},
                      {"t_rest", "VALUES (1, 'a')"}});
}

TEST(TranslateMappingTest, ModelTextIsOneFlatListOfStepsNamedAfterTheInstances) {
  const auto loaded = vz::test::load(
      with_qualifier(MappingXml("m_flat"))
          .transformation("EXP_One", "Expression", {{"A_IN", "INPUT"}, {"B"}, {"A", "OUTPUT", "A_IN + 1"}})
          .connect("SQ_A", "A", "EXP_One", "A_IN")
          .connect("SQ_A", "B", "EXP_One", "B")
          .transformation("EXP_TWO", "Expression", {{"A_IN", "INPUT"}, {"B"}, {"A", "OUTPUT", "A_IN * 10"}})
          .connect("EXP_One", "A", "EXP_TWO", "A_IN")
          .connect("EXP_One", "B", "EXP_TWO", "B")
          .target("TGT", {"A", "B"})
          .connect_all("EXP_TWO", "TGT", {"A", "B"}));
  const auto models = translate_mapping(loaded.mapping(), loaded.folder());
  ASSERT_EQ(models.size(), 1u);
  // The text is compared whole, with its layout. A_IN is an input port fed by the column A of the
  // step before, so A_IN + 1 is written as A + 1, and the port passed on unchanged stands before
  // the computed one. The source and the target add no step: sq_a reads the source directly and
  // the last SELECT is the target's.
  EXPECT_EQ(models[0].sql,
            "WITH sq_a AS (\n"
            "  SELECT\n"
            "    A,\n"
            "    B\n"
            "  FROM {{ source('f', 'SRC_A') }}\n"
            "), exp_one AS (\n"
            "  SELECT\n"
            "    B,\n"
            "    A + 1 AS A\n"
            "  FROM sq_a\n"
            "), exp_two AS (\n"
            "  SELECT\n"
            "    B,\n"
            "    A * 10 AS A\n"
            "  FROM exp_one\n"
            ")\n"
            "SELECT\n"
            "  A,\n"
            "  B\n"
            "FROM exp_two");
  // For A = 1 the steps give (1 + 1) * 10 = 20. In the reverse order they would give 1 * 10 + 1 =
  // 11, so the rows also show that the steps are applied in the order of the flow.
  expect_model_rows(models[0], "VALUES (20, 'a'), (30, 'b'), (40, 'c')");
  // Each node's audit record holds its own step, not the query up to it.
  const auto& trail = models[0].meta.audit_records;
  const auto record =
      std::find_if(trail.begin(), trail.end(), [](const auto& r) { return r.node_name == "EXP_TWO"; });
  ASSERT_NE(record, trail.end());
  // The fragment is written on one line, unlike the laid-out model text, and reads from exp_one by
  // name without repeating how that step is made.
  EXPECT_EQ(record->dbt_detail["sql_fragment"], "SELECT B, A * 10 AS A FROM exp_one");
}

// Each variable port adds a step over the one before (a later port reads it by name): the steps stand in
// the model's one list, one after another, never as queries nested in each other.
TEST(TranslateMappingTest, VariablePortsAreStepsOfTheListNotNestedQueries) {
  const auto loaded = vz::test::load(with_qualifier(MappingXml("m_vars"))
                                         .transformation("EXP_VARS", "Expression",
                                                         {{"A"},
                                                          {"B"},
                                                          {"V_ONE", "LOCAL VARIABLE", "A + 1"},
                                                          {"V_TWO", "LOCAL VARIABLE", "V_ONE * 10"},
                                                          {"C", "OUTPUT", "V_TWO + V_ONE"}})
                                         .connect_all("SQ_A", "EXP_VARS", {"A", "B"})
                                         .target("TGT", {"A", "B", "C"})
                                         .connect_all("EXP_VARS", "TGT", {"A", "B", "C"}));
  const auto models = translate_mapping(loaded.mapping(), loaded.folder());
  ASSERT_EQ(models.size(), 1u);
  const std::string& sql = models[0].sql;
  // A query nested in another would show as an opening parenthesis right after FROM.
  EXPECT_EQ(sql.find("FROM ("), std::string::npos) << sql;
  // The star hands on the columns that came in, so a step adds its one variable and the steps
  // after it can still read A, B and the earlier variables.
  const auto first = sql.find("exp_vars_v1 AS (\n  SELECT\n    *,\n    A + 1 AS V_ONE\n  FROM sq_a\n)");
  const auto second =
      sql.find("exp_vars_v2 AS (\n  SELECT\n    *,\n    V_ONE * 10 AS V_TWO\n  FROM exp_vars_v1\n)");
  EXPECT_NE(first, std::string::npos) << sql;
  EXPECT_NE(second, std::string::npos) << sql;
  // The order is a need of SQL and not only of style: a step in a plain WITH list can read just
  // the ones listed before it, and V_TWO is computed from V_ONE.
  EXPECT_LT(first, second) << sql;
  // For A = 1 the variable V_ONE is 2 and V_TWO is 2 * 10 = 20, so C is 22; for A = 2 it is 30 + 3
  // = 33, and for A = 3 it is 40 + 4 = 44.
  expect_model_rows(models[0], "VALUES (1, 'a', 22), (2, 'b', 33), (3, 'c', 44)");
}

TEST(TranslateMappingTest, LookupTablesAreDeclaredOrWarnedAbout) {
  // LKP_FILE reads a flat file, named after the lookup as its step is; LKP_DB a table; LKP_SHADOW a table
  // named like the qualifier's step, which the model cannot tell from that step.
  const auto lookup = [](const std::string& key,
                         const std::vector<std::pair<std::string, std::string>>& where) {
    // Works on a copy of the attributes given and adds the condition, which compares the lookup's
    // key with IN_A; the three lookups below each have an input port of that name.
    std::vector<std::pair<std::string, std::string>> attributes = where;
    attributes.emplace_back("Lookup condition", key + " = IN_A");
    return attributes;
  };
  const auto loaded = vz::test::load(
      with_qualifier(MappingXml("m_Lookups"))
          .transformation("LKP_FILE", "Lookup Procedure",
                          {{"F_KEY", "LOOKUP"}, {"F_NAME", "LOOKUP/OUTPUT"}, {"IN_A", "INPUT"}},
                          lookup("F_KEY", {{"Source Type", "Flat File"}}))
          .transformation("LKP_DB", "Lookup Procedure",
                          {{"D_KEY", "LOOKUP"}, {"D_NAME", "LOOKUP/OUTPUT"}, {"IN_A", "INPUT"}},
                          lookup("D_KEY", {{"Lookup table name", "DIM_D"}}))
          .transformation("LKP_SHADOW", "Lookup Procedure",
                          {{"A", "LOOKUP"}, {"B", "LOOKUP/OUTPUT"}, {"IN_A", "INPUT"}},
                          lookup("A", {{"Lookup table name", "SQ_A"}}))
          .connect("SQ_A", "A", "LKP_FILE", "IN_A")
          .connect("SQ_A", "A", "LKP_DB", "IN_A")
          .connect("SQ_A", "A", "LKP_SHADOW", "IN_A")
          .transformation("EXP", "Expression", {{"F"}, {"D"}, {"S"}})
          .connect("LKP_FILE", "F_NAME", "EXP", "F")
          .connect("LKP_DB", "D_NAME", "EXP", "D")
          .connect("LKP_SHADOW", "B", "EXP", "S")
          .target("TGT", {"F", "D", "S"})
          .connect_all("EXP", "TGT", {"F", "D", "S"}));
  const auto models = translate_mapping(loaded.mapping(), loaded.folder());
  ASSERT_EQ(models.size(), 1u);
  Names tables;
  for (const auto& source : models[0].sources) tables.push_back(source.table);
  // LKP_FILE names no table and is declared under the name of the lookup itself. SQ_A is not in
  // the list: the lookup's table has the name of a step, so the model reads the step and no source
  // can be declared for it.
  EXPECT_EQ(tables, (Names{"SRC_A", "LKP_FILE", "DIM_D"}));
  EXPECT_NE(models[0].sql.find("FROM {{ source('f', 'LKP_FILE') }} AS LKP_FILE"), std::string::npos)
      << models[0].sql;
  // The model may carry other warnings, so only those with this ending are gathered. The list then
  // has to hold LKP_SHADOW alone, which shows that the two lookups with a declared source are not
  // warned about.
  Names configure;
  for (const auto& warning : models[0].meta.warnings)
    if (warning.ends_with("Configure as dbt source.")) configure.push_back(warning);
  EXPECT_EQ(configure, Names{"Lookup 'LKP_SHADOW': references table 'SQ_A'. Configure as dbt source."});
}

TEST(TranslateMappingTest, ValuesLeftToBeWrittenTakeTheTypesOfTheirPorts) {
  // A call of a lookup the mapping lacks and a run-time variable have no SQL: they stay NULL, read as
  // their port's type (or, as an argument of a date function, as a date), so that the functions over
  // them and the target's column still know which of their forms they take.
  const auto loaded = vz::test::load(
      with_qualifier(MappingXml("m_Typed"))
          .transformation(
              "EXP", "Expression",
              {{"A", "INPUT"},
               {"V_STARTED", "LOCAL VARIABLE", ":LKP.LKP_GONE(A)", "", "date/time(29,9)"},
               {"V_SESSION", "LOCAL VARIABLE", "$PMSessionName", "", "string(20,0)"},
               {"DAYS", "OUTPUT", "DATE_DIFF(SYSDATE, V_STARTED, 'DD')", "", "decimal(10,0)"},
               {"POS", "OUTPUT", "INSTR(V_SESSION, 'x', 1, 2)", "", "integer(10,0)"},
               {"RUN_DAY", "OUTPUT", "TRUNC($PMSessionStartTime)", "", "date/time(29,9)"},
               {"SINCE", "OUTPUT", "DATE_DIFF($PMSessionStartTime, SYSDATE, 'HH')", "", "decimal(10,0)"},
               {"LABEL", "OUTPUT", ":LKP.LKP_GONE(A)", "", "string(20,0)"}})
          .connect("SQ_A", "A", "EXP", "A")
          .target("TGT", {"A", "DAYS", "POS", "RUN_DAY", "SINCE", "LABEL", "NOTE"})
          .connect("SQ_A", "A", "TGT", "A")
          .connect_all("EXP", "TGT", {"DAYS", "POS", "RUN_DAY", "SINCE", "LABEL"}));
  const auto models = translate_mapping(loaded.mapping(), loaded.folder());
  ASSERT_EQ(models.size(), 1u);
  // The call that could not be translated is kept as a comment inside the SQL, where whoever
  // completes the model finds it next to the NULL that stands in its place. The type VARCHAR comes
  // from the port, a string of length 20.
  EXPECT_NE(models[0].sql.find(
                "CAST(NULL /* unconnected call :LKP.LKP_GONE not translated */ AS VARCHAR) AS LABEL"),
            std::string::npos)
      << models[0].sql;
  auto* engine = rules::test::engine();
  if (!engine) return;
  const std::string query = testing::resolve_dbt_templates(models[0].sql, "0");
  // That the query runs at all is half of the check, since the engine has to choose a form of each
  // function from the types of the NULLs. A keeps its three values, so no row is lost, and NOTE is
  // NULL because no connector feeds it.
  rules::test::expect_rows(
      *engine, {kSrcA}, "SELECT A, DAYS, POS, RUN_DAY, SINCE, LABEL, NOTE FROM (" + query + ")",
      "VALUES (1, NULL, NULL, NULL, NULL, NULL, NULL), (2, NULL, NULL, NULL, NULL, NULL, NULL), "
      "(3, NULL, NULL, NULL, NULL, NULL, NULL)");
  // The target's columns have its definition's types, a column nothing feeds too.
  EXPECT_EQ(
      engine->query_value("SELECT typeof(NOTE) || ' ' || typeof(LABEL) FROM (" + query + ") LIMIT 1").text,
      "VARCHAR VARCHAR");
}

TEST(DefaultRulesTest, SourceAndTargetInstancesReachTheirRules) {
  const auto& rules = rules::default_dbt_rules();
  // The one node object serves both cases, so both of its fields are set again before the second
  // search.
  inf::reader::GraphNode node;
  node.instance_type = inf::model::InstanceType::SOURCE;
  node.transformation_type = "Source Qualifier";
  // The instance type outweighs the transformation type here: the node is typed as a Source
  // Qualifier, for which the next test expects SourceQualifierRule, yet as a source instance it
  // goes to SourceRule.
  EXPECT_EQ(core::find_rule(node, nullptr, rules)->name(), "SourceRule");
  // A target instance is found by its transformation type: with Expression it gets the rule that
  // Expression transformations have.
  node.instance_type = inf::model::InstanceType::TARGET;
  node.transformation_type = "Expression";
  EXPECT_EQ(core::find_rule(node, nullptr, rules)->name(), "ExpressionRule");
}

TEST(DefaultRulesTest, EachSpellingOfAKindReachesItsRule) {
  const auto& rules = rules::default_dbt_rules();
  const struct {
    std::string_view type;
    std::string_view rule;  // empty: no rule takes it
  } rows[] = {
      {"Lookup Procedure", "LookupRule"},
      {"Lookup", "LookupRule"},
      {"Sequence", "SequenceGeneratorRule"},
      {"Sequence Generator", "SequenceGeneratorRule"},
      {"Source Qualifier", "SourceQualifierRule"},
      {"Mapplet", "MappletRule"},
      {"Java", ""},
      {"lookup procedure", ""},
  };
  for (const auto& row : rows) {
    // A new node for each row, so that no field set for one spelling is carried over to the next.
    inf::reader::GraphNode node;
    node.instance_type = inf::model::InstanceType::TRANSFORMATION;
    node.transformation_type = std::string(row.type);
    const auto* rule = core::find_rule(node, nullptr, rules);
    // A search that finds no rule gives a null pointer, which is turned into an empty name to
    // compare with the row. The last row shows that the case of the type counts: Lookup Procedure
    // has a rule, but lookup procedure has none.
    EXPECT_EQ(rule ? std::string_view(rule->name()) : std::string_view(), row.rule) << row.type;
  }
}

}  // namespace
}  // namespace vz::dbt
