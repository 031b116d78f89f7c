/*
 * Exercises ArmTemplateBuilder, which takes Data Factory resources as JSON and turns them into a
 * deployable ARM template with a matching parameters file. Resources are added one by one or
 * collected from a folder; wrapping, name qualification and escaping show up in resources() at
 * once, while build() supplies the factory, the order by kind and the final dependencies. The
 * tests lean on that split: those that read resources() see no factory, those that read a built
 * template find it at index 0. Many compare dumped JSON text, so key order is part of what they
 * fix.
 */
#include "adf/arm_template_builder.hpp"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "support/json.hpp"

namespace vz::adf {
namespace {

// The factory's name is the bare parameter, whereas its child resources are named by a concat of
// that parameter and their own name.
constexpr const char* kFactory = "[parameters('factoryName')]";

// Expected names come from the same function the builder's output is compared with, so its exact
// format is fixed separately, in NamesCannotBreakOutOfTheTemplateExpression.
std::string child(std::string_view name) { return child_name_expression(name); }

// A builder that was given nothing still yields a complete template, because build() adds the
// factory when it is lacking. Calling build() again must not repeat that step.
TEST(ArmTemplateBuilderTest, NewBuilderGivesTheFactoryAlone) {
  ArmTemplateBuilder builder;
  const Json arm = builder.build();
  EXPECT_EQ(arm["$schema"],
            "https://schema.management.azure.com/schemas/2019-04-01/deploymentTemplate.json#");
  // Dumped text is compared, with type ahead of defaultValue, so keys are expected in the order
  // they were inserted and not sorted.
  EXPECT_EQ(arm["parameters"].dump(),
            R"({"factoryName":{"type":"string","defaultValue":"zelto-adf","metadata":{"description":)"
            R"("Name of the Azure Data Factory"}},"location":{"type":"string","defaultValue":)"
            R"("[resourceGroup().location]","metadata":{"description":"Location for all resources"}}})");
  EXPECT_EQ(arm["variables"], Json::object());
  EXPECT_EQ(
      arm["resources"].dump(),
      R"([{"name":"[parameters('factoryName')]","type":"Microsoft.DataFactory/factories",)"
      R"("apiVersion":"2018-06-01","location":"[parameters('location')]","identity":{"type":"SystemAssigned"},)"
      R"("properties":{}}])");
  EXPECT_EQ(builder.build_parameters_file()["parameters"].dump(),
            R"({"factoryName":{"value":"TODO-factory-name"},"location":{"value":"TODO-region"}})");
  // A second build adds no second factory.
  EXPECT_EQ(builder.build()["resources"].size(), 1u);
}

// Runs the same checks over a table of kinds: an empty object gets the default name and empty
// properties, a named one keeps its name, and a value that is no object is refused with an error
// naming the argument.
TEST(ArmTemplateBuilderTest, EveryKindHasItsTypeDefaultNameAndArgument) {
  struct Row {
    ResourceKind kind;
    std::string type;  // after "Microsoft.DataFactory/factories/"
    std::string default_name;
    std::string argument;  // as errors name it
  };
  // A flowlet is deployed as a data flow, so its row differs from the Dataflow row only in the
  // argument name used by errors.
  const std::vector<Row> rows{
      {ResourceKind::IntegrationRuntime, "integrationRuntimes", "ir-zelto-managed", "ir_def"},
      {ResourceKind::LinkedService, "linkedServices", "ls_default", "ls"},
      {ResourceKind::Dataset, "datasets", "ds_unknown", "ds"},
      {ResourceKind::Dataflow, "dataflows", "df_unknown", "df"},
      {ResourceKind::Flowlet, "dataflows", "df_unknown", "fl"},
      {ResourceKind::Pipeline, "pipelines", "pl_unknown", "pl"},
      {ResourceKind::Trigger, "triggers", "trigger_unknown", "tr"},
  };
  for (const Row& row : rows) {
    // Names the row in failure messages; the argument is used because type and default name are
    // the same for data flows and flowlets.
    SCOPED_TRACE(row.argument);
    ArmTemplateBuilder builder;
    builder.add(row.kind, Json::object());
    // The description begins and ends with a bracket, which ARM would evaluate as an expression.
    // The builder doubles the opening one, giving "[[kept]", which deploys as the literal
    // "[kept]".
    builder.add(row.kind, Json::parse(R"({"name": "named", "properties": {"description": "[kept]"}})"));
    ASSERT_EQ(builder.resources().size(), 2u);
    // build() has not run, so index 0 is the empty object added first and not the factory. The
    // dependency on the factory is already there.
    EXPECT_EQ(builder.resources()[0].dump(),
              R"({"name":")" + child(row.default_name) + R"(","type":"Microsoft.DataFactory/factories/)" +
                  row.type + R"(","apiVersion":"2018-06-01","dependsOn":["[parameters('factoryName')]"],)" +
                  R"("properties":{}})");
    EXPECT_EQ(builder.resources()[1]["name"], child("named"));
    EXPECT_EQ(builder.resources()[1]["properties"].dump(), R"({"description":"[[kept]"})");
    // Written as try and catch because the message is checked as well as the exception type.
    try {
      builder.add(row.kind, Json("text"));
      ADD_FAILURE() << "a text was taken as a resource";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(row.argument + " must be a JSON object"), std::string::npos)
          << e.what();
    }
    // The refused value left no partial entry behind.
    EXPECT_EQ(builder.resources().size(), 2u);
  }
}

