/*
 * Checks the facts read from transformations by writing small exports as XML text and taking them
 * through the whole reading path. The builders below produce the tags, read_export parses them,
 * adds the expressions and builds the graphs, and Read keeps that tree together with the PortFacts
 * computed from it. The tests then ask for facts by instance name. Only the tests of type names
 * and of variable ports work without an export.
 */
#include "inf/reader/transformation_facts.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <unordered_set>
#include <vector>

#include "inf/parser/expression_enricher.hpp"
#include "inf/parser/xml_export_reader.hpp"
#include "inf/reader/dataflow_graph_builder.hpp"
#include "inf/reader/port_facts.hpp"
#include "support/text.hpp"

namespace vz::inf::reader {
namespace {

using model::TransformationType;

// An export of one folder with `folder_text` (sources, targets, sessions) and one mapping `m` holding
// `mapping_text`, read, enriched and given its graph.
model::PowermartAST read_export(const std::string& folder_text, const std::string& mapping_text) {
  // Both texts are pasted in unescaped, so callers must pass well-formed XML. Folder content comes
  // before the mapping, which is where the sources, targets and sessions belong.
  const std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<POWERMART><REPOSITORY NAME=\"R\"><FOLDER "
      "NAME=\"F\">" +
      folder_text + "<MAPPING NAME=\"m\">" + mapping_text + "</MAPPING></FOLDER></REPOSITORY></POWERMART>";
  model::PowermartAST ast = parser::parse_powermart_xml_memory(xml);
  parser::enrich_with_expressions(ast);
  // Must run before a Read is made from the tree, since Read dereferences the mapping's
  // dataflow_graph.
  build_all_graphs(ast);
  return ast;
}

// A transformation with ports (name, port type, extra attributes) and table attributes, and its instance.
std::string transformation(const std::string& name, const std::string& type,
                           const std::vector<std::vector<std::string>>& ports,
                           const std::vector<std::pair<std::string, std::string>>& attributes,
                           const std::string& tag_extra = "") {
  std::string out = "<TRANSFORMATION NAME=\"" + name + "\" TYPE=\"" + type + "\" " + tag_extra + ">";
  // Name and port type are required, and at() throws when one is missing. A third element is
  // pasted into the tag as raw attributes, for example EXPRESSION="COUNT(K)".
  for (const auto& port : ports)
    out += "<TRANSFORMFIELD NAME=\"" + port.at(0) + "\" PORTTYPE=\"" + port.at(1) +
           "\" DATATYPE=\"string\" " + (port.size() > 2 ? port[2] : "") + "/>";
  for (const auto& [attribute, value] : attributes)
    out += "<TABLEATTRIBUTE NAME=\"" + attribute + "\" VALUE=\"" + value + "\"/>";
  // The instance takes the transformation's own name, so one call gives both, and the tests can
  // look up facts under that same name.
  return out + "</TRANSFORMATION><INSTANCE NAME=\"" + name + "\" TRANSFORMATION_NAME=\"" + name +
         "\" TRANSFORMATION_TYPE=\"" + type + "\" TYPE=\"TRANSFORMATION\"/>";
}

// Gives only the definition, which belongs in the folder text. The mapping uses it through a
// separate instance tag of the same name.
std::string source(const std::string& name, const std::string& database_type) {
  return "<SOURCE NAME=\"" + name + "\" DATABASETYPE=\"" + database_type +
         "\"><SOURCEFIELD NAME=\"K\" DATATYPE=\"string\"/></SOURCE>";
}

std::string target(const std::string& name, const std::string& database_type) {
  return "<TARGET NAME=\"" + name + "\" DATABASETYPE=\"" + database_type +
         "\"><TARGETFIELD NAME=\"K\" DATATYPE=\"string\"/></TARGET>";
}

std::string instance(const std::string& name, const std::string& type, const std::string& instance_type) {
  return "<INSTANCE NAME=\"" + name + "\" TRANSFORMATION_NAME=\"" + name + "\" TRANSFORMATION_TYPE=\"" +
         type + "\" TYPE=\"" + instance_type + "\"/>";
}

// The facts of the mapping of `ast`, read for its first session when `with_session`.
struct Read {
  // Declared before ports because the facts are built from references and pointers into this tree.
  // Members are destroyed in reverse order, so the facts go first.
  model::PowermartAST ast;
  std::unique_ptr<PortFacts> ports;

