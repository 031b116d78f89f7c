/*
 * Tests the path from a drawn PDF to a finished report: content pages laid over a template, a data
 * file embedded, information entries written, and the result read back by the project's own
 * readers and by outside PDF tools. Small helpers build or alter documents through qpdf and reduce
 * them to comparable text. The later tests cover integrity checking, which rests on the embedded
 * file, and the lookup of the tool version. Outside tools run after the in-process checks, since a
 * missing tool ends the test at that point.
 */
#include "pdf/pdf_assembly.hpp"

#include <functional>

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "core/clock.hpp"
#include "pdf/engine/cairo_canvas.hpp"
#include "pdf/engine/pdf_document.hpp"
#include "pdf/engine/qpdf_io.hpp"
#include "pdf/integrity.hpp"
#include "pdf/theme.hpp"
#include "pdf_tools.hpp"
#include "support/fs.hpp"

namespace vz::pdf {
namespace {

std::string plain_pdf() { return test::drawn_pdf({"plain"}); }

// A PDF whose information dictionary holds `key` but that embeds no file.
std::string info_only(const std::string& key, const std::string& value) {
  // processMemoryFile does not copy its input, so this string is declared before the QPDF object
  // and outlives it.
  const std::string pdf = plain_pdf();
  QPDF doc;
  doc.processMemoryFile("plain", pdf.data(), pdf.size());
  // Replaces any information dictionary with an empty one, so `key` ends up as its sole entry.
  doc.getTrailer().replaceKey("/Info", doc.makeIndirectObject(QPDFObjectHandle::parse("<< >>")));
  doc.getTrailer().getKey("/Info").replaceKey(key, QPDFObjectHandle::newUnicodeString(value));
  return engine::write_pdf(doc);
}

// Freezes the clock for a scope. The destructor resets it even when a failed assertion leaves the
// test early, so later tests see running time again.
struct FrozenClock {
  explicit FrozenClock(std::string iso) { core::clock::freeze(iso); }
  ~FrozenClock() { core::clock::reset(); }
};

// Binary content with NUL and high bytes must come back exactly.
const std::string kData = std::string("{\"a\": 1}\0\xff\xfe tail", 15);

TEST(PdfAssemblyTest, AttachesOneFileAndTheDocumentInformation) {
  // The frozen instant gives the /CreationDate expected below and must last through the byte
  // comparison, which would otherwise depend on the second in which each call ran.
  FrozenClock clock("2024-03-05T06:07:08+00:00");
  const auto dir = test::fresh_dir("assembly");
  const auto path = dir / "report.pdf";
  support::write_text_file(path,
                           attach_json_and_metadata(plain_pdf(), "audit_trail.json", kData,
                                                    {{"/Vastrel_DocType", "audit"}, {"/Producer", "Other"}}));
  const auto file = read_attachment(path);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->name, "audit_trail.json");
  EXPECT_EQ(file->data, kData);
  // Entries passed in are stored as given. /Creator and /CreationDate were not passed, so their
  // values come from the assembly step.
  EXPECT_EQ(read_metadata_field(path, "/Producer"), "Other");
  EXPECT_EQ(read_metadata_field(path, "/Creator"), "Vastrel Zelto PDF Engine");
  EXPECT_EQ(read_metadata_field(path, "/CreationDate"), "D:20240305060708Z");
  EXPECT_EQ(read_metadata_field(path, "/Vastrel_DocType"), "audit");
  // Keys are matched with their leading slash, so the bare name finds nothing.
  EXPECT_EQ(read_metadata_field(path, "Vastrel_DocType"), std::nullopt);
  EXPECT_EQ(read_metadata_field(path, "/Missing"), std::nullopt);

  // The same input at the same instant gives the same bytes.
  EXPECT_EQ(attach_json_and_metadata(plain_pdf(), "a.json", kData, {}),
            attach_json_and_metadata(plain_pdf(), "a.json", kData, {}));

