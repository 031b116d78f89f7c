// The last assembly step of every report: one embedded JSON file and the document information entries,
// and reading both back.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pdf/engine/pdf_document.hpp"
#include "support/datetime.hpp"

namespace vz::pdf {

/// Caller's information entries in order, keys with their leading slash ("/Vastrel_DocType").
using MetadataFields = std::vector<std::pair<std::string, std::string>>;

/// `pdf_bytes` rewritten with the embedded file `attachment_name` holding `attachment_bytes` and the
/// entries "/Producer", "/Creator", "/CreationDate" (the clock's now) followed by `metadata_fields`
/// (a caller key replaces a fixed one). Throws std::runtime_error when `pdf_bytes` is not a PDF.
std::string attach_json_and_metadata(std::string_view pdf_bytes, std::string_view attachment_name,
                                     std::string_view attachment_bytes,
                                     const MetadataFields& metadata_fields);

/// The rendered report laid over the template in `pages` (as engine::overlay_on_template lays it),
/// written with the embedded file and the information entries that attach_json_and_metadata writes.
std::string assemble_report(engine::TemplateAssembly& pages, std::string_view attachment_name,
                            std::string_view attachment_bytes, const MetadataFields& metadata_fields);

/// `pdf_bytes` rewritten with the same information entries as attach_json_and_metadata writes, and no
/// embedded file (for the analysis report).
std::string set_document_metadata(std::string_view pdf_bytes, const MetadataFields& metadata_fields);

/// The first embedded file of the PDF at `pdf_path` (name and bytes), or none.
std::optional<engine::EmbeddedFile> read_attachment(const std::filesystem::path& pdf_path);

/// The document information entry `field_key` ("/Vastrel_DocType") of the PDF at `pdf_path`, or none.
std::optional<std::string> read_metadata_field(const std::filesystem::path& pdf_path,
                                               std::string_view field_key);

/// `t` as a PDF date "D:YYYYMMDDHHMMSSZ".
std::string pdf_date(support::UtcTime t);

}  // namespace vz::pdf