  Read(model::PowermartAST tree, bool with_session) : ast(std::move(tree)) {
    // The references are taken from the member, after the move, and not from the parameter, whose
    // content is gone by now.
    const auto& folder = ast.repositories.at(0).folders.at(0);
    const auto& mapping = folder.mappings.at(0);
    // The folder text must contain a session when with_session is true, otherwise at(0) throws. A
    // null session stands for reading the mapping on its own.
    const model::Session* session = with_session ? &folder.sessions.at(0) : nullptr;
    ports = std::make_unique<PortFacts>(
        *mapping.dataflow_graph, MappingScope{.mapping = &mapping, .folder = &folder, .session = session});
  }
  // The reference points into ports, so it is valid only as long as this Read lives.
  const TransformationFacts& facts() const { return ports->transformations(); }
};

TEST(TransformationKindTest, SpellingsOfTheExportsNameTheirMembers) {
  EXPECT_EQ(kind_of_type("Lookup Procedure"), TransformationType::LOOKUP);
  EXPECT_EQ(kind_of_type("Lookup"), TransformationType::LOOKUP);
  EXPECT_EQ(kind_of_type("Input"), TransformationType::INPUT_TRANSFORMATION);
  EXPECT_EQ(kind_of_type("Output Transformation"), TransformationType::OUTPUT_TRANSFORMATION);
  EXPECT_EQ(kind_of_type("Sequence"), TransformationType::SEQUENCE);
  // Type names are matched with their exact letter case, unlike attribute names.
  EXPECT_EQ(kind_of_type("lookup procedure"), std::nullopt);
  EXPECT_EQ(kind_of_type("Source Definition"), std::nullopt);
  EXPECT_TRUE(is_lookup_type("Lookup"));
  EXPECT_FALSE(is_lookup_type("Lookups"));
  EXPECT_TRUE(is_sequence(TransformationType::SEQUENCE_GENERATOR));
  EXPECT_FALSE(is_sequence(std::nullopt));

  model::Transformation custom{.name = "U", .type = TransformationType::CUSTOM};
  EXPECT_EQ(kind_of(custom), TransformationType::CUSTOM);
  // The template name decides the kind of a custom transformation: the same object is CUSTOM
  // before this line and UNION after it.
  custom.raw_attrs.set("TEMPLATENAME", "Union Transformation");
  EXPECT_EQ(kind_of(custom), TransformationType::UNION);
}

// A lookup override runs on the database of the session's connection, else a flat file's (none), else
// that of the mapping's sources or targets for $Source or $Target, else that of the source or target the
// lookup's table or connection names, else Oracle's.
TEST(LookupFactsTest, TheDialectOfItsDatabase) {
  struct Row {
    const char* label;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::string connection_subtype;  // of the session's connection for the lookup; none when empty
    // Empty for a flat file, which has no database and so no dialect.
    std::string_view dialect;
  };
  // S is on Teradata and T on DB2, so the dialect shows which definition was used, and "oracle"
  // shows that none was. The name " dbo.t " reaches target T only once the blanks are trimmed, the
  // schema is dropped and letter case is ignored. In the same way "src_db" has to match the
  // source's database name SRC_DB.
  const std::vector<Row> rows = {
      {"the session's connection", {{"Connection Information", "$Source"}}, "Microsoft SQL Server", "tsql"},
      {"$Source", {{"Connection Information", "$Source"}}, "", "teradata"},
      {"$Target", {{"Connection Information", " $TARGET "}}, "", "db2"},
      {"a named connection without a session", {{"Connection Information", "DW"}}, "", "oracle"},
      {"its table is a target of the mapping",
       {{"Connection Information", "DW"}, {"Lookup table name", " dbo.t "}},
       "",
       "db2"},
      {"its connection names a source's database", {{"Connection Information", "src_db"}}, "", "teradata"},
      {"a table no definition of the mapping names", {{"Lookup table name", "OTHER"}}, "", "oracle"},
      {"nothing named", {}, "", "oracle"},
      {"a flat file", {{"Source Type", "Flat File"}, {"Connection Information", "$Source"}}, "", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    std::vector<std::pair<std::string, std::string>> attributes = row.attributes;
    // Added to every row, flat file included, because the condition is checked at the end of the
    // loop for each of them.
    attributes.emplace_back("Lookup condition", "K = IN_K");
    // The override is the SQL whose dialect is being decided, and the flat file row goes without
    // one.
    if (std::string_view(row.label) != "a flat file")
      attributes.emplace_back("Lookup Sql Override", "SELECT K");
    // The connection tag is written even when the subtype is empty, so a connection without a
    // subtype must not decide the dialect. The "$Source" row relies on this: connection C is
    // present, yet the answer is still "teradata".
    const std::string session =
        "<SESSION NAME=\"s\" MAPPINGNAME=\"m\"><SESSIONEXTENSION SINSTANCENAME=\"LKP\" "
        "TYPE=\"LOOKUPEXTENSION\">"
        "<CONNECTIONREFERENCE CONNECTIONNAME=\"C\" CONNECTIONTYPE=\"Relational\" CONNECTIONSUBTYPE=\"" +
        row.connection_subtype + "\"/></SESSIONEXTENSION></SESSION>";
    // The source builder has no parameter for a database name, so DBDNAME is spliced into its
    // opening tag here.
    const Read read(
        read_export(support::py::replace(source("S", "Teradata"), "<SOURCE ", "<SOURCE DBDNAME=\"SRC_DB\" ") +
                        target("T", "DB2") + session,
                    transformation("LKP", "Lookup", {{"K", "LOOKUP/OUTPUT"}, {"IN_K", "INPUT"}}, attributes) +
                        instance("S", "Source Definition", "SOURCE") +
                        instance("T", "Target Definition", "TARGET")),
        true);
    const LookupFacts* facts = read.facts().lookup("LKP");
    // Stops the test on a null pointer, before the lines below dereference it.
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->dialect, row.dialect);
    ASSERT_TRUE(facts->condition);
    EXPECT_TRUE(facts->condition->record);  // the definition's record, parsed by the reader
  }
}

TEST(LookupFactsTest, PortsPolicyAndCacheOrder) {
  // The four ports cover the roles a lookup port can have here: a looked-up column passed on, the
  // return port, an input used for matching, and a port that merely passes through.
  const Read read(read_export("", transformation("LKP", "Lookup Procedure",
                                                 {{"K", "LOOKUP/OUTPUT"},
                                                  {"V", "LOOKUP/RETURN/OUTPUT"},
                                                  {"IN_K", "INPUT"},
                                                  {"PASS", "INPUT/OUTPUT"}},
                                                 {{"Lookup policy on multiple match", "Use Last Value"},
                                                  {"Lookup table name", "DIM"}})),
                  false);
  const LookupFacts& facts = *read.facts().lookup("LKP");
  // A LOOKUP/OUTPUT port is both a column of the lookup table and an output of the lookup, so K
  // and V appear in both lists.
  EXPECT_EQ(facts.ports.lookup_columns, (std::vector<std::string>{"K", "V"}));
  EXPECT_EQ(facts.ports.lookup_outputs, (std::vector<std::string>{"K", "V"}));
  // PASS is INPUT/OUTPUT without LOOKUP, so it is listed among the pipeline's inputs and again
  // among its outputs. IN_K is an input only.
  EXPECT_EQ(facts.ports.pipeline_inputs, (std::vector<std::string>{"IN_K", "PASS"}));
  EXPECT_EQ(facts.ports.pipeline_outputs, std::vector<std::string>{"PASS"});
  EXPECT_EQ(facts.ports.return_port, "V");
  EXPECT_EQ(facts.policy, "Use Last Value");
  // With no order given in the export, the cache order is that of the lookup columns.
  EXPECT_EQ(facts.cache_order, (std::vector<std::string>{"K", "V"}));
  // The policy picks one of several matches, so a matching input row is not multiplied.
  EXPECT_TRUE(facts.one_row_per_input_row());
  EXPECT_EQ(facts.table, "DIM");
  EXPECT_FALSE(facts.flat_file);
}

TEST(QualifierFactsTest, SourcesDialectAndSettings) {
  struct Row {
    std::vector<std::pair<std::string, std::string>> attributes;
    std::size_t sorted_ports;
    bool filter;
  };
  // A count too large for the type saturates at its maximum, and text that is no number gives 0.
  // Neither is an error, so the sorted port count needs no separate "invalid" state.
  const std::vector<Row> rows = {
      {{{"Number Of Sorted Ports", " 2 "}, {"Source Filter", "K > 1"}}, 2, true},
      {{{"Number Of Sorted Ports", "99999999999999999999999"}},
       std::numeric_limits<std::size_t>::max(),
       false},
      {{{"Number Of Sorted Ports", "two"}}, 0, false},
      // An override replaces the qualifier's own filter.
      {{{"Sql Query", "SELECT K FROM S"}, {"Source Filter", "K > 1"}}, 0, false},
  };
  for (const auto& row : rows) {
    // The connector joins S.K to SQ.K, which makes S feed the qualifier. Each row gets its own
    // export, as only the qualifier's attributes change.
    const Read read(
        read_export(source("S", "Microsoft SQL Server"),
                    instance("S", "Source Definition", "SOURCE") +
                        transformation("SQ", "Source Qualifier", {{"K", "INPUT/OUTPUT"}}, row.attributes) +
                        "<CONNECTOR FROMINSTANCE=\"S\" FROMFIELD=\"K\" TOINSTANCE=\"SQ\" "
                        "TOFIELD=\"K\"/>"),
        false);
    const QualifierFacts& facts = *read.facts().qualifier("SQ");
    // Must be fatal, since the next line indexes the first source.
    ASSERT_EQ(facts.sources.size(), 1U);
    EXPECT_EQ(facts.sources[0].table, "S");
    EXPECT_EQ(facts.dialect, "tsql");
    EXPECT_EQ(facts.sorted_ports, row.sorted_ports);
    EXPECT_EQ(facts.source_filter.has_value(), row.filter);
  }
  EXPECT_EQ(sorted_port_count(""), 0U);
  // A negative count becomes 0 and is not converted to the unsigned type, where -1 would wrap to
  // the largest value.
  EXPECT_EQ(sorted_port_count("-1"), 0U);
}

TEST(LoadFactsTest, TheSessionsSettingsForTheTarget) {
  // The session's values for T come from two places: the pre SQL from its transformation instance
  // entry, the load options from its writer extension. How source rows are treated is an attribute
  // of the session itself.
  const std::string session =
      "<SESSION NAME=\"s\" MAPPINGNAME=\"m\">"
      "<SESSTRANSFORMATIONINST SINSTANCENAME=\"T\"><ATTRIBUTE NAME=\"Pre SQL\" VALUE=\"DELETE FROM T\"/>"
      "</SESSTRANSFORMATIONINST>"
      "<SESSIONEXTENSION SINSTANCENAME=\"T\" TYPE=\"WRITER\"><ATTRIBUTE NAME=\"Truncate target table "
      "option\" "
      "VALUE=\"YES\"/><ATTRIBUTE NAME=\"Update else Insert\" VALUE=\"yes\"/><ATTRIBUTE NAME=\"Insert\" "
      "VALUE=\"NO\"/></SESSIONEXTENSION>"
      "<ATTRIBUTE NAME=\"Treat source rows as\" VALUE=\" Update \"/></SESSION>";
  // Pre SQL is set here as well as in the session, so the two reads below can tell which one won.
  // Post SQL is set only here.
  const std::string mapping =
      "<INSTANCE NAME=\"T\" TRANSFORMATION_NAME=\"T\" TRANSFORMATION_TYPE=\"Target Definition\" "
      "TYPE=\"TARGET\">"
      "<TABLEATTRIBUTE NAME=\"Pre SQL\" VALUE=\"TRUNCATE T\"/><TABLEATTRIBUTE NAME=\"Post SQL\" "
      "VALUE=\"ANALYZE "
      "T\"/></INSTANCE>";
  const Read with(read_export(target("T", "Oracle") + session, mapping), true);
  const LoadFacts& load = *with.facts().load("T");
  // Stored as " Update " and given back trimmed.
  EXPECT_EQ(load.treat_source_rows_as, "Update");
  EXPECT_TRUE(load.truncate);
  EXPECT_TRUE(load.update_else_insert);
  EXPECT_FALSE(load.insert);
  // The export does not mention this option, so it is off.
  EXPECT_FALSE(load.update_as_update);
  // The session's pre SQL, the instance's own post SQL: each value on its own.
  EXPECT_EQ(load.pre_sql, "DELETE FROM T");
  EXPECT_EQ(load.post_sql, "ANALYZE T");

  // The folder still holds the same session, but no session is passed on. Its settings must
  // therefore have no effect, and the instance's own pre SQL shows through.
  const Read without(read_export(target("T", "Oracle") + session, mapping), false);
  EXPECT_FALSE(without.facts().load("T")->treat_source_rows_as);
  EXPECT_EQ(without.facts().load("T")->pre_sql, "TRUNCATE T");
}

TEST(GroupFactsTest, RankSequenceAndAggregator) {
  const Read read(
      read_export(
          "", transformation("RNK", "Rank", {{"K", "INPUT"}, {"V", "INPUT/OUTPUT"}, {"RANKINDEX", "OUTPUT"}},
                             {{"Rank Port", "V"}, {"Rank Number", "3"}, {"Top Bottom", "Bottom"}}) +
                  transformation(
                      "SEQ", "Sequence Generator", {{"NEXTVAL", "OUTPUT"}},
                      {{"Start Value", "5"}, {"Current Value", "not a number"}, {"Increment By", "10"}}) +
                  transformation("AGG_MARKED", "Aggregator",
                                 {{"K", "INPUT/OUTPUT", "EXPRESSIONTYPE=\"GENERAL\""},
                                  {"N", "OUTPUT", "EXPRESSION=\"COUNT(K)\" EXPRESSIONTYPE=\"GENERAL\""}},
                                 {}) +
                  transformation("AGG_BARE", "Aggregator",
                                 {{"K", "INPUT/OUTPUT"}, {"N", "OUTPUT", "EXPRESSION=\"COUNT(K)\""}}, {})),
      false);
  const RankFacts& rank = *read.facts().rank("RNK");
  EXPECT_EQ(rank.rank_port, "V");
  EXPECT_EQ(rank.rank_count, 3);
  EXPECT_FALSE(rank.top);
  // V is the port being ranked and RANKINDEX carries the resulting rank, which leaves K as the one
  // grouping port.
  EXPECT_EQ(rank.group_by, std::vector<std::string>{"K"});
  EXPECT_EQ(rank.index_port, "RANKINDEX");

  const SequenceFacts& sequence = *read.facts().sequence("SEQ");
  // The start value 5 is used in its place.
  EXPECT_EQ(sequence.first(), 5);  // a current value that is no number counts as unset
  EXPECT_EQ(sequence.step(), 10);
  // The unusable text is still kept, so a caller can report what the export said.
  ASSERT_TRUE(sequence.current);
  EXPECT_EQ(sequence.current->text, "not a number");

  // Marks without any GROUPBY: one group of all rows; no marks: every port that aggregates nothing groups.
  EXPECT_TRUE(read.facts().aggregator("AGG_MARKED")->group_by().empty());
  const auto bare = read.facts().aggregator("AGG_BARE")->group_by();
  // N is COUNT(K), an aggregate, and is left out, so K alone remains. The check is fatal because
  // bare[0] is read next.
  ASSERT_EQ(bare.size(), 1U);
  EXPECT_EQ(bare[0]->name, "K");
}

// The variable ports a port reads are found by name, in field order, from a place on; names match as
// written, or lower-cased when asked.
TEST(TransformationFactsTest, VariablePortsReadFromAPlace) {
  using model::PortType;
  // Places are indexes into this list: v_b is at 1 and again at 4, V_C at 2 and v_c at 5. A and
  // OUT are no variables, but they still take up places 0 and 3.
  std::vector<model::TransformField> fields = {{.name = "A", .port_type = PortType::INPUT},
                                               {.name = "v_b", .port_type = PortType::LOCAL_VARIABLE},
                                               {.name = "V_C", .port_type = PortType::LOCAL_VARIABLE},
                                               {.name = "OUT", .port_type = PortType::OUTPUT},
                                               {.name = "v_b", .port_type = PortType::LOCAL_VARIABLE},
                                               {.name = "v_c", .port_type = PortType::LOCAL_VARIABLE}};
  const VariablePorts as_written(fields, false);
  // Here V_C and v_c share the name "v_c", so asking for it finds both 2 and 5.
  const VariablePorts lowered(fields, true);
  struct Case {
    // A reference, so both VariablePorts objects must outlive the list of cases.
    const VariablePorts& ports;
    std::unordered_set<std::string> names;
    std::size_t from;
    std::vector<std::size_t> places;
  };
  // The starting place is included: from 2, the names V_C and v_b give 2 and 4 but no longer 1.
  // Starting at 6, the size of the list, is allowed and finds nothing.
  const std::vector<Case> cases = {
      {as_written, {"V_C", "v_b"}, 0, {1, 2, 4}},
      {as_written, {"V_C", "v_b"}, 2, {2, 4}},
      {as_written, {"v_c"}, 0, {5}},
      {as_written, {"A", "OUT", "nothing"}, 0, {}},  // not variables
      {as_written, {"v_b"}, 6, {}},
      {lowered, {"v_c", "v_b"}, 0, {1, 2, 4, 5}},
      {lowered, {"V_C"}, 0, {}},  // the reader lowers the names it asks for
  };
  for (const Case& c : cases) EXPECT_EQ(c.ports.read_from(c.names, c.from), c.places) << c.from;
}

}  // namespace
}  // namespace vz::inf::reader
