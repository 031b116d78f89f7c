#include "dbt/rules/hand_on_walk.hpp"

#include <algorithm>
#include <unordered_set>

#include "inf/reader/flow_facts.hpp"
#include "inf/reader/port_facts.hpp"
#include "support/text.hpp"

namespace vz::dbt::rules {

namespace {

// A question crosses runs once it has taken this many steps: a short walk reads no run.
constexpr std::size_t kStepsBeforeRuns = 4;
// A run is read this many nodes ahead at first, then as far again as it is long each time a question
// reaches its last node read.
constexpr std::size_t kFirstRunReach = 8;

// True when a port of that type passes the value it receives on unchanged.
bool passes_input_on(const inf::model::TransformField& field) {
  const std::string_view type = field.port_type.text();
  if (type.find("INPUT") == std::string_view::npos) return false;
  if (!field.expression_raw) return true;
  const std::string expression = support::py::strip(*field.expression_raw);
  return expression.empty() || expression == field.name;
}

// Where `name` stands in `columns`, searched outward from `hint` (where it stood in the rows a step read
// from, which most steps hand on in place); none when it is not there.
std::optional<std::size_t> column_place(const core::ColumnList& columns, std::string_view name,
                                        std::size_t hint) {
  const std::size_t size = columns.size();
  if (size == 0) return std::nullopt;
  hint = std::min(hint, size - 1);
  for (std::size_t d = 0; d <= std::max(hint, size - 1 - hint); ++d) {
    if (d <= size - 1 - hint && columns[hint + d] == name) return hint + d;
    if (d > 0 && d <= hint && columns[hint - d] == name) return hint - d;
  }
  return std::nullopt;
}

}  // namespace

HandOnWalk::HandOnWalk(core::MappingContext& context)
    : context_(context), nodes_(context.facts().graph().nodes.size()), kept_(&own_kept_) {
  if (!context.base() && (!context.records || dynamic_cast<const DbtTargetRecords*>(context.records.get())))
    kept_ = &dbt_records(context).kept_columns;
}

bool HandOnWalk::hands_on(std::string_view instance, std::string_view column, std::size_t place,
                          std::string_view origin, std::string_view field) {
  const std::optional<std::size_t> origin_at = context_.facts().position(origin);
  std::vector<Step> pending{{instance, column, place}};
  // A walk up one line of steps meets no step twice: the steps asked about are kept once it branches,
  // or once it is longer than the mapping (on a cycle of connectors).
  bool branched = false;
  std::size_t steps = 0, taken = 0;
  asked_.clear();
  std::string_view lowered_name;
  std::string lowered;
  while (!pending.empty()) {
    Step step = pending.back();
    pending.pop_back();
    if (step.at == origin) {
      if (step.name == field) return true;
      continue;
    }
    ++taken;
    if (!branched && ++steps > nodes_.size()) branched = true;
    if (branched && !asked_.emplace(step.at, step.name).second) continue;
    if (step.position == kNowhere) {
      const auto position = context_.facts().position(step.at);
      if (!position) continue;
      step.position = *position;
    }
    const Node& at = node_at(step.position);
    if (!at.node || at.node->is_source()) continue;
    // A node whose ports are not known here (a mapplet) is taken to hand its input's columns on.
    if (!at.transformation) return true;
    if (step.name != lowered_name || lowered.empty()) {
      lowered_name = step.name;
      lowered = support::py::lower(step.name);
    }
    if (const auto own = at.output_ports.find(lowered); own != at.output_ports.end()) {
      std::string input;
      if (passes_input_on(*own->second))
        input = own->second->name;
      else if (at.node->is(inf::model::TransformationType::ROUTER) && own->second->group_name)
        input = inf::reader::router_copied_port(*own->second, at.transformation->fields);
      const inf::reader::PortFeed* feed = input.empty() ? nullptr : context_.facts().feed(step.at, input);
      if (feed) pending.push_back({feed->from_instance, feed->from_field, 0});
      continue;
    }
    // The upstreams in connector order: the first is asked about first.
    const std::size_t first = pending.size();
    for (const Upstream& upstream : at.upstreams) {
      if (upstream.name != origin && (!origin_at || !upstream.position ||
                                      !context_.facts().descends_from(*upstream.position, *origin_at)))
        continue;
      std::size_t place = step.place;
      if (upstream.output) {
        const auto found = column_place(upstream.output->columns, step.name, step.place);
        if (!found) continue;
        place = *found;
      }
      pending.push_back({upstream.name, step.name, place, upstream.position.value_or(kNowhere)});
    }
    if (at.upstreams.size() == 1 && pending.size() == first + 1 && pending.back().at != origin &&
        taken >= kStepsBeforeRuns) {
      // The one upstream descends from the origin, and so does every node up its run until the origin
      // (each has one upstream): the question goes on from the first node up the run where something
      // happens to its name.
      Step& next = pending.back();
      next.position = run_stop(next.position, lowered, origin_at);
      next.at = context_.facts().graph().nodes[next.position].instance_name;
    }
    if (pending.size() > first + 1 && !branched) {
      branched = true;
      asked_.emplace(step.at, step.name);
    }
    std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(first), pending.end());
  }
  return false;
}

