// The record of one stored-procedure call that is to be implemented by hand.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vz::dbt {

/// A stored-procedure call to be stubbed; the port lists hold one map per port ("name", "datatype",
/// and "source" or "target").
struct StoredProcStub {
  std::string procedure_name{};
  std::string transformation_name{};
  std::vector<std::string> called_from_mappings{};
  std::vector<nlohmann::ordered_json> input_ports{};
  std::vector<nlohmann::ordered_json> output_ports{};
  std::string database_type{};
  std::string connection_name{};

  /// The fields as a map, in field order.
  nlohmann::ordered_json to_dict() const {
    return {{"procedure_name", procedure_name},
            {"transformation_name", transformation_name},
            {"called_from_mappings", called_from_mappings},
            {"input_ports", input_ports},
            {"output_ports", output_ports},
            {"database_type", database_type},
            {"connection_name", connection_name}};
  }
};

}  // namespace vz::dbt
