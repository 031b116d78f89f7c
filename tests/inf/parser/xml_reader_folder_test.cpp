/*
 * Reads single FOLDER, CONFIG and SHORTCUT elements through read_record and checks the records
 * that result. A folder sorts its children into one list per kind and keeps unknown ones as
 * generic nodes. After that it links each mapping to the folder's sources that its
 * source-definition instances name. The links are shared pointers to the folder's own records, so
 * the tests compare addresses and not contents.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "xml_snippet.hpp"

namespace vz::inf::parser::detail {
namespace {

using model::Folder;
using model::TextMap;
using test::read_snippet;

TEST(XmlReaderFolderTest, EveryChildGoesToItsList) {
  // Tags match with case, so the lowercase source must not reach the sources list. It ends up with
  // FOLDERVERSION among the generic children, in document order.
  auto folder = read_snippet(R"(
    <FOLDER NAME="F" SHARED="SHARED" UUID="" EXTRA="1">
      <WORKLET NAME="wl"/>
      <SOURCE NAME="S"/><TARGET NAME="T"/><TRANSFORMATION NAME="X" TYPE="Filter"/>
      <MAPPING NAME="m"/><MAPPLET NAME="mp"/><WORKFLOW NAME="wf"/><SESSION NAME="s"/><TASK NAME="t"/>
      <CONFIG NAME="c"/><SCHEDULER NAME="sc"/><SHORTCUT NAME="sh"/><METADATAEXTENSION NAME="me"/>
      <FOLDERVERSION/><source NAME="lower"/>
    </FOLDER>)",
                             read_record<model::Folder>);
  EXPECT_EQ(folder.shared, "SHARED");
  EXPECT_EQ(folder.raw_attrs, (TextMap{{"UUID", ""}, {"EXTRA", "1"}}));
  // Each known kind occurs once in the snippet, so a child put in the wrong list shows up as a
  // count of 0 or 2.
  for (std::size_t n :
       {folder.sources.size(), folder.targets.size(), folder.transformations.size(), folder.mappings.size(),
        folder.mapplets.size(), folder.workflows.size(), folder.sessions.size(), folder.tasks.size(),
        folder.configs.size(), folder.schedulers.size(), folder.shortcuts.size(), folder.worklets.size(),
        folder.metadata_extensions.size()})
    EXPECT_EQ(n, 1u);
  EXPECT_EQ(folder.workflows[0].name, "wf");
  // Workflows and worklets both carry this flag, and the reader has to set it from the tag.
  EXPECT_FALSE(folder.workflows[0].is_worklet);
  EXPECT_EQ(folder.worklets[0].name, "wl");
  EXPECT_TRUE(folder.worklets[0].is_worklet);
  ASSERT_EQ(folder.generic_children.size(), 2u);
  EXPECT_EQ(folder.generic_children[0].tag, "FOLDERVERSION");
  EXPECT_EQ(folder.generic_children[1].tag, "source");
}

TEST(XmlReaderFolderTest, EmptyFolder) {
  // A folder without attributes or children must equal a default-built one, so linking has to cope
  // with empty lists.
  EXPECT_EQ(read_snippet("<FOLDER/>", read_record<model::Folder>).to_dict(), Folder{}.to_dict());
}

// Source-definition instances link the folder's own Source records into their mapping.
TEST(XmlReaderFolderTest, MappingsShareTheSourcesTheirInstancesName) {
  struct Row {
    std::string instances;            // INSTANCE elements of mapping "m"
    std::vector<std::size_t> linked;  // positions in Folder.sources, in the mapping's order
  };
  // Positions are 0 for the first EMP, 1 for DEPT and 2 for the second EMP. DBDNAME differs
  // between the namesakes but plays no part in the lookup.
  const std::string sources =
      R"(<SOURCE NAME="EMP" DBDNAME="first"/><SOURCE NAME="DEPT"/><SOURCE NAME="EMP" DBDNAME="second"/>)";
  // The source is looked up by TRANSFORMATION_NAME, or by NAME when that is empty or absent. The
  // type is compared without regard to case, but the source name is not: "dept" finds nothing. An
  // instance that finds no source is skipped and leaves no null entry in the list.
  const std::vector<Row> rows = {
      {R"(<INSTANCE NAME="x" TRANSFORMATION_NAME="DEPT" TRANSFORMATION_TYPE="Source Definition"/>)", {1}},
      {R"(<INSTANCE NAME="DEPT" TRANSFORMATION_NAME="" TRANSFORMATION_TYPE="Source Definition"/>)", {1}},
      {R"(<INSTANCE NAME="DEPT" TRANSFORMATION_TYPE="SOURCE DEFINITION"/>)", {1}},
      {R"(<INSTANCE NAME="SQ" TRANSFORMATION_NAME="DEPT" TRANSFORMATION_TYPE="Source Qualifier"/>)", {}},
      {R"(<INSTANCE NAME="d" TRANSFORMATION_NAME="dept" TRANSFORMATION_TYPE="Source Definition"/>)", {}},
      {R"(<INSTANCE NAME="n" TRANSFORMATION_NAME="NOPE" TRANSFORMATION_TYPE="Source Definition"/>)", {}},
      // Namesakes: the later source wins; two instances of one source link it twice, in instance order.
      {R"(<INSTANCE NAME="a" TRANSFORMATION_NAME="EMP" TRANSFORMATION_TYPE="Source Definition"/>
          <INSTANCE NAME="b" TRANSFORMATION_NAME="DEPT" TRANSFORMATION_TYPE="Source Definition"/>
          <INSTANCE NAME="c" TRANSFORMATION_NAME="EMP" TRANSFORMATION_TYPE="Source Definition"/>)",
       {2, 1, 2}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.instances);
    // The mapping stands before the sources: linking waits for the whole folder.
    auto folder = read_snippet("<FOLDER><MAPPING NAME=\"m\">" + row.instances + "</MAPPING>" + sources +
                                   "<MAPPLET NAME=\"mp\">" + row.instances + "</MAPPLET></FOLDER>",
                               read_record<model::Folder>);
    ASSERT_EQ(folder.sources.size(), 3u);
    const auto& linked = folder.mappings[0].sources;
    ASSERT_EQ(linked.size(), row.linked.size());
    // For the last row {2, 1, 2} means that entries 0 and 2 are the same object, the second EMP. A
    // copy with equal contents would fail here.
    for (std::size_t i = 0; i < linked.size(); ++i)
      EXPECT_EQ(linked[i].get(), folder.sources[row.linked[i]].get());
  }
}

TEST(XmlReaderFolderTest, ConfigAndShortcut) {
  // The VALUEPAIR and the lowercase attribute stand between the two ATTRIBUTE elements, which
  // shows that neither is taken for one.
  auto config = read_snippet(R"(
    <CONFIG NAME="default_session_config" ISDEFAULT="YES" VERSIONNUMBER="   ">
      <ATTRIBUTE NAME="a" VALUE="1"/><METADATAEXTENSION NAME="m"/><VALUEPAIR/><attribute NAME="x"/><ATTRIBUTE NAME="b"/>
    </CONFIG>)",
                             read_record<model::Config>);
  EXPECT_EQ(config.is_default, "YES");
  // A blank value is trimmed to an empty one and overrides any default, and it is noted in
  // raw_attrs as well. Compare the shortcut below, where the attribute is absent.
  EXPECT_EQ(config.version_number, "");
  EXPECT_EQ(config.raw_attrs, (TextMap{{"VERSIONNUMBER", ""}}));
  ASSERT_EQ(config.attributes.size(), 2u);
  EXPECT_EQ(config.attributes[1].name, "b");
  EXPECT_EQ(config.metadata_extensions.size(), 1u);

  auto shortcut = read_snippet(
      R"(<SHORTCUT NAME="sc_EMP" FOLDERNAME="Shared" OBJECTTYPE="SOURCE" REFOBJECTNAME="EMP" NEW=" n "><X/></SHORTCUT>)",
      read_record<model::Shortcut>);
  EXPECT_EQ(shortcut.folder_name, "Shared");
  // The snippet gives no VERSIONNUMBER, so the default "1" applies and nothing is added to
  // raw_attrs.
  EXPECT_EQ(shortcut.version_number, "1");
  EXPECT_EQ(shortcut.raw_attrs, (TextMap{{"NEW", "n"}}));
}

}  // namespace
}  // namespace vz::inf::parser::detail
