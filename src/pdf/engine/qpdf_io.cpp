/*
 * Gives the rest of the engine one way to open PDF documents, from a file or from memory, and one
 * way to serialise them. Parsing and writing both run through as_runtime_error, which replaces
 * qpdf's own exception type.
 */
#include "pdf/engine/qpdf_io.hpp"

#include <system_error>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFWriter.hh>

namespace vz::pdf::engine {
namespace {

// qpdf's exceptions already name the file; a plain runtime error keeps callers independent of qpdf.
template <typename Fn>
void as_runtime_error(Fn&& fn) {
  // Only QPDFExc is converted; other exceptions pass through unchanged.
  try {
    fn();
  } catch (const QPDFExc& e) {
    throw std::runtime_error(e.what());
  }
}

}  // namespace

std::unique_ptr<QPDF> open_pdf(const std::filesystem::path& path) {
  // With an error code, status() does not throw, so the checks below choose the exception.
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (!std::filesystem::exists(status))
    throw std::filesystem::filesystem_error("cannot open PDF", path,
                                            std::make_error_code(std::errc::no_such_file_or_directory));
  if (!std::filesystem::is_regular_file(status))
    throw std::filesystem::filesystem_error("cannot open PDF", path,
                                            std::make_error_code(std::errc::is_a_directory));
  auto doc = std::make_unique<QPDF>();
  doc->setSuppressWarnings(true);
  as_runtime_error([&] { doc->processFile(path.string().c_str()); });
  return doc;
}

std::unique_ptr<QPDF> read_pdf_bytes(std::string_view bytes, std::string_view description) {
  auto doc = std::make_unique<QPDF>();
  doc->setSuppressWarnings(true);
  // qpdf needs a null-terminated name, which a string_view does not promise.
  const std::string name(description);
  as_runtime_error([&] { doc->processMemoryFile(name.c_str(), bytes.data(), bytes.size()); });
  return doc;
}

std::string write_pdf(QPDF& doc) {
  std::string out;
  as_runtime_error([&] {
    QPDFWriter writer(doc);
    writer.setOutputMemory();
    writer.setDeterministicID(true);
    // Without object streams the writer emits a classic cross-reference table, the form that
    // sign_incremental continues with a table of its own.
    writer.setObjectStreamMode(qpdf_o_disable);
    writer.write();
    // The buffer is available only after write() has finished.
    const auto buffer = writer.getBufferSharedPointer();
    out.assign(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
  });
  return out;
}

}  // namespace vz::pdf::engine
