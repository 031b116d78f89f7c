// The conversion road: one export read once, its mappings translated (in parallel) with the sessions
// that run them, and the results handed to the chosen target's writer; the records that cross it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "convert/run_warnings.hpp"
#include "core/audit_grading.hpp"
#include "dbt/dbt_model.hpp"
#include "inf/model/export_records.hpp"
#include "orchestration/orchestration.hpp"

namespace vz::convert {

/// What one conversion reads and writes.
struct ConvertOptions {
  std::filesystem::path export_path{};
  std::filesystem::path output_dir{};
  /// The name of a target of the target table ("dbt", "dataform", "adf", ...).
  std::string target = "dbt";
  /// The orchestration written beside a dbt project, one file per workflow; none: no orchestration.
  std::optional<orchestration::OrchestratorTarget> orchestrator{};
  std::string project_name = "vastrel_zelto_project";
  /// Stop at the first mapping that fails (in export order); nothing is written then.
  bool bail_on_error = true;
  /// Threads that translate mappings; 0 uses every core. The output does not depend on it.
  unsigned threads = 0;
  /// Write into an output directory that is not empty and holds no manifest of an earlier conversion.
  bool overwrite_existing = false;
};

/// One mapping of the export and what its translation gave.
struct TranslatedMapping {
  const inf::model::Folder* folder = nullptr;
  const inf::model::Mapping* mapping = nullptr;
  /// The session that runs the mapping (its values win over the mapping's), when one does.
  const inf::model::Session* session = nullptr;
  /// The dbt models, hooks applied (targets that read the dbt translation).
  std::vector<dbt::DbtModel> models{};
  /// Files a target's own generator made for the mapping: path under the output directory, text.
  std::vector<std::pair<std::string, std::string>> files{};
  /// Audit records of a target's own generator, each warning of it carried by one record (the dbt models
  /// carry theirs); a mapping that yields no model has a record that says why.
  std::vector<core::AuditRecord> audit_records{};
  /// The flat files its lookups read, in instance order (the dbt target writes an ingestion placeholder
  /// for each).
  std::vector<inf::model::Source> lookup_files{};
};

/// A mapping whose translation failed.
struct MappingFailure {
  std::string folder;
  std::string mapping;
  std::string error;
};

/// The audit records of a translated mapping in the order the run reports list them: a target's own,
/// then those of the dbt models (the trail they share listed once, reject models left out).
std::vector<const core::AuditRecord*> audit_records_of(const TranslatedMapping& item);

/// The warnings of one written mapping, as its audit records carry them, in their order.
struct MappingWarnings {
  MappingWarnings(std::string folder_name, std::string mapping_name)
      : folder(std::move(folder_name)), mapping(std::move(mapping_name)) {}
  std::string folder;
  std::string mapping;
  std::vector<std::string> warnings{};
};

/// One line of a target's summary: what it wrote and how many.
using SummaryCount = std::pair<std::string, std::size_t>;

/// What a conversion did.
struct ConvertReport {
  std::string target{};
  std::size_t mappings = 0;   // mappings in the export
  std::size_t converted = 0;  // mappings whose results were written
  std::size_t workflows = 0;  // workflows in the export
  /// What the target wrote, in the target's order ("models", "declarations", "pipelines", ...).
  std::vector<SummaryCount> written{};
  /// The warnings of the audit records the run reports list (those of the failed mappings included).
  std::size_t warnings = 0;
  /// The warnings of each written mapping that has some, in export order.
  std::vector<MappingWarnings> mapping_warnings{};
  /// Audit records per confidence level, best level first; levels without records left out.
  std::vector<std::pair<std::string, std::size_t>> audit_by_confidence{};
  std::vector<MappingFailure> failures{};
  /// Warnings about the run as a whole, as the run reports list them.
  RunWarnings run_warnings{};
  /// Notices for the user: the project validation's findings (warnings about what was written are in
  /// the audit records and `run_warnings`).
  std::vector<std::string> notices{};
  /// Files written, relative to the output directory, in writing order (the run reports last).
  std::vector<std::string> files{};
  /// The identifier of the run, in each of its reports.
  std::string run_id{};
  /// Why the degradation PDF is missing from the reports, when it is.
  std::optional<std::string> degradation_error{};

  bool complete() const { return failures.empty(); }
  /// The count of `label` in `written` (0 when absent).
  std::size_t count(std::string_view label) const;
};

/// Stopped at a failing mapping under bail-on-error: nothing was written.
class ConversionStopped : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// What the road tells its caller while it runs: each mapping once it is translated and the whole export
/// is read (so that `total` is known), in export order, on the calling thread. An export that cannot be
/// read gives no event.
struct MappingEvent {
  std::size_t position = 0;  // 1-based, in export order
  std::size_t total = 0;
  const TranslatedMapping* result = nullptr;  // null when it failed
  const MappingFailure* failure = nullptr;    // null when it translated
};
using MappingObserver = std::function<void(const MappingEvent&)>;

/// The directory under the output directory that holds the run reports.
inline constexpr std::string_view kReportsDir = "reports";

/// Converts the export at `options.export_path` into `options.output_dir` with the named target, then
/// writes the run reports (audit trail, equivalence report, risk scores, degradation PDF) into its
/// reports directory.
/// Throws std::invalid_argument for an empty output directory, an unknown target or an orchestrator the
/// target cannot take, OutputDirectoryRefused (output_files.hpp) for a foreign output directory,
/// the reader's error for an export that cannot be read (even where a mapping before the broken part
/// failed), ConversionStopped when a mapping fails under bail-on-error (nothing written), and the file
/// system's error when the output cannot be written. The mappings are translated while the export is read.
ConvertReport run_conversion(const ConvertOptions& options, const MappingObserver& observer = {});

}  // namespace vz::convert
