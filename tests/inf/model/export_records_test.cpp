/*
 * Checks the record tree of an export, its dictionary form and the JSON text made from it. Records
 * are built by hand, converted with to_dict and compared with parsed JSON or exact text, which
 * pins default values and the keys that appear only under a condition. Ownership is covered too:
 * graphs and sources are held by shared pointers, so copies and several holders refer to one
 * object. The last tests write real files into a temporary directory, where a dump must replace
 * earlier content and must not create directories.
 */
#include "inf/model/export_records.hpp"

#include <filesystem>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "inf/reader/dataflow_graph.hpp"
#include "test_support/temp_dir.hpp"

namespace vz::inf::model {
namespace {

// Records are plain values: every one can be copied and assigned.
static_assert(std::is_copy_assignable_v<PowermartAST> && std::is_copy_assignable_v<Mapping>);

// Returns the keys in iteration order, which the checks on the last and next-to-last key depend
// on.
std::vector<std::string> keys(const Dict& dict) {
  std::vector<std::string> out;
  for (const auto& item : dict.items()) out.push_back(item.key());
  return out;
}

// A mapping's graph is read-only once built and shared by the mapping's copies, so a copied tree
// keeps its graphs; moving a list of mappings keeps each graph with its mapping.
static_assert(std::is_const_v<std::remove_reference_t<decltype(*Mapping{}.dataflow_graph)>>);

TEST(ExportRecordsTest, GraphStaysWithItsMappingAndIsSharedByCopies) {
  Folder folder{.name = "F"};
  folder.mappings.push_back(Mapping{.name = "m0"});
  const auto graph = std::make_shared<reader::DataflowGraph>(reader::DataflowGraph{.mapping_name = "m0"});
  // The mapping stores a pointer to a const graph, so this non-const handle converts on
  // assignment. The test keeps it to compare addresses later on.
  folder.mappings[0].dataflow_graph = graph;
  // Forty-nine more mappings push the vector past its early capacity, so m0 is relocated along the
  // way. The graph pointer has to travel with it, which is why the address is compared and not the
  // content.
  for (int i = 1; i < 50; ++i) folder.mappings.push_back(Mapping{.name = "m" + std::to_string(i)});
  EXPECT_EQ(folder.mappings[0].dataflow_graph.get(), graph.get());

  Folder moved = std::move(folder);
  EXPECT_EQ(moved.mappings[0].dataflow_graph.get(), graph.get());

  // Copying the folder copies its mappings but not their graphs: both m0 records point at one
  // graph. This sharing works because the graph cannot be changed through a mapping.
  const Folder copied = moved;
  EXPECT_EQ(copied.mappings[0].dataflow_graph.get(), graph.get());
  EXPECT_EQ(copied.mappings[0].to_dict(), moved.mappings[0].to_dict());
}

// With one generic child the key "generic_children" comes last (in a mapping after "sources").
TEST(ExportRecordsTest, GenericChildrenComeLastAndOnlyWhenPresent) {
  const std::vector<GenericNode> one = {GenericNode{.tag = "EXTRA"}};
  // The loop below sees only what is listed here, so a record type that gains generic children
  // needs its own row.
  const std::vector<std::pair<std::string, Dict>> rows = {
      {"SourceField", SourceField{.generic_children = one}.to_dict()},
      {"Source", Source{.generic_children = one}.to_dict()},
      {"Target", Target{.generic_children = one}.to_dict()},
      {"TransformField", TransformField{.generic_children = one}.to_dict()},
      {"Transformation", Transformation{.generic_children = one}.to_dict()},
      {"Instance", Instance{.generic_children = one}.to_dict()},
      {"Mapping", Mapping{.generic_children = one}.to_dict()},
      {"Mapplet", Mapplet{.generic_children = one}.to_dict()},
      {"SessTransformationInst", SessTransformationInst{.generic_children = one}.to_dict()},
      {"SessionComponent", SessionComponent{.generic_children = one}.to_dict()},
      {"Session", Session{.generic_children = one}.to_dict()},
      {"ScheduleInfo", ScheduleInfo{.generic_children = one}.to_dict()},
      {"Task", Task{.generic_children = one}.to_dict()},
      {"TaskInstance", TaskInstance{.generic_children = one}.to_dict()},
      {"Workflow", Workflow{.generic_children = one}.to_dict()},
      {"Folder", Folder{.generic_children = one}.to_dict()},
  };
  for (const auto& [record, dict] : rows) {
    auto k = keys(dict);
    // back() on an empty vector is undefined, so the test has to stop here when no key was
    // written.
    ASSERT_FALSE(k.empty()) << record;
    EXPECT_EQ(k.back(), "generic_children") << record;
    EXPECT_EQ(dict["generic_children"], Dict::parse(R"([{"tag": "EXTRA", "attributes": {}}])")) << record;
  }
  // The temporary vector lives until the end of the full expression, so its end iterator is still
  // valid when indexed. Index -2 is the entry before the last, which puts "sources" directly in
  // front of "generic_children".
  EXPECT_EQ(keys(Mapping{.generic_children = one}.to_dict()).end()[-2], "sources");
}

TEST(ExportRecordsTest, DefaultsInTheDictionaryForms) {
  // Not every default is empty: versions start at "1" here, and a port below starts with precision
  // and scale "0" and the type INPUT. These numbers stay texts, while the order of a group is a
  // real number 0. An unset flatfile or expression is written as null, but generic_children is
  // left out altogether.
  EXPECT_EQ(Source{.name = "S"}.to_dict(), Dict::parse(R"({
    "name": "S", "database_type": "", "dbdname": "", "description": "", "business_name": "",
    "object_version": "1", "owner_name": "", "version_number": "1", "fields": [], "flatfile": null,
    "table_attributes": [], "metadata_extensions": [], "raw_attrs": {}})"));
  EXPECT_EQ(TransformField{.name = "P"}.to_dict(), Dict::parse(R"({
    "name": "P", "datatype": "", "precision": "0", "scale": "0", "port_type": "INPUT",
    "expression_raw": null, "expression_ast": null, "default_value": "", "description": "",
    "picture_text": "", "group_name": null, "raw_attrs": {}})"));
  EXPECT_EQ(Group{.name = "G"}.to_dict(), Dict::parse(R"({
    "name": "G", "order": 0, "expression_raw": null, "expression_ast": null, "type": "",
    "description": "", "raw_attrs": {}})"));
  EXPECT_EQ(Transformation{.name = "T"}.to_dict(), Dict::parse(R"({
    "name": "T", "type": "", "reusable": false, "description": "", "object_version": "1",
    "version_number": "1", "fields": [], "groups": [], "table_attributes": [], "metadata_extensions": [],
    "source_fields": [], "raw_attrs": {}})"));
  EXPECT_EQ(TaskInstance{.name = "I"}.to_dict(), Dict::parse(R"({
    "name": "I", "description": "", "task_type": "", "task_name": "", "is_enabled": true,
    "reusable": false, "version_number": "1", "attributes": [], "session_extensions": [],
    "session_components": [], "raw_attrs": {}})"));
  EXPECT_EQ(Scheduler{.schedule_info = ScheduleInfo{}}.to_dict()["schedule_info"],
            Dict::parse(R"({"schedule_type": "", "raw_attrs": {}})"));
  // A Session without a config reference and a Workflow without a scheduler give a default Dict,
  // not an object full of empty texts.
  EXPECT_EQ(Session{.name = "s"}.to_dict()["config_reference"], Dict());
  EXPECT_EQ(Workflow{.name = "w"}.to_dict()["scheduler"], Dict());
  // A flat-file record whose texts are all empty is still written in full.
  EXPECT_EQ(Source{.flatfile = FlatFileConfig{}}.to_dict()["flatfile"].size(), 20u);
}

TEST(ExportRecordsTest, YesNoTextsStayTextFlagsAreBooleans) {
  // Two kinds of flag sit side by side. is_valid, is_param and is_default keep the YES or NO text,
  // while reusable is a bool and becomes a JSON boolean. is_enabled differs by record: text in a
  // Workflow, a boolean in a TaskInstance. Changing one kind into the other would alter the
  // dictionary for its readers.
  auto session = Session{.is_valid = "NO", .reusable = true}.to_dict();
  EXPECT_EQ(session["is_valid"], "NO");
  EXPECT_EQ(session["reusable"], true);
  // The extra parentheses keep the preprocessor from taking the comma inside the braces as a
  // separator between macro arguments.
  EXPECT_EQ((MappingVariable{.precision = "10", .is_param = "YES"}.to_dict()["is_param"]), "YES");
  EXPECT_EQ(MappingVariable{.precision = "10"}.to_dict()["precision"], "10");
  EXPECT_EQ(Instance{.reusable = true}.to_dict()["reusable"], true);
  EXPECT_EQ(Workflow{.is_enabled = "NO"}.to_dict()["is_enabled"], "NO");
  EXPECT_EQ(Config{.is_default = "YES"}.to_dict()["is_default"], "YES");
}

TEST(ExportRecordsTest, EnumerationFieldsWriteTheirText) {
  EXPECT_EQ(Instance{.instance_type = InstanceType::SOURCE}.to_dict()["instance_type"], "SOURCE");
  EXPECT_EQ(Instance{.instance_type = EnumOrText<InstanceType>::raw("Source")}.to_dict()["instance_type"],
            "Source");
  // An instance without a type writes empty text, unlike a port, whose type defaults to INPUT.
  EXPECT_EQ(Instance{}.to_dict()["instance_type"], "");
  EXPECT_EQ(Transformation{.type = TransformationType::SOURCE_QUALIFIER}.to_dict()["type"],
            "Source Qualifier");
  // The known member is spelled "Custom Transformation", so "Custom" can only be raw text. It
  // reaches the dictionary unchanged and is not replaced by the nearest member.
  EXPECT_EQ(Transformation{.type = EnumOrText<TransformationType>::raw("Custom")}.to_dict()["type"],
            "Custom");
  EXPECT_EQ(TransformField{.port_type = PortType::LOOKUP_RETURN_OUTPUT}.to_dict()["port_type"],
            "LOOKUP/RETURN/OUTPUT");
}

TEST(ExportRecordsTest, GenericNodeWritesChildrenAndTextOnlyWhenPresent) {
  EXPECT_EQ((GenericNode{.tag = "A", .attributes = {{"K", "v"}}}.to_dict()),
            Dict::parse(R"({"tag": "A", "attributes": {"K": "v"}})"));
  // Presence decides, not content: a text set to the empty string is written, an unset one leaves
  // its key out.
  EXPECT_EQ((GenericNode{.tag = "A", .text = ""}.to_dict()),
            Dict::parse(R"({"tag": "A", "attributes": {}, "text": ""})"));
  GenericNode nested{.tag = "A", .children = {GenericNode{.tag = "B", .text = "x"}}};
  EXPECT_EQ(
      nested.to_dict(),
      Dict::parse(
          R"({"tag": "A", "attributes": {}, "children": [{"tag": "B", "attributes": {}, "text": "x"}]})"));
}

// Builds the smallest useful tree by hand, a start node with one NAME token, which is written as
// start(A). The checks that use it therefore do not depend on the expression parser.
parser::ExprTree small_tree() {
  auto node = std::make_shared<parser::Node>();
  node->kind = parser::NodeKind::start;
  node->children.emplace_back(parser::Token{parser::TokenType::NAME, "A", {}});
  return node;
}

TEST(ExportRecordsTest, ParsedValuesWriteTheirText) {
  EXPECT_EQ(TableAttribute{.name = "Sql Query"}.to_dict()["value_parsed"], Dict());
  // value_parsed can be unset, a plain text or an expression tree. Plain text goes out as it is,
  // and a tree goes out as its text form, not as nested JSON.
  EXPECT_EQ(TableAttribute{.value_parsed = std::string("as is")}.to_dict()["value_parsed"], "as is");
  EXPECT_EQ(TableAttribute{.value_parsed = small_tree()}.to_dict()["value_parsed"], "start(A)");
  EXPECT_EQ(TransformField{.expression_ast = small_tree()}.to_dict()["expression_ast"], "start(A)");
  EXPECT_EQ(Group{.expression_ast = small_tree()}.to_dict()["expression_ast"], "start(A)");
}

TEST(ExportRecordsTest, InputAndOutputPortsFollowTheMemberText) {
  struct Row {
    EnumOrText<PortType> type;
    bool input, output;
  };
  using P = PortType;
  // In these rows a member is an input or output port when its text has that word between the
  // slashes: INPUT/LOOKUP is an input, LOOKUP/OUTPUT an output, INPUT/OUTPUT/MASTER both, and
  // LOOKUP neither. Raw text has no member, so even a raw "INPUT/OUTPUT" counts as neither.
  const std::vector<Row> rows = {
      {P::INPUT, true, false},
      {P::OUTPUT, false, true},
      {P::INPUT_OUTPUT, true, true},
      {P::LOOKUP_OUTPUT, false, true},
      {P::INPUT_LOOKUP, true, false},
      {P::LOOKUP_OUTPUT_RETURN, false, true},
      {P::LOOKUP_RETURN_OUTPUT, false, true},
      {P::LOCAL_VARIABLE, false, false},
      {P::LOOKUP, false, false},
      {P::GENERATED_KEY_OUTPUT, false, true},
      {P::GENERATED_COLUMN_ID_OUTPUT, false, true},
      {P::INPUT_OUTPUT_MASTER, true, true},
      {P::INPUT_MASTER, true, false},
      {EnumOrText<P>::raw(""), false, false},
      {EnumOrText<P>::raw("input"), false, false},
      {EnumOrText<P>::raw("INPUT/OUTPUT"), false, false},
  };
  Transformation t{.name = "T"};
  for (std::size_t i = 0; i < rows.size(); ++i)
    t.fields.push_back(TransformField{.name = "p" + std::to_string(i), .port_type = rows[i].type});

  // Addresses are taken only after the fields are complete, because a later push_back could move
  // the elements and leave these pointers dangling.
  std::vector<const TransformField*> inputs, outputs;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].input) inputs.push_back(&t.fields[i]);
    if (rows[i].output) outputs.push_back(&t.fields[i]);
  }
  // The same records, in port order.
  EXPECT_EQ(t.input_ports(), inputs);
  // Comparing pointers shows that the port lists refer to the records inside t and are no copies.
  // They are usable only while t lives and its fields vector is not reallocated.
  EXPECT_EQ(t.output_ports(), outputs);
  EXPECT_TRUE(Transformation{}.input_ports().empty());
}

