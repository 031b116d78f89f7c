// Opening PDF documents with qpdf and writing them deterministically.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

class QPDF;

namespace vz::pdf::engine {

/// The PDF file at `path`, read with warnings kept quiet. Throws std::filesystem::filesystem_error
/// when `path` is missing or not a regular file, std::runtime_error naming the file when it is no PDF.
std::unique_ptr<QPDF> open_pdf(const std::filesystem::path& path);

/// The PDF document in `bytes`; `description` names it in errors. The bytes must outlive the result.
std::unique_ptr<QPDF> read_pdf_bytes(std::string_view bytes, std::string_view description);

/// The whole document rewritten with a cross-reference table and an ID computed from its content, so
/// the same document always gives the same bytes.
std::string write_pdf(QPDF& doc);

}  // namespace vz::pdf::engine
