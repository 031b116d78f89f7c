#include "pdf/integrity.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include "pdf/engine/pdf_document.hpp"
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

// Object streams that inflate past the limit are refused before any object is read from them.
TEST(IntegrityTest, ObjectStreamsThatInflatePastTheLimitAreRefused) {
  // An information dictionary with 2 MiB of text, written into a compressed object stream.
  QPDF made;
  made.emptyPDF();
  QPDFObjectHandle info = made.makeIndirectObject(QPDFObjectHandle::newDictionary());
  info.replaceKey("/Vastrel_DocType", QPDFObjectHandle::newString("audit"));
  info.replaceKey("/Padding", QPDFObjectHandle::newString(std::string(std::size_t{2} << 20, 'a')));
  made.getTrailer().replaceKey("/Info", info);
  QPDFWriter writer(made);
  writer.setOutputMemory();
  writer.setObjectStreamMode(qpdf_o_generate);
  writer.write();
  const auto buffer = writer.getBufferSharedPointer();
  const std::string bytes(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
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

}  // namespace
}  // namespace vz::pdf
