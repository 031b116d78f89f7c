// The convert command: options from the command line, the run specification and the configuration, the
// conversion road run with them, and its progress and summary printed.
#pragma once

#include <iosfwd>
#include <string>

#include "cli/commands/command.hpp"
#include "convert/conversion.hpp"

namespace vz::cli {

/// What the convert command prints besides the conversion.
struct ConvertPrinting {
  /// Print errors only.
  bool quiet = false;
  /// One progress line per mapping on the error stream (the command sets it on a terminal).
  bool progress = false;
};

/// Runs the conversion with `options`; progress, errors and notices go to `err`, the summary to `out`
/// (unless quiet). A failing mapping is reported on `err` and left out while the others convert.
/// Throws what convert::run_conversion throws.
convert::ConvertReport convert_export(const convert::ConvertOptions& options, const ConvertPrinting& printing,
                                      std::ostream& out, std::ostream& err);

/// The summary printed at the end of a conversion.
std::string format_convert_summary(const convert::ConvertReport& report,
                                   const convert::ConvertOptions& options);

/// Adds `convert PATH [--output DIR] [--target dbt|dataform|adf] [--orchestrator python|airflow|dagster|
/// prefect] [--rules-dir DIR] [--project-name NAME] [--quiet]`; exits 1 unless every mapping converted,
/// 2 for a wrong command line.
void add_convert_command(CommandSet& commands);

}  // namespace vz::cli
