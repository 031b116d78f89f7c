#include "inf/reader/reader_api.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "inf/parser/expression_enricher.hpp"
#include "inf/parser/xml_export_reader.hpp"
#include "inf/reader/dataflow_graph_builder.hpp"
#include "inf/reader/export_validation.hpp"
#include "support/xml.hpp"
#include "test_support/temp_dir.hpp"
#include "test_support/test_paths.hpp"

namespace vz::inf::reader {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// A folder with a source qualifier feeding an expression (one port does not parse), a target, and a
// session for a mapping that is not in the file.
constexpr std::string_view kExport = R"xml(<?xml version="1.0" encoding="UTF-8"?>
<POWERMART CREATION_DATE="01/01/2024" REPOSITORY_VERSION="188.97">
<REPOSITORY NAME="R" VERSION="188" CODEPAGE="UTF-8" DATABASETYPE="Oracle">
<FOLDER NAME="F">
  <SOURCE NAME="SRC" DATABASETYPE="Oracle"><SOURCEFIELD NAME="ID" DATATYPE="number" PRECISION="10" SCALE="0"/></SOURCE>
  <TARGET NAME="TGT" DATABASETYPE="Oracle"><TARGETFIELD NAME="ID" DATATYPE="number" PRECISION="10" SCALE="0"/></TARGET>
  <MAPPING NAME="m_load">
    <TRANSFORMATION NAME="SQ" TYPE="Source Qualifier">
      <TRANSFORMFIELD NAME="ID" PORTTYPE="INPUT/OUTPUT" DATATYPE="decimal" PRECISION="10" SCALE="0"/>
      <TABLEATTRIBUTE NAME="Sql Query" VALUE="SELECT ID FROM SRC WHERE ID &gt; $$MIN_ID"/>
    </TRANSFORMATION>
    <TRANSFORMATION NAME="EXP" TYPE="Expression">
      <TRANSFORMFIELD NAME="ID" PORTTYPE="INPUT/OUTPUT" EXPRESSION="ID" DATATYPE="decimal"/>
      <TRANSFORMFIELD NAME="BAD" PORTTYPE="OUTPUT" EXPRESSION="IIF(ID &gt; 1," DATATYPE="decimal"/>
    </TRANSFORMATION>
    <INSTANCE NAME="SRC" TRANSFORMATION_NAME="SRC" TRANSFORMATION_TYPE="Source Definition" TYPE="SOURCE"/>
    <INSTANCE NAME="SQ" TRANSFORMATION_NAME="SQ" TRANSFORMATION_TYPE="Source Qualifier" TYPE="TRANSFORMATION"/>
    <INSTANCE NAME="EXP" TRANSFORMATION_NAME="EXP" TRANSFORMATION_TYPE="Expression" TYPE="TRANSFORMATION"/>
    <INSTANCE NAME="TGT" TRANSFORMATION_NAME="TGT" TRANSFORMATION_TYPE="Target Definition" TYPE="TARGET"/>
    <CONNECTOR FROMINSTANCE="EXP" FROMFIELD="ID" TOINSTANCE="TGT" TOFIELD="ID"/>
    <CONNECTOR FROMINSTANCE="SQ" FROMFIELD="ID" TOINSTANCE="EXP" TOFIELD="ID"/>
    <CONNECTOR FROMINSTANCE="SRC" FROMFIELD="ID" TOINSTANCE="SQ" TOFIELD="ID"/>
  </MAPPING>
  <SESSION NAME="s_other" MAPPINGNAME="m_other"/>
</FOLDER>
</REPOSITORY>
</POWERMART>
)xml";

class ReaderApiTest : public ::testing::Test {
 protected:
  fs::path write(const std::string& name, std::string_view content) const {
    return dir_.write(name, content);
  }

  vz::test::TempDir dir_;
};