// Adds the kinds in nearly reverse order and expects build() to sort them by kind while keeping
// the order of adding within a kind.
TEST(ArmTemplateBuilderTest, ResourcesAreOrderedByKindStably) {
  ArmTemplateBuilder builder("my-factory");
  builder.add_trigger(Json::object());
  builder.add_pipeline(Json::parse(R"({"name":"pl_b"})"));
  builder.add_flowlet(Json::object());
  builder.add_pipeline(Json::parse(R"({"name":"pl_a"})"));
  builder.add_dataset(Json::object());
  builder.add_linked_service(Json::object());
  builder.add_integration_runtime(Json::object());
  // Added last, the factory still comes first, and build() does not add another one to it.
  builder.add_factory();
  const Json arm = builder.build();
  EXPECT_EQ(arm["parameters"]["factoryName"]["defaultValue"], "my-factory");
  std::vector<std::string> names;
  for (const Json& resource : arm["resources"]) names.push_back(resource["name"]);
  // pl_b stays ahead of pl_a as it was added first; a sort by name or an unstable sort would break
  // this.
  EXPECT_EQ(names, (std::vector<std::string>{kFactory, child("ir-zelto-managed"), child("ls_default"),
                                             child("ds_unknown"), child("df_unknown"), child("pl_b"),
                                             child("pl_a"), child("trigger_unknown")}));
  EXPECT_EQ(arm["resources"][4]["type"], "Microsoft.DataFactory/factories/dataflows");
}

// A connection string moves out of the linked service into a secureString parameter with an empty
// default, and the resource then refers to that parameter. The original value must turn up in
// neither the template nor the parameters file.
TEST(ArmTemplateBuilderTest, ConnectionStringBecomesASecureParameter) {
  ArmTemplateBuilder builder;
  const Json ls = Json::parse(
      R"({"name":"ls_src","properties":{"type":"Oracle","typeProperties":{"connectionString":"secret","x":1}}})");
  builder.add_linked_service(ls);
  // Adding the same service twice gives two resources but a single parameter, hence three
  // parameters in all with factoryName and location.
  builder.add_linked_service(ls);
  builder.add_linked_service(
      Json::parse(R"({"name":"ls_plain","properties":{"typeProperties":{"url":"u"}}})"));
  EXPECT_EQ(ls["properties"]["typeProperties"]["connectionString"], "secret");  // the caller's copy is kept

  const Json arm = builder.build();
  EXPECT_EQ(arm["parameters"].size(), 3u);
  // The parameter is named "ls_", the service name, then "_connectionString", so ls_src gives a
  // doubled prefix: ls_ls_src_connectionString.
  EXPECT_EQ(
      arm["parameters"]["ls_ls_src_connectionString"].dump(),
      R"({"type":"secureString","defaultValue":"","metadata":{"description":"Connection string for ls_src"}})");
  // Other properties, such as x, stay where they were.
  EXPECT_EQ(arm["resources"][1]["properties"]["typeProperties"].dump(),
            R"({"connectionString":"[parameters('ls_ls_src_connectionString')]","x":1})");
  EXPECT_EQ(arm["resources"][2]["properties"], arm["resources"][1]["properties"]);
  EXPECT_EQ(arm["resources"][3]["properties"].dump(), R"({"typeProperties":{"url":"u"}})");
  EXPECT_EQ(builder.build_parameters_file()["parameters"]["ls_ls_src_connectionString"]["value"],
            "TODO-connection-string");
  // Searching the whole text covers places the checks above do not look at, such as descriptions.
  EXPECT_EQ(arm.dump().find("secret"), std::string::npos);
  EXPECT_EQ(builder.build_parameters_file().dump().find("secret"), std::string::npos);
}

