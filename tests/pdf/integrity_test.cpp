#include "pdf/integrity.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include "pdf/engine/inflate_limits.hpp"
#include "pdf/engine/qpdf_io.hpp"
#include "support/file_tree.hpp"
#include "support/fs.hpp"
#include "test_support/temp_dir.hpp"

namespace vz::pdf {
namespace {

namespace fs = std::filesystem;

// Only a regular file is read, and only one of a size no report reaches: a pipe or a device is refused
// at once instead of read until memory runs out, and a larger file before a byte of it is read.
TEST(IntegrityTest, OnlyRegularFilesOfABoundedSizeAreRead) {
  vz::test::TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "pipe.pdf").c_str(), 0600), 0);
  const int fd = ::open((dir / "huge.pdf").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kMaxVerifiedPdfBytes + 1)), 0);  // sparse: takes no room
  ::close(fd);
  const struct {
    fs::path path;
    std::string text;
  } rows[] = {
      {dir / "pipe.pdf", "it is a named pipe, not a regular file"},
      {"/dev/zero", "it is a device, not a regular file"},
      {dir.path(), "it is a directory, not a regular file"},
      {dir / "huge.pdf", "File too large"},
  };
  for (const auto& row : rows) {
    try {
      verify_pdf_integrity(row.path, {});
      ADD_FAILURE() << "read " << row.path;
    } catch (const fs::filesystem_error& e) {
      EXPECT_NE(support::file_error_text(e).find(row.text), std::string::npos) << support::file_error_text(e);
    }
  }
}

// A file the PDF reader cannot read is named by its path.
TEST(IntegrityTest, AnUnreadablePdfIsNamedByItsPath) {
  vz::test::TempDir dir;
  support::write_text_file(dir / "broken.pdf", "%PDF-1.7\nnothing else\n");
  try {
    verify_pdf_integrity(dir / "broken.pdf", {});
    ADD_FAILURE() << "read a broken PDF";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find((dir / "broken.pdf").string()), std::string::npos) << e.what();
  }
}

// `doc` as qpdf writes it with object streams (and so with a cross-reference stream).
std::string written_with_object_streams(QPDF& doc) {
  QPDFWriter writer(doc);
  writer.setOutputMemory();
  writer.setObjectStreamMode(qpdf_o_generate);
  writer.write();
  const auto buffer = writer.getBufferSharedPointer();
  return {reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize()};
}

// Object streams that inflate past the limit are refused before any object is read from them.
TEST(IntegrityTest, ObjectStreamsThatInflatePastTheLimitAreRefused) {
  // An information dictionary with 2 MiB of text, written into a compressed object stream.
  QPDF made;
  made.emptyPDF();
  QPDFObjectHandle info = made.makeIndirectObject(QPDFObjectHandle::newDictionary());
  info.replaceKey("/Vastrel_DocType", QPDFObjectHandle::newString("audit"));
  info.replaceKey("/Padding", QPDFObjectHandle::newString(std::string(std::size_t{2} << 20, 'a')));
  made.getTrailer().replaceKey("/Info", info);
  const std::string bytes = written_with_object_streams(made);
  ASSERT_LT(bytes.size(), std::size_t{1} << 20) << "the text is compressed";

  auto doc = engine::read_pdf_bytes(bytes, "bomb.pdf");
  EXPECT_NO_THROW(engine::check_object_streams(*doc, std::size_t{4} << 20, "bomb.pdf"));
  try {
    engine::check_object_streams(*doc, std::size_t{1} << 20, "bomb.pdf");
    ADD_FAILURE() << "an object stream inflated past the limit";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(
        std::string(e.what()),
        "bomb.pdf: its object streams inflate to more than 1 MiB, far more than any report of this tool "
        "holds");
  }
}

// `data` deflated.
std::string deflated(std::string_view data) {
  Pl_Buffer out("deflated");
  Pl_Flate flate("deflate", &out, Pl_Flate::a_deflate);
  flate.write(reinterpret_cast<const unsigned char*>(data.data()), data.size());
  flate.finish();
  const auto buffer = out.getBufferSharedPointer();
  return {reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize()};
}

// `size` zero bytes, deflated: a few bytes of file for each kilobyte it inflates to.
std::string deflated_zeros(std::size_t size) { return deflated(std::string(size, '\0')); }

