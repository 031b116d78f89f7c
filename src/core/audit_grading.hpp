// Grading of translated nodes (confidence levels, reviewer actions), node and output snapshots, and the
// audit trail of one target's dispatch.
#pragma once

#include <cstddef>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/column_list.hpp"
#include "inf/reader/dataflow_graph.hpp"
#include "sql/ast_node.hpp"
#include "support/json.hpp"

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
/// Whether `level` is a degradation: a stub or an approximation.
inline bool is_degraded_level(std::string_view level) { return level == kStub || level == kApproximation; }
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

/// How a target writes a node's step of SQL where reviewers read it: the step's query in, its text out.
using StepWriter = std::function<std::string(const sql::NodeP& step)>;

/// The record's "dbt_detail": the node's own step of SQL (the output's query with every CTE whose body
/// `earlier` holds for, the rows of nodes before it, read by name and not written out) as `write` writes
/// it, as flat generic text without one, its columns and source table.
nlohmann::ordered_json snapshot_output(const NodeOutput& output,
                                       const std::function<bool(const sql::Node*)>& earlier = {},
                                       const StepWriter& write = {});
/// `snapshot_output` without its "columns": what a record holds of it beside the output's own list of
/// columns (`AuditRecord::output_columns`).
nlohmann::ordered_json snapshot_step(const NodeOutput& output,
                                     const std::function<bool(const sql::Node*)>& earlier = {},
                                     const StepWriter& write = {});

/// A record's "dbt_detail" as the record holds it: its members, and the columns that stand second among
/// them (after "sql_fragment") when the record holds them as the node output's list rather than as a
/// member. The list is shared with the output, so that a trail of long lists does not hold them twice.
struct DbtDetailView {
  const nlohmann::ordered_json& members;
  const std::optional<ColumnList>& columns;

  /// The detail as one value.
  nlohmann::ordered_json to_json() const;
  /// Writes the detail as `to_json` would give it, without building it.
  void write(support::JsonStreamWriter& out) const;
};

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
  /// The columns of "dbt_detail" when the record holds them as the node output's own list (see
  /// DbtDetailView); none when "dbt_detail" holds what it lists whole.
  std::optional<ColumnList> output_columns = std::nullopt;

  /// "dbt_detail" whole, as the trail writes it.
  DbtDetailView detail() const { return {dbt_detail, output_columns}; }
  /// The ten fields as a map, in field order.
  nlohmann::ordered_json to_dict() const;
  /// Calls `visit(key, field)` for the ten fields in field order, each field as it is held (a text, the
  /// list of warnings, "informatica_detail"'s map, "dbt_detail" as a DbtDetailView): what `to_dict` holds,
  /// without a copy.
  template <class Visit>
  void visit_fields(Visit&& visit) const {
    visit("node_name", node_name);
    visit("node_type", node_type);
    visit("mapping_name", mapping_name);
    visit("rule_name", rule_name);
    visit("confidence", confidence);
    visit("informatica_detail", informatica_detail);
    visit("dbt_detail", detail());
    visit("warnings", warnings);
    visit("reviewer_action", reviewer_action);
    visit("rule_source", rule_source);
  }
};

/// The node types of the trail records that carry warnings about no one node: those about one model
/// (how it is materialised or loaded, its hooks, its snapshot), named after the model, and those about a
/// whole mapping (what its graph's builder found, why it gives no model), named after the mapping.
inline constexpr std::string_view kModelRecord = "model";
inline constexpr std::string_view kMappingRecord = "mapping";

/// Whether `record` is about a model or a mapping rather than one node.
inline bool is_whole_record(const AuditRecord& record) {
  return record.node_type == kModelRecord || record.node_type == kMappingRecord;
}

/// A record of `kind` (kModelRecord or kMappingRecord) about `name` in mapping `mapping_name`, made by
/// `rule_name`, carrying `warnings`; graded as the dispatcher grades a node's warnings.
AuditRecord whole_record(std::string_view kind, std::string name, std::string mapping_name,
                         std::string rule_name, std::vector<std::string> warnings);

/// Adds `warnings` to `record` and grades it again.
void add_warnings(AuditRecord& record, std::span<const std::string> warnings);

/// What the models sharing one trail ask of it, worked out once for all of them: where the first record
/// of each node stands, and where the records of each confidence rank stand.
class TrailIndex {
 public:
  explicit TrailIndex(const std::vector<AuditRecord>& records);