// ARM refuses a template whose dependsOn names a resource it does not define. References are
// therefore matched against the resources present, and those without a match are dropped; where
// none is left, the factory remains as the dependency.
TEST(ArmTemplateBuilderTest, DependenciesNameOnlyResourcesOfTheTemplate) {
  ArmTemplateBuilder builder;
  builder.add_integration_runtime(Json::parse(R"({"name":"ir-zelto-managed"})"));
  builder.add_linked_service(Json::parse(R"({"name":"ls_a"})"));
  builder.add_dataset(
      Json::parse(R"({"name":"ds_a","properties":{"linkedServiceName":{"referenceName":"ls_a"}}})"));
  builder.add_dataset(
      Json::parse(R"({"name":"ds_b","properties":{"linkedServiceName":{"referenceName":"ls_gone"}}})"));
  // The service is given as plain text and not as a reference object, so it is not followed
  // although ls_a exists.
  builder.add_dataset(Json::parse(R"({"name":"ds_c","properties":{"linkedServiceName":"ls_a"}})"));
  builder.add_dataflow(Json::parse(R"({"name":"df_x"})"));
  builder.add_pipeline(Json::parse(R"({"name":"pl_child"})"));
  // a2 runs a data flow that was never added and must leave no trace in dependsOn; a3 and a4 run
  // the same child and must give one dependency between them.
  builder.add_pipeline(Json::parse(R"({"name":"pl_main","properties":{"activities":[
      {"name":"a1","typeProperties":{"dataFlow":{"referenceName":"df_x","type":"DataFlowReference"},
        "integrationRuntime":{"referenceName":"ir-zelto-managed","type":"IntegrationRuntimeReference"}}},
      {"name":"a2","typeProperties":{"dataFlow":{"referenceName":"df_missing","type":"DataFlowReference"}}},
      {"name":"a3","typeProperties":{"pipeline":{"referenceName":"pl_child","type":"PipelineReference"}}},
      {"name":"a4","typeProperties":{"pipeline":{"referenceName":"pl_child","type":"PipelineReference"}}}]}})"));
  // Has both the single "pipeline" and the list "pipelines"; the expectation below holds pl_main
  // alone, so the single form takes precedence.
  builder.add_trigger(Json::parse(R"({"name":"t","properties":{
      "pipeline":{"pipelineReference":{"referenceName":"pl_main"}},
      "pipelines":[{"pipelineReference":{"referenceName":"pl_child"}}]}})"));
  // One reference leads to an absent pipeline and the other has no name at all; both are passed
  // over without an error.
  builder.add_trigger(Json::parse(R"({"name":"t_gone","properties":{
      "pipelines":[{"pipelineReference":{"referenceName":"pl_gone"}}, {"pipelineReference":{}}]}})"));

  std::map<std::string, Json> depends;
  const Json arm = builder.build();
  // The factory has no dependsOn, and reading an absent key through a const Json is not allowed,
  // hence the test for it.
  for (const Json& resource : arm["resources"])
    if (resource.contains("dependsOn")) depends[resource["name"]] = resource["dependsOn"];
  EXPECT_EQ(depends[child("ir-zelto-managed")], Json::array({kFactory}));
  EXPECT_EQ(depends[child("ds_a")], Json::array({child("ls_a")}));
  EXPECT_EQ(depends[child("ds_b")], Json::array({kFactory}));
  EXPECT_EQ(depends[child("ds_c")], Json::array({kFactory}));
  // The factory comes first and stays in the list beside the resources found; a dataset, by
  // contrast, lists its linked service alone.
  EXPECT_EQ(depends[child("pl_main")],
            Json::array({kFactory, child("df_x"), child("ir-zelto-managed"), child("pl_child")}));
  EXPECT_EQ(depends[child("t")], Json::array({kFactory, child("pl_main")}));
  EXPECT_EQ(depends[child("t_gone")], Json::array({kFactory}));
}

