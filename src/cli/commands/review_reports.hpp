// The commands that turn a run's JSON reports into review PDFs: audit-report (the audit trail) and
// audit-summary (the equivalence report).
#pragma once

#include "cli/commands/command.hpp"

namespace vz::cli {

/// Adds `audit-report AUDIT_TRAIL_JSON --output FILE.pdf [--mapping NAME] [--printable]`.
void add_audit_report_command(CommandSet& commands);

/// Adds `audit-summary EQUIVALENCE_JSON --output FILE.pdf [--printable]`.
void add_audit_summary_command(CommandSet& commands);

}  // namespace vz::cli
