// The export reader: reads a POWERMART export, one folder at a time, into its record tree.
#pragma once

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "inf/model/export_records.hpp"

namespace vz::inf::parser {

/// The document is well-formed XML but not an export (its root is not POWERMART). The message
/// begins with the file's name.
class InvalidExportError : public std::runtime_error {
 public:
  InvalidExportError(const std::string& file, const std::string& description)
      : std::runtime_error(file + ": " + description) {}
};

/// Called with each folder as soon as it is read, in document order, and the repository that holds it.
/// Both stay where they are while the folders after them are read (nothing else of the tree is complete
/// yet: `PowermartAST::warnings` gets the reader's warnings of later folders).
using FolderRead = std::function<void(model::Repository&, model::Folder&)>;

/// Reads the export file at `xml_path` into `ast`, a new tree that stays where it is until this returns,
/// and hands each folder to `folder_read` once it is read. Throws as parse_powermart_xml, with the
/// folders read so far left in `ast`.
void read_powermart_xml(const std::filesystem::path& xml_path, model::PowermartAST& ast,
                        const FolderRead& folder_read = {});

/// Reads the export file at `xml_path`. Throws support::XmlError for a missing, unreadable or
/// malformed file and InvalidExportError for a root other than POWERMART.
model::PowermartAST parse_powermart_xml(const std::filesystem::path& xml_path);

/// Reads an export held in memory; `name` stands for the file in errors.
model::PowermartAST parse_powermart_xml_memory(std::string_view bytes, std::string name = "<memory>");

}  // namespace vz::inf::parser
