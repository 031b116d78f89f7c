
/*
 * Drives the two entry points of the export reader, one taking a path and one taking XML in
 * memory, and checks the tree they return from the root down to folders. Hard faults come out as
 * exceptions: InvalidExportError for a wrong root element, XmlError for a file that cannot be
 * opened or is not well formed. Softer trouble, such as a misplaced element or a byte-order mark
 * in a value, leaves a usable tree and is reported both in the log and in the tree's own warnings.
 * The second argument of the in-memory call is the name used in those messages.
 */
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "inf/parser/xml_export_reader.hpp"
#include "support/logging.hpp"
#include "support/xml.hpp"
#include "test_support/temp_dir.hpp"

namespace vz::inf::parser {
namespace {

using model::Dict;
using model::TextMap;
using support::LogCapture;
using support::LogLevel;

TEST(XmlReaderEntryTest, WrongRootNamesTheTagFound) {
  struct Row {
    std::string xml;
    std::string message;
  };
  // The root is compared by its expanded name and with case. A default namespace therefore makes
  // even <POWERMART> a different element, shown as {urn:x}POWERMART.
  const std::vector<Row> rows = {
      {"<OTHER/>", "in.xml: Expected root element POWERMART, got OTHER"},
      {"<powermart><REPOSITORY/></powermart>", "in.xml: Expected root element POWERMART, got powermart"},
      {R"(<POWERMART xmlns="urn:x"/>)", "in.xml: Expected root element POWERMART, got {urn:x}POWERMART"},
  };
  for (const auto& row : rows) {
    try {
      parse_powermart_xml_memory(row.xml, "in.xml");
      // Reached only when nothing was thrown; without it a reader that accepts the wrong root
      // would pass.
      ADD_FAILURE() << "no error for " << row.xml;
    } catch (const InvalidExportError& e) {
      EXPECT_EQ(std::string(e.what()), row.message);
    }
  }
}

TEST(XmlReaderEntryTest, RootAndRepositoryAttributes) {
  auto ast = parse_powermart_xml_memory(
      R"(<POWERMART CREATION_DATE=" 01/07/2026 22:34:11 " REPOSITORY_VERSION="" EXTRA="x">
           <REPOSITORY NAME="REP" CODEPAGE="UTF-8" DATABASETYPE="Oracle" OTHER=" o "/>
           <REPOSITORY NAME="SECOND"/>
         </POWERMART>)");
  EXPECT_EQ(ast.creation_date, "01/07/2026 22:34:11");
  EXPECT_EQ(ast.repository_version, "");
  // Blanks around values are trimmed. CREATION_DATE is a known attribute with a value, so it is
  // missing here, while the empty REPOSITORY_VERSION is kept beside the unknown EXTRA.
  EXPECT_EQ(ast.raw_attrs, (TextMap{{"REPOSITORY_VERSION", ""}, {"EXTRA", "x"}}));
  EXPECT_TRUE(ast.warnings.empty());
  ASSERT_EQ(ast.repositories.size(), 2u);
  EXPECT_EQ(ast.repositories[0].to_dict(), Dict::parse(R"({"name": "REP", "version": "", "codepage": "UTF-8",
      "database_type": "Oracle", "folders": [], "raw_attrs": {"OTHER": "o"}})"));
  EXPECT_EQ(ast.repositories[1].name, "SECOND");

  // An empty root must equal a default-built tree, so the reader may add nothing of its own.
  EXPECT_EQ(parse_powermart_xml_memory("<POWERMART/>").to_json(), model::PowermartAST{}.to_json());
}

TEST(XmlReaderEntryTest, UnknownChildrenAreLoggedWarnedAboutAndDropped) {
  LogCapture capture;
  auto ast = parse_powermart_xml_memory(R"(<?xml version="1.0" encoding="UTF-8"?>
    <!DOCTYPE POWERMART SYSTEM "powrmart.dtd">
    <!-- exported -->
    <POWERMART>
      <FOLDER NAME="misplaced"/>
      <REPOSITORY NAME="R">
        <FOLDER NAME="A"/>
        <!-- a comment between folders -->
        <SOURCE NAME="misplaced"/>
        <FOLDER NAME="B"/>
      </REPOSITORY>
    </POWERMART>)");
  ASSERT_EQ(ast.repositories.size(), 1u);
  // The folders on both sides of the comment and the misplaced SOURCE are read, so an unknown
  // child does not end the loop over its siblings.
  ASSERT_EQ(ast.repositories[0].folders.size(), 2u);
  EXPECT_EQ(ast.repositories[0].folders[1].name, "B");
  ASSERT_EQ(capture.records().size(), 2u);
  EXPECT_EQ(capture.records()[0].logger, "vastrel_zelto.inf.parser.tessmor");
  // The log gets a short text without a position; the tree's warnings carry file, line and
  // consequence. A change to one wording leaves the other untouched.
  EXPECT_EQ(capture.texts(LogLevel::warn), (std::vector<std::string>{"Unknown child of POWERMART: FOLDER",
                                                                     "Unknown child of REPOSITORY: SOURCE"}));
  // What is left out changes what is converted: the export's warnings say where.
  EXPECT_EQ(ast.warnings,
            (std::vector<std::string>{
                "<memory>:5: FOLDER is not read inside POWERMART: it and everything in it are left out",
                "<memory>:9: SOURCE is not read inside REPOSITORY: it and everything in it are left out"}));
}

TEST(XmlReaderEntryTest, XmlFaultsNameTheFile) {
  // In order: a wrong closing tag, the same fault deeper down, a second root, and no document at
  // all.
  const std::vector<std::string> faulty = {
      "<POWERMART><REPOSITORY></POWERMART>",
      "<POWERMART><REPOSITORY><FOLDER NAME=\"A\"><SOURCE></FOLDER></REPOSITORY></POWERMART>",
      "<POWERMART/><POWERMART/>",
      "",
  };
  for (const auto& xml : faulty) {
    try {
      parse_powermart_xml_memory(xml, "export.xml");
      ADD_FAILURE() << "no error for " << xml;
    } catch (const support::XmlError& e) {
      EXPECT_EQ(e.file(), "export.xml");
    }
  }
  // A file that cannot be opened raises the same exception type as malformed XML, so callers need
  // one handler for both.
  EXPECT_THROW(parse_powermart_xml("/nonexistent/export.xml"), support::XmlError);
}

TEST(XmlReaderEntryTest, DeepUnknownElementsAreKeptUpToTheParsersDepthLimit) {
  // Builds depth nested X elements inside a folder, where unknown elements are kept as generic
  // nodes instead of being dropped.
  auto nested = [](int depth) {
    std::string xml = "<POWERMART><REPOSITORY><FOLDER>";
    for (int i = 0; i < depth; ++i) xml += "<X>";
    for (int i = 0; i < depth; ++i) xml += "</X>";
    return xml + "</FOLDER></REPOSITORY></POWERMART>";
  };
  auto ast = parse_powermart_xml_memory(nested(200));
  const model::GenericNode* node = &ast.repositories.at(0).folders.at(0).generic_children.at(0);
  // Counting starts at 1 because node already points at the outermost X; the loop then adds 199
  // steps down to the innermost.
  int depth = 1;
  for (; !node->children.empty(); node = &node->children[0]) ++depth;
  EXPECT_EQ(depth, 200);
  // Excessive nesting must end in an exception and not in an exhausted stack.
  EXPECT_THROW(parse_powermart_xml_memory(nested(100000)), support::XmlError);
}

TEST(XmlReaderEntryTest, ReadsAFileInItsDeclaredEncoding) {
  const vz::test::TempDir dir;
  // The byte DF is the sharp s in Windows-1252 and must come out as the UTF-8 pair C3 9F. The
  // literals are split after the escape because a hex escape takes in every hex digit that
  // follows, and the next letter is an e.
  const auto path = dir.write(
      "export.xml",
      "<?xml version=\"1.0\" encoding=\"Windows-1252\"?>\r\n<POWERMART>\r\n<REPOSITORY NAME=\"R\">\r\n"
      "<FOLDER NAME=\"Stra\xDF"
      "e\" DESCRIPTION=\"line1&#xD;&#xA;line2\"/>\r\n</REPOSITORY>\r\n</POWERMART>\r\n");
  auto ast = parse_powermart_xml(path);
  ASSERT_EQ(ast.repositories.at(0).folders.size(), 1u);
  EXPECT_EQ(ast.repositories[0].folders[0].name,
            "Stra\xC3\x9F"
            "e");
  // The line break survives because it is written as character references; a literal one in an
  // attribute would be normalised to a space.
  EXPECT_EQ(ast.repositories[0].folders[0].description, "line1\r\nline2");
}

TEST(XmlReaderEntryTest, ByteOrderMarksInValuesAreWarnedAboutByElement) {
  // A Windows-1252 file whose lookup condition starts with the bytes of a UTF-8 mark, and a UTF-8 file
  // with the mark character inside a port expression; a mark before the declaration is no value's.
  struct Row {
    std::string xml;
    std::string warning;
  };
  // The treatment depends on the attribute: in a condition or expression the mark is read as white
  // space, in a name it is removed. The last row holds the mark as three separate characters, C3
  // AF, C2 BB and C2 BF, which is what its bytes become when read as Windows-1252 and saved as
  // UTF-8. A CONNECTOR has no NAME, so its warning gives the tag alone.
  const std::vector<Row> rows = {
      {"\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"Windows-1252\"?>\n<POWERMART>\n<REPOSITORY NAME=\"R\">\n"
       "<FOLDER NAME=\"F\">\n<TRANSFORMATION NAME=\"LKP\" TYPE=\"Lookup Procedure\">\n"
       "<TABLEATTRIBUTE NAME=\"Lookup condition\" VALUE=\"\xEF\xBB\xBFID = IN_ID\"/>\n"
       "</TRANSFORMATION></FOLDER></REPOSITORY></POWERMART>",
       "in.xml:6: the attribute VALUE of TABLEATTRIBUTE Lookup condition holds a byte-order mark; it is read "
       "as white space in expressions"},
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<POWERMART><REPOSITORY NAME=\"R\"><FOLDER NAME=\"F\">\n"
       "<TRANSFORMATION NAME=\"EXP\" TYPE=\"Expression\">\n"
       "<TRANSFORMFIELD NAME=\"OUT\" EXPRESSION=\"A +\xEF\xBB\xBF B\"/>\n"
       "</TRANSFORMATION></FOLDER></REPOSITORY></POWERMART>",
       "in.xml:4: the attribute EXPRESSION of TRANSFORMFIELD OUT holds a byte-order mark; it is read as "
       "white "
       "space in expressions"},
      // In a port's name, and in a connector's field.
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<POWERMART><REPOSITORY NAME=\"R\"><FOLDER NAME=\"F\">\n"
       "<TRANSFORMATION NAME=\"LKP\" TYPE=\"Lookup Procedure\">\n"
       "<TRANSFORMFIELD NAME=\"\xEF\xBB\xBF"
       "CustomerId\" PORTTYPE=\"LOOKUP\"/>\n"
       "</TRANSFORMATION></FOLDER></REPOSITORY></POWERMART>",
       "in.xml:4: the attribute NAME of TRANSFORMFIELD CustomerId holds a byte-order mark; it is removed "
       "from "
       "the name"},
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<POWERMART><REPOSITORY NAME=\"R\"><FOLDER NAME=\"F\">\n"
       "<MAPPING NAME=\"M\">\n"
       "<CONNECTOR FROMINSTANCE=\"SQ\" FROMFIELD=\"\xC3\xAF\xC2\xBB\xC2\xBF"
       "CustomerId\" TOINSTANCE=\"LKP\" "
       "TOFIELD=\"IN_ID\"/>\n"
       "</MAPPING></FOLDER></REPOSITORY></POWERMART>",
       "in.xml:4: the attribute FROMFIELD of CONNECTOR holds a byte-order mark; it is removed from the name"},
  };
  for (const auto& row : rows) {
    LogCapture capture;
    const auto ast = parse_powermart_xml_memory(row.xml, "in.xml");
    // Comparing whole lists also proves that each mark is reported once, with the same text in the
    // tree and in the log.
    EXPECT_EQ(ast.warnings, std::vector<std::string>{row.warning});
    EXPECT_EQ(capture.texts(LogLevel::warn), std::vector<std::string>{row.warning});
    // The names hold no mark any more.
    for (const auto& folder : ast.repositories.at(0).folders) {
      // The first row has no fields and only the last has a mapping, so these loops check just the
      // rows that apply.
      for (const auto& transformation : folder.transformations)
        for (const auto& field : transformation.fields)
          EXPECT_TRUE(field.name == "OUT" || field.name == "CustomerId") << field.name;
      for (const auto& mapping : folder.mappings)
        for (const auto& connector : mapping.connectors) EXPECT_EQ(connector.from_field, "CustomerId");
    }
  }
  EXPECT_TRUE(parse_powermart_xml_memory("\xEF\xBB\xBF<POWERMART/>", "in.xml").warnings.empty());
}

}  // namespace
}  // namespace vz::inf::parser
