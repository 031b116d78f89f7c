/*
 * Feeds XML from memory and from files to XmlReader and checks the elements or the XmlError that
 * come back. Small documents are read whole into a tree with read_all(); the streaming tests call
 * read_root() first, then next_child() to reach a child, and read_child() or open_child() to take
 * it in or step inside. Faults must carry the file name, a line where one is known and a
 * description a user can understand. Other tests pin the limits on nesting, name length and entity
 * expansion, and that external entities stay unread.
 */
#include "support/xml.hpp"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "test_support/temp_dir.hpp"

namespace vz::support {
namespace {

// The name given here is the one the error tests expect from XmlError::file() and at the start of
// what().
XmlDocument parse(std::string_view xml) { return XmlReader::from_memory(xml, "doc.xml").read_all(); }

// Keeps the reader's order, so comparing the result checks the order of the attributes as well as
// their names.
std::vector<std::string> attribute_names(const XmlElement& e) {
  std::vector<std::string> out;
  for (const auto& a : e.attributes) out.emplace_back(a.name);
  return out;
}

TEST(XmlTest, AttributesInDocumentOrderWithReferencesDecoded) {
  auto doc =
      parse(R"(<R Z="1" A="SELECT a&#xD;&#xA;FROM t WHERE x &lt; 1 &amp;&amp; y = &quot;q&quot;" M="  line
break  "/>)");
  const auto& root = doc.root();
  EXPECT_EQ(root.tag, "R");
  EXPECT_EQ(attribute_names(root), (std::vector<std::string>{"Z", "A", "M"}));
  // A line break written as character references survives as a real CR LF, unlike a literal one,
  // so multi-line SQL keeps its lines.
  EXPECT_EQ(root.get("A"), "SELECT a\r\nFROM t WHERE x < 1 && y = \"q\"");
  // A literal line break in an attribute is normalised to a blank; surrounding blanks stay.
  EXPECT_EQ(root.get("M"), "  line break  ");
  EXPECT_EQ(root.get("missing", "fallback"), "fallback");
  // find_attribute() tells a missing attribute from an empty one, which get() with a fallback
  // cannot. Names are case-sensitive, so "z" does not find "Z".
  EXPECT_EQ(root.find_attribute("missing"), std::nullopt);
  EXPECT_EQ(root.find_attribute("z"), std::nullopt);
}

// Entities the document declares itself are replaced in attribute values (nested ones too) and left out of
// text; an attribute the document type only defaults is not the element's.
TEST(XmlTest, DeclaredEntitiesReadInAttributesNotInText) {
  auto doc = parse(
      "<!DOCTYPE R [<!ENTITY e \"x&amp;y&#62;z\"><!ENTITY f \"[&e;]\"><!ATTLIST R D CDATA \"dflt\">]>\n"
      "<R A=\"a&f;b\" B=\"&#38;1 &amp; &#x41;\">text &e; more<![CDATA[cd]]><!-- c -->tail<X/>after</R>");
  const auto& root = doc.root();
  EXPECT_EQ(attribute_names(root), (std::vector<std::string>{"A", "B"}));
  // &f; becomes "[&e;]", and the inner &e; becomes "x&y>z", which gives a[x&y>z]b.
  EXPECT_EQ(root.get("A"), "a[x&y>z]b");
  EXPECT_EQ(root.get("B"), "&1 & A");
  // The text runs up to the first child element: "text ", nothing for &e;, " more", the CDATA "cd"
  // and "tail". The comment does not end it, but <X/> does, so "after" is left out.
  EXPECT_EQ(root.text, "text  morecdtail");
  ASSERT_EQ(root.children.size(), 1u);
  EXPECT_EQ(root.children[0].tag, "X");
}

TEST(XmlTest, LeadingTextOnlyCommentsAndInstructionsDropped) {
  auto doc = parse(
      "<R>\n"
      "  <!-- a comment --><A>one <!-- c --> two<?pi x?> three<B/>after</A>\n"
      "  <C/>\n"
      "  <D>   </D>\n"
      "  <E><![CDATA[<raw>]]>&amp;x</E>\n"
      "  <F></F>\n"
      "</R>");
  const auto& root = doc.root();
  ASSERT_EQ(root.children.size(), 5u);  // no comment node anywhere
  const auto& a = root.children[0];
  // The comment and the processing instruction vanish without splitting the text: "one ", " two"
  // and " three" are joined, which leaves two blanks in the middle.
  EXPECT_EQ(a.text, "one  two three");
  ASSERT_EQ(a.children.size(), 1u);
  EXPECT_EQ(a.children[0].tag, "B");
  // An element without any text has no value, whether written <C/> or <F></F>; one that holds
  // blanks keeps them, as D shows.
  EXPECT_EQ(root.children[1].text, std::nullopt);
  EXPECT_EQ(root.children[2].text, "   ");
  EXPECT_EQ(root.children[3].text, "<raw>&x");
  EXPECT_EQ(root.children[4].text, std::nullopt);
  EXPECT_EQ(root.text, "\n  ");
  // Lines count from 1 and tell where the element's start tag is.
  EXPECT_EQ(root.children[0].line, 2u);
  EXPECT_EQ(root.children[4].line, 6u);
}

TEST(XmlTest, EncodingComesFromTheDeclaration) {
  struct Row {
    std::string declaration;
    std::string bytes;  // the value of V in the document's encoding
  };
  const std::vector<Row> rows = {
      {"UTF-8", "caf\xC3\xA9 \xE2\x82\xAC"},
      {"windows-1252", "caf\xE9 \x80"},
      {"Windows-1252", "caf\xE9 \x80"},
      {"ISO-8859-1", "caf\xE9 \xA4"},
  };
  for (const auto& row : rows) {
    const std::string doc =
        "<?xml version=\"1.0\" encoding=\"" + row.declaration + "\"?>\r\n<R V=\"" + row.bytes + "\"/>";
    const auto parsed = parse(doc);
    // Values come out as UTF-8 whatever the input encoding. Byte 0x80 is the euro sign in
    // windows-1252, while 0xA4 is the currency sign in ISO-8859-1, so treating one encoding as the
    // other would show up here.
    const std::string expected =
        row.declaration == "ISO-8859-1" ? "caf\xC3\xA9 \xC2\xA4" : "caf\xC3\xA9 \xE2\x82\xAC";
    EXPECT_EQ(parsed.root().get("V"), expected) << row.declaration;
  }
}

TEST(XmlTest, MissingDtdIsIgnored) {
  auto doc =
      parse("<?xml version=\"1.0\"?>\n<!DOCTYPE POWERMART SYSTEM \"powrmart.dtd\">\n<POWERMART A=\"1\"/>");
  const auto& root = doc.root();
  EXPECT_EQ(root.tag, "POWERMART");
  EXPECT_EQ(root.get("A"), "1");
}

// Names are stored as {uri}local and the prefix is dropped. The default namespace applies to
// elements, not to attributes without a prefix, so R is qualified and B stays plain.
TEST(XmlTest, NamespacedNamesNeverEqualPlainOnes) {
  auto doc = parse(R"(<R xmlns="urn:x" xmlns:p="urn:p" p:A="1" B="2"><p:C/></R>)");
  const auto& root = doc.root();
  EXPECT_EQ(root.tag, "{urn:x}R");
  EXPECT_EQ(attribute_names(root), (std::vector<std::string>{"{urn:p}A", "B"}));
  EXPECT_EQ(root.children[0].tag, "{urn:p}C");
}

TEST(XmlTest, ErrorsNameTheFileLineAndColumn) {
  struct Row {
    std::string doc;
    int line;
  };
  const std::vector<Row> rows = {
      {"<R>\n  <A></B>\n</R>", 2},
      {"<R>\n<A x=1/></R>", 2},
      {"<R/>\n<S/>", 2},
      {"", 1},
      {"<?xml version=\"1.0\"?>\n<!-- only a comment -->\n", 3},
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<R V=\"caf\xE9\"/>", 2},
      {"<?xml version=\"1.0\" encoding=\"no-such-encoding\"?>\n<R/>", 1},
  };
  for (const auto& row : rows) {
    try {
      parse(row.doc);
      ADD_FAILURE() << "no error for: " << row.doc;
    } catch (const XmlError& e) {
      EXPECT_EQ(e.file(), "doc.xml") << row.doc;
      EXPECT_EQ(e.line(), row.line) << row.doc << " -> " << e.what();
      EXPECT_FALSE(e.description().empty());
      // Picks out the rows without any element, the empty document and the one with just a
      // comment.
      if (row.doc.find("<R") == std::string::npos) {
        EXPECT_EQ(e.description(), "no element found");
      }
      // Searching backwards from position 0 can match at the start alone, so this checks the
      // prefix.
      EXPECT_EQ(std::string(e.what()).rfind("doc.xml:", 0), 0u) << e.what();
    }
  }
}

// Reads `xml`, expecting an error; returns it, with anything libxml2 wrote to standard error meanwhile.
std::pair<XmlError, std::string> read_failure(const std::string& xml) {
  ::testing::internal::CaptureStderr();
  try {
    parse(xml);
  } catch (const XmlError& e) {
    // The capture has to be ended on both paths: gtest allows one at a time, and the next row
    // starts another.
    return {e, ::testing::internal::GetCapturedStderr()};
  }
  const std::string printed = ::testing::internal::GetCapturedStderr();
  ADD_FAILURE() << "no error for: " << xml.substr(0, 80);
  // Stands in for the missing error so that the caller can carry on; its description matches no
  // row.
  return {XmlError("doc.xml", 0, 0, "none"), printed};
}

TEST(XmlTest, FaultsAreToldInTheUsersTermsAndNeverPrinted) {
  std::string deep;
  // 300 levels are just over the limit of 256 that the expected message names.
  for (int i = 0; i < 300; ++i) deep += "<a>";
  // An entity that expands past the largest text, referenced from an attribute: libxml2 reports it
  // outside the reader and would hand out an empty value.
  const std::string big_entity =
      "<!DOCTYPE R [<!ENTITY e \"" + std::string(5'500'000, 'x') + "\">]><R A=\"&e;&e;\"/>";
  struct Row {
    std::string label;
    std::string doc;
    // 0 means that the line is not checked for this row.
    int line;
    // Start of the expected description; what follows may vary.
    std::string description;
  };
  // Strings with null bytes are built with an explicit length, as a plain literal would stop at
  // the first null. The entity row refers twice to 5,500,000 bytes, so it passes the limit of
  // 10,000,000 although one copy would fit. Byte 19 in the cut-off row is 4 for the first line, 11
  // for the second and 4 for "<C D".
  const std::vector<Row> rows = {
      {"plain text", "hello world\n", 1, "not an XML document: it does not begin with an element"},
      {"binary", std::string("\x00\x01\x02\x7F binary", 12), 1,
       "not an XML document: it does not begin with an element"},
      {"content after the root, small file", "<R/>\n<S/>", 2, "content after the end of the root element"},
      {"text after the root", "<R></R>garbage", 1, "content after the end of the root element"},
      {"only a declaration", "<?xml version=\"1.0\"?>\n", 2, "no element found"},
      {"too deep", deep, 1, "elements nest deeper than 256 levels, the most this tool reads"},
      {"name too long", "<" + std::string(60'000, 'n') + "/>", 1,
       "a name is longer than 50000 characters, the most this tool reads"},
      {"entity beyond the text limit", big_entity, 1,
       "a text or attribute value is longer than 10000000 bytes, the most this tool reads"},
      // A document cut off says so, with the byte where it ends.
      {"cut off in an attribute", "<R>\n<A B=\"1\"/>\n<C D", 3, "the file ends early, at byte 19, before"},
      {"UTF-32", std::string("<\0\0\0R\0\0\0/\0\0\0>\0\0\0", 16), 0, "the file is encoded in UTF-32"},
      {"UTF-32 with a byte-order mark", std::string("\xFF\xFE\0\0<\0\0\0", 8), 0,
       "the file is encoded in UTF-32"},
      {"bytes outside the declared encoding",
       "<?xml version=\"1.0\" encoding=\"EUC-JP\"?>\n<R A=\"a\xFF\xFE\"/>", 0,
       "bytes that are not valid in the document's declared encoding"},
  };
  for (const auto& row : rows) {
    const auto [error, printed] = read_failure(row.doc);
    EXPECT_EQ(error.file(), "doc.xml") << row.label;
    if (row.line > 0) EXPECT_EQ(error.line(), row.line) << row.label << ": " << error.what();
    EXPECT_TRUE(error.description().starts_with(row.description)) << row.label << ": " << error.what();
    // libxml2 prints its messages to standard error by default, so an empty capture shows that
    // they went into the XmlError instead.
    EXPECT_EQ(printed, "") << row.label;
  }
}

// gtest builds a new fixture object for each test, so files of one test do not meet those of
// another.
class XmlFileTest : public ::testing::Test {
 protected:
  std::filesystem::path write(const std::string& name, const std::string& text) {
    return dir_.write(name, text);
  }
  vz::test::TempDir dir_;
};

TEST_F(XmlFileTest, ReadsAFileAndReportsAMissingOne) {
  // The blank and the "%20" belong to the real file name. A path handled as a URI would be decoded
  // and lead to a different file.
  auto path = write("a b%20c.xml", "<R A=\"1\"/>");
  EXPECT_EQ(XmlReader::from_file(path).read_all().root().get("A"), "1");
  try {
    XmlReader::from_file(dir_ / "missing.xml");
    ADD_FAILURE();
  } catch (const XmlError& e) {
    EXPECT_EQ(e.file(), (dir_ / "missing.xml").string());
    EXPECT_EQ(e.description(), "cannot read file: No such file or directory");
  }
  // A directory exists and can be opened, yet it must end in XmlError as well.
  EXPECT_THROW(XmlReader::from_file(dir_), XmlError);
  // An export cut off between two elements says so, with the byte where it ends.
  std::string children;
  for (int i = 0; i < 2000; ++i) children += "<A N=\"" + std::to_string(i) + "\"/>\n";
  const auto cut = write("cut.xml", "<R>\n" + children);
  // The children themselves are complete and only </R> is missing. The walk has to end in an error
  // here, since a plain null from next_child() would pass for the end of the root and hide the
  // loss.
  try {
    auto reader = XmlReader::from_file(cut);
    reader.read_root();
    while (reader.next_child()) reader.read_child();
    ADD_FAILURE() << "read a cut-off file whole";
  } catch (const XmlError& e) {
    // The 4 is the length of "<R>\n", so the byte reported is the size of the whole file.
    EXPECT_TRUE(e.description().starts_with("the file ends early, at byte " +
                                            std::to_string(children.size() + 4) + ", before"))
        << e.what();
  }
  // A pipe is refused before it is read: waiting on a writer would hang the read.
  ASSERT_EQ(::mkfifo((dir_ / "pipe.xml").c_str(), 0600), 0);
  try {
    XmlReader::from_file(dir_ / "pipe.xml");
    ADD_FAILURE();
  } catch (const XmlError& e) {
    EXPECT_EQ(e.description(), "cannot read file: it is a named pipe, not a regular file");
  }
}

TEST_F(XmlFileTest, ExternalEntitiesAreNeverFetched) {
  auto secret = write("secret.txt", "SECRET-CONTENT");
  // Points a general and a parameter entity at the same file. %pe; is used inside the document
  // type itself, so merely reading the declarations could trigger a fetch.
  const std::string dtd = "<!DOCTYPE R [<!ENTITY ext SYSTEM \"file://" + secret.string() +
                          "\"><!ENTITY % pe SYSTEM \"file://" + secret.string() + "\"> %pe;]>";
  // Referenced from content the entity stays unexpanded; from an attribute it is an error.
  auto doc = parse(dtd + "<R><A>before &ext; after</A></R>");
  const auto& root = doc.root();
  ASSERT_EQ(root.children.size(), 1u);
  EXPECT_EQ(root.children[0].text->find("SECRET"), std::string::npos);
  EXPECT_THROW(parse(dtd + "<R A=\"&ext;\"/>"), XmlError);
}

TEST(XmlTest, EntityExpansionAndDeepNestingAreRefused) {
  // Each level refers ten times to the one below. Level 0 has 3 bytes, so &l9; would grow to 3 ×
  // 10^9 bytes from a document of well under a kilobyte.
  std::string lol = "<!DOCTYPE R [<!ENTITY l0 \"lol\">";
  for (int i = 1; i <= 9; ++i) {
    lol += "<!ENTITY l" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k) lol += "&l" + std::to_string(i - 1) + ";";
    lol += "\">";
  }
  lol += "]>";
  EXPECT_THROW(parse(lol + "<R A=\"&l9;\"/>"), XmlError);

  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "<a>";
  EXPECT_THROW(parse(deep), XmlError);
}

// Walks one document by hand. next_child() moves to the next child of the element that is open,
// passing over whatever is left of the one before, and returns null at the end, which also closes
// that element and makes its parent current again.
TEST(XmlTest, StreamingWalkOpensReadsAndSkipsChildren) {
  auto reader = XmlReader::from_memory(
      "<R r=\"1\"><A a=\"1\"><A1/><A2>t<x/></A2></A><B><deep><deeper/></deep></B><C "
      "c=\"2\">c<C1/></C><E/></R>",
      "doc.xml");
  const auto& root = reader.read_root();
  EXPECT_EQ(root.get("r"), "1");
  // read_root() delivers the tag and attributes; the children are left for the walk.
  EXPECT_TRUE(root.children.empty());

  const XmlElement* a = reader.next_child();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->get("a"), "1");
  // Steps inside A, so the next call returns A1 and not B.
  reader.open_child();
  const XmlElement* a1 = reader.next_child();
  ASSERT_TRUE(a1);
  EXPECT_EQ(a1->tag, "A1");
  ASSERT_TRUE(reader.next_child());
  // Reads the whole of A2 with its text and children. A1 was neither opened nor read and was
  // simply passed over.
  const XmlElement& a2 = reader.read_child();
  EXPECT_EQ(a2.tag, "A2");
  EXPECT_EQ(a2.text, "t");
  EXPECT_EQ(a2.children.size(), 1u);
  EXPECT_EQ(a->get("a"), "1");        // still open, still valid
  EXPECT_FALSE(reader.next_child());  // end of A

  // B is not opened or read either, so the next call skips its nested elements and lands on C.
  const XmlElement* b = reader.next_child();  // skipped whole
  ASSERT_TRUE(b);
  EXPECT_EQ(b->tag, "B");
  ASSERT_TRUE(reader.next_child());
  const XmlElement& c = reader.read_child();
  EXPECT_EQ(c.tag, "C");
  EXPECT_EQ(c.get("c"), "2");
  EXPECT_EQ(c.text, "c");
  ASSERT_EQ(c.children.size(), 1u);
  EXPECT_EQ(c.children[0].tag, "C1");
  ASSERT_TRUE(reader.next_child());
  reader.open_child();
  // E was opened, so this null closes E and the next one closes R. Further calls keep returning
  // null.
  EXPECT_FALSE(reader.next_child());  // E is empty
  EXPECT_FALSE(reader.next_child());  // end of R
  EXPECT_FALSE(reader.next_child());
  // Comes last, once the walk has passed the end of R, and must not throw for a well-formed
  // document.
  reader.finish();
}

}  // namespace
}  // namespace vz::support
