/*
 * Reads mappings, mapplets, instances and variables as single elements and checks the records
 * built from them. Known children go to typed lists, and others are kept as generic nodes. Absent
 * attributes take their defaults, while empty ones stay empty. Instance types outside the known
 * set are kept as text and logged, so an odd export can still be read. Nothing here involves a
 * folder, so links from a mapping to its sources are not made.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/logging.hpp"
#include "xml_snippet.hpp"

namespace vz::inf::parser::detail {
namespace {

using model::InstanceType;
using model::TextMap;
using support::LogCapture;
using support::LogLevel;
using test::read_snippet;

// Shared by the mapping and the mapplet, so that any difference between the results comes from the
// enclosing element.
constexpr const char* kChildren = R"(
      <TRANSFORMATION NAME="T" TYPE="Expression"/>
      <INSTANCE NAME="I" TYPE="TRANSFORMATION"/>
      <CONNECTOR FROMINSTANCE="A" FROMFIELD="x" TOINSTANCE="B" TOFIELD="y"><X/></CONNECTOR>
      <TARGETLOADORDER TARGETINSTANCE="DIM"/>
      <MAPPINGVARIABLE NAME="$$V" ISPARAM="YES"/>
      <METADATAEXTENSION NAME="m"/>
      <ERPINFO/>)";

TEST(XmlReaderMappingsTest, MappingAndMappletChildren) {
  auto mapping = read_snippet(
      std::string(R"(<MAPPING NAME="m" ISVALID="YES" OBJECTVERSION="">)") + kChildren + "</MAPPING>",
      read_record<model::Mapping>);
  EXPECT_EQ(mapping.is_valid, "YES");
  // An empty attribute does not fall back to a default, whereas VERSIONNUMBER is absent and
  // becomes "1" on the next line.
  EXPECT_EQ(mapping.object_version, "");
  EXPECT_EQ(mapping.version_number, "1");
  EXPECT_EQ(mapping.raw_attrs, (TextMap{{"OBJECTVERSION", ""}}));
  EXPECT_EQ(mapping.transformations.size(), 1u);
  EXPECT_EQ(mapping.instances.size(), 1u);
  ASSERT_EQ(mapping.connectors.size(), 1u);
  EXPECT_EQ(mapping.connectors[0].to_field, "y");
  ASSERT_EQ(mapping.target_load_orders.size(), 1u);
  EXPECT_EQ(mapping.target_load_orders[0].order, "");  // no default "0"
  ASSERT_EQ(mapping.mapping_variables.size(), 1u);
  EXPECT_EQ(mapping.mapping_variables[0].is_param, "YES");
  EXPECT_EQ(mapping.mapping_variables[0].precision, "0");
  EXPECT_EQ(mapping.metadata_extensions.size(), 1u);
  ASSERT_EQ(mapping.generic_children.size(), 1u);
  // Reading a mapping on its own leaves both unset: the sources are linked by the folder reader
  // once all its children are known.
  EXPECT_TRUE(mapping.sources.empty());
  EXPECT_FALSE(mapping.dataflow_graph);

  // A mapplet has no target load order: that child is kept whole.
  auto mapplet = read_snippet(std::string("<MAPPLET NAME=\"mp\">") + kChildren + "</MAPPLET>",
                              read_record<model::Mapplet>);
  EXPECT_EQ(mapplet.transformations.size(), 1u);
  EXPECT_EQ(mapplet.connectors.size(), 1u);
  // The mapping above kept only ERPINFO as a generic child; here TARGETLOADORDER joins it, in
  // document order.
  ASSERT_EQ(mapplet.generic_children.size(), 2u);
  EXPECT_EQ(mapplet.generic_children[0].tag, "TARGETLOADORDER");
  EXPECT_EQ(mapplet.generic_children[1].tag, "ERPINFO");
}

TEST(XmlReaderMappingsTest, InstanceTypeAndAssociatedSources) {
  LogCapture capture;
  // The two kinds of children are interleaved, so each must be collected wherever it stands and
  // not only in one leading run.
  auto instance = read_snippet(R"(
    <INSTANCE NAME="SQ_EMP" TYPE="SOURCE" REUSABLE="yes" TRANSFORMATION_TYPE="Source Qualifier" EXTRA=" e ">
      <ASSOCIATED_SOURCE_INSTANCE NAME=" EMP "/>
      <ASSOCIATED_SOURCE_INSTANCE/>
      <ASSOCIATED_SOURCE_INSTANCE NAME=""/>
      <TABLEATTRIBUTE NAME="a" VALUE="1"/>
      <ASSOCIATED_SOURCE_INSTANCE NAME="EMP" OTHER="x"><CHILD/></ASSOCIATED_SOURCE_INSTANCE>
      <TABLEATTRIBUTE NAME="b" VALUE="2"/>
    </INSTANCE>)",
                               read_record<model::Instance>);
  EXPECT_EQ(instance.instance_type, InstanceType::SOURCE);
  EXPECT_TRUE(instance.instance_type.is_member());
  EXPECT_TRUE(instance.reusable);
  EXPECT_EQ(instance.transformation_type, "Source Qualifier");
  // Of the four elements, the one without a NAME and the one with an empty NAME are dropped. The
  // other two stay although they repeat each other, the first of them trimmed from " EMP ".
  EXPECT_EQ(instance.associated_source_instances, (std::vector<std::string>{"EMP", "EMP"}));
  EXPECT_EQ(instance.table_attributes.size(), 2u);
  // The unnamed elements are dropped outright and not kept as generic nodes.
  EXPECT_TRUE(instance.generic_children.empty());
  EXPECT_EQ(instance.raw_attrs, (TextMap{{"EXTRA", "e"}}));
  EXPECT_TRUE(capture.records().empty());

  struct Row {
    std::string attrs;
    std::string type;
    std::vector<std::string> warnings;
  };
  // Types match with case, so "source" is unknown although "SOURCE" is not. An absent TYPE also
  // draws the warning, with nothing after the colon.
  for (const Row& row : std::vector<Row>{{R"(TYPE="source")", "source", {"Unknown instance type: source"}},
                                         {"", "", {"Unknown instance type: "}}}) {
    LogCapture row_capture;
    auto other = read_snippet("<INSTANCE NAME=\"I\" " + row.attrs + "/>", read_record<model::Instance>);
    // The text is kept as written, which lets it be output unchanged; is_member tells such a type
    // from a known one.
    EXPECT_EQ(other.instance_type.text(), row.type);
    EXPECT_FALSE(other.instance_type.is_member());
    EXPECT_FALSE(other.reusable);
    EXPECT_EQ(row_capture.texts(LogLevel::warn), row.warnings);
  }
}

TEST(XmlReaderMappingsTest, WorkflowVariableReadsAsMappingVariable) {
  // The record reader goes by attributes and does not check the tag, so one record type serves
  // both elements.
  auto variable =
      read_snippet(R"(<WORKFLOWVARIABLE NAME="$$RUN" DATATYPE="integer" USERDEFINED="YES" ISNULL=" NO "/>)",
                   read_record<model::MappingVariable>);
  EXPECT_EQ(variable.name, "$$RUN");
  EXPECT_EQ(variable.user_defined, "YES");
  EXPECT_EQ(variable.scale, "0");
  // ISNULL is not among the known attributes of this record, so it goes to raw_attrs, trimmed like
  // the rest.
  EXPECT_EQ(variable.raw_attrs, (TextMap{{"ISNULL", "NO"}}));
}

}  // namespace
}  // namespace vz::inf::parser::detail
