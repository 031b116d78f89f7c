// The records of a mapplet turned into a dbt macro: its ports, its extracted inside and the macro itself.
#pragma once

#include <string>
#include <vector>

#include "inf/model/export_records.hpp"

namespace vz::dbt {

/// One port of a mapplet's Input or Output transformation, or one parameter of a macro.
struct PortEntry {
  std::string name{};
  std::string datatype{};
  friend bool operator==(const PortEntry&, const PortEntry&) = default;
};

/// The pieces of one mapplet; the export records are shared with the parsed export, never changed.
struct MappletInternals {
  std::string name{};
  std::vector<const inf::model::Transformation*> transformations{};
  std::vector<const inf::model::Instance*> instances{};
  std::vector<const inf::model::Connector*> connectors{};
  /// The fields of the (last) Input transformation, in field order.
  std::vector<PortEntry> input_ports{};
  /// The fields of the (last) Output transformation, in field order.
  std::vector<PortEntry> output_ports{};
};

/// The pairing of an external port of a mapplet instance with a port inside the mapplet.
struct PortMapping {
  std::string external_name;
  std::string internal_name;
  /// "input" or "output".
  std::string direction;
  friend bool operator==(const PortMapping&, const PortMapping&) = default;
};

/// A mapplet translated into a macro.
struct MacroOutput {
  /// The mapplet name in lower case.
  std::string macro_name{};
  /// The macro's parameters, in order.
  std::vector<PortEntry> input_ports{};
  /// The columns the macro's SQL yields, in order.
  std::vector<std::string> output_columns{};
  /// The macro body: one SELECT that reads the caller's rows from `_mplt_input`.
  std::string sql_body{};
  /// True when the body hands the parameters straight through instead of translated SQL.
  bool is_passthrough = false;
  std::vector<std::string> warnings{};
  friend bool operator==(const MacroOutput&, const MacroOutput&) = default;
};

}  // namespace vz::dbt
