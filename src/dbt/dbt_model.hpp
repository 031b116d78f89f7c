// The records of a generated dbt model: the model, its documented columns, its source tables and the
// metadata it carries (kind, warnings, variables, audit records, macros and stubs).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/audit_grading.hpp"
#include "core/scd_detector.hpp"
#include "dbt/stored_proc_stub.hpp"
#include "dbt/update_strategy.hpp"

namespace vz::dbt {

/// One documented column of a model.
struct DbtColumn {
  std::string name{};
  std::string description{};
  std::vector<std::string> tests{};  // dbt test names
};

/// One source table that a model reads.
struct DbtSource {
  std::string name{};    // the dbt source name (the folder name, lower-cased)
  std::string table{};   // the table name, case kept
  std::string schema{};  // optional; empty when not known
  /// The mapping parameter whose value names the schema ("$$REPO.WF_RUNS"); empty when none does.
  std::string schema_variable{};
};

/// What a model is: the model of a target, a dbt snapshot, or the rows an Update Strategy rejects.
enum class ModelKind { kMain, kSnapshot, kReject };

/// The macro file made from one mapplet instance.
struct MacroFile {
  std::string instance{};
  std::string macro_name{};
  std::string macro_sql{};  // the whole macro file text
};

/// One instance that loads a snapshot's table, and whether it inserts or only closes versions.
struct SnapshotMember {
  std::string instance{};
  std::string role{};  // "inserts_versions" or "closes_versions"
};

/// What a model carries besides its text: where it comes from and how well it was translated.
struct ModelMeta {
  std::string source_mapping{};
  ModelKind kind = ModelKind::kMain;
  /// The table the model loads (its target's definition); empty for a reject model or when unknown.
  std::string target_table{};
  /// The target instances whose rows it loads, in graph order (not part of the metadata's map).
  std::vector<std::string> target_instances{};
  /// The reject model's conditions, one per rejecting branch.
  std::vector<RejectReason> reject_conditions{};
  std::vector<std::string> warnings{};
  /// The mapping parameters the model reads through var(), sorted.
  std::vector<std::string> variables{};
  /// The declared default of each variable that has one: name, default text.
  std::vector<std::pair<std::string, std::string>> variable_defaults{};
  /// The audit trail of the mapping's translation, shared by its models, with the records of the nodes
  /// translated again for the model's target in place of theirs.
  core::ModelAuditRecords audit_records{};
  /// How the session loads the target when no Update Strategy decides ("merge", "append", ...).
  std::optional<std::string> load_mode{};
  std::optional<core::SCDAnalysis> scd_analysis{};
  /// The snapshot whose versions the model reads: the dimension model of a type-2 table.
  std::string versions_of{};
  /// The instances a snapshot unites, when there are several.
  std::vector<SnapshotMember> snapshot_instances{};
  std::vector<MacroFile> macro_outputs{};
  std::vector<StoredProcStub> sp_stubs{};

  bool is_snapshot() const { return kind == ModelKind::kSnapshot; }
  /// The worst confidence among the audit records; nothing without records.
  std::optional<std::string> confidence() const;
  bool is_reject_model() const { return kind == ModelKind::kReject; }

  /// The metadata as a map: "source_mapping", "is_snapshot" or "is_reject_model", "reject_conditions",
  /// "warnings", "variables", "variable_defaults", "audit_records", "load_mode", "scd_analysis",
  /// "versions_of", "snapshot_instances", "macro_outputs", "sp_stubs", in that order; empty parts are left
  /// out except "warnings", "variables" and "audit_records".
  nlohmann::ordered_json to_dict() const;
};

/// One generated model: main model, snapshot or reject model.
struct DbtModel {
  std::string name{};  // also the stem of its file names
  std::string sql{};   // the model body (for a snapshot, the snapshot file text)
  std::vector<DbtColumn> columns{};
  std::vector<DbtSource> sources{};
  std::string description{};
  std::string config_block{};  // the dbt config block; empty when the model has none
  ModelMeta meta{};
};

/// The rule named by the trail records about a model or a mapping as a whole: the mapping's translation.
inline constexpr std::string_view kMappingTranslator = "MappingTranslator";

/// Adds warnings about `model` as a whole (how it is loaded, its hooks, its snapshot) to its metadata's
/// warnings and to its own record in its trail: kind "model", named after the model, made after every
/// other record when it has none yet.
void add_model_warnings(DbtModel& model, std::span<const std::string> warnings);

/// Adds `warnings`, which the model's metadata holds already, to its own record alone.
void add_model_record_warnings(DbtModel& model, std::span<const std::string> warnings);

/// The map form of an SCD verdict: "scd_type", "detection_confidence" and "signals" (the type and
/// description of each signal).
nlohmann::ordered_json scd_analysis_to_dict(const core::SCDAnalysis& scd);

}  // namespace vz::dbt
