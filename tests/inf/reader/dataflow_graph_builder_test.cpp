/*
 * Builds small folders and mappings in memory, turns them into dataflow graphs and checks nodes,
 * edges, ports, processing order and warnings. Instances become nodes that point back to the
 * mapping and to the definition they resolve to, and connectors become edges. Problems in the
 * input do not stop the build: they end up as texts in the graph's warnings, in a fixed sequence
 * that the tests compare exactly. The last test feeds the sort directly with bare nodes and edges.
 * Because nodes hold plain pointers, the folder and mapping must outlive the graph.
 */
#include "inf/reader/dataflow_graph_builder.hpp"
#include "test_support/record_builders.hpp"

#include <gtest/gtest.h>

namespace vz::inf::reader {
namespace {

using model::PortType;
using Names = std::vector<std::string>;
using vz::test::instance;

// Uses one field name on both ends. The field is passed twice and therefore not moved, unlike the
// two instance names. Tests that need different names call the shared helper directly.
model::Connector connector(std::string from, std::string to, std::string field = "F") {
  return vz::test::connector(std::move(from), field, std::move(to), field);
}

// Returns the names in the iteration order of the node map, which the tests compare with the order
// in which the instances were declared.
Names node_names(const DataflowGraph& graph) {
  Names out;
  for (const GraphNode& node : graph.nodes) out.push_back(node.instance_name);
  return out;
}

// A folder with a source, a target and an expression; mapping m_load reads S through EXP into T.
model::Folder sample_folder() {
  // Sources are held through shared pointers and targets by value, which is why the tests take
  // their addresses in different ways.
  model::Folder folder{.name = "F"};
  folder.sources.push_back(std::make_shared<model::Source>(model::Source{
      .name = "S", .fields = {model::SourceField{.name = "ID", .datatype = "number", .precision = "10"}}}));
  folder.targets.push_back(model::Target{.name = "T", .fields = {model::TargetField{.name = "ID"}}});
  folder.transformations.push_back(model::Transformation{
      .name = "EXP",
      .fields = {model::TransformField{.name = "ID", .port_type = PortType::INPUT_OUTPUT},
                 model::TransformField{.name = "V", .port_type = PortType::LOCAL_VARIABLE}}});
  // The instances are listed against the flow, target first. Declaration order and processing
  // order therefore differ, and a mix-up of the two would show.
  model::Mapping mapping{
      .name = "m_load",
      .instances = {instance("T", "Target Definition", "T"), instance("EXP", "Expression", "EXP"),
                    instance("S", "Source Definition", "S")},
      .connectors = {connector("S", "EXP", "ID"), connector("EXP", "T", "ID")}};
  // The positions follow the list above: 0 is T and 1 is EXP. Reordering the instances would put
  // these settings on the wrong ones.
  mapping.instances[0].instance_type = model::InstanceType::TARGET;
  mapping.instances[0].description = "the target";
  mapping.instances[1].reusable = true;
  folder.mappings.push_back(std::move(mapping));
  return folder;
}

TEST(DataflowGraphBuilderTest, NodesEdgesPortsAndOrder) {
  const model::Folder folder = sample_folder();
  // A reference and not a copy, because the test later compares node pointers with addresses
  // inside this very mapping.
  const model::Mapping& mapping = folder.mappings[0];
  const DataflowGraph graph = build_dataflow_graph(mapping, folder);

  EXPECT_EQ(graph.mapping_name, "m_load");
  EXPECT_EQ(node_names(graph), (Names{"T", "EXP", "S"}));
  // S has no incoming edge and comes first, its edge releases EXP, and EXP releases T.
  EXPECT_EQ(graph.topological_order, (Names{"S", "EXP", "T"}));
  EXPECT_TRUE(graph.warnings.empty());
  ASSERT_EQ(graph.edges.size(), 2u);
  EXPECT_EQ(graph.edges[1].from_instance, "EXP");
  EXPECT_EQ(graph.edges[1].to_field, "ID");

  const GraphNode& target = *graph.nodes.find("T");
  EXPECT_EQ(target.instance_type, "TARGET");
  EXPECT_EQ(target.transformation_type, "Target Definition");
  EXPECT_EQ(target.description, "the target");
  EXPECT_EQ(target.instance_ref, &mapping.instances[0]);
  // std::get throws if the variant holds another kind of definition, so this checks the kind as
  // well as the address.
  EXPECT_EQ(std::get<const model::Target*>(target.transformation_ref), &folder.targets[0]);
  // The target's single field counts as an input and gives no output.
  ASSERT_EQ(target.input_ports.size(), 1u);
  EXPECT_TRUE(target.output_ports.empty());

  const GraphNode& exp = *graph.nodes.find("EXP");
  EXPECT_TRUE(exp.reusable);
  // EXP declares two fields. ID is INPUT_OUTPUT and counts on both sides, while the local variable
  // V counts on neither, which leaves one port each way.
  EXPECT_EQ(exp.input_ports.size(), 1u);
  EXPECT_EQ(exp.output_ports.size(), 1u);
  EXPECT_EQ(std::get<const model::Transformation*>(exp.transformation_ref), &folder.transformations[0]);

  const GraphNode& src = *graph.nodes.find("S");
  EXPECT_EQ(std::get<const model::Source*>(src.transformation_ref), folder.sources[0].get());
  // The precision is the text "10" in the source field and a number on the port.
  EXPECT_EQ(src.output_ports.at(0).precision, 10);
}

TEST(DataflowGraphBuilderTest, FindingsInTheirOrder) {
  model::Folder folder = sample_folder();
  model::Mapping& mapping = folder.mappings[0];
  // A circle between EXP and a second copy of it, an unresolved instance, and connectors to nowhere.
  mapping.instances.push_back(instance("EXP_1", "Expression", "EXP_X"));
  // An instance with empty type and reference is reported like any other unresolved one, with
  // blanks in the message.
  mapping.instances.push_back(instance("BLANK", "", ""));
  mapping.instances.push_back(instance("EXP2", "Expression", "EXP"));
  mapping.connectors.push_back(connector("X", "EXP", "ID"));
  // Both ends are unknown, so this one connector gives two warnings, first for the origin and then
  // for the destination. The connector before it gives one, as EXP exists.
  mapping.connectors.push_back(connector("Y", "Z"));
  mapping.connectors.push_back(connector("EXP", "EXP2", "ID"));
  mapping.connectors.push_back(connector("EXP2", "EXP", "ID"));

  const DataflowGraph graph = build_dataflow_graph(mapping, folder);
  // The sequence is fixed: unresolved instances in declaration order, then dangling connectors in
  // connector order, and the cycle last.
  EXPECT_EQ(graph.warnings, (Names{"Unresolved instance: m_load.EXP_1 (type=Expression, ref=EXP_X)",
                                   "Unresolved instance: m_load.BLANK (type=, ref=)",
                                   "Dangling connector: m_load: from_instance 'X' not found in instances",
                                   "Dangling connector: m_load: from_instance 'Y' not found in instances",
                                   "Dangling connector: m_load: to_instance 'Z' not found in instances",
                                   "Cycle detected in dataflow graph: ['T', 'EXP', 'EXP2']"}));
  // The two connectors of the sample and the four added ones all become edges, dangling ones
  // included.
  EXPECT_EQ(graph.edges.size(), 6u);
  // S, EXP_1 and BLANK have no incoming edge from a known node and come out first. S removes one
  // of the two inputs of EXP, but the one from EXP2 remains. So EXP, EXP2 and the T behind them
  // stay blocked and are appended in map order.
  EXPECT_EQ(graph.topological_order, (Names{"S", "EXP_1", "BLANK", "T", "EXP", "EXP2"}));

  const GraphNode& unresolved = *graph.nodes.find("EXP_1");
  // An unresolved instance keeps its node, with an empty reference and no ports, so code that
  // reads the variant must handle this state.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(unresolved.transformation_ref));
  EXPECT_TRUE(unresolved.input_ports.empty() && unresolved.output_ports.empty());
}

// A connector whose port is missing leaves a column without value: it is named, as is a port a
// definition declares twice. A mapplet, whose ports are those of all its inner transformations, may
// repeat a name.
TEST(DataflowGraphBuilderTest, MissingAndDuplicatePortsAreNamed) {
  model::Folder folder = sample_folder();
  // A second ID on EXP. Being INPUT_OUTPUT it repeats on both the input and the output side, which
  // is why the same warning is expected twice.
  folder.transformations[0].fields.push_back(
      model::TransformField{.name = "ID", .port_type = PortType::INPUT_OUTPUT});
  // ID occurs as output in IN, as input in OUT and as both in E, so it repeats on either side of
  // the mapplet. No duplicate warning for MPL is expected.
  folder.mapplets.push_back(model::Mapplet{
      .name = "MPL",
      .transformations = {
          model::Transformation{
              .name = "IN", .fields = {model::TransformField{.name = "ID", .port_type = PortType::OUTPUT}}},
          model::Transformation{
              .name = "OUT", .fields = {model::TransformField{.name = "ID", .port_type = PortType::INPUT}}},
          model::Transformation{
              .name = "E",
              .fields = {model::TransformField{.name = "ID", .port_type = PortType::INPUT_OUTPUT}}}}});
  model::Mapping& mapping = folder.mappings[0];
  mapping.instances.push_back(instance("MPL", "Mapplet", "MPL"));
  // NOPE is missing on both ends, so two warnings follow: one for the absent output of S and one
  // for the absent input of EXP.
  mapping.connectors.push_back(connector("S", "EXP", "NOPE"));
  // The lowercase "id" finds the port ID, so this connector adds no warning.
  mapping.connectors.push_back(vz::test::connector("EXP", "id", "MPL", "ID"));

  const DataflowGraph graph = build_dataflow_graph(mapping, folder);
  EXPECT_EQ(
      graph.warnings,
      (Names{
          "Duplicate port: m_load: instance 'EXP' declares 'ID' more than once \u2014 only the first is read",
          "Duplicate port: m_load: instance 'EXP' declares 'ID' more than once \u2014 only the first is read",
          "Dangling connector: m_load: instance 'S' has no output port 'NOPE' \u2014 'EXP.NOPE' gets no "
          "value",
          "Dangling connector: m_load: instance 'EXP' has no input port 'NOPE' \u2014 the value of 'S.NOPE' "
          "is "
          "dropped"}));
}

// Ports are found by name in any letter case, on an instance of a few ports as on one of many.
TEST(DataflowGraphBuilderTest, PortsAreFoundByNameOnNarrowAndWideInstances) {
  // The smaller width gives P0 to P2, just enough for the port that the connectors below ask for.
  // Lowering it below 3 would remove P2 and change the warnings.
  for (const int width : {3, 300}) {
    model::Folder folder = sample_folder();
    for (int i = 0; i < width; ++i)
      folder.transformations[0].fields.push_back(
          model::TransformField{.name = "P" + std::to_string(i), .port_type = PortType::INPUT_OUTPUT});
    model::Mapping& mapping = folder.mappings[0];
    mapping.connectors.push_back(vz::test::connector("S", "ID", "EXP", "p2"));
    mapping.connectors.push_back(vz::test::connector("EXP", "p2", "T", "ID"));
    // The origin S.ID exists, so just the input side is reported, and the message names the value
    // that gets lost.
    mapping.connectors.push_back(vz::test::connector("S", "ID", "EXP", "NOPE"));
    const DataflowGraph graph = build_dataflow_graph(mapping, folder);
    // Comparing the full list also proves that the two connectors using "p2" matched P2 without a
    // warning.
    EXPECT_EQ(graph.warnings, (Names{"Dangling connector: m_load: instance 'EXP' has no input port 'NOPE' "
                                     "\u2014 the value of 'S.ID' is dropped"}))
        << width << " ports";
  }
}

TEST(DataflowGraphBuilderTest, EmptyMappingAndRepeatedInstanceNames) {
  const model::Folder folder;
  // The temporary mapping is gone after this statement. That does no harm here, since an empty
  // graph has no node pointing into it.
  const DataflowGraph empty = build_dataflow_graph(model::Mapping{.name = "m"}, folder);
  EXPECT_TRUE(empty.nodes.empty() && empty.edges.empty() && empty.warnings.empty() &&
              empty.topological_order.empty());

  // The name A is given twice with different references, to show which instance the node keeps.
  const model::Mapping mapping{
      .name = "m",
      .instances = {instance("A", "Expression", "first"), instance("B", "Expression", "b"),
                    instance("A", "Expression", "second")}};
  const DataflowGraph graph = build_dataflow_graph(mapping, folder);
  // The later A replaces the content of the node but keeps the first one's place, so A still
  // stands before B.
  EXPECT_EQ(node_names(graph), (Names{"A", "B"}));
  EXPECT_EQ(graph.nodes.find("A")->transformation_name, "second");
  EXPECT_EQ(graph.nodes.find("A")->instance_ref, &mapping.instances[2]);
  // The folder is empty, so all three instances are unresolved. The first A is reported too,
  // although its node is replaced.
  EXPECT_EQ(graph.warnings.size(), 3u);
  EXPECT_EQ(graph.topological_order, (Names{"A", "B"}));
}

TEST(DataflowGraphBuilderTest, EveryMappingOfEveryFolderAgainstItsOwnFolder) {
  model::PowermartAST ast;
  ast.repositories.push_back(model::Repository{.name = "R"});
  ast.repositories[0].folders.push_back(sample_folder());
  model::Folder other{.name = "G"};
  // The reference EXP matches a transformation in the first folder, so a lookup that strayed
  // outside the mapping's own folder would wrongly resolve it.
  model::Mapping lone{.name = "m_other", .instances = {instance("EXP", "Expression", "EXP")}};
  other.mappings.push_back(lone);
  other.mapplets.push_back(model::Mapplet{.name = "MPL"});
  ast.repositories[0].folders.push_back(std::move(other));

  build_all_graphs(ast);
  const auto& folders = ast.repositories[0].folders;
  ASSERT_TRUE(folders[0].mappings[0].dataflow_graph);
  EXPECT_TRUE(folders[0].mappings[0].dataflow_graph->warnings.empty());
  // EXP is defined only in the first folder.
  EXPECT_EQ(folders[1].mappings[0].dataflow_graph->warnings,
            Names{"Unresolved instance: m_other.EXP (type=Expression, ref=EXP)"});
  // Findings stay with the graph of their mapping and are not added to the warnings of the whole
  // tree.
  EXPECT_TRUE(ast.warnings.empty());

  // Kept for comparing addresses only. It must not be dereferenced after the second build, which
  // puts another graph in the mapping.
  const DataflowGraph* first = folders[0].mappings[0].dataflow_graph.get();
  build_all_graphs(ast);
  EXPECT_NE(folders[0].mappings[0].dataflow_graph.get(), first);
}

// One case for the sort: the nodes in map order, the edges as origin and destination, and the
// expected order and warnings.
struct OrderRow {
  std::string name;
  Names nodes;
  std::vector<std::pair<std::string, std::string>> edges;
  Names order;
  Names warnings;
};

TEST(DataflowGraphBuilderTest, TopologicalOrder) {
  // Ready nodes form a queue. With edges A to D and B to C, both A and B are ready, A puts D
  // behind B, and B then adds C, giving A, B, D, C. Three parallel edges count as one input, so a
  // single visit to A releases B. In the cycle row T is not part of the circle but waits for B, so
  // it is named as well. A self edge blocks X forever, and Y with it, so Z comes first.
  const std::vector<OrderRow> rows = {
      {"empty", {}, {}, {}, {}},
      {"no edges keep map order", {"C", "B", "A"}, {}, {"C", "B", "A"}, {}},
      {"chain against map order", {"C", "B", "A"}, {{"A", "B"}, {"B", "C"}}, {"A", "B", "C"}, {}},
      {"parallel connectors count once", {"B", "A"}, {{"A", "B"}, {"A", "B"}, {"A", "B"}}, {"A", "B"}, {}},
      {"dangling edges are ignored", {"B", "A"}, {{"X", "B"}, {"A", "Y"}}, {"B", "A"}, {}},
      {"successors in first-edge order", {"A", "B", "C"}, {{"A", "C"}, {"A", "B"}}, {"A", "C", "B"}, {}},
      {"ready nodes queue first in, first out",
       {"A", "B", "C", "D"},
       {{"A", "D"}, {"B", "C"}},
       {"A", "B", "D", "C"},
       {}},
      {"cycle and what lies behind it",
       {"S", "A", "B", "T"},
       {{"S", "A"}, {"A", "B"}, {"B", "A"}, {"B", "T"}},
       {"S", "A", "B", "T"},
       {"Cycle detected in dataflow graph: ['A', 'B', 'T']"}},
      {"self edge",
       {"X", "Y", "Z"},
       {{"X", "X"}, {"X", "Y"}},
       {"Z", "X", "Y"},
       {"Cycle detected in dataflow graph: ['X', 'Y']"}},
  };
  for (const OrderRow& row : rows) {
    SCOPED_TRACE(row.name);
    NodeMap nodes;
    // The node map takes its key from the node itself, and the insertion order gives the map order
    // that breaks ties in the sort.
    for (const std::string& n : row.nodes) nodes.insert_or_assign(GraphNode{.instance_name = n});
    std::vector<Edge> edges;
    // Ports are left empty, as the expected orders depend on instance names alone.
    for (const auto& [from, to] : row.edges) edges.push_back(Edge{.from_instance = from, .to_instance = to});
    // Called without a mapping or folder, so a dangling edge is simply ignored here and gives no
    // warning; those warnings belong to the full build.
    const auto [order, warnings] = topological_sort(nodes, edges);
    EXPECT_EQ(order, row.order);
    EXPECT_EQ(warnings, row.warnings);
  }
}

}  // namespace
}  // namespace vz::inf::reader
