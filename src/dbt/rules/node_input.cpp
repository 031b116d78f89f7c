/*
 * Works out which upstream supplies a node's rows and where each connected port's value comes
 * from, then builds the SQL pieces the node's select reads. The three public resolve functions
 * share resolve_input, which yields a NodeInput. input_frame turns that into an InputFrame, and
 * fed_ports and passive_select draw select items from the frame. A query built over frame.from
 * names its rows by the frame's CTE, so with_frame has to wrap it at the end. row_order and
 * kept_sort_keys carry the upstream's sort order into window values and on to the node's
 * consumers.
 */
#include "dbt/rules/node_input.hpp"

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

#include "dbt/rules/aligned_branches.hpp"
#include "dbt/rules/hand_on_walk.hpp"
#include "dbt/rules/upstream_outputs.hpp"
#include "inf/reader/port_facts.hpp"

namespace vz::dbt::rules {

// Only an output made solely of computed columns fails this test: one with no SQL, no source table
// and no computed columns still counts as having rows.
bool has_rows(const core::NodeOutput& output) {
  return output.sql_expr || output.source_table || output.computed_columns.empty();
}

namespace {

// The pointer leads into `output`, so it is good only while that output is alive; the first entry
// of the name wins, and null means there is none.
const sql::NodeP* computed_column(const core::NodeOutput& output, std::string_view column) {
  for (const auto& [name, expr] : output.computed_columns)
    if (name == column) return &expr;
  return nullptr;
}

// Lists of columns up to this long are scanned for a name, and so is any list for up to this many names:
// a hash costs more than it saves on them.
constexpr std::size_t kScannedColumns = 16;

// The upstream that descends from the most of the others (the first in connector order on a tie).
const NamedOutput* data_upstream(const std::vector<NamedOutput>& candidates,
                                 const core::MappingContext& context) {
  const auto& facts = context.facts();
  std::vector<std::optional<std::size_t>> positions;
  positions.reserve(candidates.size());
  for (const auto& candidate : candidates) positions.push_back(facts.position(candidate.first));
  // Many candidates are counted through the graph's rows of ancestors, when no two stand at one position.
  std::vector<std::uint64_t> among;
  // Up to 16 candidates are compared pair by pair; beyond that, one bit set of candidate positions
  // replaces the inner loop over all the others.
  bool by_rows = candidates.size() > kScannedColumns;
  if (by_rows) {
    among = facts.position_row();
    for (const auto& position : positions) {
      if (!position) continue;
      // One bit per graph position, 64 to a word: position 70 is bit 6 of word 1.
      const std::uint64_t bit = std::uint64_t{1} << (*position % 64);
      std::uint64_t& word = among.at(*position / 64);
      // A bit can stand for one candidate only. Two at the same position would be counted once, so
      // the count falls back to comparing pairs.
      if (word & bit) by_rows = false;
      word |= bit;
    }
  }
  const NamedOutput* best = nullptr;
  // Starting below zero lets a candidate with no ancestors among the others win, so the result is
  // null only for an empty list.
  std::ptrdiff_t best_count = -1;
  for (std::size_t c = 0; c < candidates.size(); ++c) {
    std::ptrdiff_t count = 0;
    // A candidate without a position in the graph keeps count 0 and is chosen only when no other
    // descends from anything and it comes first.
    if (positions[c] && by_rows) {
      // The candidate itself counts only on a cycle, where it is its own ancestor.
      count = static_cast<std::ptrdiff_t>(facts.ancestors_among(*positions[c], among)) -
              (facts.descends_from(*positions[c], *positions[c]) ? 1 : 0);
    } else if (positions[c]) {
      for (std::size_t o = 0; o < candidates.size(); ++o)
        if (o != c && positions[o] && facts.descends_from(*positions[c], *positions[o])) ++count;
    }
    // The strict comparison keeps the earlier candidate on a tie: counts 1, 2, 2 choose the
    // second.
    if (count > best_count) best = &candidates[c], best_count = count;
  }
  return best;
}

}  // namespace

UpstreamRows rows_read(const inf::reader::GraphNode& node, const std::string& upstream,
                       const core::NodeOutputP& output, const std::vector<std::string>& ports,
                       const core::MappingContext& context) {
  UpstreamRows rows{output, cte_name(upstream)};
  if (output->group_outputs.empty()) return rows;
  const inf::reader::GraphNode* from = context.graph.nodes.find(upstream);
  if (!from) return rows;
  const std::string* group = nullptr;
  for (const auto& port : ports) {
    const inf::reader::PortFeed* feed = context.facts().feed(node.instance_name, port);
    // Ports that are unconnected or fed by another instance say nothing about which group of this
    // upstream is read.
    if (!feed || feed->from_instance != upstream) continue;
    const auto* field = inf::reader::field_of(*from, feed->from_field);
    // A field without a group, or a second group beside the first, means no single group holds all
    // the columns, so the whole output is used.
    if (!field || !field->group_name || (group && *group != *field->group_name)) return rows;
    group = &*field->group_name;
  }
  if (!group) return rows;
  // With upstream RTR and group HIGH the rows are named by cte_name("RTR_HIGH"). A group without
  // stored rows falls through to the whole output.
  for (const auto& [name, group_rows] : output->group_outputs)
    if (name == *group) return {group_rows, cte_name(upstream + "_" + name)};
  return rows;
}

namespace {

// The instances whose connectors feed one of `ports` of `node`.
std::unordered_set<std::string_view> feeding(const inf::reader::GraphNode& node,
                                             const std::vector<inf::reader::Port>& ports,
                                             const core::MappingContext& context) {
  std::unordered_set<std::string_view> instances;
  for (const auto& port : ports)
    if (const inf::reader::PortFeed* feed = context.facts().feed(node.instance_name, port.field_name))
      instances.insert(feed->from_instance);
  return instances;
}

// Runs in three stages. It picks the data upstream among those with rows, then tries each
// connected port as a direct column, a computed value and a column handed on from further up.
// Ports still open go to align_branches together, and what that cannot supply becomes NULL with a
// warning. Unconnected ports appear in neither port_columns nor computed.
std::optional<NodeInput> resolve_input(const inf::reader::GraphNode& node,
                                       const std::vector<inf::reader::Port>& ports, bool all_ports,
                                       core::MappingContext& context, std::string_view label) {
  const auto upstreams = get_named_upstream_outputs(node.instance_name, context);
  std::vector<std::string> port_names;
  for (const auto& port : ports) port_names.emplace_back(port.field_name);
  std::vector<NamedOutput> candidates;
  std::vector<std::string> rows_names;
  const auto fed_by = all_ports ? std::unordered_set<std::string_view>() : feeding(node, ports, context);
  // An upstream holding only computed values cannot supply rows, so it is no candidate here; its
  // values are picked up per port further down through computed_column.
  for (const auto& upstream : upstreams)
    if (has_rows(*upstream.second) && (all_ports || fed_by.contains(upstream.first))) {
      UpstreamRows rows = rows_read(node, upstream.first, upstream.second, port_names, context);
      // The candidate keeps the plain instance name even when its rows are one router group,
      // because ancestry in the graph is looked up by instance.
      candidates.emplace_back(upstream.first, std::move(rows.output));
      // rows_names grows in step with candidates, so the chosen candidate's offset also finds its
      // rows' name.
      rows_names.push_back(std::move(rows.name));
    }
  const NamedOutput* data = data_upstream(candidates, context);
  if (!data) return std::nullopt;

  NodeInput input{.upstream = data->first,
                  .output = data->second,
                  .rows_name = rows_names[static_cast<std::size_t>(data - candidates.data())],
                  .port_columns = {},
                  .computed = {}};
  // Ports fed by a column the data upstream does not carry, with their place among the computed values.
  std::vector<std::pair<std::string, const inf::reader::PortFeed*>> unresolved;
  // The data upstream's columns with their places, looked up once per port: in a long list, all the ports'
  // columns at once, through what the list knows of its names (a list that reads its names from another
  // asks that one), the first place of each name kept.
  const core::ColumnList& columns = input.output->columns;
  // Parallel to `ports`, with null for an unconnected port.
  std::vector<const inf::reader::PortFeed*> feeds;
  feeds.reserve(ports.size());
  for (const auto& port : ports) feeds.push_back(context.facts().feed(node.instance_name, port.field_name));
  std::unordered_map<std::string_view, std::size_t> upstream_columns;
  const bool searched = columns.size() > kScannedColumns;
  if (searched) {
    std::vector<std::string_view> wanted;
    for (const inf::reader::PortFeed* feed : feeds)
      if (feed) wanted.emplace_back(feed->from_field);
    // The folded search may also return names that differ from a wanted one, so only exact matches
    // are kept, as in the scan of a short list.
    const std::unordered_set<std::string_view> exact(wanted.begin(), wanted.end());
    for (const std::size_t place : columns.find_folded(wanted))
      if (const std::string& name = columns[place]; exact.contains(name)) {
        const auto [at, added] = upstream_columns.try_emplace(name, place);
        // The places are not assumed to come in ascending order; the smallest is kept so that a
        // duplicate name resolves to its first column, as std::find does.
        if (!added) at->second = std::min(at->second, place);
      }
  }
  // Built for the first port that needs it and then shared by the remaining ports.
  std::optional<HandOnWalk> walk;
  for (std::size_t p = 0; p < ports.size(); ++p) {
    const inf::reader::Port& port = ports[p];
    const inf::reader::PortFeed* feed = feeds[p];
    if (!feed) continue;
    std::optional<std::size_t> place;
    if (searched) {
      if (const auto found = upstream_columns.find(feed->from_field); found != upstream_columns.end())
        place = found->second;
    } else if (const auto found = std::find(columns.begin(), columns.end(), feed->from_field);
               found != columns.end()) {
      place = static_cast<std::size_t>(found - columns.begin());
    }
    const bool carried = place.has_value();
    // The plain case: the data upstream itself feeds the port and has the column.
    if (feed->from_instance == input.upstream && carried) {
      input.port_columns[std::string(port.field_name)] = feed->from_field;
      continue;
    }
    // A value computed by the feeding instance is copied into this node's select. This comes
    // before the handed-on test, so a column that merely has the same name in the data upstream
    // does not replace it.
    if (auto other = context.output_of(feed->from_instance)) {
      if (const sql::NodeP* expr = computed_column(*other, feed->from_field)) {
        input.computed.emplace_back(port.field_name, *expr);
        continue;
      }
    }
    // A matching name alone proves nothing, since the data upstream may have filled that column
    // with another value. It must descend from the feeding instance, and the walk must confirm
    // that the column is handed on from there.
    if (carried && context.facts().descends_from(input.upstream, feed->from_instance) &&
        (walk ? *walk : walk.emplace(context))
            .hands_on(input.upstream, feed->from_field, *place, feed->from_instance, feed->from_field)) {
      input.port_columns[std::string(port.field_name)] = feed->from_field;
      continue;
    }
    unresolved.emplace_back(port.field_name, feed);
    // The null expression marks an open port and holds its place, so that computed stays in port
    // order; the later pass pairs these marks with `unresolved`.
    input.computed.emplace_back(port.field_name, nullptr);
  }
  if (unresolved.empty()) return input;

  // A sibling branch that keeps the rows of an upstream the data upstream descends from in the same way
  // is applied again over the data upstream's rows, so that the node reads every branch on one row.
  std::vector<std::string> data_columns;
  // Columns already bound must survive the alignment too, so they are passed along and may come
  // back under new names.
  for (const auto& [port, column] : input.port_columns) data_columns.push_back(column);
  std::vector<BranchColumn> wanted;
  for (const auto& [port, feed] : unresolved) wanted.emplace_back(feed->from_instance, feed->from_field);
  const auto aligned = align_branches(*data, data_columns, wanted, context);
  // From here `input` describes the last applied branch, while `data` still points at the upstream
  // first chosen, which the warnings and placeholders name.
  if (aligned) {
    input.upstream = aligned->instance;
    input.rows_name = cte_name(aligned->instance);
    input.output = aligned->output;
    // align_branches has to map each column passed in data_columns, because `at` throws on a
    // missing one.
    for (auto& [port, column] : input.port_columns) column = aligned->data_columns.at(column);
  }
  // The unresolved ports stand in `computed` without a value, in the same order: each one read from an
  // aligned branch leaves it, the others read NULL.
  auto next = unresolved.begin();
  std::vector<std::pair<std::string, sql::NodeP>> computed;
  computed.reserve(input.computed.size());
  for (auto& item : input.computed) {
    if (item.second) {
      computed.push_back(std::move(item));
      continue;
    }
    // Advances only for entries without a value, which keeps it in step with the order in which
    // they were added.
    const auto& [port, feed] = *next++;
    if (aligned) {
      if (const auto column = aligned->branch_columns.find(
              BranchColumn{std::string(feed->from_instance), std::string(feed->from_field)});
          column != aligned->branch_columns.end()) {
        // The port now has a real column, so it is left out of the rebuilt computed list.
        input.port_columns[port] = column->second;
        continue;
      }
    }
    context.warnings.push_back(fmt::format(
        "{} '{}': input port '{}' is fed by '{}.{}', which the data upstream '{}' does not carry — emitted "
        "as NULL",
        label, node.instance_name, port, feed->from_instance, feed->from_field, data->first));
    // The placeholder's note tells two causes apart: the data upstream feeds the port but lacks
    // the column, or another instance feeds it and its column does not reach these rows.
    computed.emplace_back(
        std::move(item.first),
        placeholder_null(feed->from_instance == data->first
                             ? fmt::format("{}.{} is not computed: {} is not translated", feed->from_instance,
                                           feed->from_field, feed->from_instance)
                             : fmt::format("{}.{} is not carried by {}", feed->from_instance,
                                           feed->from_field, data->first)));
  }
  input.computed = std::move(computed);
  return input;
}

}  // namespace

PortTypes declared_port_types(const inf::reader::GraphNode& node) {
  PortTypes types;
  if (const auto* transformation = inf::reader::transformation_of(node))
    for (const auto& field : transformation->fields)
      if (!field.datatype.empty()) types.emplace(field.name, field.datatype);
  return types;
}

std::optional<NodeInput> resolve_node_input(const inf::reader::GraphNode& node, core::MappingContext& context,
                                            std::string_view label) {
  // With all_ports set, an upstream can be the data upstream whichever ports it feeds.
  return resolve_input(node, node.input_ports, true, context, label);
}

std::optional<NodeInput> require_node_input(const inf::reader::GraphNode& node, core::MappingContext& context,
                                            std::string_view label) {
  auto input = resolve_node_input(node, context, label);
  if (!input)
    context.warnings.push_back(fmt::format("{} '{}': no upstream found", label, node.instance_name));
  return input;
}

std::optional<NodeInput> resolve_ports_input(const inf::reader::GraphNode& node,
                                             const std::vector<inf::reader::Port>& ports,
                                             core::MappingContext& context, std::string_view label) {
  return resolve_input(node, ports, false, context, label);
}

namespace {

// `value` with each window that states no order of its own (a generator's row number) ordered by `order`.
sql::NodeP in_order(const sql::NodeP& value, const std::vector<sql::NodeP>& order) {
  if (order.empty()) return value;
  return sql::transform(value, [&](const sql::NodeP& node) -> sql::NodeP {
    const auto* window = node->try_as<sql::Window>();
    // A window with its own ordering or partitioning already says how it works and stays as it is.
    if (!window || !window->order_by.empty() || !window->partition_by.empty()) return node;
    // The window is copied because expression nodes are shared with the upstream's stored output,
    // which must not change.
    auto ordered = std::make_shared<sql::Window>(*window);
    ordered->order_by = order;
    return ordered;
  });
}

}  // namespace

InputFrame input_frame(const NodeInput& input) {
  InputFrame frame;
  const std::string& name = input.rows_name;
  if (input.output->sql_expr) frame.ctes.push_back(sql::cte(name, input.output->sql_expr));
  frame.from = sql::table(name);
  frame.from_name = name;
  frame.upstream = input.output;
  // These stay the upstream's columns alone; the computed ones added below are reachable only
  // through port_columns.
  frame.columns = input.output->columns;
  frame.port_columns = input.port_columns;
  if (!input.computed.empty()) {
    // Computed values join the upstream's columns under names that none of those columns bears.
    std::unordered_set<std::string> taken(frame.columns.begin(), frame.columns.end());
    std::vector<sql::NodeP> items{sql::star()};
    // Without this order a row number computed here would not be tied to the sequence the
    // upstream's sort keys promise.
    const std::vector<sql::NodeP> order = row_order(*input.output);
    for (const auto& [port, expr] : input.computed) {
      std::string column = port;
      // For a port ID over an upstream that already has ID, the column becomes ID_1, or ID_2 if
      // ID_1 is taken too; port_columns records the final name.
      for (int n = 1; taken.contains(column); ++n) column = fmt::format("{}_{}", port, n);
      taken.insert(column);
      items.push_back(sql::alias(in_order(expr, order), column));
      frame.port_columns[port] = column;
    }
    // The alias changes along with the FROM item, so anything qualifying columns must use
    // from_name and not rows_name.
    frame.from_name = name + "_in";
    frame.from = sql::derived(sql::select(std::move(items), frame.from), frame.from_name);
  }
  return frame;
}

sql::NodeP named_item(const sql::NodeP& value, const std::string& name) {
  const auto* column = value->try_as<sql::Column>();
  // Column id under the name id stays as it is, while t.id under id, or id under key, gets an
  // alias.
  return column && column->name == name && column->qualifier.empty() ? value : sql::alias(value, name);
}

std::vector<NamedValue> fed_ports(const InputFrame& frame, const std::vector<std::string>& ports) {
  std::vector<NamedValue> out;
  out.reserve(ports.size());
  for (const auto& port : ports) {
    const auto it = frame.port_columns.find(port);
    // An unconnected port still yields an entry, so the result matches `ports` one for one.
    out.emplace_back(port, it == frame.port_columns.end() ? sql::null() : sql::column(it->second));
  }
  return out;
}

// Names come out unique, the first occurrence winning. Upstream columns A, B, A with own ports B =
// x and C = y give A, x AS B, y AS C: the upstream's B is shadowed, the second A is already seen,
// and own ports follow in their order.
std::pair<std::vector<std::string>, sql::NodeP> passive_select(const core::ColumnList& upstream_columns,
                                                               const std::vector<NamedValue>& own,
                                                               sql::NodeP from) {
  // Views of the names in `upstream_columns` and `own`.
  std::unordered_set<std::string_view> shadowed;
  shadowed.reserve(own.size());
  for (const auto& [port, value] : own) shadowed.insert(port);
  std::vector<std::string> columns;
  std::vector<sql::NodeP> items;
  columns.reserve(upstream_columns.size() + own.size());
  items.reserve(upstream_columns.size() + own.size());
  std::unordered_set<std::string_view> seen;
  seen.reserve(upstream_columns.size() + own.size());
  for (const auto& column : upstream_columns) {
    if (shadowed.contains(column) || !seen.insert(column).second) continue;
    columns.push_back(column);
    items.push_back(sql::column(column));
  }
  for (const auto& [port, value] : own) {
    if (!seen.insert(port).second) continue;
    columns.push_back(port);
    items.push_back(named_item(value, port));
  }
  return {std::move(columns), sql::select(std::move(items), std::move(from))};
}

std::pair<std::vector<std::string>, sql::NodeP> passive_select(const InputFrame& frame,
                                                               const std::vector<std::string>& own_ports) {
  // The select leaves out the frame's CTEs; with_frame adds them once the query is complete.
  return passive_select(frame.columns, fed_ports(frame, own_ports), frame.from);
}

bool reads_own_names(const NodeInput& input, const std::vector<std::string>& ports) {
  if (!input.computed.empty()) return false;
  for (const auto& port : ports) {
    const auto it = input.port_columns.find(port);
    // An unconnected port fails as well, since it would read NULL and not the upstream's column of
    // that name.
    if (it == input.port_columns.end() || it->second != port) return false;
  }
  return true;
}

std::vector<sql::NodeP> row_order(const core::NodeOutput& upstream) {
  std::vector<sql::NodeP> order;
  if (upstream.sort_keys)
    for (const auto& [column, direction] : *upstream.sort_keys)
      order.push_back(
          sql::ordered(sql::column(column), direction == "DESC" ? sql::SortDir::Desc : sql::SortDir::Asc));
  return order;
}

std::optional<std::vector<core::SortKey>> kept_sort_keys(const core::NodeOutput& upstream,
                                                         const std::vector<NamedValue>& own) {
  if (!upstream.sort_keys) return std::nullopt;
  for (const auto& [key, direction] : *upstream.sort_keys)
    for (const auto& [port, value] : own) {
      if (port != key) continue;
      const auto* column = value->try_as<sql::Column>();
      // Only the bare column of the key's own name keeps the value. With keys A, B and an own port
      // B computed otherwise, the whole list is dropped, not just B.
      if (!column || column->name != key || !column->qualifier.empty()) return std::nullopt;
    }
  return upstream.sort_keys;
}

sql::NodeP with_frame(const InputFrame& frame, sql::NodeP query) {
  return frame.ctes.empty() ? query : sql::with_ctes(query, frame.ctes);
}

}  // namespace vz::dbt::rules