TEST(ExportRecordsTest, TableAttributeLookupTakesTheLastNonBlankValueInAnyCase) {
  struct Row {
    std::vector<TableAttribute> attrs;
    std::optional<std::string> sql_query;
  };
  // The last value that is not blank wins, and a later blank one does not clear an earlier one:
  // "A" followed by " \n " still gives "A". When every value is blank the result is nullopt, the
  // same as with no attribute at all.
  const std::vector<Row> rows = {
      {{{.name = "Sql Query", .value = "A"}, {.name = "Sql Query", .value = "B"}}, "B"},
      {{{.name = "Sql Query", .value = "A"}, {.name = "Sql Query", .value = ""}}, "A"},
      {{{.name = "Sql Query", .value = "A"}, {.name = "Sql Query", .value = " \n "}}, "A"},
      {{{.name = "Sql Query", .value = ""}}, std::nullopt},
      {{{.name = "SQL Query", .value = "A"}}, "A"},
      {{}, std::nullopt},
  };
  for (const auto& row : rows)
    EXPECT_EQ(Transformation{.table_attributes = row.attrs}.sql_query(), row.sql_query);

  Transformation t{.table_attributes = {{.name = "Lookup Sql Override", .value = "SELECT 1"},
                                        {.name = "Lookup Table Name", .value = "EARLIER"},
                                        {.name = "Lookup table name", .value = "DIM"},
                                        {.name = "Update Strategy Expression", .value = "DD_INSERT"}}};
  EXPECT_EQ(t.lookup_sql_override(), "SELECT 1");
  // The two table name entries differ only in case, so they count as one name and the later DIM
  // wins over EARLIER.
  EXPECT_EQ(t.lookup_table_name(), "DIM");
  EXPECT_EQ(t.update_strategy_expression(), "DD_INSERT");
  // No attribute in this list is named Sql Query, and the lookup override is not used in its
  // place.
  EXPECT_EQ(t.sql_query(), std::nullopt);
}

