// The convert command: reads an export, translates its mappings one by one and writes a dbt or Dataform
// project, with a summary of what was converted.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "cli/commands/command.hpp"

namespace vz::cli {

/// The project a conversion writes.
enum class ConvertTarget { kDbt, kDataform };

/// The target named `name` ("dbt" or "dataform"); throws UsageError naming the targets that exist.
ConvertTarget parse_convert_target(const std::string& name);

/// What one conversion reads and writes.
struct ConvertOptions {
  std::filesystem::path export_path{};
  std::filesystem::path output_dir{};
  ConvertTarget target = ConvertTarget::kDbt;
  std::string project_name = "vastrel_zelto_project";
  /// Stop at the first mapping that fails; nothing is written then.
  bool bail_on_error = true;
  /// Print errors only.
  bool quiet = false;
  /// One progress line per mapping on the error stream (the command sets it on a terminal).
  bool progress = false;
};

/// A mapping whose translation failed.
struct MappingFailure {
  std::string folder;
  std::string mapping;
  std::string error;
};

/// What a conversion did.
struct ConvertReport {
  std::size_t mappings = 0;   // mappings in the export
  std::size_t converted = 0;  // mappings whose models were written
  std::size_t models = 0;     // main models (snapshots and reject models not included)
  std::size_t snapshots = 0;
  std::size_t reject_models = 0;
  std::size_t warnings = 0;  // translation warnings of the written models
  /// Audit records per confidence level, best level first; levels without records left out.
  std::vector<std::pair<std::string, std::size_t>> audit_by_confidence{};
  std::vector<MappingFailure> failures{};
  /// The project validation's findings (dbt target only).
  std::vector<std::string> validation{};

  bool complete() const { return failures.empty(); }
};

/// Stopped at a failing mapping under bail-on-error: nothing was written.
class ConversionStopped : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Converts the export at `options.export_path` into `options.output_dir`. Progress, errors and
/// warnings go to `err`, the summary to `out` (unless quiet). A failing mapping is reported on `err`
/// and left out while the others convert; with bail_on_error the first failure throws
/// ConversionStopped before any file is written. Throws the reader's error for an export that cannot
/// be read, and the file system's error when the project cannot be written.
ConvertReport convert_export(const ConvertOptions& options, std::ostream& out, std::ostream& err);

/// The summary printed at the end of a conversion.
std::string format_convert_summary(const ConvertReport& report, const ConvertOptions& options);

/// Adds `convert PATH [--output DIR] [--target dbt|dataform] [--rules-dir DIR] [--project-name NAME]
/// [--quiet]`; exits 1 unless every mapping converted.
void add_convert_command(CommandSet& commands);

}  // namespace vz::cli
