// The Mapplet rule: a mapplet instance becomes a macro call over its first upstream's rows, with the
// macro recorded in the context; the whole mapping's model runs on DuckDB once the call is expanded.
#include "dbt/rules/mapplet_rule.hpp"
#include "dbt/template_text.hpp"

#include <gtest/gtest.h>

#include "../dbt_template_resolver.hpp"
#include "../mapplet_fixture.hpp"
#include "dbt/mapping_translator.hpp"
#include "dbt/target_records.hpp"
#include "sql/builders.hpp"
#include "sql/duckdb_engine.hpp"

namespace vz::dbt::rules {
namespace {

using vz::test::MappingXml;

// Source -> qualifier -> mapplet instance MP (of `mapplet`) -> target.
vz::test::LoadedMapping mapping_with(const std::string& mapplet, bool second_port = false) {
  // No transformation MP is declared here: the name in these connectors has to match the key of
  // the instance list given to load_with_mapplets at the end.
  MappingXml m("m_count_months");
  m.source("MPLT_RULE_SRC", {"K", "V"})
      .transformation("SQ_S", "Source Qualifier", {{"K"}, {"V"}})
      .target("MPLT_RULE_TGT", {"COL1", "CNT"})
      .connect_all("MPLT_RULE_SRC", "SQ_S", {"K", "V"})
      .connect("SQ_S", "K", "MP", "COL1")
      .connect("MP", "COL1", "MPLT_RULE_TGT", "COL1")
      .connect("MP", "CNT", "MPLT_RULE_TGT", "CNT");
  // EXTRA shares no name with the macro's one parameter, so a test with this second wire can show
  // that an unmatched port adds no argument to the call.
  if (second_port) m.connect("SQ_S", "V", "MP", "EXTRA");
  // The key MP is the instance and `mapplet` the reference it holds. The reference is passed on as
  // given, so a caller can hand in a name that resolves to nothing, as m_count does where M_COUNT
  // is the mapplet.
  return vz::test::load_with_mapplets(m, {vz::test::count_mapplet()}, {{"MP", mapplet}});
}

// The rows of the source of mapping_with.
constexpr const char* kSourceRows =
    "CREATE OR REPLACE TABLE MPLT_RULE_SRC AS SELECT * FROM (VALUES (1, 'a'), (1, 'b'), (2, 'c'), (0, 'd')) "
    "AS t(K, V)";

// What one run of the rule leaves behind, copied out because the context is a local of run_rule.
// `macros` pairs an instance name with its macro, while `calls` maps a macro name to the text of
// its macro file, so instances of the same mapplet share an entry there.
struct RuleRun {
  core::NodeOutputP output;
  std::vector<std::string> warnings;
  std::vector<std::pair<std::string, MacroOutput>> macros;
  std::map<std::string, std::string> calls;
};

// Runs the Mapplet rule alone on the node MP, without dispatching the rules before it. The
// qualifier's result is therefore planted by hand under SQ_S, the node that the mappings here wire
// into MP. A null `upstream` leaves that entry out, which is how a test gets the case of no
// upstream. The mapping must hold an instance named MP, since the node found is dereferenced.
RuleRun run_rule(const vz::test::LoadedMapping& loaded, const core::NodeOutputP& upstream) {
  auto context = loaded.context();
  if (upstream) context.node_outputs["SQ_S"] = upstream;
  // The rule writes its warnings and macro records into the context, so it has to finish before
  // the return statement copies them.
  const auto output = MappletRule().translate(*context.graph.nodes.find("MP"), context);
  return {output, context.warnings, dbt::dbt_records(context).macro_outputs,
          dbt::dbt_records(context).macro_calls};
}

TEST(MappletRuleTest, CallsTheMacroOverTheFirstUpstream) {
  const auto loaded = mapping_with("M_COUNT", true);
  // The SQL gives only K although two columns are listed. That does no harm, as the text is only
  // compared here and never executed.
  const auto upstream = core::make_output({.columns = {"K", "V"}, .sql_expr = sql::raw("SELECT 1 AS K")});
  const RuleRun run = run_rule(loaded, upstream);
  // Stops the test here when there is no SQL, because the next check dereferences it.
  ASSERT_TRUE(run.output->sql_expr);
  // The macro's one parameter takes the column wired to the port of its name.
  EXPECT_EQ(
      template_text(run.output->sql_expr->as<sql::Raw>().text),
      "WITH _mplt_input AS (\n  SELECT 1 AS K\n)\nSELECT * FROM (\n  {{ m_count('K') }}\n) AS mplt_result");
  // The columns are now the mapplet's outputs, no longer the upstream's K and V.
  EXPECT_EQ(run.output->columns, (std::vector<std::string>{"COL1", "CNT"}));
  EXPECT_FALSE(run.output->source_table);
  ASSERT_EQ(run.macros.size(), 1U);
  EXPECT_EQ(run.macros[0].first, "MP");
  EXPECT_EQ(run.macros[0].second.macro_name, "m_count");
  // The text kept for expanding calls must equal the file generated from the recorded ports and
  // body; otherwise the tests would run a different macro from the one the records describe.
  EXPECT_EQ(run.calls.at("m_count"),
            generate_macro_file("m_count", run.macros[0].second.input_ports, run.macros[0].second.sql_body));
  EXPECT_TRUE(run.warnings.empty());

  // An upstream without SQL reads one row.
  const RuleRun bare = run_rule(loaded, core::make_output({.columns = {"K"}}));
  // The placeholder keeps _mplt_input a valid query: without it the parentheses of the WITH clause
  // would be empty.
  EXPECT_NE(bare.output->sql_expr->as<sql::Raw>().text.find("(\n  SELECT 1\n)"), std::string::npos);
}

// A translated macro's parameters take their columns by port name; a mapplet whose ports share no name
// with the wired ones takes them by position.
TEST(MappletRuleTest, ArgumentsFollowTheParameterNames) {
  // The parameters follow the order of the ports of INPUT, A and then B, and each expected call
  // below lists its arguments in that order.
  MappingXml pair("M_PAIR");
  pair.transformation("INPUT", "Input Transformation", {{"A", "OUTPUT"}, {"B", "OUTPUT"}})
      .transformation("OUTPUT", "Output Transformation", {{"A", "INPUT"}, {"B", "INPUT"}})
      .connect_all("INPUT", "OUTPUT", {"A", "B"});
  struct Case {
    const char* label;
    std::vector<std::pair<std::string, std::string>> wiring;  // (upstream column, instance port)
    std::string call;
  };
  // The first case wires B before A and writes the port as a, so 'x', 'y' can only come from
  // matching names without regard to letter case; by position it would be 'y', 'x'. In the second,
  // A has no wire and gets 'NULL' while B keeps its own column instead of moving up. In the third
  // no port matches, so q and r fill the two parameters in wiring order and s is left over.
  const std::vector<Case> cases = {
      {"by name", {{"y", "B"}, {"x", "a"}}, "{{ m_pair('x', 'y') }}"},
      {"unwired parameter", {{"y", "B"}}, "{{ m_pair('NULL', 'y') }}"},
      {"no shared name", {{"q", "Z"}, {"r", "W"}, {"s", "V"}}, "{{ m_pair('q', 'r') }}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    MappingXml m("m_pair");
    m.source("SRC_PAIR", {"x", "y", "q", "r", "s"})
        .transformation("SQ_S", "Source Qualifier", {{"x"}, {"y"}, {"q"}, {"r"}, {"s"}});
    // The connectors are added in the order of the case, which the match by position depends on.
    for (const auto& [column, port] : c.wiring) m.connect("SQ_S", column, "MP", port);
    const auto loaded = vz::test::load_with_mapplets(m, {pair}, {{"MP", "M_PAIR"}});
    // The upstream lists only x, yet the calls expect y, q and r too: the arguments come from the
    // connectors, not from the upstream's column list.
    const RuleRun run =
        run_rule(loaded, core::make_output({.columns = {"x"}, .sql_expr = sql::raw("SELECT 1 AS x")}));
    EXPECT_NE(run.output->sql_expr->as<sql::Raw>().text.find(c.call), std::string::npos)
        << run.output->sql_expr->as<sql::Raw>().text;
  }
}

// Both fallbacks record no macro, but they differ in what they give: without an upstream the
// output is empty, and with an unresolved mapplet it is the upstream's columns and SQL.
TEST(MappletRuleTest, MissingUpstreamOrMappletPassesThrough) {
  const RuleRun none = run_rule(mapping_with("M_COUNT"), nullptr);
  EXPECT_TRUE(none.output->columns.empty());
  EXPECT_FALSE(none.output->sql_expr);
  EXPECT_EQ(none.warnings, std::vector<std::string>{"Mapplet 'MP': no upstream found"});
  EXPECT_TRUE(none.macros.empty());
  EXPECT_TRUE(none.calls.empty());

  // A source table is set here so that the check on source_table below can show that it is dropped
  // even when the rest of the upstream passes through.
  const auto upstream = core::make_output(
      {.columns = {"K", "V"}, .sql_expr = sql::raw("SELECT 1 AS K"), .source_table = std::string("T")});
  // The mapplet is named M_COUNT, so the lower-case reference finds nothing: references are
  // matched by exact letter case, unlike the port names of the arguments.
  const RuleRun unresolved = run_rule(mapping_with("m_count"), upstream);
  EXPECT_EQ(unresolved.output->columns, upstream->columns);
  EXPECT_EQ(unresolved.output->sql_expr, upstream->sql_expr);
  EXPECT_FALSE(unresolved.output->source_table);
  EXPECT_EQ(
      unresolved.warnings,
      std::vector<std::string>{
          "Mapplet 'MP': could not resolve mapplet reference 'm_count'. Passing through upstream columns."});
  EXPECT_TRUE(unresolved.macros.empty());
}

TEST(MappletRuleTest, TranslatedMappingRunsWithTheMacroExpanded) {
  const auto loaded = mapping_with("M_COUNT");
  const auto models = translate_mapping(loaded.mapping(), loaded.folder());
  ASSERT_EQ(models.size(), 1U);
  const auto& model = models[0];
  // Required before the lookups below, because indexing a const JSON object cannot add a missing
  // key.
  ASSERT_TRUE(model.meta.to_dict().contains("macro_outputs")) << model.meta.to_dict().dump();
  // Held in a local because `entry` refers into it and must not outlive it.
  const auto meta = model.meta.to_dict();
  const auto& entry = meta["macro_outputs"]["MP"];
  EXPECT_EQ(entry["macro_name"], "m_count");
  // The parameter is the port COL1 in lower case, as the macro's name is that of the mapplet.
  EXPECT_TRUE(entry["macro_sql"].get<std::string>().starts_with("{% macro m_count(col1) %}\n"));

  // The checks so far read only the translated model; from here on its SQL is run.
  VZ_REQUIRE_DUCKDB(engine);
  ASSERT_EQ(engine->execute(kSourceRows), "");
  // Calls are expanded first, since a macro's body can bring in templates of its own, which then
  // have to be resolved along with those of the model.
  const std::string sql = testing::resolve_dbt_templates(
      testing::expand_macro_calls(model.sql, testing::macro_files(model.meta)));
  const auto result = engine->query("SELECT * FROM (" + sql + ") AS m ORDER BY ALL");
  ASSERT_EQ(result.error, "") << sql;
  // K = 1 occurs twice and K = 2 once, giving the counts 2 and 1; the source row with K = 0 yields
  // no row. ORDER BY ALL fixes the order, which the comparison relies on.
  EXPECT_EQ(result.rows, (std::vector<sql::testing::Row>{{"1", "2"}, {"2", "1"}}));
}

// Parameters that the mapplet's expressions and filter read become var() references, typed as the
// mapplet declares them, and the model declares them with the mapplet's defaults: the model runs with the
// values given.
TEST(MappletRuleTest, ParametersInsideTheMappletReadTheirValues) {
  // The three parameters cover a number in an expression, a string in an expression and a number
  // in a filter. FIL comes before EXP, so FLOOR is compared with the unscaled COL1.
  MappingXml scale("M_SCALE");
  scale.parameter("$$FACTOR", "3", "integer")
      .parameter("$$PREFIX", "P", "string")
      .parameter("$$FLOOR", "0", "integer")
      .transformation("INPUT", "Input Transformation", {{"COL1", "OUTPUT"}})
      .transformation("FIL", "Filter", {{"COL1"}}, {{"Filter Condition", "COL1 > $$FLOOR"}})
      .transformation("EXP", "Expression",
                      {{"COL1", "INPUT/OUTPUT"},
                       {"SCALED", "OUTPUT", "COL1 * $$FACTOR"},
                       {"TAG", "OUTPUT", "$$PREFIX || TO_CHAR(COL1)"}})
      .transformation("OUTPUT", "Output Transformation", {{"SCALED", "INPUT"}, {"TAG", "INPUT"}})
      .connect("INPUT", "COL1", "FIL", "COL1")
      .connect("FIL", "COL1", "EXP", "COL1")
      .connect("EXP", "SCALED", "OUTPUT", "SCALED")
      .connect("EXP", "TAG", "OUTPUT", "TAG");
  MappingXml m("m_scale");
  m.source("MPLT_PARAM_SRC", {"K"})
      .transformation("SQ_S", "Source Qualifier", {{"K"}})
      .target("MPLT_PARAM_TGT", {"SCALED", "TAG"})
      .connect("MPLT_PARAM_SRC", "K", "SQ_S", "K")
      .connect("SQ_S", "K", "MP", "COL1")
      .connect("MP", "SCALED", "MPLT_PARAM_TGT", "SCALED")
      .connect("MP", "TAG", "MPLT_PARAM_TGT", "TAG");
  const auto loaded = vz::test::load_with_mapplets(m, {scale}, {{"MP", "M_SCALE"}});
  const auto models = translate_mapping(loaded.mapping(), loaded.folder());
  ASSERT_EQ(models.size(), 1U);
  const auto& model = models[0];
  // The names lose their $$ and come in alphabetical order, not in the order the mapplet declares
  // them.
  EXPECT_EQ(model.meta.variables, (std::vector<std::string>{"FACTOR", "FLOOR", "PREFIX"}));
  EXPECT_EQ(model.meta.variable_defaults, (std::vector<std::pair<std::string, std::string>>{
                                              {"FACTOR", "3"}, {"FLOOR", "0"}, {"PREFIX", "P"}}));
  const auto macros = testing::macro_files(model.meta);
  ASSERT_EQ(macros.size(), 1U);
  const std::string& macro = macros.begin()->second;
  // No name with this marker may be left in the macro, where each parameter has to read as a var()
  // reference.
  EXPECT_EQ(macro.find("__PCVAR_"), std::string::npos) << macro;
  // The quotes stand outside the template because PREFIX is a string: with the value Q the SQL
  // then reads 'Q', where a bare Q would be taken for a column.
  EXPECT_NE(macro.find("'{{ var('PREFIX') }}'"), std::string::npos) << macro;

  VZ_REQUIRE_DUCKDB(engine);
  ASSERT_EQ(engine->execute("CREATE OR REPLACE TABLE MPLT_PARAM_SRC AS SELECT * FROM (VALUES (1), (2), (5)) "
                            "AS t(K)"),
            "");
  // Each value differs from its default, so the rows show which was read. With FLOOR 1 the row 1
  // is dropped, 2 gives 2 * 10 = 20 and Q2, and 5 gives 50 and Q5; the defaults would give three
  // rows, starting with 3 and P1.
  const std::map<std::string, std::string> vars = {{"FACTOR", "10"}, {"PREFIX", "Q"}, {"FLOOR", "1"}};
  const std::string sql = testing::resolve_dbt_templates(testing::expand_macro_calls(model.sql, macros), "0",
                                                         testing::TemplateTargets{.vars = &vars});
  const auto result = engine->query("SELECT * FROM (" + sql + ") AS m ORDER BY ALL");
  ASSERT_EQ(result.error, "") << sql;
  EXPECT_EQ(result.rows, (std::vector<sql::testing::Row>{{"20", "Q2"}, {"50", "Q5"}}));
}

// An upstream that nests each step in the next is read flat inside _mplt_input: the text grows with the
// steps, not with their square, and the rows are those of the upstream as it was.
TEST(MappletRuleTest, ANestedUpstreamIsReadFlat) {
  // Each pass wraps the whole query so far in a new CTE, so the last name is outermost and s0 lies
  // deepest, around the read of the table. With 0 steps the result is the plain select, which
  // serves as the baseline below.
  const auto chain = [](int steps) {
    sql::NodeP query = sql::select({sql::column("K"), sql::column("V")}, sql::table("MPLT_RULE_SRC"));
    for (int i = 0; i < steps; ++i) {
      const std::string name = "s" + std::to_string(i);
      query = sql::with({sql::cte(name, query)},
                        sql::select({sql::column("K"), sql::column("V")}, sql::table(name)));
    }
    return query;
  };
  // The limit is 120,000 characters for 2,000 steps. Nested text indented by just one more space
  // per level would spend about 2,000,000 on the indent of one line per level.
  EXPECT_LT(render_upstream_sql(core::NodeOutput{.sql_expr = chain(2000)}).size(), 2000U * 60U);

  const auto loaded = mapping_with("M_COUNT");
  // Gives the text of the instance over a chain of that many steps, with the macro call already
  // expanded from the run's own records, so that DuckDB can run it as it is.
  const auto model_text = [&](int steps) {
    const RuleRun run =
        run_rule(loaded, core::make_output({.columns = {"K", "V"}, .sql_expr = chain(steps)}));
    return testing::expand_macro_calls(template_text(run.output->sql_expr->as<sql::Raw>().text), run.calls);
  };
  const std::string nested = model_text(3);
  EXPECT_NE(nested.find("WITH _mplt_input AS (\n  WITH s0 AS ("), std::string::npos) << nested;
  // The search starts one character past the WITH that opens s0, so it finds only a later one.
  // There must be none: s1 and s2 stand beside s0 in the same list.
  EXPECT_EQ(nested.find("WITH", nested.find("WITH s0 AS (") + 1), std::string::npos) << nested;

  VZ_REQUIRE_DUCKDB(engine);
  ASSERT_EQ(engine->execute(kSourceRows), "");
  const auto rows = engine->query("SELECT * FROM (" + nested + ") AS m ORDER BY ALL");
  const auto plain = engine->query("SELECT * FROM (" + model_text(0) + ") AS m ORDER BY ALL");
  ASSERT_EQ(rows.error, "") << nested;
  ASSERT_EQ(plain.error, "");
  // Two empty results would also be equal, so the comparison proves something only when there are
  // rows.
  EXPECT_FALSE(rows.rows.empty());
  EXPECT_EQ(rows.rows, plain.rows);
}

// Two instances of one mapplet in a chain: the second reads the first's model text as its _mplt_input,
// each instance keeps its macro, and the one macro file serves both calls.
TEST(MappletRuleTest, ChainedInstancesNestTheirInputs) {
  // Counting the counts makes the order of the instances visible: MP2 groups by the CNT of MP1, so
  // its result depends on MP1 having run over the source rows first.
  MappingXml m("m_count_counts");
  m.source("MPLT_CHAIN_SRC", {"K"})
      .transformation("SQ_S", "Source Qualifier", {{"K"}})
      .target("MPLT_CHAIN_TGT", {"CNT", "HOW_MANY"})
      .connect("MPLT_CHAIN_SRC", "K", "SQ_S", "K")
      .connect("SQ_S", "K", "MP1", "COL1")
      .connect("MP1", "CNT", "MP2", "COL1")
      .connect("MP2", "COL1", "MPLT_CHAIN_TGT", "CNT")
      .connect("MP2", "CNT", "MPLT_CHAIN_TGT", "HOW_MANY");
  const auto loaded =
      vz::test::load_with_mapplets(m, {vz::test::count_mapplet()}, {{"MP1", "M_COUNT"}, {"MP2", "M_COUNT"}});
  const auto models = translate_mapping(loaded.mapping(), loaded.folder());
  ASSERT_EQ(models.size(), 1U);
  const auto& model = models[0];
  // The records are kept by instance, so there are two entries although both name the macro
  // m_count.
  EXPECT_EQ(model.meta.to_dict()["macro_outputs"].size(), 2U);
  // Both calls stand in the one model, told apart only by their argument: the inner one groups by
  // the source's K, the outer one by the CNT that the inner one gives.
  EXPECT_NE(model.sql.find("{{ m_count('K') }}"), std::string::npos) << model.sql;
  EXPECT_NE(model.sql.find("{{ m_count('CNT') }}"), std::string::npos) << model.sql;

  VZ_REQUIRE_DUCKDB(engine);
  ASSERT_EQ(
      engine->execute("CREATE OR REPLACE TABLE MPLT_CHAIN_SRC AS SELECT * FROM (VALUES (1), (1), (2), (3), "
                      "(3), (4)) AS t(K)"),
      "");
  const std::string sql = testing::resolve_dbt_templates(
      testing::expand_macro_calls(model.sql, testing::macro_files(model.meta)));
  const auto result = engine->query("SELECT * FROM (" + sql + ") AS m ORDER BY ALL");
  ASSERT_EQ(result.error, "") << sql;
  // Counts per key 1:2, 2:1, 3:2, 4:1; then how many keys have each count.
  EXPECT_EQ(result.rows, (std::vector<sql::testing::Row>{{"1", "2"}, {"2", "2"}}));
}

}  // namespace
}  // namespace vz::dbt::rules
