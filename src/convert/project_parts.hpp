// What the project files of the dbt and Dataform targets gather from all models: source tables,
// variables with their defaults, sessions; and the text of a stored-procedure stub.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "convert/conversion.hpp"
#include "dbt/project_writer.hpp"
#include "dbt/stored_proc_stub.hpp"

namespace vz::convert {

/// The parts of a project that every model adds to.
struct ProjectParts {
  dbt::SourceTables sources{};
  dbt::SourceSchemas schemas{};
  std::set<std::string> variables{};
  /// The declared default of each variable that has one, the first model's value winning.
  std::map<std::string, std::string> defaults{};
};

/// The parts of the models of `mappings`.
ProjectParts collect_project_parts(const std::vector<TranslatedMapping>& mappings);

/// Every session of the export, folder sessions first, then those of workflows and worklets.
std::vector<const inf::model::Session*> all_sessions(const inf::model::PowermartAST& ast);

/// The stub of a stored procedure that is to be implemented by hand: procedure, transformation, the
/// mappings that call it, connection, call text and ports, as SQL comments.
std::string stored_procedure_stub_text(const dbt::StoredProcStub& stub);

}  // namespace vz::convert
