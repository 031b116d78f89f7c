/*
 * Reads SOURCE, TARGET and TRANSFORMATION snippets and checks how their fields, flat-file
 * settings, indexes and leftovers are stored. Values are trimmed, absent attributes take defaults,
 * and unknown or empty ones are kept in raw_attrs. Children without a typed place are expected in
 * generic_children of the source or target, in document order. The last test puts the same field
 * text under two different parents to show that they read it alike.
 */
#include <gtest/gtest.h>

#include "xml_snippet.hpp"

namespace vz::inf::parser::detail {
namespace {

using model::Dict;
using model::TextMap;
using test::read_snippet;

TEST(XmlReaderSourcesTest, SourceWithEveryKindOfChild) {
  auto source = read_snippet(R"(
    <SOURCE NAME="EMP" DATABASETYPE="Oracle" OBJECTVERSION="" OWNERNAME=" HR " CUSTOM=" c ">
      <SOURCEFIELD NAME="A" PRECISION=" 10 " LEVEL="0">
        <SOURCEFIELD NAME="B" LEVEL="5"><SOURCEFIELD NAME="C"/></SOURCEFIELD>
        <REDEFINES X="1"/>
      </SOURCEFIELD>
      <FLATFILE CODEPAGE="first"/>
      <UNKNOWN/>
      <TABLEATTRIBUTE NAME="Base Table Name" VALUE="EMP"/>
      <sourcefield NAME="lower"/>
      <FLATFILE CODEPAGE="MS1252" SKIPROWS="1" ESCAPE_CHARACTER="\" ESCAPECHARACTER="x"><CHILD/></FLATFILE>
      <METADATAEXTENSION NAME="m"/>
    </SOURCE>)",
                             read_record<model::Source>);
  EXPECT_EQ(source.name, "EMP");
  // Surrounding blanks are removed: " HR " becomes "HR", and the unknown CUSTOM value " c " is
  // stored as "c" in raw_attrs.
  EXPECT_EQ(source.owner_name, "HR");
  EXPECT_EQ(source.object_version, "");  // present but empty: not the default
  // VERSIONNUMBER is absent, so the default applies, unlike the empty OBJECTVERSION above.
  EXPECT_EQ(source.version_number, "1");
  EXPECT_EQ(source.raw_attrs, (TextMap{{"OBJECTVERSION", ""}, {"CUSTOM", "c"}}));

  // Nesting follows the elements, never LEVEL.
  ASSERT_EQ(source.fields.size(), 1u);
  // LEVEL is 0 on A, 5 on B and missing on C, yet the result is A holding B holding C.
  const auto& a = source.fields[0];
  EXPECT_EQ(a.precision, "10");
  ASSERT_EQ(a.children.size(), 1u);
  ASSERT_EQ(a.children[0].children.size(), 1u);
  EXPECT_EQ(a.children[0].children[0].name, "C");
  EXPECT_TRUE(a.children[0].children[0].children.empty());
  // A nested SOURCEFIELD goes to children, while any other element inside a field, here REDEFINES,
  // goes to generic_children.
  ASSERT_EQ(a.generic_children.size(), 1u);
  EXPECT_EQ(a.generic_children[0].tag, "REDEFINES");

  // The last FLATFILE wins; its own children are not read.
  ASSERT_TRUE(source.flatfile);
  EXPECT_EQ(source.flatfile->codepage, "MS1252");
  EXPECT_EQ(source.flatfile->skip_rows, "1");
  // The attribute with the underscore fills the field. The spelling without it is a different name
  // and stays raw. The XML holds one backslash, which the C++ literal has to escape.
  EXPECT_EQ(source.flatfile->escape_character, "\\");
  EXPECT_EQ(source.flatfile->raw_attrs, (TextMap{{"ESCAPECHARACTER", "x"}}));

