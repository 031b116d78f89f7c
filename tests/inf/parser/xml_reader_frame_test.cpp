/*
 * Tests the pieces the record readers share: splitting attributes into known and raw ones, the YES
 * test, the generic reader for unknown elements, and a few leaf records. Values are trimmed during
 * the split, before a record sees them. A known attribute that is present but empty is stored in
 * both places, which keeps it distinct from an absent one.
 */
#include <array>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "xml_snippet.hpp"

namespace vz::inf::parser::detail {
namespace {

using model::Dict;
using model::TextMap;
using test::read_snippet;

TEST(XmlReaderFrameTest, AttributeSplit) {
  struct Row {
    std::string xml;
    std::optional<std::string> name, value;  // the known NAME and VALUE; none when absent
    TextMap raw;
  };
  // With NAME=" Sql Query " and VALUE="" the known slots hold "Sql Query" and an empty string, and
  // only VALUE is repeated in raw. Attribute names match with case, so Name is raw even beside
  // NAME.
  const std::vector<Row> rows = {
      {"<E/>", std::nullopt, std::nullopt, {}},
      {R"(<E NAME=" Sql Query " VALUE=""/>)", "Sql Query", "", {{"VALUE", ""}}},
      {R"(<E NAME="   "/>)", "", std::nullopt, {{"NAME", ""}}},
      {R"(<E FOO=" x " Name="n" NAME="N" BAR=""/>)",
       "N",
       std::nullopt,
       {{"FOO", "x"}, {"Name", "n"}, {"BAR", ""}}},
      // Unicode white space (no-break space, em space, a CR LF from character references) is stripped too.
      {R"(<E VALUE="&#xA0;a b&#x2003;&#xD;&#xA;" X="&#xA0;"/>)", std::nullopt, "a b", {{"X", ""}}},
  };
  // Slot i of the known array belongs to entry i of this list, so the two must keep the same size
  // and order.
  static constexpr std::array<std::string_view, 2> kKnown{"NAME", "VALUE"};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.xml);
    read_snippet(row.xml, [&](const XmlElement& e) {
      std::array<std::optional<std::string>, 2> known;
      TextMap raw;
      split_attributes(e, kKnown, known, raw);
      EXPECT_EQ(known[0], row.name);
      EXPECT_EQ(known[1], row.value);
      EXPECT_EQ(raw, row.raw);
      return 0;
    });
  }
}

TEST(XmlReaderFrameTest, YesTest) {
  // Case is ignored but blanks are not: the function expects a value that has been trimmed
  // already.
  for (const char* yes : {"YES", "yes", "Yes", "yEs"}) EXPECT_TRUE(bool_attr(yes)) << yes;
  for (const char* no : {"", "Y", "NO", "TRUE", "1", " YES", "YES "}) EXPECT_FALSE(bool_attr(no)) << no;
}

TEST(XmlReaderFrameTest, GenericReadingKeepsEverything) {
  // Only the text before the first child is kept, trimmed to "word"; "after" is lost. D holds
  // nothing but blanks and so gets no text entry, and the comment does not count as a child.
  auto node = read_snippet(R"(<G A=" 1 " B=""> word <C/>after<D K="v">  </D><!-- c --></G>)", parse_generic);
  EXPECT_EQ(node.to_dict(), Dict::parse(R"({
    "tag": "G", "attributes": {"A": "1", "B": ""},
    "children": [{"tag": "C", "attributes": {}}, {"tag": "D", "attributes": {"K": "v"}}],
    "text": "word"})"));
}

TEST(XmlReaderFrameTest, LeafReaders) {
  // Leaf records ignore child elements, so the X leaves no trace in the result. Reading the record
  // does not parse its value either: value_parsed stays null.
  auto attr = read_snippet(R"(<TABLEATTRIBUTE NAME=" Sql Query " VALUE=""><X/></TABLEATTRIBUTE>)",
                           read_record<model::TableAttribute>);
  EXPECT_EQ(attr.to_dict(), Dict::parse(R"({"name": "Sql Query", "value": "", "value_parsed": null,
                                            "raw_attrs": {"VALUE": ""}})"));
  auto ext = read_snippet(R"(<METADATAEXTENSION NAME="m" ISSHAREREAD="YES" MAXLENGTH="10" EXTRA="e"/>)",
                          read_record<model::MetadataExtension>);
  EXPECT_EQ(ext.is_share_read, "YES");
  EXPECT_EQ(ext.max_length, "10");
  EXPECT_EQ(ext.raw_attrs, (TextMap{{"EXTRA", "e"}}));
  auto plain = read_snippet(R"(<ATTRIBUTE NAME="Parameter Filename" VALUE=" $PMRootDir/p.txt "/>)",
                            read_record<model::Attribute>);
  EXPECT_EQ(plain.name, "Parameter Filename");
  EXPECT_EQ(plain.value, "$PMRootDir/p.txt");
}

}  // namespace
}  // namespace vz::inf::parser::detail