TEST_F(ReaderApiTest, ReadsEnrichesBuildsGraphsAndValidates) {
  const model::PowermartAST ast = parse_powermart(write("export.xml", kExport));
  const model::Folder& folder = ast.repositories.at(0).folders.at(0);
  const model::Mapping& mapping = folder.mappings.at(0);

  const model::Transformation& exp = mapping.transformations.at(1);
  EXPECT_NE(exp.fields.at(0).expression_ast, nullptr);
  EXPECT_EQ(exp.fields.at(1).expression_ast, nullptr);
  EXPECT_TRUE(
      std::holds_alternative<sql::NodeP>(mapping.transformations.at(0).table_attributes.at(0).value_parsed));

  ASSERT_NE(mapping.dataflow_graph, nullptr);
  EXPECT_EQ(mapping.dataflow_graph->topological_order, (Names{"SRC", "SQ", "EXP", "TGT"}));
  EXPECT_TRUE(mapping.dataflow_graph->warnings.empty());

  // Enrichment warnings first, validation findings after them.
  EXPECT_EQ(ast.warnings, (Names{"Expression parse failed: m_load.EXP.BAD: IIF(ID > 1,",
                                 "Folder 'F', session 's_other': mapping 'm_other' is not in the folder"}));
}

TEST_F(ReaderApiTest, DtdPathHasNoEffect) {
  const fs::path xml = write("export.xml", kExport);
  const fs::path dtd = write("powrmart.dtd", "<!ELEMENT POWERMART ANY>");
  const std::string plain = parse_powermart(xml).to_json();
  EXPECT_EQ(parse_powermart(xml, dtd).to_json(), plain);
  EXPECT_EQ(parse_powermart(xml, dir_ / "missing.dtd").to_json(), plain);
}

TEST_F(ReaderApiTest, ReadErrorsReachTheCaller) {
  const fs::path wrong_root =
      write("wrong.xml", "<?xml version=\"1.0\"?><EXPORT><REPOSITORY NAME=\"R\"/></EXPORT>");
  try {
    parse_powermart(wrong_root);
    ADD_FAILURE() << "no error for a root other than POWERMART";
  } catch (const parser::InvalidExportError& e) {
    EXPECT_EQ(std::string(e.what()), wrong_root.string() + ": Expected root element POWERMART, got EXPORT");
  }
  EXPECT_THROW(parse_powermart(dir_ / "missing.xml"), support::XmlError);
  EXPECT_THROW(parse_powermart(write("broken.xml", "<POWERMART><REPOSITORY>")), support::XmlError);
}

// A folder with one mapping from the source instance `source` (a definition of the folder, unless
// `definitions` gives it through a shortcut) through an expression with a port that does not parse to a
// target, and a session for a mapping that is not in the folder.
std::string folder_xml(const std::string& name, const std::string& definitions, const std::string& source,
                       const std::string& mapping_attributes = "") {
  return "<FOLDER NAME=\"" + name + "\">\n" + definitions +
         "<TARGET NAME=\"T\"><TARGETFIELD NAME=\"ID\" DATATYPE=\"number\"/></TARGET>\n"
         "<MAPPING NAME=\"m_" +
         name + "\"" + mapping_attributes +
         ">\n"
         "<TRANSFORMATION NAME=\"EXP\" TYPE=\"Expression\">"
         "<TRANSFORMFIELD NAME=\"ID\" PORTTYPE=\"INPUT/OUTPUT\" EXPRESSION=\"ID\"/>"
         "<TRANSFORMFIELD NAME=\"BAD\" PORTTYPE=\"OUTPUT\" EXPRESSION=\"IIF(ID,\"/></TRANSFORMATION>\n"
         "<INSTANCE NAME=\"" +
         source + "\" TRANSFORMATION_NAME=\"" + source +
         "\" TRANSFORMATION_TYPE=\"Source Definition\" TYPE=\"SOURCE\"/>\n"
         "<INSTANCE NAME=\"EXP\" TRANSFORMATION_NAME=\"EXP\" TRANSFORMATION_TYPE=\"Expression\" "
         "TYPE=\"TRANSFORMATION\"/>\n"
         "<INSTANCE NAME=\"T\" TRANSFORMATION_NAME=\"T\" TRANSFORMATION_TYPE=\"Target Definition\" "
         "TYPE=\"TARGET\"/>\n"
         "<CONNECTOR FROMINSTANCE=\"" +
         source +
         "\" FROMFIELD=\"ID\" TOINSTANCE=\"EXP\" TOFIELD=\"ID\"/>\n"
         "<CONNECTOR FROMINSTANCE=\"EXP\" FROMFIELD=\"ID\" TOINSTANCE=\"T\" TOFIELD=\"ID\"/>\n"
         "</MAPPING>\n<SESSION NAME=\"s_" +
         name + "\" MAPPINGNAME=\"m_gone\"/>\n</FOLDER>\n";
}

