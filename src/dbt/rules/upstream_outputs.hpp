// The graph queries every rule stands on: a node's upstream outputs and its downstream-wired ports.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/mapping_context.hpp"

namespace vz::dbt::rules {

/// An upstream instance with its stored output.
using NamedOutput = std::pair<std::string, core::NodeOutputP>;

/// The stored outputs of the distinct instances wired into `instance_name`, in the order of their first
/// connector; instances without a stored output are left out. The outputs are the stored objects.
std::vector<core::NodeOutputP> get_upstream_outputs(std::string_view instance_name,
                                                    const core::MappingContext& context);

/// The same, with each upstream's instance name.
std::vector<NamedOutput> get_named_upstream_outputs(std::string_view instance_name,
                                                    const core::MappingContext& context);

/// The node's distinct ports with a connector leaving them, in the order of their first connector.
std::vector<std::string> get_downstream_wired_columns(const inf::reader::GraphNode& node,
                                                      const core::MappingContext& context);

/// The name under which a rule's select reads an upstream: its instance name in lower case.
std::string cte_name(std::string_view instance_name);

/// The output port names of the node's transformation definition, in port order.
std::vector<std::string> output_port_names(const inf::reader::GraphNode& node);

/// The port that makes the value reaching an input port, and its field (null for a source's port).
struct PortOrigin {
  std::string_view instance{};
  std::string port{};
  const inf::model::TransformField* field = nullptr;
};

/// Where the value that reaches input port `port` of `instance` is made: up the connectors, past the
/// ports that hand their input on unchanged (a port without an expression or whose expression is its
/// own name, a Router group's port); none when the port is not connected.
std::optional<PortOrigin> port_origin(const inf::reader::PortFacts& facts, std::string_view instance,
                                      std::string_view port);

}  // namespace vz::dbt::rules