  /// The number of records indexed.
  std::size_t size() const { return size_; }
  /// The place of the first record of `node_name`, if there is one.
  std::optional<std::size_t> position(const std::string& node_name) const;
  /// The places of the records whose confidence has `rank`, in order.
  const std::vector<std::size_t>& of_rank(int rank) const;

 private:
  std::size_t size_ = 0;
  std::unordered_map<std::string, std::size_t> positions_;
  std::vector<std::vector<std::size_t>> by_rank_;
};

/// The audit records of one dispatch, in the order they were recorded.
class AuditTrail {
 public:
  void record(AuditRecord record);
  /// One map per record with the ten keys in field order.
  std::vector<nlohmann::ordered_json> to_list() const;
  const std::vector<AuditRecord>& records() const { return *records_; }
  /// The records themselves, shared rather than copied (records added later show in it too).
  std::shared_ptr<const std::vector<AuditRecord>> shared() const { return records_; }
  /// The index of the records so far, made on first use and again after records were added.
  std::shared_ptr<const TrailIndex> index() const;

 private:
  std::shared_ptr<std::vector<AuditRecord>> records_ = std::make_shared<std::vector<AuditRecord>>();
  mutable std::shared_ptr<const TrailIndex> index_;
};

/// The audit records one model carries: the records of its mapping's dispatch, shared by all the models of
/// the mapping, with the records made when nodes were translated again for the model's own target in place
/// of the shared records of the same nodes (own records of other nodes come last).
class ModelAuditRecords {
 public:
  ModelAuditRecords() = default;
  /// `replaced` gives, for each own record in order, the index of the shared record it stands for;
  /// `index`, when given, indexes the shared records and spares `worst` a walk over them.
  ModelAuditRecords(std::shared_ptr<const std::vector<AuditRecord>> shared, std::vector<AuditRecord> own = {},
                    std::vector<std::optional<std::size_t>> replaced = {},
                    std::shared_ptr<const TrailIndex> index = nullptr);

  std::size_t size() const;
  bool empty() const { return size() == 0; }
  const AuditRecord& operator[](std::size_t i) const;
  /// The first record of the worst confidence, or null when there are none.
  const AuditRecord* worst() const;

  /// Iterates the records in order.
  class ConstIterator {
   public:
    using value_type = AuditRecord;
    using difference_type = std::ptrdiff_t;
    using reference = const AuditRecord&;
    using pointer = const AuditRecord*;
    using iterator_category = std::forward_iterator_tag;
    ConstIterator() = default;
    ConstIterator(const ModelAuditRecords* records, std::size_t i) : records_(records), i_(i) {}
    reference operator*() const { return (*records_)[i_]; }
    pointer operator->() const { return &(*records_)[i_]; }
    ConstIterator& operator++() {
      ++i_;
      return *this;
    }
    ConstIterator operator++(int) { return {records_, i_++}; }
    bool operator==(const ConstIterator& other) const { return i_ == other.i_; }

   private:
    const ModelAuditRecords* records_ = nullptr;
    std::size_t i_ = 0;
  };
  using const_iterator = ConstIterator;
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

  /// Adds `record` after every other record (it stands for no shared record).
  void add(AuditRecord record);
  /// The record added last by `add` or the constructor, when it adds one (stands for no shared record).
  AuditRecord* last_added() { return added_.empty() ? nullptr : &own_[added_.back()]; }

  /// The shared records (null when there are none).
  const std::shared_ptr<const std::vector<AuditRecord>>& shared() const { return shared_; }
  /// The own records, each with the index of the shared record it stands for (none when it adds one).
  const std::vector<AuditRecord>& own() const { return own_; }
  const std::vector<std::optional<std::size_t>>& replaced() const { return replaced_; }

 private:
  std::shared_ptr<const std::vector<AuditRecord>> shared_;
  std::vector<AuditRecord> own_;
  std::vector<std::optional<std::size_t>> replaced_;
  // Shared index to own index, sorted by shared index; own records that add one, in order.
  std::vector<std::pair<std::size_t, std::size_t>> by_shared_;
  std::vector<std::size_t> added_;
  std::shared_ptr<const TrailIndex> index_;
};

}  // namespace vz::core
