// The record of one stored-procedure call that is to be implemented by hand.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vz::dbt {

/// A stored-procedure call to be stubbed; the port lists hold one map per port ("name", "datatype",
/// and "source" or "target", an "instance.field" text or "unknown").
struct StoredProcStub {
  std::string procedure_name{};
  std::string transformation_name{};
  std::vector<std::string> called_from_mappings{};
  std::vector<nlohmann::ordered_json> input_ports{};
  std::vector<nlohmann::ordered_json> output_ports{};
  std::optional<std::string> database_type{};
  std::optional<std::string> connection_name{};
  /// When the call runs ("Normal" for once per row; "Source Pre Load", "Target Post Load", ... for once
  /// per session) and the call text of a procedure that runs outside the row flow.
  std::optional<std::string> procedure_type{};
  std::optional<std::string> call_text{};

  /// The fields as a map, in field order (absent texts are null).
  nlohmann::ordered_json to_dict() const {
    const auto text = [](const std::optional<std::string>& value) {
      return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json();
    };
    return {{"procedure_name", procedure_name},
            {"transformation_name", transformation_name},
            {"called_from_mappings", called_from_mappings},
            {"input_ports", input_ports},
            {"output_ports", output_ports},
            {"database_type", text(database_type)},
            {"connection_name", text(connection_name)},
            {"procedure_type", text(procedure_type)},
            {"call_text", text(call_text)}};
  }
};

}  // namespace vz::dbt