HandOnWalk::Node& HandOnWalk::node_at(std::size_t position) {
  Node& found = nodes_[position];
  if (found.read) return found;
  found.read = true;
  found.node = &context_.facts().graph().nodes[position];
  if (found.node->is_source()) return found;
  found.transformation = inf::reader::transformation_of(*found.node);
  if (!found.transformation) return found;
  const std::string_view instance = found.node->instance_name;
  for (const auto& port : found.transformation->fields)
    if (inf::reader::is_output_port(port))
      found.output_ports.insert_or_assign(support::py::lower(port.name), &port);
  for (const auto& upstream : context_.facts().upstreams(instance))
    found.upstreams.push_back({upstream, context_.output_of(upstream), context_.facts().position(upstream)});
  found.output = context_.output_of(instance);
  return found;
}

// The one upstream of the node at `position` when the node hands on from it every name it does not own;
// kNowhere when it has another number of upstreams or makes a column of a name neither it nor that
// upstream has.
std::size_t HandOnWalk::handing_upstream(std::size_t position) {
  Node& node = node_at(position);
  if (node.handing) return *node.handing;
  node.handing = kNowhere;
  if (!node.transformation || !node.output || node.upstreams.size() != 1) return kNowhere;
  const Upstream& upstream = node.upstreams.front();
  if (!upstream.position || *upstream.position == position || !upstream.output) return kNowhere;
  KeptColumns& kept = (*kept_)[position];
  if (kept.node != node.output || kept.upstream != upstream.output)
    kept = {node.output, upstream.output, keeps_unowned_columns(node, upstream.output->columns)};
  if (kept.kept) node.handing = *upstream.position;
  return *node.handing;
}

// True when each column of the node's output that none of its output ports names stands in
// `upstream_columns`. The names are compared in order, as most nodes keep the columns they hand on where
// they stood; a name out of that order is looked for near where the order stands, and once a few have
// been, through a set of the upstream's names.
bool HandOnWalk::keeps_unowned_columns(const Node& node, const core::ColumnList& upstream_columns) const {
  constexpr std::size_t kScannedNames = 8;
  const core::ColumnList& columns = node.output->columns;
  std::size_t i = 0, k = 0;
  // A list that goes on from its upstream's names (the last of them the same string) is compared as a
  // whole first, which costs nothing when the two share them.
  if (!upstream_columns.empty() && columns.size() >= upstream_columns.size() &&
      &columns[upstream_columns.size() - 1] == &upstream_columns.back()) {
    core::ColumnList head = columns;
    head.truncate(upstream_columns.size());
    if (head == upstream_columns) i = k = upstream_columns.size();
  }
  std::size_t scanned = 0;
  std::unordered_set<std::string_view> names;
  // Both lists are read through iterators, which read the names that stand side by side in one store at
  // once.
  auto upstream_at = upstream_columns.begin() + static_cast<std::ptrdiff_t>(k);
  for (auto at = columns.begin() + static_cast<std::ptrdiff_t>(i); at != columns.end(); ++at) {
    const std::string& name = *at;
    if (k < upstream_columns.size() && *upstream_at == name) {
      ++k;
      ++upstream_at;
      continue;
    }
    if (node.output_ports.contains(support::py::lower(name))) continue;
    if (++scanned <= kScannedNames) {
      const auto place = column_place(upstream_columns, name, k);
      if (!place) return false;
      k = std::max(k, *place + 1);
      upstream_at = upstream_columns.begin() + static_cast<std::ptrdiff_t>(k);
      continue;
    }
    if (names.empty()) names.insert(upstream_columns.begin(), upstream_columns.end());
    if (!names.contains(name)) return false;
  }
  return true;
}

void HandOnWalk::join_run(std::size_t run, std::size_t position) {
  Node& node = node_at(position);
  Run& joined = runs_[run];
  node.run = run;
  node.index = joined.nodes.size();
  joined.nodes.push_back(position);
  for (const auto& [name, port] : node.output_ports) joined.owners[name].push_back(node.index);
}

// The node up the run from the node at `position` (reached from a node below whose one upstream it is,
// for a name that stands in its columns) where the walk finds something to do for a name whose lower case
// is `lowered`: the first that owns the name or is the origin, else the last of the run.
std::size_t HandOnWalk::run_stop(std::size_t position, const std::string& lowered,
                                 std::optional<std::size_t> origin) {
  if (node_at(position).run == kNowhere) {
    runs_.emplace_back();
    join_run(runs_.size() - 1, position);
  }
  const std::size_t run = nodes_[position].run, from = nodes_[position].index;
  for (std::size_t reach = kFirstRunReach;;) {
    Run& found = runs_[run];
    std::size_t stop = found.nodes.size() - 1;
    if (origin && nodes_[*origin].run == run && nodes_[*origin].index >= from)
      stop = std::min(stop, nodes_[*origin].index);
    if (const auto owners = found.owners.find(lowered); owners != found.owners.end()) {
      const auto owner = std::lower_bound(owners->second.begin(), owners->second.end(), from);
      if (owner != owners->second.end()) stop = std::min(stop, *owner);
    }
    if (stop < found.nodes.size() - 1 || found.ended) return found.nodes[stop];
    // Read further up the run.
    for (std::size_t n = 0; n < reach; ++n) {
      const std::size_t next = handing_upstream(runs_[run].nodes.back());
      if (next == kNowhere || node_at(next).run != kNowhere) {
        runs_[run].ended = true;
        break;
      }
      join_run(run, next);
    }
    reach = std::max(reach, runs_[run].nodes.size());
  }
}

}  // namespace vz::dbt::rules