  // A reader independent of this code extracts the file under its embedded name, into the same
  // folder as the report.
  const auto detached = test::run_tool({"pdfdetach", "-saveall", "-o", dir.string(), path.string()});
  VZ_REQUIRE_TOOL(detached, "pdfdetach");
  EXPECT_EQ(support::read_text_file(dir / "audit_trail.json"), kData);
}

// `pdf` changed by `change` on its pages.
std::string with_pages(const std::string& pdf,
                       const std::function<void(QPDF&, std::vector<QPDFPageObjectHelper>&)>& change) {
  QPDF doc;
  doc.processMemoryFile("content", pdf.data(), pdf.size());
  auto pages = QPDFPageDocumentHelper(doc).getAllPages();
  // The page helpers refer to objects owned by `doc`, so the change must happen while it is alive
  // and before it is written.
  change(doc, pages);
  return engine::write_pdf(doc);
}

// The document in `pdf` written in qpdf's normalised form (streams decompressed, objects renumbered in
// order, a fixed ID), so that two equal documents give equal text whatever their byte layout.
std::string normalised(const std::string& pdf) {
  QPDF doc;
  doc.processMemoryFile("normalised", pdf.data(), pdf.size());
  QPDFWriter writer(doc);
  writer.setOutputMemory();
  writer.setQDFMode(true);
  // Otherwise QDF output carries comments with the original object numbers, which can differ
  // between equal documents.
  writer.setSuppressOriginalObjectIDs(true);
  writer.setStaticID(true);
  writer.write();
  // The buffer exists once write() has finished. It is copied with its size, as the output may
  // contain NUL bytes.
  const auto buffer = writer.getBufferSharedPointer();
  return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

// What `form` holds that draws it: its decoded content, box, matrix, group and the names of its resources.
std::string form_facts(QPDFObjectHandle form) {
  // Decoding the stream makes the comparison independent of how each side compressed it.
  const auto data = form.getStreamData(qpdf_dl_all);
  std::string facts(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
  QPDFObjectHandle dict = form.getDict();
  // A missing key reads as "null", so a key present on one side alone still shows as a difference.
  // Resolving the value first keeps an indirect object's own number out of the text.
  for (const char* key : {"/Type", "/Subtype", "/BBox", "/Matrix", "/Group"})
    facts += std::string("\n") + key + " " + dict.getKey(key).unparseResolved();
  QPDFObjectHandle resources = dict.getKey("/Resources");
  // getKeys returns a sorted set, so the order of entries in the file does not matter. Names are
  // compared instead of values, because values may be references whose numbers differ between
  // documents.
  for (const auto& kind : resources.getKeys()) {
    facts += "\n" + kind + ":";
    // Some resource entries, such as /ProcSet, are arrays. For those the kind alone is recorded.
    if (resources.getKey(kind).isDictionary())
      for (const auto& name : resources.getKey(kind).getKeys()) facts += " " + name;
  }
  return facts;
}

// Holds the one-pass assembly to the result of two separate steps, then checks its forms, its
// attachment and its visible text. The cases vary how a content page is built: one stream,
// several, a shared one, or a rotated page.
TEST(PdfAssemblyTest, OnePassAssemblyIsTheOverlayWithTheAttachment) {
  const auto tpl = get_template_path();
  const std::string drawn = test::drawn_pdf({"first page", "second page", "third page"});
  const engine::InfoEntries info{{"/Producer", "Vastrel Zelto"}, {"/Vastrel_DocType", "degradation"}};
  const struct {
    const char* name;
    std::string content;
    std::vector<std::string> page_texts;
  } cases[] = {
      {"drawn by the canvas", drawn, {"first page", "second page", "third page"}},
      {"pages drawn by two streams",
       with_pages(drawn,
                  [](QPDF& doc, auto& pages) {
                    // Appending a second stream turns /Contents into an array. The added stream
                    // just saves and restores the graphics state, so the page's look and text stay
                    // the same.
                    for (auto& page : pages)
                      page.addPageContents(QPDFObjectHandle::newStream(&doc, "q Q\n"), false);
                  }),
       {"first page", "second page", "third page"}},
      {"a stream shared by two pages",
       with_pages(drawn,
                  [](QPDF&, auto& pages) {
                    // Both pages now point at one stream object, so page 2 must show the first
                    // page's text.
                    pages[1].getObjectHandle().replaceKey("/Contents",
                                                          pages[0].getObjectHandle().getKey("/Contents"));
                  }),
       {"first page", "first page", "third page"}},
      {"a rotated page",
       with_pages(drawn,
                  [](QPDF&, auto& pages) {
                    // The drawing is untouched, so the text stays the same. The rotation has to
                    // show up in the form, whose matrix and box are compared below.
                    pages[2].getObjectHandle().replaceKey("/Rotate", QPDFObjectHandle::newInteger(90));
                  }),
       {"first page", "second page", "third page"}},
  };
  const auto dir = test::fresh_dir("assembly_one_pass");
  for (const auto& c : cases) {
    const std::string one_pass = engine::assemble_on_template(c.content, tpl, "data.json", kData, info);
    // The reference result: overlay first, then attach, with the same data and information entries
    // as the single call.
    const std::string two_passes =
        engine::attach_file_and_info(engine::overlay_on_template(c.content, tpl), "data.json", kData, info);
    // Comparing inside EXPECT_TRUE makes a failure print the case name instead of two whole
    // documents.
    EXPECT_TRUE(normalised(one_pass) == normalised(two_passes)) << c.name;

    // Each page's drawing is the form qpdf makes of the content page.
    QPDF content;
    content.processMemoryFile("content", c.content.data(), c.content.size());
    QPDF assembled;
    assembled.processMemoryFile("assembled", one_pass.data(), one_pass.size());
    auto content_pages = QPDFPageDocumentHelper(content).getAllPages();
    auto pages = QPDFPageDocumentHelper(assembled).getAllPages();
    // Must stop the test on a mismatch, because the loop indexes both lists with the same i.
    ASSERT_EQ(pages.size(), content_pages.size()) << c.name;
    for (std::size_t i = 0; i < pages.size(); ++i) {
      QPDFObjectHandle form =
          pages[i].getObjectHandle().getKey("/Resources").getKey("/XObject").getKey("/VzReportPage");
      // The expected form is made afresh from the content page, so the template plays no part in
      // this comparison.
      EXPECT_EQ(form_facts(form), form_facts(content_pages[i].getFormXObjectForPage()))
          << c.name << ", page " << i + 1;
    }

    const auto path = dir / "one_pass.pdf";
    support::write_text_file(path, one_pass);
    EXPECT_EQ(read_attachment(path)->data, kData) << c.name;
    EXPECT_EQ(read_metadata_field(path, "/Vastrel_DocType"), "degradation") << c.name;
    // Without qpdf the test ends here during the first case, so the remaining cases are not
    // reached.
    const auto check = test::run_tool({"qpdf", "--check", path.string()});
    VZ_REQUIRE_TOOL(check, "qpdf");
    // qpdf also exits with a nonzero status for warnings, so 0 means it reported neither errors
    // nor warnings.
    EXPECT_EQ(check->status, 0) << c.name << check->out;
    // Every page shows its own drawing over the template's (whose footer names the product).
    for (std::size_t i = 0; i < c.page_texts.size(); ++i) {
      // pdftotext counts pages from 1. Giving the same first and last page limits the output to
      // that page, so text from a neighbour cannot satisfy the check.
      const std::string page = std::to_string(i + 1);
      const auto text = test::run_tool({"pdftotext", "-f", page, "-l", page, path.string(), "-"});
      VZ_REQUIRE_TOOL(text, "pdftotext");
      EXPECT_NE(text->out.find(c.page_texts[i]), std::string::npos)
          << c.name << ", page " << page << ": " << text->out;
      EXPECT_NE(text->out.find("Vastrel Zelto"), std::string::npos)
          << c.name << ", page " << page << ": " << text->out;
    }
  }
}

TEST(PdfAssemblyTest, ReadersOnOtherDocuments) {
  const auto dir = test::fresh_dir("assembly_other");
  support::write_text_file(dir / "none.pdf", engine::without_info(plain_pdf()));
  EXPECT_EQ(read_attachment(dir / "none.pdf"), std::nullopt);
  EXPECT_EQ(read_metadata_field(dir / "none.pdf", "/Producer"), std::nullopt);

  // With two embedded files the first in name order is read.
  const std::string once = attach_json_and_metadata(plain_pdf(), "b.json", "second", {});
  // "a.json" is added last, so picking by order of attachment would return "b.json" and fail.
  support::write_text_file(dir / "two.pdf", attach_json_and_metadata(once, "a.json", "first", {}));
  EXPECT_EQ(read_attachment(dir / "two.pdf")->name, "a.json");
  EXPECT_EQ(read_attachment(dir / "two.pdf")->data, "first");

  EXPECT_THROW(attach_json_and_metadata("not a pdf", "a.json", "x", {}), std::runtime_error);
  // A path that cannot be read as a file, whether missing or a directory, is reported as a
  // filesystem error.
  EXPECT_THROW(read_attachment(dir / "missing.pdf"), std::filesystem::filesystem_error);
  EXPECT_THROW(read_metadata_field(dir, "/Producer"), std::filesystem::filesystem_error);
}

TEST(IntegrityTest, VerifiesByTheEmbeddedFile) {
  const auto dir = test::fresh_dir("integrity");
  support::write_text_file(dir / "report.pdf", attach_json_and_metadata(plain_pdf(), "r.json", "{}",
                                                                        {{"/Vastrel_DocType", "audit"}}));
  // The validity comes from the attachment, the type "audit" from /Vastrel_DocType.
  EXPECT_EQ(verify_pdf_integrity(dir / "report.pdf"),
            (VerificationResult{true, "audit", std::nullopt, false}));

  // Metadata alone is not enough.
  support::write_text_file(dir / "plain.pdf", info_only("/Vastrel_DocType", "audit"));
  // The type is left empty on failure, even though this file's metadata does say "audit".
  EXPECT_EQ(verify_pdf_integrity(dir / "plain.pdf"),
            (VerificationResult{false, "", "No embedded attachment found", false}));

  // An embedded file without any information dictionary is valid with no document type.
  std::string bare = engine::without_info(engine::attach_file_and_info(plain_pdf(), "x", "y", {}));
  support::write_text_file(dir / "bare.pdf", bare);
  EXPECT_EQ(verify_pdf_integrity(dir / "bare.pdf"), (VerificationResult{true, "", std::nullopt, false}));

  EXPECT_THROW(verify_pdf_integrity(dir / "missing.pdf"), std::filesystem::filesystem_error);
  EXPECT_THROW(verify_pdf_integrity(dir), std::filesystem::filesystem_error);
  support::write_text_file(dir / "text.pdf", "hello");
  // The file can be read but is no PDF, which raises an exception instead of returning an invalid
  // result.
  EXPECT_THROW(verify_pdf_integrity(dir / "text.pdf"), std::runtime_error);
}

// Runs each test inside an empty working directory, since the version lookup starts there.
class ToolVersionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The working directory belongs to the whole process, so the old one is saved before the
    // change and put back in TearDown for the tests that follow.
    old_ = std::filesystem::current_path();
    dir_ = test::fresh_dir("version");
    std::filesystem::current_path(dir_);
  }
  void TearDown() override { std::filesystem::current_path(old_); }
  std::filesystem::path old_, dir_;
};

TEST_F(ToolVersionTest, WorkingDirectoryFirstThenInstallRoot) {
  // The install root of the test build is the repository, whose build-config.json names the version.
  const std::string installed = get_tool_version();
  EXPECT_NE(installed, "");
  // A non-empty string or a nonzero number is used, the number as text. Broken JSON, a top-level
  // array, a missing key, and the values "", null and 0 fall back to the installed version.
  const struct {
    const char* config;
    std::string expected;
  } cases[] = {
      {R"({"version": "2.3.1"})", "2.3.1"},
      {R"({"version": 2})", "2"},
      {"{not json", installed},
      {R"({"version": ""})", installed},
      {R"({"version": null})", installed},
      {R"({"version": 0})", installed},
      {R"(["2.0"])", installed},
      {R"({"other": "9"})", installed},
  };
  // Each case overwrites the same file within one process, so the version must be read again on
  // every call and not cached.
  for (const auto& c : cases) {
    support::write_text_file(dir_ / "build-config.json", c.config);
    EXPECT_EQ(get_tool_version(), c.expected) << c.config;
  }
}

}  // namespace
}  // namespace vz::pdf