// Inside an ARM expression a quote is written as two. The name x'), 'y becomes x''), ''y and so
// stays within the string literal instead of closing it and the concat call.
TEST(ArmTemplateBuilderTest, NamesCannotBreakOutOfTheTemplateExpression) {
  EXPECT_EQ(child_name_expression("ls_src"), "[concat(parameters('factoryName'), '/ls_src')]");
  EXPECT_EQ(child_name_expression("x'), 'y"), "[concat(parameters('factoryName'), '/x''), ''y')]");
}

TEST(ArmTemplateBuilderTest, ResourceTextsAreNotEvaluatedAtDeployment) {
  // A default value from an export that looks like a template expression stays a literal.
  ArmTemplateBuilder builder;
  // "[x" and "x]" have a bracket at one end only and are no expressions, so they stay as they are.
  // "[]" and "[[y]" open and close with one and gain a further "[", the latter becoming "[[[y]".
  builder.add_pipeline(Json::parse(R"({"name":"pl","properties":{"parameters":{"P":{"type":"string",
      "defaultValue":"[concat('a')]"}},"annotations":["[x", "x]", "[]", "[[y]"]}})"));
  // The connection string also looks like an expression, but it is replaced by a parameter
  // reference, and that reference must stay unescaped to be evaluated.
  builder.add_linked_service(
      Json::parse(R"({"name":"ls","properties":{"typeProperties":{"connectionString":"[s]","url":"[u]"}}})"));
  const Json arm = builder.build();
  // Linked services sort ahead of pipelines, so the pipeline is at index 2 although it was added
  // first.
  EXPECT_EQ(arm["resources"][2]["properties"].dump(),
            R"({"parameters":{"P":{"type":"string","defaultValue":"[[concat('a')]"}},)"
            R"("annotations":["[x","x]","[[]","[[[y]"]})");
  EXPECT_EQ(arm["resources"][1]["properties"]["typeProperties"].dump(),
            R"({"connectionString":"[parameters('ls_ls_connectionString')]","url":"[[u]"})");
}

TEST(ArmTemplateBuilderTest, TodoPlaceholdersStayTemplateExpressions) {
  // A placeholder must stop validation; any other bracketed text stays a literal.
  ArmTemplateBuilder builder;
  builder.add_pipeline(Json::parse(R"({"name":"pl","properties":{"activities":[{"name":"g","typeProperties":
      {"expression":{"value":"[TODO('translate it''s')]","type":"Expression"},
       "other":"[TODO('a'), concat('b')]", "odd":"[TODO('x')]]"}}]}})"));
  const Json arm = builder.build();
  const Json& type_properties = arm["resources"][1]["properties"]["activities"][0]["typeProperties"];
  EXPECT_EQ(type_properties["expression"]["value"], "[TODO('translate it''s')]");
  EXPECT_EQ(type_properties["other"], "[[TODO('a'), concat('b')]");
  EXPECT_EQ(type_properties["odd"], "[[TODO('x')]]");
}

// Covers wrong shapes at several depths: the resource itself, its properties, the trigger's
// pipelines and an entry of that list. Checking comes before adding, so the builder is still empty
// after five failed calls.
TEST(ArmTemplateBuilderTest, WrongKindsAreRejectedBeforeAnythingIsAdded) {
  ArmTemplateBuilder builder;
  EXPECT_THROW(builder.add_pipeline(Json::array()), std::invalid_argument);
  EXPECT_THROW(builder.add_linked_service(Json::parse(R"({"properties":[]})")), std::invalid_argument);
  EXPECT_THROW(builder.add_trigger(Json::parse(R"({"properties":{"pipelines":{}}})")), std::invalid_argument);
  EXPECT_THROW(builder.add_trigger(Json::parse(R"({"properties":{"pipelines":[3]}})")),
               std::invalid_argument);
  EXPECT_THROW(builder.add_dataset(Json::parse(R"({"properties":"x"})")), std::invalid_argument);
  EXPECT_TRUE(builder.resources().empty());
}

// The free function does adding and building in one call. Pipelines are its second argument and
// linked services its fourth; arguments left out count as empty, so the call with one empty list
// gives the factory alone.
TEST(ArmTemplateBuilderTest, OneCallTemplate) {
  const Json arm = build_arm_template(
      {}, {Json::parse(R"({"name":"pl"})")}, {},
      {Json::parse(R"({"name":"ls","properties":{"typeProperties":{"connectionString":"c"}}})")});
  EXPECT_EQ(arm["parameters"].size(), 3u);
  // The connection string's parameter comes after the two standing ones, so it is the last.
  EXPECT_EQ(arm["parameters"].back()["type"], "secureString");
  EXPECT_EQ(arm["resources"].size(), 3u);
  EXPECT_EQ(build_arm_template({})["resources"].size(), 1u);
}

// Gives a test its own folder, named after the test, and helpers to fill it with resource files
// and to read the collected names. The folder appears with the first write().
class CollectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("vz_adf_collect_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  void write(const std::string& relative, const std::string& text) {
    std::filesystem::create_directories((dir_ / relative).parent_path());
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // before a collection reads it.
    std::ofstream(dir_ / relative) << text;
  }
  // Reads the builder before build(), which is why the expected lists hold no factory.
  std::vector<std::string> names(const ArmTemplateBuilder& builder) {
    std::vector<std::string> out;
    for (const Json& resource : builder.resources()) out.push_back(resource["name"]);
    return out;
  }
  std::filesystem::path dir_;
};

