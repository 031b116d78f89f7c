// Run-time parameters ("$$" names) of an export's workflows, worklets, sessions and model SQL, and the
// two templates they are written to: a dbt variables file and a shell script of exports.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "inf/model/export_records.hpp"

namespace vz::orchestration {

/// One run-time parameter, recorded where it was found first.
struct ParameterRef {
  std::string name{};           ///< without dollar signs, upper-cased
  std::string original_name{};  ///< "$$" + name
  std::string source{};         ///< "workflow_variable", "session" or "expression"
  std::string default_value{};
  std::string datatype{};
  std::string workflow{};
  /// The name as first found, without dollar signs and in its own letter case: the dbt variable, whose
  /// name is case-sensitive (`name` is the environment variable's).
  std::string dbt_name{};

  friend bool operator==(const ParameterRef&, const ParameterRef&) = default;
};

/// The parameters of the workflows, then the worklets (their user-defined "$$" variables and the "$$"
/// references in their sessions' attributes), then the model SQL texts; one record per upper-cased
/// name (the first find's spelling kept as its dbt name), sorted by name.
std::vector<ParameterRef> collect_parameters(const std::vector<const inf::model::Workflow*>& workflows,
                                             const std::vector<const inf::model::Workflow*>& worklets,
                                             const std::vector<std::string>& model_sqls);

/// The value of the first attribute named exactly `name`, or "".
std::string get_attr(const std::vector<inf::model::Attribute>& attrs, std::string_view name);

/// The dbt variables file (params/dbt_vars.yml), keyed by each parameter's dbt name: usable as
/// `dbt run --vars "$(cat params/dbt_vars.yml)"`.
std::string generate_dbt_vars_yml(const std::vector<ParameterRef>& params, std::string_view workflow_name);

/// The shell template of exports (params/env_template.sh).
std::string generate_env_template_sh(const std::vector<ParameterRef>& params, std::string_view workflow_name);

}  // namespace vz::orchestration
