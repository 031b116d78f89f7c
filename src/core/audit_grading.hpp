// Grading of translated nodes (confidence levels, reviewer actions), node and output snapshots, and the
// audit trail of one target's dispatch.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "inf/reader/dataflow_graph.hpp"

namespace vz::core {

struct NodeOutput;

/// The confidence levels, best first.
inline constexpr std::string_view kExactEquivalent = "exact_equivalent";
inline constexpr std::string_view kSemanticEquivalent = "semantic_equivalent";
inline constexpr std::string_view kBehavioralEquivalent = "behavioral_equivalent";
inline constexpr std::string_view kApproximation = "approximation";
inline constexpr std::string_view kStub = "stub";

/// CONFIDENCE_RANK: level to rank, a larger rank meaning a worse level.
struct ConfidenceRank {
  std::string_view level;
  int rank;
};
inline constexpr ConfidenceRank CONFIDENCE_RANK[] = {
    {kExactEquivalent, 0},
    {kSemanticEquivalent, 1},
    {kBehavioralEquivalent, 2},
    {kApproximation, 3},
    {kStub, 4},
};
/// The rank of `level`; text outside the five levels ranks as an approximation.
int confidence_rank(std::string_view level);

/// The version of the compiler that writes the audit records (the program's version).
extern const std::string_view COMPILER_VERSION;

/// The level one warning text stands for; a text that no pattern knows counts as an approximation.
std::string_view classify_warning(std::string_view warning);

/// The confidence of a node translated by the rule class `rule_class` with these new warnings: exact
/// without warnings, else the worst level among them, never better than the rule class's floor.
std::string assess_confidence(std::string_view rule_class, std::span<const std::string> warnings);

/// The reviewer action that a confidence level asks for.
std::string determine_reviewer_action(std::string_view level, std::span<const std::string> warnings);

/// The record's "informatica_detail": instance name, type, port expressions and table attributes.
nlohmann::ordered_json snapshot_node(const inf::reader::GraphNode& node);

/// The record's "dbt_detail": the output's SQL as flat generic text, its columns and source table.
nlohmann::ordered_json snapshot_output(const NodeOutput& output);

/// The ten fields of one audit record.
struct AuditRecord {
  std::string node_name;
  std::string node_type;
  std::string mapping_name;
  std::string rule_name;
  std::string confidence;
  nlohmann::ordered_json informatica_detail;
  nlohmann::ordered_json dbt_detail;
  std::vector<std::string> warnings;
  std::string reviewer_action;
  std::string rule_source;

  /// The ten fields as a map, in field order.
  nlohmann::ordered_json to_dict() const;
};

/// The audit records of one dispatch, in the order they were recorded.
class AuditTrail {
 public:
  void record(AuditRecord record);
  /// One map per record with the ten keys in field order.
  std::vector<nlohmann::ordered_json> to_list() const;
  const std::vector<AuditRecord>& records() const { return records_; }

 private:
  std::vector<AuditRecord> records_;
};

}  // namespace vz::core
