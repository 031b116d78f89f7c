#include "pdf/pdf_assembly.hpp"

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include "core/clock.hpp"
#include "pdf/engine/cairo_canvas.hpp"
#include "pdf/engine/pdf_document.hpp"
#include "pdf/engine/qpdf_io.hpp"
#include "pdf/integrity.hpp"
#include "pdf_tools.hpp"
#include "support/fs.hpp"

namespace vz::pdf {
namespace {

std::string plain_pdf() { return test::drawn_pdf({"plain"}); }

// A PDF whose information dictionary holds `key` but that embeds no file.
std::string info_only(const std::string& key, const std::string& value) {
  const std::string pdf = plain_pdf();
  QPDF doc;
  doc.processMemoryFile("plain", pdf.data(), pdf.size());
  doc.getTrailer().replaceKey("/Info", doc.makeIndirectObject(QPDFObjectHandle::parse("<< >>")));
  doc.getTrailer().getKey("/Info").replaceKey(key, QPDFObjectHandle::newUnicodeString(value));
  return engine::write_pdf(doc);
}

struct FrozenClock {
  explicit FrozenClock(std::string iso) { core::clock::freeze(iso); }
  ~FrozenClock() { core::clock::reset(); }
};

// Binary content with NUL and high bytes must come back exactly.
const std::string kData = std::string("{\"a\": 1}\0\xff\xfe tail", 15);

TEST(PdfAssemblyTest, AttachesOneFileAndTheDocumentInformation) {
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
  EXPECT_EQ(read_metadata_field(path, "/Producer"), "Other");
  EXPECT_EQ(read_metadata_field(path, "/Creator"), "Vastrel Zelto PDF Engine");
  EXPECT_EQ(read_metadata_field(path, "/CreationDate"), "D:20240305060708Z");
  EXPECT_EQ(read_metadata_field(path, "/Vastrel_DocType"), "audit");
  EXPECT_EQ(read_metadata_field(path, "Vastrel_DocType"), std::nullopt);
  EXPECT_EQ(read_metadata_field(path, "/Missing"), std::nullopt);

  // The same input at the same instant gives the same bytes.
  EXPECT_EQ(attach_json_and_metadata(plain_pdf(), "a.json", kData, {}),
            attach_json_and_metadata(plain_pdf(), "a.json", kData, {}));

  const auto detached = test::run_tool({"pdfdetach", "-saveall", "-o", dir.string(), path.string()});
  VZ_REQUIRE_TOOL(detached, "pdfdetach");
  EXPECT_EQ(support::read_text_file(dir / "audit_trail.json"), kData);
}

TEST(PdfAssemblyTest, ReadersOnOtherDocuments) {
  const auto dir = test::fresh_dir("assembly_other");
  support::write_text_file(dir / "none.pdf", engine::without_info(plain_pdf()));
  EXPECT_EQ(read_attachment(dir / "none.pdf"), std::nullopt);
  EXPECT_EQ(read_metadata_field(dir / "none.pdf", "/Producer"), std::nullopt);

  // With two embedded files the first in name order is read.
  const std::string once = attach_json_and_metadata(plain_pdf(), "b.json", "second", {});
  support::write_text_file(dir / "two.pdf", attach_json_and_metadata(once, "a.json", "first", {}));
  EXPECT_EQ(read_attachment(dir / "two.pdf")->name, "a.json");
  EXPECT_EQ(read_attachment(dir / "two.pdf")->data, "first");

  EXPECT_THROW(attach_json_and_metadata("not a pdf", "a.json", "x", {}), std::runtime_error);
  EXPECT_THROW(read_attachment(dir / "missing.pdf"), std::filesystem::filesystem_error);
  EXPECT_THROW(read_metadata_field(dir, "/Producer"), std::filesystem::filesystem_error);
}

TEST(IntegrityTest, VerifiesByTheEmbeddedFile) {
  const auto dir = test::fresh_dir("integrity");
  support::write_text_file(dir / "report.pdf", attach_json_and_metadata(plain_pdf(), "r.json", "{}",
                                                                        {{"/Vastrel_DocType", "audit"}}));
  EXPECT_EQ(verify_pdf_integrity(dir / "report.pdf"),
            (VerificationResult{true, "audit", std::nullopt, false}));

  // Metadata alone is not enough.
  support::write_text_file(dir / "plain.pdf", info_only("/Vastrel_DocType", "audit"));
  EXPECT_EQ(verify_pdf_integrity(dir / "plain.pdf"),
            (VerificationResult{false, "", "No embedded attachment found", false}));

  // An embedded file without any information dictionary is valid with no document type.
  std::string bare = engine::without_info(engine::attach_file_and_info(plain_pdf(), "x", "y", {}));
  support::write_text_file(dir / "bare.pdf", bare);
  EXPECT_EQ(verify_pdf_integrity(dir / "bare.pdf"), (VerificationResult{true, "", std::nullopt, false}));

  EXPECT_THROW(verify_pdf_integrity(dir / "missing.pdf"), std::filesystem::filesystem_error);
  EXPECT_THROW(verify_pdf_integrity(dir), std::filesystem::filesystem_error);
  support::write_text_file(dir / "text.pdf", "hello");
  EXPECT_THROW(verify_pdf_integrity(dir / "text.pdf"), std::runtime_error);
}

class ToolVersionTest : public ::testing::Test {
 protected:
  void SetUp() override {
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
  for (const auto& c : cases) {
    support::write_text_file(dir_ / "build-config.json", c.config);
    EXPECT_EQ(get_tool_version(), c.expected) << c.config;
  }
}

}  // namespace
}  // namespace vz::pdf
