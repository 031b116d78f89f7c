#include "inf/reader/reader_api.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "inf/parser/xml_export_reader.hpp"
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
