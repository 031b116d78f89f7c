// Every real export in the shared folder goes through the whole reading pipeline (skipped when the
// folder is absent). The number of warnings per file is printed, so that a change that makes many more
// texts fail to parse shows in the test log.
#include <iostream>
#include <set>

#include <gtest/gtest.h>

#include "inf/reader/reader_api.hpp"
#include "test_support/test_paths.hpp"

namespace vz::inf::reader {
namespace {

TEST(ReaderApiRealExportsTest, EveryExportReadsWithAGraphPerMapping) {
  const auto files = vz::test::shared_export_files();
  if (files.empty()) GTEST_SKIP() << "the shared exports folder is absent";
  for (const auto& file : files) {
    SCOPED_TRACE(file.string());
    model::PowermartAST ast;
    ASSERT_NO_THROW(ast = parse_powermart(file));
    std::size_t graph_warnings = 0;
    for (const model::Repository& repository : ast.repositories) {
      for (const model::Folder& folder : repository.folders) {
        for (const model::Mapping& mapping : folder.mappings) {
          SCOPED_TRACE(mapping.name);
          ASSERT_NE(mapping.dataflow_graph, nullptr);
          const DataflowGraph& graph = *mapping.dataflow_graph;
          const std::set<std::string> ordered(graph.topological_order.begin(), graph.topological_order.end());
          EXPECT_EQ(graph.topological_order.size(), graph.nodes.size());
          EXPECT_EQ(ordered.size(), graph.nodes.size());
          for (const GraphNode& node : graph.nodes) EXPECT_TRUE(ordered.contains(node.instance_name));
          graph_warnings += graph.warnings.size();
        }
      }
    }
    std::cout << file.filename().string() << ": " << ast.warnings.size() << " warnings, " << graph_warnings
              << " graph warnings\n";
  }
}

}  // namespace
}  // namespace vz::inf::reader
