// The analysis results of one export, as the analysis report reads them: counts, confidence and
// complexity distributions, and what degraded in each mapping.
#pragma once

#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace vz::pdf::reports {

/// A name (confidence level, tier, transformation type or port) and its count.
using Counts = std::vector<std::pair<std::string, long>>;
/// A name and its text (port and expression, attribute and value).
using TextPairs = std::vector<std::pair<std::string, std::string>>;

/// A node that was translated only partly. Empty texts show as the report's defaults.
struct SoftDegradation {
  std::string node_type{};
  std::string rule_name{};
  std::string confidence{};
  std::string reviewer_action{};
  std::string rule_source{};
  /// The warnings of the node, anonymised as expressions are.
  std::vector<std::string> warnings{};
  /// Port name to expression, with literals already replaced by placeholders.
  TextPairs expressions{};
  /// Attribute name to value, anonymised the same way, without connection, schema or table names.
  TextPairs table_attributes{};
};

/// A mapping whose translation failed altogether.
struct HardDegradation {
  std::string exc_type{};
  std::string exc_msg{};
  /// Transformation type to the number of its instances in the mapping.
  Counts node_type_counts{};
  /// What led to the failure, one cause per line; empty when unknown.
  std::string traceback{};
};

using Degradation = std::variant<SoftDegradation, HardDegradation>;

/// One mapping of an export: what degraded in it (nothing when it translated fully).
struct MappingAnalysis {
  std::string name{};
  std::vector<Degradation> degradations{};
};

/// The analysis results of one export.
struct ExportAnalysis {
  /// The export's name (its file name); the report does not show it.
  std::string name{};
  long mapping_count = 0;
  /// Mappings translated without failure and without a stubbed node.
  long supported_count = 0;
  /// Confidence level to the number of mappings at that level.
  Counts mapping_confidence{};
  /// Complexity tier ("simple", "moderate", "complex", "manual") to the number of mappings.
  Counts mapping_distribution{};
  /// Orchestration tier ("simple", "moderate", "complex") to the number of workflows; "none" to the
  /// number of mappings that no workflow runs.
  Counts orchestration_distribution{};
  /// Sessions whose mapping needs manual implementation.
  long manual_session_total = 0;
  std::vector<MappingAnalysis> mappings{};
};

}  // namespace vz::pdf::reports