constexpr std::string_view kSource =
    "<SOURCE NAME=\"S\"><SOURCEFIELD NAME=\"ID\" DATATYPE=\"number\"/></SOURCE>\n";

// Four folders: Z on its own; A, whose source is a shortcut into C, read last; B with a byte-order mark in
// its mapping's description; C with the source alone. Every folder but C has a parse failure and a finding.
std::string four_folders() {
  const std::string source(kSource);
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<POWERMART>\n<REPOSITORY NAME=\"R\">\n" +
         folder_xml("Z", source, "S") +
         folder_xml("A",
                    "<SHORTCUT NAME=\"SC_S\" FOLDERNAME=\"C\" REFOBJECTNAME=\"S\" OBJECTTYPE=\"SOURCE\"/>\n",
                    "SC_S") +
         folder_xml("B", source, "S", " DESCRIPTION=\"\xEF\xBB\xBFloads B\"") + "<FOLDER NAME=\"C\">\n" +
         source + "</FOLDER>\n</REPOSITORY>\n</POWERMART>\n";
}

// The steps over the whole tree, one after the other, as the reader entry is specified.
model::PowermartAST read_step_by_step(const fs::path& xml) {
  model::PowermartAST ast = parser::parse_powermart_xml(xml);
  parser::enrich_with_expressions(ast);
  build_all_graphs(ast);
  validate(ast);
  return ast;
}

// Each folder is handed over complete, in export order: one that reaches through a shortcut into a folder
// read later waits for the end of the read, and those after it with it. The tree is what the steps over the
// whole tree make of it, warnings in their order: the reader's, the parse failures, the findings.
TEST_F(ReaderApiTest, FoldersAreHandedOverInOrderOnceTheyAreFinal) {
  const fs::path xml = write("four.xml", four_folders());
  const model::PowermartAST whole = read_step_by_step(xml);
  // Finished where they are read, and aside while the reader reads on (where the folders read by then are
  // not counted: the reader adds to them meanwhile).
  for (const bool aside : {false, true}) {
    SCOPED_TRACE(aside ? "aside" : "where read");
    model::PowermartAST ast;
    std::vector<std::pair<std::string, std::size_t>> handed;  // each folder with the folders read by then
    std::map<std::string, std::string> at_handover;           // each folder's dump when it was handed over
    read_powermart(
        xml, ast,
        [&](model::Folder& folder) {
          handed.emplace_back(folder.name,
                              aside && folder.name == "Z" ? 0 : ast.repositories.at(0).folders.size());
          at_handover[folder.name] = folder.to_dict().dump();
        },
        aside);
    EXPECT_EQ(handed, (std::vector<std::pair<std::string, std::size_t>>{
                          {"Z", aside ? 0 : 1}, {"A", 4}, {"B", 4}, {"C", 4}}));
    EXPECT_EQ(ast.to_json(), whole.to_json());
    for (const model::Folder& folder : whole.repositories.at(0).folders)
      EXPECT_EQ(at_handover[folder.name], folder.to_dict().dump()) << folder.name;
    // The shortcut's instance reads the source of the later folder.
    const auto& folders = ast.repositories.at(0).folders;
    const GraphNode* node = folders.at(1).mappings.at(0).dataflow_graph->nodes.find("SC_S");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(std::get<const model::Source*>(node->transformation_ref), folders.at(3).sources.at(0).get());

    ASSERT_EQ(ast.warnings.size(), 7u);
    EXPECT_NE(ast.warnings[0].find("byte-order mark"), std::string::npos) << ast.warnings[0];
    EXPECT_EQ(Names(ast.warnings.begin() + 1, ast.warnings.end()),
              (Names{"Expression parse failed: m_Z.EXP.BAD: IIF(ID,",
                     "Expression parse failed: m_A.EXP.BAD: IIF(ID,",
                     "Expression parse failed: m_B.EXP.BAD: IIF(ID,",
                     "Folder 'Z', session 's_Z': mapping 'm_gone' is not in the folder",
                     "Folder 'A', session 's_A': mapping 'm_gone' is not in the folder",
                     "Folder 'B', session 's_B': mapping 'm_gone' is not in the folder"}));
  }
  EXPECT_EQ(parse_powermart(xml).to_json(), whole.to_json());
}

