// The PySpark notebook generator: one notebook per mapping in the Databricks notebook-source format,
// written against the runtime library zelto_lib_pyspark, with one audit entry per translated node.
//
// Every instance of the mapping gets a data-frame variable of its own, bound in the graph's order from
// the variables of its upstreams: each input port reads the upstream column its connector names, so a
// filter limits only what lies downstream of it and renamed ports keep their values.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "codegen/codegen_base.hpp"
#include "inf/reader/port_facts.hpp"
#include "pyspark/notebook_formatter.hpp"

namespace vz::pyspark {

class PySparkGenerator : public codegen::CodegenBase {
 public:
  /// A generator for one mapping (whose dataflow graph must be built). `session`, when given, is the
  /// session that runs the mapping: its values for the instances win over the mapping's.
  PySparkGenerator(const inf::model::Mapping& mapping, const inf::model::Folder& folder,
                   const inf::model::Session* session = nullptr);

  /// The mapping's notebook, then the further notebooks in the order the handlers made them. Call once.
  /// Throws std::invalid_argument when the mapping has no dataflow graph.
  std::vector<codegen::GeneratedFile> generate();

 protected:
  void collect_metadata() override;
  std::string translate_token(const inf::parser::Token& token) override;
  std::string expr_in_op(const inf::parser::Node& node) override;
  std::string expr_node(const inf::parser::Node& node) override;
  std::string operand(const inf::parser::Node& node, std::size_t index) override;

 private:
  using Handler = void (PySparkGenerator::*)(const inf::reader::GraphNode&);
  /// Transformation kind to its handler.
  static const std::vector<std::pair<inf::model::TransformationType, Handler>>& handler_map();

  void emit_code();
  /// Writes one node through the handler of its type.
  void emit_node(const inf::reader::GraphNode& node);
  std::string collect_imports() const;
  std::string build_header(std::string_view import_line) const;
  NotebookMetadata notebook_metadata() const;

  // ---- Frames ----

  /// The data-frame variable of an instance ("df_" and its name as an identifier, unique).
  const std::string& frame_var(const inf::reader::GraphNode& node);
  const std::string& frame_var(std::string_view instance);
  /// A table expression with one column per entry of `columns` (column name, input port of `node`),
  /// each read from the upstream column that feeds the port (NULL when none does); columns of several
  /// upstreams are aligned row by row.
  std::string input_table(const inf::reader::GraphNode& node,
                          const std::vector<std::pair<std::string, std::string>>& columns);
  /// The input table of `node` over all its input ports, each column named after its port (lower case).
  std::string input_ports_table(const inf::reader::GraphNode& node);
  /// Writes "<var> = <table>" and binds the node's variable; returns the line.
  std::string bind(const inf::reader::GraphNode& node, const std::string& table);
  /// The confidence of a node: `base` (one of core's levels), or worse when the warnings added since
  /// `first_warning` say so.
  std::string graded(std::string_view base, std::size_t first_warning) const;
  /// Notes that the generated text calls the runtime's functions.
  void uses_functions() { used_imports_.insert("ZtFunctions"); }

  // ---- Handlers ----

  void handle_source_qualifier(const inf::reader::GraphNode& node);
  void handle_expression(const inf::reader::GraphNode& node);
  void handle_filter(const inf::reader::GraphNode& node);
  void handle_target(const inf::reader::GraphNode& node);
  void handle_update_strategy(const inf::reader::GraphNode& node);
  void handle_lookup(const inf::reader::GraphNode& node);
  void handle_joiner(const inf::reader::GraphNode& node);
  void handle_router(const inf::reader::GraphNode& node);
  void handle_aggregator(const inf::reader::GraphNode& node);
  void handle_union(const inf::reader::GraphNode& node);
  void handle_sequence(const inf::reader::GraphNode& node);
  void handle_normalizer(const inf::reader::GraphNode& node);
  void handle_mapplet(const inf::reader::GraphNode& node);
  void handle_sorter(const inf::reader::GraphNode& node);
  void handle_rank(const inf::reader::GraphNode& node);
  void handle_stored_procedure(const inf::reader::GraphNode& node);
  /// A node without a handler: its rows pass through unchanged, with a warning and a "stub" entry.
  void handle_unsupported(const inf::reader::GraphNode& node);

