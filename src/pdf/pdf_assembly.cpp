/*
 * Builds the document information entries and passes them, with or without an embedded file, to
 * the PDF engine. The three writing functions share info_entries, so a report gets the same fixed
 * entries whether it comes from finished bytes or from a template assembly. The two readers go
 * straight to the engine.
 */
#include "pdf/pdf_assembly.hpp"

#include <algorithm>

#include "core/clock.hpp"

namespace vz::pdf {

std::string pdf_date(support::UtcTime t) { return support::format_time(t, "D:%Y%m%d%H%M%SZ"); }

namespace {

// The fixed entries, then the caller's (a caller key replaces a fixed one in its place).
engine::InfoEntries info_entries(const MetadataFields& metadata_fields) {
  engine::InfoEntries entries{{"/Producer", "Vastrel Zelto"},
                              {"/Creator", "Vastrel Zelto PDF Engine"},
                              {"/CreationDate", pdf_date(core::clock::now())}};
  // A linear search keeps the order of the entries, which a map would lose. A caller's "/Producer"
  // overwrites the value in the first slot, while "/Vastrel_DocType" is appended as the fourth
  // entry. When the caller repeats a key, the last value wins, because the search also finds
  // entries appended earlier in this loop.
  for (const auto& [key, value] : metadata_fields) {
    auto it =
        std::find_if(entries.begin(), entries.end(), [&k = key](const auto& e) { return e.first == k; });
    if (it != entries.end())
      it->second = value;
    else
      entries.emplace_back(key, value);
  }
  return entries;
}

}  // namespace

std::string attach_json_and_metadata(std::string_view pdf_bytes, std::string_view attachment_name,
                                     std::string_view attachment_bytes,
                                     const MetadataFields& metadata_fields) {
  return engine::attach_file_and_info(pdf_bytes, attachment_name, attachment_bytes,
                                      info_entries(metadata_fields));
}

std::string assemble_report(engine::TemplateAssembly& pages, std::string_view attachment_name,
                            std::string_view attachment_bytes, const MetadataFields& metadata_fields) {
  return pages.write(attachment_name, attachment_bytes, info_entries(metadata_fields));
}

std::string set_document_metadata(std::string_view pdf_bytes, const MetadataFields& metadata_fields) {
  return engine::set_info(pdf_bytes, info_entries(metadata_fields));
}

std::optional<engine::EmbeddedFile> read_attachment(const std::filesystem::path& pdf_path) {
  return engine::first_embedded_file(pdf_path);
}

std::optional<std::string> read_metadata_field(const std::filesystem::path& pdf_path,
                                               std::string_view field_key) {
  return engine::info_entry(pdf_path, field_key);
}

}  // namespace vz::pdf
