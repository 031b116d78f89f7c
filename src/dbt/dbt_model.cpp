/*
 * Keeps a model's warnings in step between its metadata and its audit trail, and renders the
 * metadata as ordered JSON. Warnings about the whole model enter through add_model_warnings, which
 * fills the metadata list and then hands them to add_model_record_warnings for the trail.
 * ModelMeta::to_dict later writes out both, with the SCD verdict rendered by scd_analysis_to_dict.
 */
#include "dbt/dbt_model.hpp"

namespace vz::dbt {

using Json = nlohmann::ordered_json;

Json scd_analysis_to_dict(const core::SCDAnalysis& scd) {
  Json signals = Json::array();
  for (const auto& signal : scd.signals)
    signals.push_back({{"type", signal.signal_type}, {"description", signal.description}});
  Json out = Json::object();
  out["scd_type"] = std::string(core::scd_type_value(scd.scd_type));
  out["detection_confidence"] = scd.detection_confidence;
  out["signals"] = std::move(signals);
  return out;
}

// The span must not view the model's own warnings list: the insert may reallocate that list while
// reading from it.
void add_model_warnings(DbtModel& model, std::span<const std::string> warnings) {
  model.meta.warnings.insert(model.meta.warnings.end(), warnings.begin(), warnings.end());
  add_model_record_warnings(model, warnings);
}

void add_model_record_warnings(DbtModel& model, std::span<const std::string> warnings) {
  if (warnings.empty()) return;
  core::AuditRecord* record = model.meta.audit_records.last_added();
  // Only the newest record is examined. Repeated calls extend one record as long as nothing else
  // is added between them; after another record, a new one is made.
  if (record && record->node_type == core::kModelRecord && record->node_name == model.name) {
    core::add_warnings(*record, warnings);
    return;
  }
  model.meta.audit_records.add(core::whole_record(core::kModelRecord, model.name, model.meta.source_mapping,
                                                  std::string(kMappingTranslator),
                                                  {warnings.begin(), warnings.end()}));
}

std::optional<std::string> ModelMeta::confidence() const {
  if (const core::AuditRecord* worst = audit_records.worst()) return worst->confidence;
  return std::nullopt;
}

// The JSON type keeps insertion order, so the order of these statements is the order of the keys
// in the output.
Json ModelMeta::to_dict() const {
  Json meta = Json::object();
  meta["source_mapping"] = source_mapping;
  if (kind == ModelKind::kSnapshot) meta["is_snapshot"] = true;
  // A reject model gets its "reject_conditions" key even when the list is empty. A main model gets
  // neither kind flag.
  if (kind == ModelKind::kReject) {
    meta["is_reject_model"] = true;
    Json conditions = Json::array();
    for (const auto& reason : reject_conditions) conditions.push_back(reason.to_dict());
    meta["reject_conditions"] = std::move(conditions);
  }
  meta["warnings"] = warnings;
  meta["variables"] = variables;
  if (!variable_defaults.empty()) {
    Json defaults = Json::object();
    for (const auto& [name, value] : variable_defaults) defaults[name] = value;
    meta["variable_defaults"] = std::move(defaults);
  }
  Json records = Json::array();
  for (const auto& record : audit_records) records.push_back(record.to_dict());
  meta["audit_records"] = std::move(records);
  // The two optionals are tested for presence, not content, so a load mode set to empty text is
  // still written.
  if (load_mode) meta["load_mode"] = *load_mode;
  if (scd_analysis) meta["scd_analysis"] = scd_analysis_to_dict(*scd_analysis);
  if (!versions_of.empty()) meta["versions_of"] = versions_of;
  if (!snapshot_instances.empty()) {
    Json instances = Json::array();
    for (const auto& member : snapshot_instances)
      instances.push_back({{"instance", member.instance}, {"role", member.role}});
    meta["snapshot_instances"] = std::move(instances);
  }
  // Keyed by instance, so of two macros with the same instance the later one would replace the
  // earlier.
  if (!macro_outputs.empty()) {
    Json macros = Json::object();
    for (const auto& macro : macro_outputs)
      macros[macro.instance] = {{"macro_name", macro.macro_name}, {"macro_sql", macro.macro_sql}};
    meta["macro_outputs"] = std::move(macros);
  }
  if (!sp_stubs.empty()) {
    Json stubs = Json::array();
    for (const auto& stub : sp_stubs) stubs.push_back(stub.to_dict());
    meta["sp_stubs"] = std::move(stubs);
  }
  return meta;
}

}  // namespace vz::dbt
