// The rows a node reads: its data upstream (the one that descends from its other upstreams) and, for
// every connected input port, the upstream column or computed value that feeds it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/mapping_context.hpp"
#include "dbt/expr_translator.hpp"

namespace vz::dbt::rules {

/// The data a node reads, resolved through its connectors.
struct NodeInput {
  /// The data upstream's instance name and its stored output; when ports are fed by sibling branches
  /// that keep the same rows, the last branch applied over the data upstream's rows and those rows,
  /// which carry every aligned branch's columns.
  std::string upstream;
  core::NodeOutputP output;
  /// What the node's select calls those rows: the upstream's name in lower case (with the group's name
  /// when the rows are one group of a router).
  std::string rows_name;
  /// Connected input port to the data upstream's column that feeds it.
  PortColumns port_columns;
  /// Connected input ports whose value is computed in the node's own select (a generator's value, or
  /// NULL for a port whose feeding column the data upstream does not carry), in port order.
  std::vector<std::pair<std::string, sql::NodeP>> computed;
};

/// The declared datatype of each port of the node's transformation, for the functions whose result
/// depends on the type of what they read (TO_CHAR of a date, LPAD of a number); none without one.
PortTypes declared_port_types(const inf::reader::GraphNode& node);

/// The rows a node reads from one upstream, and what its select calls them.
struct UpstreamRows {
  core::NodeOutputP output;
  std::string name;
};

/// The rows `node` reads from `upstream` (whose stored output is `output`) through its input ports
/// `ports`: when the upstream routes rows into groups and the ports of `ports` that it feeds all read
/// ports of one group, that group's rows (named after the upstream and the group); else `output`.
UpstreamRows rows_read(const inf::reader::GraphNode& node, const std::string& upstream,
                       const core::NodeOutputP& output, const std::vector<std::string>& ports,
                       const core::MappingContext& context);

/// True when the output has rows of its own (not only values computed where a consumer wires them).
bool has_rows(const core::NodeOutput& output);

/// The node's input, or nothing when no upstream has a stored output with rows. A connected port that
/// cannot be resolved, even through the branches aligned with the data upstream, adds the warning "{label}
/// '{node}': input port ..." and reads NULL.
std::optional<NodeInput> resolve_node_input(const inf::reader::GraphNode& node, core::MappingContext& context,
                                            std::string_view label);

/// resolve_node_input for a rule that needs rows: when there are none, the warning "{label} '{node}': no
/// upstream found" is added and nothing is returned.
std::optional<NodeInput> require_node_input(const inf::reader::GraphNode& node, core::MappingContext& context,
                                            std::string_view label);

/// The same for a subset of the node's input ports (one side of a join): the data upstream is chosen
/// among the instances that feed one of `ports`, and only those ports are resolved.
std::optional<NodeInput> resolve_ports_input(const inf::reader::GraphNode& node,
                                             const std::vector<inf::reader::Port>& ports,
                                             core::MappingContext& context, std::string_view label);

/// What a node's select reads from: the CTEs to put in front, the FROM item, the data upstream's columns,
/// and every connected input port's column in that frame (computed values included).
struct InputFrame {
  std::vector<sql::NodeP> ctes;
  sql::NodeP from;
  std::string from_name;  ///< what the select calls the FROM item (its table name or alias)
  /// The data upstream's output and its columns.
  core::NodeOutputP upstream;
  core::ColumnList columns;
  PortColumns port_columns;
};

/// The frame over a resolved input: the upstream's SQL as a CTE named after it in lower case (none when
/// it has no SQL), with computed ports added as columns of a derived table over it.
InputFrame input_frame(const NodeInput& input);

/// A column name with the value that fills it.
using NamedValue = std::pair<std::string, sql::NodeP>;

/// `value` under `name`: the value itself when it is the column of that name, else `value AS name`.
sql::NodeP named_item(const sql::NodeP& value, const std::string& name);

/// Each of `ports` with the frame column that feeds it (NULL when none does).
std::vector<NamedValue> fed_ports(const InputFrame& frame, const std::vector<std::string>& ports);

/// A passive node's select over `from`: the upstream's columns that none of its own ports shadows, then
/// each own port under its own name. Returns the output columns and the select without a WHERE.
std::pair<std::vector<std::string>, sql::NodeP> passive_select(const core::ColumnList& upstream_columns,
                                                               const std::vector<NamedValue>& own,
                                                               sql::NodeP from);
/// The same over a frame, each of `own_ports` read from the column that feeds it.
std::pair<std::vector<std::string>, sql::NodeP> passive_select(const InputFrame& frame,
                                                               const std::vector<std::string>& own_ports);

/// True when every one of `ports` reads the upstream column of its own name and nothing is computed:
/// the node changes no column and may hand its upstream's rows on unchanged.
bool reads_own_names(const NodeInput& input, const std::vector<std::string>& ports);

/// The order the upstream's rows come in, as ORDER BY items over its columns: its sort keys; empty when
/// it has none.
std::vector<sql::NodeP> row_order(const core::NodeOutput& upstream);

/// The upstream's sort keys when the node's select, made of the upstream's columns and `own` (its own
/// ports with their values), still carries every key column with the upstream's value: a node that keeps
/// its rows in order hands the order on. Nothing when the upstream has none or a port shadows a key.
std::optional<std::vector<core::SortKey>> kept_sort_keys(const core::NodeOutput& upstream,
                                                         const std::vector<NamedValue>& own);

/// `query` with the frame's CTEs in front.
sql::NodeP with_frame(const InputFrame& frame, sql::NodeP query);

}  // namespace vz::dbt::rules
