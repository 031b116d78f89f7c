// The base of the code generators outside dbt: the state of one mapping's generation, the names of its
// nodes, tables and ports, queries over its dataflow graph, attribute extraction, and the operator part
// of translating an Informatica expression into a target language.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "codegen/codegen_records.hpp"
#include "codegen/indented_writer.hpp"
#include "core/scd_detector.hpp"
#include "dbt/update_strategy.hpp"
#include "inf/model/export_records.hpp"
#include "inf/model/parse_tree.hpp"
#include "inf/reader/dataflow_graph.hpp"

namespace vz::codegen {

class CodegenBase {
 public:
  /// A generator for `mapping` of `folder` (both must outlive it); nothing is read yet. A mapping
  /// without a dataflow graph gives a generator whose `graph()` is null.
  CodegenBase(const inf::model::Mapping& mapping, const inf::model::Folder& folder);
  virtual ~CodegenBase() = default;
  CodegenBase(const CodegenBase&) = delete;
  CodegenBase& operator=(const CodegenBase&) = delete;

  const inf::model::Mapping& mapping() const { return mapping_; }
  const inf::model::Folder& folder() const { return folder_; }
  const inf::reader::DataflowGraph* graph() const { return graph_; }
  /// The warnings of this generation, in the order added.
  const std::vector<std::string>& warnings() const { return warnings_; }
  /// One entry per recorded node, in recording order.
  const std::vector<AuditEntry>& audit_entries() const { return audit_entries_; }

  /// `name` in lower case; nothing else changes.
  static std::string format_name(std::string_view name);
  /// "Source Definition" for instance type SOURCE, "Target Definition" for TARGET (or those texts
  /// themselves), else the node's transformation type.
  static std::string node_type(const inf::reader::GraphNode& node);
  /// The name of the node's resolved definition, or its transformation name when it is unresolved.
  static std::string definition_name(const inf::reader::GraphNode& node);
  /// True for an output port: a known port type holding "OUTPUT" and not "LOOKUP", or a text outside
  /// the vocabulary holding "OUTPUT" in any case.
  static bool is_output_port(const inf::model::TransformField& field);
  /// True when the node is a source (also an instance type that reads "Source Definition").
  static bool is_source(const inf::reader::GraphNode& node);
  /// True when the node is a target (also an instance type that reads "Target Definition").
  static bool is_target(const inf::reader::GraphNode& node);

 protected:
  /// Fills the source tables, the target names and the SCD verdicts of the targets, walking the graph's
  /// topological order. A generator that collects more calls this first.
  virtual void collect_metadata();
  /// Records the node's source table under its instance name.
  void handle_source(const inf::reader::GraphNode& node);
  /// Appends an audit entry for `node` carrying a copy of every warning so far.
  void record_audit(const inf::reader::GraphNode& node, std::string code, std::string confidence);

  // ---- Graph queries (over the graph's connectors) ----

  /// The source table of the first connector into `node` whose origin is a source; "unknown_source".
  std::string find_upstream_source(const inf::reader::GraphNode& node) const;
  /// The second distinct upstream of `node` (the only one when there is one) as its source table or its
  /// formatted instance name; "unknown_right" without an upstream.
  std::string find_joiner_right_source(const inf::reader::GraphNode& node) const;
  /// The targets `node` feeds directly, each once, in the order of their first connector.
  std::vector<std::string> find_downstream_targets(const inf::reader::GraphNode& node) const;
  /// The target nearest downstream of `node` (breadth first), else the first target name, else "output".
  std::string find_first_downstream_target(const inf::reader::GraphNode& node) const;

  // ---- Attribute extraction ----

  /// The "Filter Condition" as target code: the translated tree, else the raw text as a Python literal;
  /// else the first output port's translated expression; else nothing.
  std::optional<std::string> extract_filter_condition(const inf::model::Transformation* transformation);
  /// The key of a "Lookup condition" of one comparison (its left side, unqualified), else the ports
  /// typed as lookup inputs.
  static std::vector<std::string> extract_lookup_keys(const inf::model::Transformation* transformation);
  /// The ports a lookup returns (lookup output types), in port order.
  static std::vector<std::string> get_lookup_output_cols(const inf::model::Transformation* transformation);
  /// The first aggregate function (other than COUNT) of an expression, lower-cased; "count" when none.
  static std::string extract_aggregate_func(const inf::parser::Child& tree);
  /// The formatted column an aggregate reads, "*" when it reads none.
  static std::string extract_aggregate_input(const inf::parser::Child& tree);

  // ---- Expression translation ----

  /// The target text of a parse-tree node or token.
  std::string translate_expr(const inf::parser::Child& child);
  std::string translate_expr(const inf::parser::Node& node) { return expr_node(node); }
  /// A token's text in the target language.
  virtual std::string translate_token(const inf::parser::Token& token) = 0;
  /// The membership test of an `in_op` (or `not_in_op`) node.
  virtual std::string expr_in_op(const inf::parser::Node& node) = 0;
  /// A node's text. The base writes start, comparison, AND, OR, NOT, the arithmetic operators, unary
  /// minus and NOT IN; other kinds join their children's texts with blanks ("None" without children).
  /// A generator handles its own kinds and passes the rest here.
  virtual std::string expr_node(const inf::parser::Node& node);
  /// The text of operand `index` of an operator node; a generator may wrap it.
  virtual std::string operand(const inf::parser::Node& node, std::size_t index) {
    return translate_expr(node.children[index]);
  }

  const inf::model::Mapping& mapping_;
  const inf::model::Folder& folder_;
  const inf::reader::DataflowGraph* graph_;
  IndentedWriter writer_;
  std::vector<std::string> warnings_;
  std::vector<AuditEntry> audit_entries_;
  /// Source instance name to its formatted table name, in the order first recorded.
  std::vector<std::pair<std::string, std::string>> source_tables_;
  /// Formatted target table names, one per target instance, in graph order.
  std::vector<std::string> target_names_;
  std::vector<GeneratedFile> extra_files_;
  std::optional<dbt::UpdateStrategyAnalysis> update_strategy_analysis_;
  /// Mapping parameter names met in expressions (without "$$").
  std::set<std::string> parameters_;
  /// Formatted target name to the SCD verdict of that target (only verdicts that find one).
  std::vector<std::pair<std::string, core::SCDAnalysis>> scd_analyses_;

  /// The recorded table of a source instance, or null.
  const std::string* source_table_of(std::string_view instance) const;
  /// The recorded verdict of a formatted target name, or null.
  const core::SCDAnalysis* scd_analysis_of(std::string_view target) const;

 private:
  // Instance name to the positions of its outgoing edges, built on first use.
  const std::vector<std::size_t>& outgoing(std::string_view instance) const;
  mutable std::optional<std::unordered_map<std::string, std::vector<std::size_t>>> outgoing_;
};

}  // namespace vz::codegen