// A PDF written by hand, object by object, with the offsets its cross-reference sections name.
struct HandMadePdf {
  std::string text = "%PDF-1.5\n";
  std::size_t object(int number, const std::string& body) {
    const std::size_t at = text.size();
    text += fmt::format("{} 0 obj\n{}\nendobj\n", number, body);
    return at;
  }
  std::size_t xref_stream(int number, const std::string& keys, const std::string& data) {
    return object(number,
                  fmt::format("<< /Type /XRef /Size {} /W [1 4 1] /Root 1 0 R {} /Length {} >>\nstream\n{}"
                              "\nendstream",
                              number + 1, keys, data.size(), data));
  }
  std::string ending(std::size_t startxref) const {
    return text + fmt::format("startxref\n{}\n%%EOF\n", startxref);
  }
};

// Opening a document inflates its cross-reference streams whole, before the object streams can be
// checked: every stream the sections name (the newest, those /Prev and /XRefStm name) is measured first,
// and one that inflates past the limit refuses the file.
TEST(IntegrityTest, CrossReferenceStreamsThatInflatePastTheLimitAreRefused) {
  const std::string bomb = deflated_zeros(std::size_t{2} << 20);
  const std::string catalog = "<< /Type /Catalog /Pages 2 0 R >>";
  const std::string pages = "<< /Type /Pages /Kids [] /Count 0 >>";
  const auto base = [&] {
    HandMadePdf pdf;
    pdf.object(1, catalog);
    pdf.object(2, pages);
    return pdf;
  };
  const std::string flate = "/Filter /FlateDecode";
  // The newest section is the stream.
  HandMadePdf newest = base();
  const std::string at_startxref = newest.ending(newest.xref_stream(3, flate, bomb));
  // A table whose trailer names the stream (a hybrid file).
  HandMadePdf hybrid = base();
  const std::size_t hybrid_stream = hybrid.xref_stream(3, flate, bomb);
  const std::size_t table = hybrid.text.size();
  hybrid.text += fmt::format(
      "xref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size 4 /Root 1 0 R /XRefStm {} >>\n", hybrid_stream);
  const std::string through_xrefstm = hybrid.ending(table);
  // An uncompressed stream whose /Prev is the bomb, in two filters.
  HandMadePdf chained = base();
  const std::size_t older = chained.xref_stream(3, "/Filter [/FlateDecode /FlateDecode]", deflated(bomb));
  const std::string through_prev =
      chained.ending(chained.xref_stream(4, fmt::format("/Prev {}", older), std::string(6, '\0')));
  const struct {
    std::string name, pdf;
  } refused[] = {
      {"at startxref", at_startxref}, {"through /XRefStm", through_xrefstm}, {"through /Prev", through_prev}};
  for (const auto& row : refused) {
    SCOPED_TRACE(row.name);
    ASSERT_LT(row.pdf.size(), std::size_t{64} << 10);
    try {
      engine::check_cross_reference_streams(row.pdf, std::size_t{1} << 20, "bomb.pdf");
      ADD_FAILURE() << "a cross-reference stream inflated past the limit";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()),
                "bomb.pdf: its cross-reference streams inflate to more than 1 MiB, far more than any report "
                "of this tool holds");
    }
    EXPECT_NO_THROW(engine::check_cross_reference_streams(row.pdf, std::size_t{4} << 20, "bomb.pdf"));
  }
  // A filter named through another object cannot be measured.
  HandMadePdf indirect = base();
  indirect.object(4, "/FlateDecode");
  const std::string named_elsewhere = indirect.ending(indirect.xref_stream(3, "/Filter 4 0 R", bomb));
  EXPECT_THROW(engine::check_cross_reference_streams(named_elsewhere, std::size_t{4} << 20, "x.pdf"),
               std::runtime_error);
  // A stream that no section names is not inflated by opening either: the reader rebuilds the table.
  HandMadePdf unnamed = base();
  unnamed.xref_stream(3, flate, bomb);
  EXPECT_NO_THROW(engine::check_cross_reference_streams(unnamed.ending(5), std::size_t{1} << 20, "x.pdf"));

  // verify-pdf measures before it opens, and a document qpdf writes with a cross-reference stream passes.
  vz::test::TempDir dir;
  HandMadePdf big = base();
  support::write_text_file(
      dir / "bomb.pdf", big.ending(big.xref_stream(3, flate, deflated_zeros(kMaxCrossReferenceBytes + 1))));
  EXPECT_THROW(verify_pdf_integrity(dir / "bomb.pdf", {}), std::runtime_error);
  QPDF made;
  made.emptyPDF();
  const std::string written = written_with_object_streams(made);
  ASSERT_NE(written.find("/XRef"), std::string::npos);
  EXPECT_NO_THROW(engine::check_cross_reference_streams(written, 4096, "written.pdf"));
}

}  // namespace
}  // namespace vz::pdf