  ASSERT_EQ(source.table_attributes.size(), 1u);
  ASSERT_EQ(source.metadata_extensions.size(), 1u);
  // Both FLATFILE elements are consumed, the replaced one included, so neither shows up among the
  // leftovers.
  ASSERT_EQ(source.generic_children.size(), 2u);
  EXPECT_EQ(source.generic_children[0].tag, "UNKNOWN");
  EXPECT_EQ(source.generic_children[1].tag, "sourcefield");
}

TEST(XmlReaderSourcesTest, EmptySourceHasDefaults) {
  auto source = read_snippet("<SOURCE/>", read_record<model::Source>);
  // Comparing whole dictionaries means that a default set differently by the reader and by the
  // record would fail here.
  EXPECT_EQ(source.to_dict(), model::Source{}.to_dict());
}

TEST(XmlReaderSourcesTest, TargetWithFieldsIndexesAndPassedOverChildren) {
  auto target = read_snippet(R"(
    <TARGET NAME="DIM" CONSTRAINT="" TABLESPACE="TS">
      <TARGETFIELD NAME="ID" KEYTYPE="PRIMARY KEY" PRECISION="" NULLABLE="NOTNULL"><X/></TARGETFIELD>
      <TARGETINDEX NAME="IX" INDEXFIELDLIST="ID" UNIQUE="YES"><TARGETINDEXFIELD NAME="ID"/></TARGETINDEX>
      <FLATFILE/>
      <OTHER/>
    </TARGET>)",
                             read_record<model::Target>);
  EXPECT_EQ(target.tablespace, "TS");
  EXPECT_EQ(target.raw_attrs, (TextMap{{"CONSTRAINT", ""}}));
  ASSERT_EQ(target.fields.size(), 1u);
  // PRECISION is present but empty and stays empty, while the absent SCALE falls back to "0".
  EXPECT_EQ(target.fields[0].precision, "");
  EXPECT_EQ(target.fields[0].scale, "0");
  EXPECT_EQ(target.fields[0].key_type, "PRIMARY KEY");
  ASSERT_EQ(target.indexes.size(), 1u);
  EXPECT_EQ(target.indexes[0].index_field_list, "ID");
  // The index keeps UNIQUE as text; it is not turned into a flag.
  EXPECT_EQ(target.indexes[0].unique, "YES");
  ASSERT_TRUE(target.flatfile);
  // A FLATFILE without attributes still creates a record, and its dictionary lists 20 entries even
  // with nothing set. Adding or removing an entry in that dictionary changes this number.
  EXPECT_EQ(target.flatfile->to_dict().size(), 20u);
  // X and TARGETINDEXFIELD stand one level deeper, inside a field and an index, so they do not
  // appear in the target's own list.
  ASSERT_EQ(target.generic_children.size(), 1u);
  EXPECT_EQ(target.generic_children[0].tag, "OTHER");
}

TEST(XmlReaderSourcesTest, SourceFieldReadsAlikeUnderSourceAndTransformation) {
  const char* field =
      R"(<SOURCEFIELD NAME="F" DATATYPE="string" USAGE_FLAGS="" OCCURS="2"><SOURCEFIELD NAME="G"/></SOURCEFIELD>)";
  auto under_source = read_snippet(std::string("<SOURCE>") + field + "</SOURCE>", read_record<model::Source>);
  auto under_transformation =
      read_snippet(std::string("<TRANSFORMATION TYPE=\"Normalizer\">") + field + "</TRANSFORMATION>",
                   read_record<model::Transformation>);
  ASSERT_EQ(under_source.fields.size(), 1u);
  ASSERT_EQ(under_transformation.source_fields.size(), 1u);
  // The whole dictionaries are compared, nested field G included, so a change to the reading under
  // one parent alone would fail.
  EXPECT_EQ(under_source.fields[0].to_dict(), under_transformation.source_fields[0].to_dict());
  // Equality alone would also hold if both sides lost the value, so one value is checked directly.
  EXPECT_EQ(under_source.fields[0].occurs, "2");
}

}  // namespace
}  // namespace vz::inf::parser::detail
