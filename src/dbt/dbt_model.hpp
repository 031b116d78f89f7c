// The records of a generated dbt model: the model, its documented columns and its source tables.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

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
};

/// One generated model: main model, snapshot or reject model.
struct DbtModel {
  std::string name{};  // also the stem of its file names
  std::string sql{};   // the model body (for a snapshot, the snapshot file text)
  std::vector<DbtColumn> columns{};
  std::vector<DbtSource> sources{};
  std::string description{};
  std::string config_block{};  // the dbt config block; empty when the model has none
  /// "source_mapping", "is_snapshot", "is_reject_model", "reject_conditions", "warnings",
  /// "variables", "audit_records", "scd_analysis", "macro_outputs", "sp_stubs", in that order.
  nlohmann::ordered_json meta = nlohmann::ordered_json::object();
};

}  // namespace vz::dbt
