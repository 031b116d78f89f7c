/*
 * Holds the conversion targets as a table of function pointers. Callers look up a row by name and
 * run its translate, write and check steps; a null pointer marks a step the target does not have,
 * so test it before the call.
 */
#include "convert/targets.hpp"

namespace vz::convert {

const std::vector<Target>& targets() {
  // One row per target.
  static const std::vector<Target> table{
      {"dbt", "a dbt project (models, sources, snapshots, macros)", translate_dbt, write_dbt, check_dbt,
       true},
      {"dataform", "a Dataform project (source declarations, settings, orchestration)", translate_dbt,
       write_dataform},
      {"adf", "an Azure Data Factory ARM template with deploy and validate scripts", nullptr, write_adf,
       nullptr, false, true},
      {"pyspark", "PySpark notebooks, one per mapping (with mapplet notebooks and stored-procedure stubs)",
       translate_pyspark, write_pyspark},
  };
  return table;
}

const Target* find_target(std::string_view name) {
  // Matching is exact and case-sensitive. The returned pointer stays good because the table is a
  // static that never changes.
  for (const auto& target : targets())
    if (target.name == name) return &target;
  return nullptr;
}

std::string target_names() {
  std::string names;
  for (const auto& target : targets()) names += (names.empty() ? "" : ", ") + std::string(target.name);
  return names;
}

}  // namespace vz::convert
