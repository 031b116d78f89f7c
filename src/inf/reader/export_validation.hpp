// Checks a read export for what a migration engineer must fix or know: broken references inside mappings
// and workflows, mappings without a source or target, and cycles.
#pragma once

#include <string>
#include <vector>

#include "inf/model/export_records.hpp"

namespace vz::inf::reader {

/// Appends one finding per problem to `ast.warnings`, each naming its folder and object: instances
/// that resolve to no definition, connectors to missing instances or ports, mappings without a source
/// or a target, cycles in a mapping's graph, sessions whose mapping is not in the folder, and workflow
/// links to missing tasks. Reads each mapping's graph (building a transient one when none is stored)
/// and changes nothing else; a second call repeats the findings.
void validate(model::PowermartAST& ast);

/// The findings of `validate` about one folder, appended to `findings`; it reads nothing outside the
/// folder and its mappings' graphs.
void validate_folder(const model::Folder& folder, std::vector<std::string>& findings);

}  // namespace vz::inf::reader
