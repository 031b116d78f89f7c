// The reconcile command: runs an output directory's comparison queries against the source and target
// databases and writes the reconciliation report as JSON and PDF.
#pragma once

#include <string>

#include "cli/commands/command.hpp"
#include "reconcile/reconcile_records.hpp"

namespace vz::cli {

/// Adds `reconcile OUTPUT_DIR --source URL --target URL [--source-schema S] [--target-schema T]
/// [--row-count-tolerance X] [--aggregate-tolerance X] [--null-count-tolerance X] [--query-timeout N]`.
/// Exits 0 when every mapping is green or yellow, 1 when one is red or an error or none was reconciled.
void add_reconcile_command(CommandSet& commands);

/// The line printed for one mapping: its name, its status and what its checks gave.
std::string format_mapping_result(const reconcile::MappingReconciliation& mapping);

}  // namespace vz::cli
