/*
 * Reads ports, groups and whole transformations from snippets and checks the values together with
 * the warnings logged on the way. Type texts outside the known set are kept as written and
 * reported, so the tests look at both the text and the membership flag. LogCapture objects are
 * created before the read whose warnings they collect. Table rows cover the attribute variants,
 * and the later tests cover child order and a transformation with nothing in it.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/logging.hpp"
#include "xml_snippet.hpp"

namespace vz::inf::parser::detail {
namespace {

using model::PortType;
using model::TextMap;
using model::TransformationType;
using support::LogCapture;
using support::LogLevel;
using test::read_snippet;

TEST(XmlReaderTransformationsTest, PortAttributes) {
  // One set of attributes with the expected port. The optionals separate "no value" from "empty
  // value", a difference that matters for the group name.
  struct Row {
    std::string attrs;
    std::string port_type;
    bool port_type_is_member;
    std::optional<std::string> expression, group;
    bool rankport;
    TextMap raw;
    std::vector<std::string> warnings;
  };
  // An absent PORTTYPE means INPUT without a warning, but an empty one is an unknown type and is
  // reported. Matching is case-sensitive, so "input" is unknown too. An empty or blank EXPRESSION
  // becomes no expression and leaves "" in raw_attrs, while an empty GROUP stays an empty string.
  const std::vector<Row> rows = {
      {"", "INPUT", true, std::nullopt, std::nullopt, false, {}, {}},
      {R"(PORTTYPE="" EXPRESSION="" GROUP="")",
       "",
       false,
       std::nullopt,
       "",
       false,
       {{"PORTTYPE", ""}, {"EXPRESSION", ""}, {"GROUP", ""}},
       {"Unknown port type: "}},
      {R"(PORTTYPE="input" EXPRESSION="   ")",
       "input",
       false,
       std::nullopt,
       std::nullopt,
       false,
       {{"EXPRESSION", ""}},
       {"Unknown port type: input"}},
      {R"(PORTTYPE="LOOKUP/RETURN/OUTPUT" EXPRESSION=" a + b " GROUP="G1" RANKPORT="yes")",
       "LOOKUP/RETURN/OUTPUT",
       true,
       "a + b",
       "G1",
       true,
       {},
       {}},
      {R"(RANKPORT="Y" ISSORTKEY=" YES " SORTDIRECTION="ASCENDING")",
       "INPUT",
       true,
       std::nullopt,
       std::nullopt,
       false,
       {{"ISSORTKEY", "YES"}, {"SORTDIRECTION", "ASCENDING"}},
       {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.attrs);
    // Made anew for each row, so warnings from earlier rows cannot leak into the comparison.
    LogCapture capture;
    auto port =
        read_snippet("<TRANSFORMFIELD NAME=\"P\" " + row.attrs + "/>", read_record<model::TransformField>);
    EXPECT_EQ(port.port_type.text(), row.port_type);
    EXPECT_EQ(port.port_type.is_member(), row.port_type_is_member);
    EXPECT_EQ(port.expression_raw, row.expression);
    EXPECT_EQ(port.group_name, row.group);
    // The word "yes" sets the flag in lower case, while the short form "Y" leaves it false.
    EXPECT_EQ(port.rankport, row.rankport);
    EXPECT_EQ(port.raw_attrs, row.raw);
    EXPECT_EQ(capture.texts(LogLevel::warn), row.warnings);
  }
}

TEST(XmlReaderTransformationsTest, GroupOrderIsAnInteger) {
  struct Row {
    std::string order;  // the ORDER attribute, or "-" for none
    std::int64_t value;
  };
  // The trimmed text must be one whole integer, otherwise the order is 0. So "+2" gives 2 and " 7
  // " gives 7, but "1.5" is not cut to 1 and "+-1" is rejected. The last value exceeds the 64-bit
  // range, about 9.2 times 10 to the 18th, and gives 0 instead of the nearest limit.
  const std::vector<Row> rows = {{"3", 3},   {"-1", -1}, {"+2", 2}, {" 7 ", 7}, {"1.5", 0},
                                 {"abc", 0}, {"", 0},    {"-", 0},  {"+-1", 0}, {"99999999999999999999", 0}};
  for (const auto& row : rows) {
    // The marker "-" leaves the attribute out entirely, which keeps that case apart from the row
    // with ORDER="".
    const std::string attr = row.order == "-" ? "" : "ORDER=\"" + row.order + "\"";
    auto group = read_snippet("<GROUP NAME=\"G\" " + attr + " EXPRESSION=\"\"><CHILD/></GROUP>",
                              read_record<model::Group>);
    EXPECT_EQ(group.order, row.value) << row.order;
    EXPECT_EQ(group.expression_raw, std::nullopt);
  }
}

TEST(XmlReaderTransformationsTest, TransformationChildrenKeepTheirOrder) {
  LogCapture capture;
  auto t = read_snippet(R"(
    <TRANSFORMATION NAME="EXP" TYPE="Custom" REUSABLE="yes" VERSIONNUMBER="3">
      <TABLEATTRIBUTE NAME="Tracing Level" VALUE="Normal"/>
      <TRANSFORMFIELD NAME="A" PORTTYPE="OUTPUT"/>
      <GROUP NAME="G" ORDER="1"/>
      <TRANSFORMFIELD NAME="B" PORTTYPE="odd"><FIELDATTRIBUTE NAME="x"/></TRANSFORMFIELD>
      <transformfield NAME="lower"/>
      <SOURCEFIELD NAME="S"/>
      <TABLEATTRIBUTE NAME="Sql Query" VALUE="SELECT 1"/>
      <METADATAEXTENSION NAME="m"/>
    </TRANSFORMATION>)",
                        read_record<model::Transformation>);
  EXPECT_EQ(t.type.text(), "Custom");
  // "Custom" is not a known type, but its text survives, so nothing from the export is lost.
  EXPECT_FALSE(t.type.is_member());
  EXPECT_TRUE(t.reusable);
  EXPECT_EQ(t.version_number, "3");
  ASSERT_EQ(t.fields.size(), 2u);
  EXPECT_EQ(t.fields[0].name, "A");
  EXPECT_EQ(t.fields[1].name, "B");
  ASSERT_EQ(t.fields[1].generic_children.size(), 1u);  // a port keeps every child whole
  ASSERT_EQ(t.groups.size(), 1u);
  ASSERT_EQ(t.table_attributes.size(), 2u);
  // The query is found by the attribute name "Sql Query", although "Tracing Level" comes first in
  // the list.
  EXPECT_EQ(t.sql_query(), "SELECT 1");
  ASSERT_EQ(t.source_fields.size(), 1u);
  ASSERT_EQ(t.metadata_extensions.size(), 1u);
  ASSERT_EQ(t.generic_children.size(), 1u);
  // The lowercase spelling is not a port: it is missing from fields and kept here instead.
  EXPECT_EQ(t.generic_children[0].tag, "transformfield");
  // The ports are read before the type is converted.
  EXPECT_EQ(capture.texts(LogLevel::warn),
            (std::vector<std::string>{"Unknown port type: odd", "Unknown transformation type: Custom"}));
}

TEST(XmlReaderTransformationsTest, BareTransformation) {
  LogCapture capture;
  auto t = read_snippet("<TRANSFORMATION/>", read_record<model::Transformation>);
  EXPECT_EQ(t.to_dict(), model::Transformation{}.to_dict());
  // Unlike an absent port type, an absent transformation type has no silent default: it is
  // reported with an empty name.
  EXPECT_EQ(capture.texts(LogLevel::warn), std::vector<std::string>{"Unknown transformation type: "});
  // The known text "Lookup Procedure" compares equal to the enum member, so code can test the type
  // without handling the export's spelling.
  EXPECT_EQ(
      read_snippet(R"(<TRANSFORMATION TYPE="Lookup Procedure"/>)", read_record<model::Transformation>).type,
      TransformationType::LOOKUP);
}

}  // namespace
}  // namespace vz::inf::parser::detail
