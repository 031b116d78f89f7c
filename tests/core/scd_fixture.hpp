// Small hand-built mappings for the SCD detector tests: definitions, graph nodes and connectors.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "inf/reader/dataflow_graph.hpp"

namespace vz::core::testing {

/// One port of a fixture transformation: its expression and, for router groups, the input it copies.
struct PortSpec {
  std::string name;
  std::optional<std::string> expression{};
  std::optional<std::string> ref_field{};
};

/// A mapping under construction; the definitions live as long as the fixture. Nodes are reached
/// through `node` once the mapping is built.
class MappingFixture {
 public:
  /// A target instance of a table with (name, key type) columns.
  void target(const std::string& instance, const std::string& table,
              const std::vector<std::pair<std::string, std::string>>& columns) {
    auto& definition = targets_.emplace_back();
    definition.name = table;
    for (const auto& [name, key_type] : columns)
      definition.fields.push_back({.name = name, .key_type = key_type});
    add({.instance_name = instance,
         .instance_type = inf::model::InstanceType::TARGET,
         .transformation_name = table,
         .transformation_type = "Target Definition",
         .transformation_ref = &definition});
  }

  /// A transformation instance of type `type` with the given ports and table attributes.
  void transformation(const std::string& instance, const std::string& type,
                      const std::vector<PortSpec>& ports,
                      const std::vector<std::pair<std::string, std::string>>& attributes = {}) {
    auto& definition = transformations_.emplace_back();
    definition.name = instance;
    for (const auto& port : ports) {
      auto& field = definition.fields.emplace_back();
      field.name = port.name;
      field.expression_raw = port.expression;
      if (port.ref_field) field.raw_attrs.set("REF_FIELD", *port.ref_field);
    }
    for (const auto& [name, value] : attributes)
      definition.table_attributes.push_back({.name = name, .value = value});
    add({.instance_name = instance,
         .instance_type = inf::model::InstanceType::TRANSFORMATION,
         .transformation_name = instance,
         .transformation_type = type,
         .transformation_ref = &definition});
  }

  /// A Lookup on `table` with the given condition.
  void lookup(const std::string& instance, const std::string& table, const std::string& condition = "") {
    transformation(instance, "Lookup Procedure", {},
                   {{"Lookup table name", table}, {"Lookup condition", condition}});
  }

  void connect(const std::string& from_instance, const std::string& from_field,
               const std::string& to_instance, const std::string& to_field) {
    // The graph's edges name the ends as the connectors of the export hold them.
    const auto& connector = connectors_.emplace_back(inf::model::Connector{.from_instance = from_instance,
                                                                           .from_field = from_field,
                                                                           .to_instance = to_instance,
                                                                           .to_field = to_field});
    graph.edges.push_back(
        {connector.from_instance, connector.from_field, connector.to_instance, connector.to_field});
  }

  const inf::reader::GraphNode& node(const std::string& instance) const {
    return *graph.nodes.find(instance);
  }

  inf::reader::DataflowGraph graph;

 private:
  void add(inf::reader::GraphNode node) {
    graph.topological_order.push_back(node.instance_name);
    graph.nodes.insert_or_assign(std::move(node));
  }

  std::deque<inf::model::Target> targets_;
  std::deque<inf::model::Transformation> transformations_;
  std::deque<inf::model::Connector> connectors_;
};

}  // namespace vz::core::testing
