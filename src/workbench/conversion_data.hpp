// The workbench's read model of one conversion output directory: its models, macros, snapshots, stubs
// and orchestration scripts, its run and reconciliation reports, the approvals and, for Data Factory,
// its deployment files.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace vz::workbench {

/// The names under which a reconciliation report entry stands for `model` (a model record), the first
/// found counting: its own name, then, but for a reject model, the mapping it was converted from (a
/// comparison file is named after the mapping: "validation/compare_<mapping>.sql").
std::vector<std::string> reconciliation_names(const nlohmann::ordered_json& model);

/// Reads an output directory whole and keeps what it read until the directory changes (a conversion
/// placed new files, a reconciliation or another reviewer wrote a report) or `invalidate` is called;
/// every method may be called from several threads at once. A reading never mixes two states: while a
/// conversion places its files it waits for the new state (a few seconds at most, then keeps the old
/// one), and a reading the directory changed under is read again. Reports that are missing or cannot be
/// read give empty values (and a logged warning for one that exists but cannot be read); pages show those
/// as not available.
///
/// A model record holds "name" (the model's file name without extension, unique), "kind" ("model",
/// "reject", "snapshot"), "path" (under the output directory), "mapping" (the mapping it was converted
/// from: named in the file's first line; for a snapshot, "snap_<table>", the audited mapping with a
/// target instance named after the table), and, when the reports know them, "confidence" (the mapping's worst
/// confidence), "risk" and "risk_reason", and "approval" and "approved_by" (the latest approval of the
/// model).
class ConversionData {
 public:
  /// Throws std::invalid_argument naming `output_dir` when it is not an existing directory.
  explicit ConversionData(std::filesystem::path output_dir);
  ~ConversionData();

  const std::filesystem::path& output_dir() const { return output_dir_; }

  /// "dbt", "dataform" or "adf", from the project files of the directory; "unknown" when there are none.
  std::string target_platform() const;

  /// The reconciliation report as read, or null.
  nlohmann::ordered_json get_reconciliation() const;
  /// The model records, in path order.
  nlohmann::ordered_json get_models() const;
  /// Paths of the macro files, snapshot files, stored-procedure stubs and orchestration files.
  nlohmann::ordered_json get_macros() const;
  nlohmann::ordered_json get_snapshots() const;
  nlohmann::ordered_json get_stubs() const;
  nlohmann::ordered_json get_orchestration_scripts() const;

  /// The risk report's summary ("green", "yellow", "red", "total"), or an empty record.
  nlohmann::ordered_json get_risk_summary() const;
  /// "records" (approval lines) and "records_text" ("1 decision recorded"), "reviewed" and "pending" (models
  /// with and without an approval) and "actions" (per action, the models whose latest approval it is:
  /// "action", "count").
  nlohmann::ordered_json get_approval_summary() const;
  /// The audit trail's decisions per confidence level ("level", "count"), best level first; empty
  /// without an audit trail.
  nlohmann::ordered_json get_confidence_breakdown() const;
  /// The reconciliation report's summary with its "timestamp", or an empty record.
  nlohmann::ordered_json get_recon_summary() const;
  /// Data Factory: "files" (under deploy/) and "resources" of the ARM template ("kind", "count").
  nlohmann::ordered_json get_adf_artifacts() const;
  /// Data Factory: "ready" and "checks" ("check", "ok", "detail") of what a deployment needs.
  nlohmann::ordered_json get_deploy_readiness() const;

  /// The model record of `name` with its "sql" text, or nothing when no model has that name. `name` is
  /// only compared with the models' names.
  std::optional<nlohmann::ordered_json> get_model_detail(std::string_view name) const;
  /// The audit decisions of the model's mapping, in trail order, each with "node", "type", "rule",
  /// "confidence", "reviewer_action", "warnings", "expressions" ("port", "expression"),
  /// "table_attributes" ("name", "value"), "sql_fragment" and "source_table" when present.
  nlohmann::ordered_json get_audit_for_model(std::string_view name) const;
  /// The risk report's entry of the model's mapping, or an empty record.
  nlohmann::ordered_json get_risk_for_model(std::string_view name) const;
  /// The approval records of the model, in the order they were made.
  nlohmann::ordered_json get_approvals_for(std::string_view name) const;
  /// The reconciliation entry of the model ("mapping", "status", "checks" with their values as text,
  /// "error") with the report's "timestamp", or an empty record.
  nlohmann::ordered_json get_recon_for_model(std::string_view name) const;

  /// Forgets what was read: the next call reads the directory again.
  void invalidate();

  /// While it lives, every call on the data from this thread answers from the one state that was current
  /// when it was made, so that a page shows one conversion, never parts of two. Throws std::runtime_error
  /// naming the directory when a conversion is placing files into a directory not read before.
  class Pin {
   public:
    explicit Pin(const ConversionData& data);
    ~Pin();
    Pin(const Pin&) = delete;
    Pin& operator=(const Pin&) = delete;

   private:
    const void* previous_data_;
    std::shared_ptr<const void> previous_contents_;
  };

 private:
  struct Contents;
  struct Watch;
  std::shared_ptr<const Contents> contents() const;
  std::shared_ptr<Contents> read_contents() const;

  std::filesystem::path output_dir_;
  mutable std::mutex mutex_;
  mutable std::shared_ptr<const Contents> contents_;
  mutable bool stale_ = false;
  std::unique_ptr<Watch> watch_;
};

}  // namespace vz::workbench
