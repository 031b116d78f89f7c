/*
 * Pins down two contracts of the dataflow graph: how NodeMap stores nodes, and how graph_to_dict
 * turns a finished graph into JSON. Nodes are keyed by instance name but keep an index, so
 * replacing one must not disturb the order of the others. The second test fills a graph by hand,
 * with no builder involved, and compares its JSON form with a literal.
 */
#include "inf/reader/dataflow_graph.hpp"

#include <gtest/gtest.h>

namespace vz::inf::reader {
namespace {

TEST(DataflowGraphTest, NodeMapKeepsFirstPlaceOfAReplacedName) {
  NodeMap nodes;
  nodes.insert_or_assign(GraphNode{.instance_name = "A", .description = "first"});
  nodes.insert_or_assign(GraphNode{.instance_name = "B"});
  // Overwrites the node at index 0 instead of appending, so the size stays 2 and B keeps index 1.
  nodes.insert_or_assign(GraphNode{.instance_name = "A", .description = "second"});
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(nodes[0].description, "second");
  EXPECT_EQ(nodes.index_of("B"), 1u);
  // Names are matched with case, and a miss gives a null pointer.
  EXPECT_EQ(nodes.find("a"), nullptr);
  EXPECT_FALSE(nodes.contains("C"));
}

TEST(DataflowGraphTest, DictionaryFormIsPlainJson) {
  // The node for S stores this object's address, so it must outlive the graph. The JSON form shows
  // just its name, "SRC".
  const model::Source source{.name = "SRC"};
  DataflowGraph graph{.mapping_name = "m"};
  graph.nodes.insert_or_assign(GraphNode{.instance_name = "S",
                                         .instance_type = model::InstanceType::SOURCE,
                                         .transformation_name = "SRC",
                                         .transformation_type = "Source Definition",
                                         .output_ports = {Port{.instance_name = "S",
                                                               .field_name = "ID",
                                                               .port_type = model::PortType::OUTPUT,
                                                               .datatype = "number",
                                                               .precision = 10}},
                                         .transformation_ref = &source});
  // A node with nothing but a name: its unset texts come out as "", its port lists as [] and its
  // missing definition as null.
  graph.nodes.insert_or_assign(GraphNode{.instance_name = "X"});
  graph.edges.push_back(Edge{.from_instance = "S", .from_field = "ID", .to_instance = "X", .to_field = "ID"});
  graph.topological_order = {"S", "X"};
  graph.warnings = {"Unresolved instance: m.X (type=, ref=)"};

  const auto expected = nlohmann::ordered_json::parse(R"json({
    "mapping_name": "m",
    "nodes": {
      "S": {"instance_name": "S", "instance_type": "SOURCE", "transformation_name": "SRC",
            "transformation_type": "Source Definition", "reusable": false, "description": "",
            "input_ports": [],
            "output_ports": [{"instance_name": "S", "field_name": "ID", "port_type": "OUTPUT",
                              "datatype": "number", "precision": 10, "scale": null}],
            "transformation_ref": "SRC"},
      "X": {"instance_name": "X", "instance_type": "", "transformation_name": "", "transformation_type": "",
            "reusable": false, "description": "", "input_ports": [], "output_ports": [],
            "transformation_ref": null}
    },
    "edges": [{"from_instance": "S", "from_field": "ID", "to_instance": "X", "to_field": "ID"}],
    "topological_order": ["S", "X"],
    "warnings": ["Unresolved instance: m.X (type=, ref=)"],
    "target_nodes": []
  })json");
  EXPECT_EQ(graph_to_dict(graph), expected);
  // The JSON library counts 10 and 10.0 as equal, so the dumped text is compared as well.
  EXPECT_EQ(graph_to_dict(graph).dump(), expected.dump());
}

}  // namespace
}  // namespace vz::inf::reader