TEST(ExportRecordsTest, SharedSourceIsWrittenInFullUnderEachHolder) {
  auto source = std::make_shared<Source>(Source{.name = "EMP"});
  Folder folder{.name = "F"};
  folder.sources.push_back(source);
  Mapping mapping{.name = "m"};
  // The same source is listed twice to show that the dictionary form does not merge repeats: both
  // entries are written in full.
  mapping.sources = {source, source};
  // The folder gets a copy of the mapping, but the copy shares the source pointer, so the change
  // of database_type made next reaches it too.
  folder.mappings.push_back(mapping);

  // A change through the folder is seen through the mapping.
  folder.sources[0]->database_type = "Oracle";
  auto dict = folder.to_dict();
  EXPECT_EQ(dict["sources"][0]["database_type"], "Oracle");
  ASSERT_EQ(dict["mappings"][0]["sources"].size(), 2u);
  EXPECT_EQ(dict["mappings"][0]["sources"][0], dict["sources"][0]);
  EXPECT_EQ(dict["mappings"][0]["sources"][1], dict["sources"][0]);
}

TEST(ExportRecordsTest, MappingWritesItsGraphOnceStored) {
  Mapping mapping{.name = "m"};
  EXPECT_EQ(mapping.to_dict()["dataflow_graph"], Dict());
  mapping.dataflow_graph =
      std::make_shared<reader::DataflowGraph>(reader::DataflowGraph{.mapping_name = "m"});
  // The dictionary is built anew on each call, so the graph stored after the first call shows up
  // in the second. Its form is that of graph_to_dict, so the two have to stay in step.
  EXPECT_EQ(mapping.to_dict()["dataflow_graph"], reader::graph_to_dict(*mapping.dataflow_graph));
}

