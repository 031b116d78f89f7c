/*
 * Parses literal SESSION elements and checks where each attribute and child ends up in the
 * resulting Session record. Known children land in typed lists, while others stay as generic
 * children or are dropped, depending on the parent. The first test walks one crowded session from
 * top to bottom, and the second compares a nearly bare one with a default record. Both go through
 * read_snippet, which parses the text and hands the root element to the reader.
 */
#include <gtest/gtest.h>

#include "xml_snippet.hpp"

namespace vz::inf::parser::detail {
namespace {

using model::TextMap;
using test::read_snippet;

TEST(XmlReaderSessionsTest, SessionWithEveryKindOfChild) {
  auto session = read_snippet(R"(
    <SESSION NAME="s_m" MAPPINGNAME="m" REUSABLE=" yes " VERSIONNUMBER="" TYPE="x">
      <SESSTRANSFORMATIONINST SINSTANCENAME="SQ" ISREPARTITIONPOINT="YES" STAGE="1">
        <ATTRIBUTE NAME="a" VALUE="1"/><PARTITION NAME="p"/>
      </SESSTRANSFORMATIONINST>
      <CONFIGREFERENCE REFOBJECTNAME="first"/>
      <SESSIONEXTENSION NAME="Relational Reader" TYPE="READER" SINSTANCENAME="SQ">
        <CONNECTIONREFERENCE CNXREFNAME="DB Connection" CONNECTIONNAME="ORA"><ATTRIBUTE NAME="c" VALUE="2"/><X/></CONNECTIONREFERENCE>
        <ATTRIBUTE NAME="e" VALUE="3"/>
        <attribute NAME="dropped"/>
        <OTHER/>
      </SESSIONEXTENSION>
      <CONFIGREFERENCE REFOBJECTNAME="default_session_config" TYPE="Session config"><ATTRIBUTE NAME="r"/><X/></CONFIGREFERENCE>
      <SESSIONCOMPONENT TYPE="Pre-session command" REUSABLE="NO"><ATTRIBUTE NAME="x"/><TASK NAME="t"/></SESSIONCOMPONENT>
      <ATTRIBUTE NAME="Parameter Filename" VALUE="p.txt"/>
      <TASK NAME="cmd" TYPE="Command"/>
      <METADATAEXTENSION NAME="m"/>
      <MAPPINGVARIABLE NAME="$$X"/>
      <attribute NAME="kept"/>
    </SESSION>)",
                              read_record<model::Session>);
  EXPECT_EQ(session.mapping_name, "m");
  // The value " yes " is trimmed and compared without regard to case.
  EXPECT_TRUE(session.reusable);
  EXPECT_EQ(session.version_number, "");
  // VERSIONNUMBER appears here although it has a field: a value that is present but empty is also
  // kept raw, so it can be told apart from an absent attribute.
  EXPECT_EQ(session.raw_attrs, (TextMap{{"VERSIONNUMBER", ""}, {"TYPE", "x"}}));

  // The size checks before indexing are ASSERTs, since reading element 0 of an empty list would be
  // undefined behaviour.
  ASSERT_EQ(session.transformation_insts.size(), 1u);
  const auto& inst = session.transformation_insts[0];
  EXPECT_EQ(inst.is_repartition_point, "YES");
  EXPECT_EQ(inst.attributes.size(), 1u);
  // PARTITION has no typed list on the instance, so it is kept as a generic child.
  ASSERT_EQ(inst.generic_children.size(), 1u);

  // The last configuration reference wins; children other than ATTRIBUTE are dropped.
  ASSERT_TRUE(session.config_reference);
  EXPECT_EQ(session.config_reference->ref_object_name, "default_session_config");
  EXPECT_EQ(session.config_reference->attributes.size(), 1u);

  ASSERT_EQ(session.session_extensions.size(), 1u);
  const auto& ext = session.session_extensions[0];
  ASSERT_EQ(ext.connection_references.size(), 1u);
  EXPECT_EQ(ext.connection_references[0].connection_name, "ORA");
  EXPECT_EQ(ext.connection_references[0].attributes.size(), 1u);
  // Just the ATTRIBUTE named "e" counts. The one named "c" belongs to the connection reference,
  // and the lowercase spelling does not match.
  EXPECT_EQ(ext.attributes.size(), 1u);

  ASSERT_EQ(session.components.size(), 1u);
  EXPECT_FALSE(session.components[0].reusable);
  EXPECT_EQ(session.components[0].attributes.size(), 1u);
  // A TASK inside a component stays generic, whereas a TASK directly under the session goes to
  // session.tasks.
  EXPECT_EQ(session.components[0].generic_children.size(), 1u);

  EXPECT_EQ(session.attributes.size(), 1u);
  EXPECT_EQ(session.tasks.size(), 1u);
  EXPECT_EQ(session.metadata_extensions.size(), 1u);
  EXPECT_EQ(session.mapping_variables.size(), 1u);
  ASSERT_EQ(session.generic_children.size(), 1u);
  // Tag names are case-sensitive, so the lowercase element misses session.attributes and is kept
  // whole here.
  EXPECT_EQ(session.generic_children[0].tag, "attribute");
}

TEST(XmlReaderSessionsTest, MinimalSession) {
  auto session =
      read_snippet(R"(<SESSION NAME="s" MAPPINGNAME="m" REUSABLE="Y"/>)", read_record<model::Session>);
  // The expected record leaves reusable unset although the snippet says REUSABLE="Y", so equality
  // shows that "Y" is not taken as yes.
  model::Session expected{.name = "s", .mapping_name = "m"};
  EXPECT_EQ(session.to_dict(), expected.to_dict());
}

}  // namespace
}  // namespace vz::inf::parser::detail