  /// Writes the lookup object of a Lookup instance (its table, condition and policy) at the start of the
  /// frame block; returns its variable.
  const std::string& emit_lookup_setup(const inf::reader::GraphNode& node);
  /// Writes the notebook of a mapplet instance (a further file): one function of the mapplet's logic,
  /// the lines `body` (written inline in the mapping's notebook, `inputs` their lines that bind the
  /// Input transformations, to the parameter each reads instead), returning its Output transformations'
  /// tables by name.
  void write_mapplet_notebook(const inf::model::Mapplet& mapplet, std::vector<std::string> body,
                              const std::map<std::size_t, std::pair<std::string, std::string>>& inputs,
                              const std::vector<std::pair<std::string, std::string>>& outputs,
                              const std::set<std::string>& parameters);
  /// The comment line that opens a node's lines.
  void node_comment(const inf::reader::GraphNode& node, std::string_view type);
  /// Writes "fc = <var>.cols()" and the assignments of the node's variable and output ports that carry
  /// an expression, in the order the tool evaluates them; returns the lines written.
  std::vector<std::string> compute_ports(const inf::reader::GraphNode& node, bool outputs);

  // ---- Expressions ----

  /// A port's expression as a column expression of the accessor `fc`; a plain value is a column of it
  /// (`zt.lit`), as the runtime takes only columns where a column is expected.
  std::string port_expression(const inf::parser::ExprTree& tree);
  /// A column of the plain Python value `text` for every row: "zt.lit(<text>)".
  std::string literal_column(std::string_view text);
  /// The notebook variable of a mapping parameter (recorded for the widget cell).
  std::string parameter_variable(std::string_view name);
  /// True when the text of the subtree is a plain Python value (no column, no runtime call).
  static bool plain_value(const inf::parser::Child& child);
  static bool plain_value(const inf::parser::Node& node);

  const inf::model::Session* session_;
  std::shared_ptr<const inf::reader::PortFacts> facts_;
  // The positions of the graph's Update Strategies and of its Routers (position rows), found for its
  // first target; forgotten when the graph changes (a mapplet's inside has a graph of its own).
  struct FlaggingRows {
    std::vector<std::uint64_t> updates, routers;
  };
  std::optional<FlaggingRows> flagging_rows_;
  std::set<std::string> used_imports_;
  std::unordered_map<std::string, std::string> frame_vars_;
  std::set<std::string> taken_vars_;
  std::set<std::string, std::less<>> bound_;
  /// Lower-cased port name to the column text that stands for it, where it is not "fc.<port>".
  std::unordered_map<std::string, std::string> name_overrides_;
  /// Subtrees of an expression that stand for a column while it is translated (a nested aggregate's
  /// inner calls), to that column's text.
  std::unordered_map<const inf::parser::Node*, std::string> node_overrides_;
  /// Parameter name to its widget.
  std::map<std::string, NotebookParameter> widgets_;
  /// The variables of the parameters that expressions have read (a mapplet's function takes them).
  std::set<std::string> read_parameters_;
  /// Where the output ports of an instance are read, where it is not its own variable: (instance, port
  /// in lower case) to the variable holding them and the column's name there (a Router's groups).
  std::map<std::pair<std::string, std::string>, std::pair<std::string, std::string>> port_sources_;
  /// Sequence Generators, whose values a consumer computes for its own rows.
  std::set<std::string, std::less<>> generators_;
  /// Lookup instance name in lower case to the variable of its lookup object.
  std::map<std::string, std::string> lookup_vars_;
  /// Written lines of the lookup objects, put at the start of the frame block.
  std::vector<std::string> lookup_lines_;
};

/// True when a port's expression is the port itself (an input/output port written out).
bool reads_only_itself(const inf::model::TransformField& field);

/// The notebooks of one mapping with what the generator recorded.
struct NotebookSet {
  std::vector<codegen::GeneratedFile> files;
  std::vector<codegen::AuditEntry> audit_entries;
  std::vector<std::string> warnings;
};

/// Generates the notebooks of `mapping` of `folder` (run by `session` when given); the conversion road
/// calls it for every mapping.
NotebookSet generate_notebooks(const inf::model::Mapping& mapping, const inf::model::Folder& folder,
                               const inf::model::Session* session = nullptr);

}  // namespace vz::pyspark