TEST(ExportRecordsTest, WorkletsAreWrittenOnlyUnderTheirOwnKey) {
  // Workflows and worklets share one record type and are told apart by the folder list that holds
  // them. The sizes of one below show that neither list also takes in the other's entry.
  Folder folder{.name = "F"};
  folder.workflows.push_back(Workflow{.name = "wf"});
  folder.worklets.push_back(Workflow{.name = "wl", .is_worklet = true});
  auto dict = folder.to_dict();
  ASSERT_EQ(dict["workflows"].size(), 1u);
  EXPECT_EQ(dict["workflows"][0]["name"], "wf");
  ASSERT_EQ(dict["worklets"].size(), 1u);
  EXPECT_EQ(dict["worklets"][0]["is_worklet"], true);
}

// ---- The export dump

TEST(ExportRecordsTest, EmptyRootDumpText) {
  // The exact text fixes the key order, an indent of two by default and the absence of a final
  // line break. Empty lists and objects stay on one line, whereas the filled warnings list in the
  // next check puts its item on a line of its own, indented by two levels of four.
  EXPECT_EQ(PowermartAST{}.to_json(),
            "{\n"
            "  \"creation_date\": \"\",\n"
            "  \"repository_version\": \"\",\n"
            "  \"repositories\": [],\n"
            "  \"warnings\": [],\n"
            "  \"raw_attrs\": {}\n"
            "}");
  EXPECT_EQ(PowermartAST{.warnings = {"w"}}.to_json(4),
            "{\n    \"creation_date\": \"\",\n    \"repository_version\": \"\",\n"
            "    \"repositories\": [],\n    \"warnings\": [\n        \"w\"\n    ],\n"
            "    \"raw_attrs\": {}\n}");
}

