// The translation state of one target of one mapping: node outputs, warnings, expression details, the
// audit trail and what the rules leave for the mapping translator.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/audit_grading.hpp"
#include "core/column_list.hpp"
#include "inf/model/export_records.hpp"
#include "inf/reader/dataflow_graph.hpp"
#include "inf/reader/port_facts.hpp"
#include "inf/reader/transformation_facts.hpp"
#include "sql/ast.hpp"

namespace vz::core {

/// A column ordering: column name and direction ("ASC" or "DESC").
using SortKey = std::pair<std::string, std::string>;

/// The output of one translated node. Stored outputs are shared between nodes and never changed.
struct NodeOutput {
  /// The output column names, in order (shared with the outputs they were read from).
  ColumnList columns{};
  /// The node's query; SQL text that is not a tree (a mapplet's macro call) is held as a raw node.
  sql::NodeP sql_expr{};
  /// The source table a source definition's output reads.
  std::optional<std::string> source_table{};
  /// The order the node's rows come in, when a rule fixes one.
  std::optional<std::vector<SortKey>> sort_keys{};
  /// Columns without rows of their own (a generator's values), computed where a consumer wires them:
  /// column name to the expression that yields its value in the consumer's select.
  std::vector<std::pair<std::string, sql::NodeP>> computed_columns{};
  /// The rows of each output group of a node that routes rows into groups (a router), by group name,
  /// with the same columns as the node's own output: a consumer that reads the ports of one group reads
  /// that group's rows.
  std::vector<std::pair<std::string, std::shared_ptr<const NodeOutput>>> group_outputs{};
};

using NodeOutputP = std::shared_ptr<const NodeOutput>;

/// Builds a shared output.
inline NodeOutputP make_output(NodeOutput output) {
  return std::make_shared<const NodeOutput>(std::move(output));
}

/// What a rule set keeps for one target beyond node outputs and warnings (the records its model
/// carries: macros, stubs, an Update Strategy's analysis); each rule set derives its own.
struct TargetRecords {
  virtual ~TargetRecords() = default;
};

/// The translation state of one target of one mapping (or of the whole mapping without a target).
class MappingContext {
 public:
  /// A context over `graph`, translated for `session` when one is given; the facts are read from the
  /// graph, the mapping, the folder and the session unless given (they may be shared by the contexts of
  /// all targets of one mapping, and must have been read for the same session).
  MappingContext(const inf::model::Mapping& mapping, const inf::model::Folder* folder,
                 const inf::reader::DataflowGraph& graph, std::optional<std::string> current_target = {},
                 std::shared_ptr<const inf::reader::PortFacts> facts = nullptr,
                 const inf::model::Session* session = nullptr);

  const inf::model::Mapping& mapping;
  const inf::model::Folder* folder;
  const inf::reader::DataflowGraph& graph;
  std::optional<std::string> current_target;
  /// The session the mapping is translated for, when one is; its per-instance values win.
  const inf::model::Session* const session;

  /// Instance name to its stored output (written by the dispatcher only).
  std::unordered_map<std::string, NodeOutputP> node_outputs{};
  /// Warnings of the nodes' translation: the dispatcher hands each node's new ones to its audit record.
  std::vector<std::string> warnings{};
  /// Warnings about what the context translates as a whole rather than one node (for a target, how its
  /// model is materialised, loaded or snapshotted; for the mapping's own context, the whole mapping): the
  /// trail carries them in a record of their own, and the model's metadata with the others.
  std::vector<std::string> model_warnings{};
  /// Expression instance name to its per-port detail records.
  std::unordered_map<std::string, nlohmann::ordered_json> expression_details{};
  AuditTrail audit{};
  /// Names of the mapping parameters that overrides and filters use.
  std::set<std::string> variables_used{};
  /// The rule set's own records of this target (see TargetRecords); none until a rule adds some.
  std::unique_ptr<TargetRecords> records{};
  /// How the audit records write a node's step (the SQL as the target's files write it); the generic
  /// text form when empty. A scratch context takes its base's.
  StepWriter step_writer{};

  /// A scratch context for translating nodes again over `base` (which must outlive it): the same mapping,
  /// folder, graph, target, session and port facts; it reads the stored outputs of `base` where it has
  /// none of its own, and whatever it collects stays in it.
  static std::unique_ptr<MappingContext> scratch(const MappingContext& base);

  /// The stored output of `instance_name` (or, in a scratch context, of its base), or null.
  NodeOutputP output_of(std::string_view instance_name) const;
  /// Stores a node's output under its instance name (the dispatcher's way of writing node_outputs) and
  /// remembers its query, so that the audit of a later node can tell its own step from the rows before.
  void store_output(const std::string& instance_name, NodeOutputP output);
  /// True when `query` is the query of an output stored through store_output here or in the base context.
  bool is_stored_query(const sql::Node* query) const;
  /// The context a scratch context reads through to; null for a context of its own.
  const MappingContext* base() const { return base_; }
  /// The mapping's dataflow and the settings of its instances (`facts().transformations()`).
  const inf::reader::PortFacts& facts() const { return *facts_; }
  std::shared_ptr<const inf::reader::PortFacts> shared_facts() const { return facts_; }

 private:
  std::shared_ptr<const inf::reader::PortFacts> facts_;
  const MappingContext* base_ = nullptr;
  std::unordered_set<const sql::Node*> stored_queries_;
};

}  // namespace vz::core
