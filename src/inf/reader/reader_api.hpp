// The reader entry: an export file becomes the finished record tree of a run.
#pragma once

#include <filesystem>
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

}  // namespace vz::inf::reader