TEST(ExportRecordsTest, DumpWritesNonAsciiAsItselfAndEscapesControls) {
  PowermartAST ast;
  ast.repositories.push_back(Repository{.name = "R", .folders = {Folder{.name = "Zahlungsströme"}}});
  ast.warnings.push_back("a\tb \"q\" \\ /");
  const std::string text = ast.to_json();
  // The name is searched for with its own UTF-8 bytes, so a dump that wrote the umlaut as a
  // numeric escape would not be found.
  EXPECT_NE(text.find("\"name\": \"Zahlungsströme\""), std::string::npos);
  // The tab becomes \t, and quotes and backslashes gain a backslash, while the slash stays as it
  // is.
  EXPECT_NE(text.find("\"a\\tb \\\"q\\\" \\\\ /\""), std::string::npos);
}

// GoogleTest creates a new fixture object for every test, so each dump test works with its own
// TempDir.
class ExportDumpTest : public ::testing::Test {
 protected:
  vz::test::TempDir dir_;
};

TEST_F(ExportDumpTest, WritesTheJsonTextAndReplacesAnEarlierDump) {
  const auto path = dir_ / "export.json";
  // The first text is the longer one, so a dump that overwrote the file without truncating it
  // would leave a tail behind the second and fail the comparison.
  PowermartAST first{.creation_date = "first, and longer than the second"};
  first.dump(path);
  PowermartAST second{.creation_date = "ü"};
  second.dump(path);
  const std::string text = vz::test::read_file(path);
  // Equality with to_json also means that nothing is added in the file, not even a final line
  // break.
  EXPECT_EQ(text, second.to_json());
  EXPECT_EQ(text.rfind("{", 0), 0u);  // no byte-order mark
}

TEST_F(ExportDumpTest, MissingDirectoryFailsAndCreatesNothing) {
  const auto path = dir_ / "missing" / "export.json";
  // dump does not create missing parent directories: it throws, and the check after it makes sure
  // the failed call left no directory behind.
  EXPECT_THROW(PowermartAST{}.dump(path), std::filesystem::filesystem_error);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "missing"));
}

}  // namespace
}  // namespace vz::inf::model
