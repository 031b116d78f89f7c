// The reader entry: an export file becomes the finished record tree of a run.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include "inf/model/export_records.hpp"
#include "inf/reader/dataflow_graph.hpp"  // the graphs the returned tree carries

namespace vz::inf::reader {

/// Reads the export at `xml_path`, parses its expressions and SQL attributes, gives every mapping its
/// dataflow graph and validates it; `ast.warnings` holds the parse failures, then the findings.
/// `dtd_path` is accepted and has no effect (no export is checked against a DTD). Errors of the XML
/// reader (missing, unreadable or malformed file, a root other than POWERMART) pass to the caller.
model::PowermartAST parse_powermart(const std::filesystem::path& xml_path,
                                    const std::optional<std::filesystem::path>& dtd_path = std::nullopt);

/// Called with each folder of an export, in export order, once it is enriched, validated and its mappings
/// have their graphs; it stays where it is while the folders after it are read.
using FolderReady = std::function<void(model::Folder&)>;

/// parse_powermart into `ast` (a new tree, which stays where it is until this returns), handing each
/// folder to `ready` while the folders after it are read. A folder with a mapping that refers through a
/// shortcut to a folder not read yet is handed over once the whole export is read, with the folders after
/// it. The other folders stay as they are: nothing else of the tree is complete (`ast.warnings` only is
/// when this returns). With `aside`, the folders are parsed, given their graphs, validated and handed over
/// on a thread of their own while the reader reads on (`ready` is called there, one folder at a time).
/// A reading error passes to the caller after the folders handed over so far.
void read_powermart(const std::filesystem::path& xml_path, model::PowermartAST& ast, const FolderReady& ready,
                    bool aside = false);

}  // namespace vz::inf::reader