// Kinds are read in a fixed order whatever order the files were written in: the trigger, written
// first, comes last. Within a folder the file name decides, not the resource name.
TEST_F(CollectTest, ReadsKindsInOrderAndFilesByName) {
  write("triggers/t.json", R"({"name":"t"})");
  write("flowlets/b.json", R"({"name":"fl_b"})");
  write("flowlets/a.json", R"({"name":"fl_a"})");
  write("pipelines/a.json", R"({"name":"pl_a"})");
  // Upper case sorts ahead of lower case, so B.json is read before a.json.
  write("pipelines/B.json", R"({"name":"pl_B"})");
  write("pipelines/notes.txt", "not a resource");
  // A list is no valid resource and would throw if it were read, so this file shows that names
  // starting with a dot are skipped.
  write("pipelines/.hidden.json", "[]");
  write("linkedservices/ls.json",
        R"({"name":"ls","properties":{"typeProperties":{"connectionString":"c"}}})");
  ArmTemplateBuilder builder;
  builder.collect_from_directory(dir_);
  EXPECT_EQ(names(builder), (std::vector<std::string>{child("ls"), child("fl_a"), child("fl_b"),
                                                      child("pl_B"), child("pl_a"), child("t")}));
  EXPECT_EQ(builder.resources()[1]["type"], "Microsoft.DataFactory/factories/dataflows");
  // Collected linked services go through the same handling as added ones: the connection string
  // became a third parameter.
  EXPECT_EQ(builder.build_parameters_file()["parameters"].size(), 3u);

  // A folder that does not exist counts as empty and is no error, so a conversion can start
  // without an output folder.
  ArmTemplateBuilder untouched;
  untouched.collect_from_directory(dir_ / "absent");
  EXPECT_TRUE(untouched.resources().empty());
}

// The collection stops at the first bad file. What was read before it, pl_a, stays in the builder,
// and c.json is not reached; a caller that catches the error holds a partly filled builder.
TEST_F(CollectTest, BadFileStopsTheCollectionNamingIt) {
  write("pipelines/a.json", R"({"name":"pl_a"})");
  write("pipelines/b.json", R"([1, 2])");
  write("pipelines/c.json", R"({"name":"pl_c"})");
  ArmTemplateBuilder builder;
  try {
    builder.collect_from_directory(dir_);
    FAIL() << "a list was taken as a resource";
  } catch (const std::invalid_argument& e) {
    // The kind's own error does not know the file, so the collection has to put its name into the
    // message.
    EXPECT_NE(std::string(e.what()).find("b.json"), std::string::npos) << e.what();
  }
  EXPECT_EQ(names(builder), std::vector<std::string>{child("pl_a")});

  // This file is not JSON at all, unlike b.json, which parses but has the wrong shape. As b.json
  // is still in place, the parse error also shows that datasets are read before pipelines.
  write("datasets/broken.json", "{");
  ArmTemplateBuilder other;
  EXPECT_THROW(other.collect_from_directory(dir_), support::JsonParseError);
}

}  // namespace
}  // namespace vz::adf
