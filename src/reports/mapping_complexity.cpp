// Scoring one mapping: nine weighted features of the mapping, its graph and its audit records.
#include <set>

#include "inf/reader/transformation_kind.hpp"
#include "reports/complexity.hpp"
#include "support/text.hpp"

namespace vz::reports {
namespace {

// An absent text and one of blanks alone both count as no text, so an empty attribute adds nothing
// to a score.
bool has_text(const std::optional<std::string>& text) { return text && !support::py::is_blank(*text); }

// The rank of a level in the audit grading's table; levels outside it rank 0 here.
int rank_or_zero(std::string_view level) {
  for (const auto& row : core::CONFIDENCE_RANK)
    if (row.level == level) return row.rank;
  // An unknown level thus never passes for a stub as long as the stub's own rank is above 0.
  return 0;
}

int stub_rank() { return rank_or_zero(core::kStub); }

}  // namespace

namespace detail {

// The comparison is by rank, so a level graded worse than a stub would count too. Without records
// the answer is false and the mapping passes as automated.
bool has_stub(std::span<const core::AuditRecord> audit_records) {
  const int stub = stub_rank();
  for (const auto& record : audit_records)
    if (rank_or_zero(record.confidence) >= stub) return true;
  return false;
}

long count_approximations(std::span<const core::AuditRecord> audit_records) {
  long n = 0;
  for (const auto& record : audit_records) n += record.confidence == core::kApproximation ? 1 : 0;
  return n;
}

long count_expressions(const inf::model::Mapping& mapping) {
  long n = 0;
  for (const auto& transformation : mapping.transformations)
    for (const auto& field : transformation.fields) n += has_text(field.expression_raw) ? 1 : 0;
  return n;
}

long count_sql_overrides(const inf::model::Mapping& mapping) {
  long n = 0;
  for (const auto& transformation : mapping.transformations)
    n += (has_text(transformation.sql_query()) ? 1 : 0) +
         (has_text(transformation.lookup_sql_override()) ? 1 : 0);
  return n;
}

// Uses of mapplets are counted, not distinct mapplets, so one mapplet placed twice adds 2.
long count_mapplet_refs(const inf::model::Mapping& mapping) {
  if (!mapping.dataflow_graph) return 0;
  long n = 0;
  for (const auto& node : mapping.dataflow_graph->nodes)
    n += inf::reader::kind_of(node) == inf::model::TransformationType::MAPPLET ? 1 : 0;
  return n;
}

long distinct_types(const inf::model::Mapping& mapping) {
  if (!mapping.dataflow_graph) return 0;
  // The views point into the graph's nodes, which is why the loop takes them by reference: views
  // into copies would dangle.
  std::set<std::string_view> types;
  for (const auto& node : mapping.dataflow_graph->nodes) types.insert(node.transformation_type);
  return static_cast<long>(types.size());
}

}  // namespace detail

MappingComplexity score_mapping(const inf::model::Mapping& mapping,
                                std::span<const core::AuditRecord> audit_records,
                                std::optional<core::SCDType> scd_type) {
  MappingComplexity result;
  result.automated = !detail::has_stub(audit_records);
  const long nodes = mapping.dataflow_graph ? static_cast<long>(mapping.dataflow_graph->nodes.size()) : 0;
  // An empty optional equals neither type, so a mapping without detection scores 0 here.
  const bool scd = scd_type == core::SCDType::TYPE_2 || scd_type == core::SCDType::TYPE_3;
  // Once a stub makes the mapping manual, its approximations no longer add to the score.
  const long approximations = result.automated ? detail::count_approximations(audit_records) : 0;
  // The counts are matched to MAPPING_WEIGHTS by position alone, so a feature that is added or
  // moved must change in both places. The first three node types are free: five distinct types
  // count as 2 and weigh 4.0, and fewer than three are held at 0.
  const std::array<double, MAPPING_WEIGHTS.size()> counts{
      static_cast<double>(nodes),
      static_cast<double>(std::max(0L, detail::distinct_types(mapping) - 3)),
      static_cast<double>(detail::count_expressions(mapping)),
      scd ? 1.0 : 0.0,
      static_cast<double>(detail::count_mapplet_refs(mapping)),
      static_cast<double>(detail::count_sql_overrides(mapping)),
      static_cast<double>(approximations),
      static_cast<double>(mapping.connectors.size()),
      static_cast<double>(mapping.mapping_variables.size()),
  };
  result.breakdown.reserve(MAPPING_WEIGHTS.size());
  // Features with a zero count get an entry too, so the breakdown has the same keys for any
  // mapping. With 12 nodes, 5 types, 20 expressions and 11 connectors the sum is 6.0 + 4.0 + 6.0 +
  // 1.1 = 17.1, a "moderate" score.
  for (std::size_t i = 0; i < MAPPING_WEIGHTS.size(); ++i) {
    const double value = counts[i] * MAPPING_WEIGHTS[i].weight;
    result.breakdown.emplace_back(std::string(MAPPING_WEIGHTS[i].key), value);
    result.raw_score += value;
  }
  return result;
}

}  // namespace vz::reports
