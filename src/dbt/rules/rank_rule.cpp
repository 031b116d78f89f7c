/*
 * Keeps the first rows of each group by numbering them in an inner select and filtering on that
 * number in an outer one. The facts supply the rank port, grouping, direction and count; each is
 * turned into frame columns and passed to rank_windows, which builds the rank index and the row
 * number. The checks come before any SQL is built, and each one that fails adds a warning and
 * returns early. If the upstream has no sort order, its rows are numbered in a further select
 * below the inner one, so that ties have something to be cut by.
 */
#include "dbt/rules/rank_rule.hpp"

#include <optional>

#include <fmt/format.h>

#include "dbt/rules/node_input.hpp"
#include "dbt/rules/upstream_outputs.hpp"
#include "inf/reader/port_facts.hpp"
#include "inf/reader/transformation_facts.hpp"
#include "support/text.hpp"

namespace vz::dbt::rules {

namespace {

// The frame column that feeds `port`, or the port's own name when no connector feeds it.
sql::NodeP port_value(const InputFrame& frame, const std::string& port) {
  const auto it = frame.port_columns.find(port);
  return sql::column(it == frame.port_columns.end() ? port : it->second);
}

// Both helper columns sit beside the upstream's own columns under a star, so their names must
// differ from any upstream column or references to them become ambiguous.
constexpr std::string_view kArrival = "_rank_arrival";
constexpr std::string_view kRow = "_rank_row";

}  // namespace

// Both windows share the partition and the leading sort, so they differ only on ties. Descending
// values 90, 90, 80 get the indexes 1, 1, 3 and the row numbers 1, 2, 3; a cut at 2 keeps both
// 90s.
std::pair<sql::NodeP, sql::NodeP> rank_windows(const std::vector<sql::NodeP>& partition,
                                               const sql::NodeP& rank_value, sql::SortDir direction,
                                               std::vector<sql::NodeP> arrival) {
  sql::NodeP index = sql::window(sql::func("RANK"), {sql::ordered(rank_value, direction)}, partition);
  // The rank value has to come first, since the arrival order may only decide between rows whose
  // rank values are equal.
  arrival.insert(arrival.begin(), sql::ordered(rank_value, direction));
  sql::NodeP row = sql::window(sql::func("ROW_NUMBER"), std::move(arrival), partition);
  return {std::move(index), std::move(row)};
}

core::NodeOutputP RankRule::translate(const inf::reader::GraphNode& node,
                                      core::MappingContext& context) const {
  const auto input = resolve_node_input(node, context, "Rank");
  if (!input) {
    context.warnings.push_back(fmt::format("Rank '{}': no upstream — cannot translate", node.instance_name));
    return core::make_output({});
  }
  const inf::reader::RankFacts& ports = *context.facts().transformations().rank(node.instance_name);
  const std::string& rank_field = ports.rank_port;
  if (rank_field.empty()) {
    context.warnings.push_back(
        fmt::format("Rank '{}': no 'Rank Field' attribute or RANKPORT — passthrough", node.instance_name));
    return core::make_output({.columns = input->output->columns, .sql_expr = input->output->sql_expr});
  }
  std::vector<std::string> columns =
      ports.outputs.empty() ? input->output->columns.to_vector() : ports.outputs;
  if (!input->output->sql_expr) {
    context.warnings.push_back(
        fmt::format("Rank '{}': no upstream SQL expression — passthrough", node.instance_name));
    return core::make_output({.columns = std::move(columns)});
  }
  const std::optional<std::int64_t>& rank_number = ports.rank_count;
  if (!rank_number) {
    context.warnings.push_back(
        fmt::format("Rank '{}': could not build RANK() SQL — passthrough (number of "
                    "ranks '{}' is not a whole number)",
                    node.instance_name, ports.rank_count_text));
    return core::make_output({.columns = std::move(columns), .sql_expr = input->output->sql_expr});
  }

  const InputFrame frame = input_frame(*input);
  std::vector<sql::NodeP> partition;
  for (const auto& port : ports.group_by) partition.push_back(port_value(frame, port));
  const sql::SortDir direction = ports.top ? sql::SortDir::Desc : sql::SortDir::Asc;
  // Rows of equal rank are cut in the order they arrive: the upstream's sort order, else the order of
  // its rows, numbered first.
  std::vector<sql::NodeP> arrival = row_order(*input->output);
  sql::NodeP from = frame.from;
  // The numbering needs a select of its own because a window's ORDER BY cannot use an alias
  // defined in the same select. The star keeps the upstream columns visible to the partition and
  // rank value.
  if (arrival.empty()) {
    from = sql::derived(
        sql::select({sql::star(), sql::alias(sql::window(sql::func("ROW_NUMBER"), {}), kArrival)}, from),
        "_rank_input");
    arrival.push_back(sql::column(kArrival));
  }
  auto [index_window, row_window] =
      rank_windows(partition, port_value(frame, rank_field), direction, arrival);

  // The inner select carries the rank's ports (or, without output ports, the upstream's columns), the
  // rank index and the row number; the outer one keeps the rows within the number of ranks.
  const std::string index = ports.index_port.empty() ? "_rnk" : ports.index_port;
  std::vector<sql::NodeP> inner_items;
  std::vector<sql::NodeP> outer_items;
  if (ports.outputs.empty()) {
    inner_items.push_back(sql::star());
    // Naming the columns here, not using a star, keeps the rank index and row number out of the
    // result.
    for (const auto& column : columns) outer_items.push_back(sql::column(column));
  } else {
    for (const auto& [port, value] : fed_ports(frame, ports.outputs)) {
      outer_items.push_back(sql::column(port));
      // The index port is left out of the inner select because the rank window is added under that
      // very name just below; adding both would give two columns of one name.
      if (port != ports.index_port) inner_items.push_back(named_item(value, port));
    }
  }
  inner_items.push_back(sql::alias(std::move(index_window), index));
  inner_items.push_back(sql::alias(std::move(row_window), kRow));
  sql::NodeP inner = sql::derived(sql::select(std::move(inner_items), std::move(from)), "_ranked");
  // The filter belongs in the outer select, since WHERE is evaluated before window functions. With
  // a count of 3, row numbers 1 to 3 of each group pass.
  sql::NodeP outer = sql::select(std::move(outer_items), std::move(inner), {},
                                 sql::lte(sql::column(kRow), sql::integer(*rank_number)));
  return core::make_output({.columns = std::move(columns), .sql_expr = with_frame(frame, std::move(outer))});
}

}  // namespace vz::dbt::rules
