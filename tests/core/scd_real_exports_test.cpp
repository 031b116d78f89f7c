// The SCD detector over every target of every mapping of the real exports, printing each verdict
// (skipped when the exports folder is absent).
#include <iostream>

#include <gtest/gtest.h>

#include "core/scd_detector.hpp"
#include "dbt/update_strategy.hpp"
#include "inf/reader/reader_api.hpp"
#include "test_support/test_paths.hpp"

namespace vz::core {
namespace {

// The mapping's Update Strategy can update rows (what its translation rule would record).
bool mapping_updates(const inf::reader::DataflowGraph& graph) {
  // One updating strategy settles the answer for the whole mapping, so the search stops at the
  // first one found; a mapping without Update Strategy nodes ends at false.
  for (const auto& node : graph.nodes) {
    if (node.transformation_type != "Update Strategy") continue;
    // Two null tests are needed: get_if gives a null pointer when the reference holds another
    // alternative, and the transformation pointer it does find may itself be null.
    const auto* ref = std::get_if<const inf::model::Transformation*>(&node.transformation_ref);
    if (ref == nullptr || *ref == nullptr) continue;
    if (const auto expression = (*ref)->update_strategy_expression())
      if (dbt::analyze_update_strategy(*expression).has_update()) return true;
  }
  return false;
}

// Shows a key for the printed verdict: "-" when there is none, the bare name for a single column,
// and a comma-joined list for a composite one, so {"ORDER_ID", "LINE_NO"} reads
// "ORDER_ID,LINE_NO".
std::string key_text(const std::optional<ScdKey>& key) {
  if (!key) return "-";
  if (const auto* one = std::get_if<std::string>(&*key)) return *one;
  std::string out;
  for (const auto& column : std::get<std::vector<std::string>>(*key))
    out += (out.empty() ? "" : ",") + column;
  return out;
}

TEST(ScdRealExportsTest, EveryTargetIsClassified) {
  const auto files = vz::test::shared_export_files();
  if (files.empty()) GTEST_SKIP() << "the shared exports folder is absent";
  std::size_t targets = 0;
  for (const auto& file : files) {
    SCOPED_TRACE(file.string());
    const auto ast = inf::reader::parse_powermart(file);
    for (const auto& repository : ast.repositories)
      for (const auto& folder : repository.folders)
        for (const auto& mapping : folder.mappings) {
          // A mapping without a dataflow graph has no nodes to classify and is not counted.
          if (!mapping.dataflow_graph) continue;
          const auto& graph = *mapping.dataflow_graph;
          // The flag belongs to the mapping, not to one target, so it is worked out once and
          // handed to the detector for each target below.
          const bool updates = mapping_updates(graph);
          for (const auto& node : graph.nodes) {
            if (node.instance_type != "TARGET") continue;
            ++targets;
            const SCDAnalysis analysis = detect_scd_pattern(node, graph, updates);
            std::string signals;
            for (const auto& signal : analysis.signals)
              signals += (signals.empty() ? "" : ", ") + signal.signal_type;
            std::cout << file.parent_path().filename().string() << " " << mapping.name << " -> "
                      << node.instance_name << ": " << scd_type_value(analysis.scd_type) << " ("
                      << analysis.detection_confidence << ")"
                      << (signals.empty() ? "" : " [" + signals + "]");
            if (analysis.is_snapshot_candidate()) {
              const SnapshotStrategy strategy = choose_snapshot_strategy(analysis);
              std::cout << " snapshot key=" << key_text(analysis.unique_key)
                        << " strategy=" << strategy.strategy;
              if (strategy.updated_at) std::cout << " updated_at=" << *strategy.updated_at;
              // The check columns are a plain list; wrapping them in ScdKey lets key_text print
              // them like a composite key.
              if (strategy.check_cols) std::cout << " check_cols=" << key_text(ScdKey(*strategy.check_cols));
              EXPECT_TRUE(analysis.effective_start || analysis.current_flag);
              // A start date stamped at load time says nothing about when the source row changed,
              // so it must not end up driving a timestamp strategy. The check strategy passes here
              // whatever the start date is.
              EXPECT_FALSE(strategy.strategy == "timestamp" && analysis.effective_start_at_load_time);
            }
            std::cout << "\n";
            // A Type 3 verdict must carry the column pairs it was drawn from.
            if (analysis.scd_type == SCDType::TYPE_3)
              EXPECT_TRUE(analysis.previous_value_columns.has_value());
          }
        }
  }
  std::cout << targets << " targets classified\n";
}

}  // namespace
}  // namespace vz::core