// Every shared real export (none when the folder is absent) reads folder by folder as the steps over the
// whole tree read it, each folder final when it is handed over.
TEST(ReaderApiRealExportsTest, EveryExportReadsFolderByFolderAsAWhole) {
  const auto files = vz::test::shared_export_files();
  if (files.empty()) GTEST_SKIP() << "the shared exports folder is absent";
  for (const auto& file : files) {
    SCOPED_TRACE(file.string());
    const model::PowermartAST whole = read_step_by_step(file);
    std::vector<std::string> final;
    for (const model::Repository& repository : whole.repositories)
      for (const model::Folder& folder : repository.folders) final.push_back(folder.to_dict().dump());
    for (const bool aside : {false, true}) {
      model::PowermartAST ast;
      std::vector<std::string> at_handover;
      read_powermart(
          file, ast, [&](model::Folder& folder) { at_handover.push_back(folder.to_dict().dump()); }, aside);
      EXPECT_EQ(ast.to_json(), whole.to_json()) << aside;
      EXPECT_EQ(at_handover, final) << aside;
    }
  }
}

// A folder that breaks the document after others were handed over fails the read with the XML reader's
// error, as the read of the whole tree does.
TEST_F(ReaderApiTest, ABrokenLaterFolderFailsTheReadAfterTheEarlierOnesWereHandedOver) {
  std::string text = four_folders();
  text.erase(text.find("<FOLDER NAME=\"B\">"));
  const fs::path xml = write("cut.xml", text + "<FOLDER NAME=\"B\"><SOURCE NAME=\"S\">");
  std::string expected;
  try {
    read_step_by_step(xml);
  } catch (const support::XmlError& e) {
    expected = e.what();
  }
  ASSERT_FALSE(expected.empty());
  for (const bool aside : {false, true}) {
    model::PowermartAST ast;
    Names handed;
    try {
      read_powermart(
          xml, ast, [&](model::Folder& folder) { handed.push_back(folder.name); }, aside);
      ADD_FAILURE() << "no error";
    } catch (const support::XmlError& e) {
      EXPECT_EQ(std::string(e.what()), expected);
    }
    // A waits for C, which never comes.
    EXPECT_EQ(handed, Names{"Z"}) << aside;
  }
}

// The example export's dump, byte for byte: every record's keys in their order, defaults, parse
// results and the graph as stored in the golden file (regenerate it with `vastrel-zelto analyze
// examples/sales_export.xml --dump tests/inf/reader/sales_export_dump.json` after an intended change).
TEST(ReaderApiGoldenTest, ExampleExportDumpMatchesTheGoldenFile) {
  const fs::path root = vz::test::source_dir();
  const std::string golden =
      vz::test::read_file(root / "tests" / "inf" / "reader" / "sales_export_dump.json");
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(parse_powermart(root / "examples" / "sales_export.xml").to_json(), golden);
}

}  // namespace
}  // namespace vz::inf::reader
