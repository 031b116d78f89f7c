/*
 * Indexes a mapping's graph once so that later questions about its wiring are answered by lookup.
 * One pass over the edges records who feeds whom, by instance and by port, and the parents of each
 * node. From the parents a bit matrix of ancestors is computed, one row per node, which answers
 * whether one instance descends from another. The facts keep the graph's address and views of its
 * names, so the graph must outlive them and stay unchanged. Small helpers classify ports by the
 * words in their type.
 */
#include "inf/reader/port_facts.hpp"

#include "inf/reader/transformation_facts.hpp"
#include "support/text.hpp"

#include <algorithm>
#include <bit>
#include <unordered_set>
#include <variant>

namespace vz::inf::reader {

namespace {

// The accessors return references, so the answer for an unknown instance needs an object that
// lives as long as the program.
const std::vector<std::string_view>& empty_list() {
  static const std::vector<std::string_view> empty;
  return empty;
}

}  // namespace

// The second hash is mixed with shifts of the first before the XOR. A plain XOR would give 0 for
// every pair of equal names and the same value for (a, b) and (b, a).
std::size_t PortFacts::NamesHash::operator()(const Names& names) const {
  const std::size_t first = std::hash<std::string_view>{}(names.first);
  return first ^
         (std::hash<std::string_view>{}(names.second) + 0x9e3779b97f4a7c15ULL + (first << 6) + (first >> 2));
}

PortFacts::PortFacts(const DataflowGraph& graph, const MappingScope& scope) : graph_(&graph) {
  const std::size_t n = graph.nodes.size();
  std::vector<std::vector<std::size_t>> parents(n);
  std::unordered_set<Names, NamesHash> listed_upstreams, listed_outputs;
  listed_upstreams.reserve(graph.edges.size());
  listed_outputs.reserve(graph.edges.size());
  feeds_.reserve(graph.edges.size());
  for (const Edge& edge : graph.edges) {
    // A pair of names stands for one pair of nodes: its first connector lists the upstream and the parent.
    if (listed_upstreams.insert({edge.to_instance, edge.from_instance}).second) {
      upstreams_[edge.to_instance].push_back(edge.from_instance);
      const auto from = graph.nodes.index_of(edge.from_instance);
      const auto to = graph.nodes.index_of(edge.to_instance);
      // Edges to names without a node, and edges from a node to itself, add no parent, though the
      // upstream list still shows them.
      if (from && to && *from != *to) parents[*to].push_back(*from);
    }
    // An output wired to several inputs is listed once, at its first edge.
    if (listed_outputs.insert({edge.from_instance, edge.from_field}).second)
      wired_outputs_[edge.from_instance].push_back(edge.from_field);
    // The first connector into an input is its feed; a later one into the same port changes
    // neither the feed nor the list.
    if (feeds_.try_emplace({edge.to_instance, edge.to_field}, PortFeed{edge.from_instance, edge.from_field})
            .second)
      fed_inputs_[edge.to_instance].push_back(edge.to_field);
  }
  // Ancestor rows: each node takes its parents and their ancestors, visiting nodes in topological order
  // and repeating the pass until nothing changes (a second pass confirms an acyclic graph; the nodes on a
  // cycle take a pass per node of the cycle). Rows are joined a word of 64 nodes at a time.
  row_words_ = (n + 63) / 64;
  // The rows lie one after another in a single array. With 70 nodes a row takes 2 words, and node
  // 69 is bit 5 of word 1 in each row (69 / 64 = 1, 69 % 64 = 5).
  ancestors_.assign(n * row_words_, 0);
  std::vector<std::size_t> order;
  order.reserve(n);
  for (const auto& name : graph.topological_order)
    if (const auto i = graph.nodes.index_of(name)) order.push_back(*i);
  // Bits are set and never cleared, so the passes must come to an end even when the graph has a
  // cycle.
  for (bool changed = true; changed;) {
    changed = false;
    // A node missing from the topological order is not visited, so its row stays empty.
    for (std::size_t i : order) {
      std::uint64_t* row = &ancestors_[i * row_words_];
      for (std::size_t p : parents[i]) {
        const std::uint64_t bit = std::uint64_t{1} << (p % 64);
        if (!(row[p / 64] & bit)) {
          row[p / 64] |= bit;
          changed = true;
        }
        // Taking over the parent's row brings in the more distant ancestors: for A to B to C, B
        // already holds A when C is reached, so C gets B from the bit above and A from here.
        const std::uint64_t* parent_row = &ancestors_[p * row_words_];
        for (std::size_t w = 0; w < row_words_; ++w)
          if (parent_row[w] & ~row[w]) {
            row[w] |= parent_row[w];
            changed = true;
          }
      }
    }
  }
  // Built last because it is handed this object while the constructor still runs; the maps and
  // ancestor rows must be complete by then.
  transformations_ = std::make_unique<const TransformationFacts>(graph, *this, scope);
}

// Defined where TransformationFacts is a complete type, which the unique_ptr needs in order to
// delete it.
PortFacts::~PortFacts() = default;

const std::vector<std::string_view>& PortFacts::upstreams(std::string_view instance) const {
  const auto it = upstreams_.find(instance);
  return it == upstreams_.end() ? empty_list() : it->second;
}

const std::vector<std::string_view>& PortFacts::wired_outputs(std::string_view instance) const {
  const auto it = wired_outputs_.find(instance);
  return it == wired_outputs_.end() ? empty_list() : it->second;
}

const std::vector<std::string_view>& PortFacts::fed_inputs(std::string_view instance) const {
  const auto it = fed_inputs_.find(instance);
  return it == fed_inputs_.end() ? empty_list() : it->second;
}

// Null means that no connector enters the port. The pointer leads into the map and is valid as
// long as these facts are.
const PortFeed* PortFacts::feed(std::string_view instance, std::string_view port) const {
  const auto it = feeds_.find({instance, port});
  return it == feeds_.end() ? nullptr : &it->second;
}

bool PortFacts::descends_from(std::string_view instance, std::string_view ancestor) const {
  const auto i = graph_->nodes.index_of(instance);
  const auto a = graph_->nodes.index_of(ancestor);
  return i && a && descends_from(*i, *a);
}

std::optional<std::size_t> PortFacts::position(std::string_view instance) const {
  return graph_->nodes.index_of(instance);
}

// Positions out of range give false instead of reading past the rows. A node counts as its own
// ancestor only when it lies on a cycle through another node.
bool PortFacts::descends_from(std::size_t instance, std::size_t ancestor) const {
  const std::size_t n = graph_->nodes.size();
  if (instance >= n || ancestor >= n) return false;
  return (ancestors_[instance * row_words_ + ancestor / 64] >> (ancestor % 64)) & 1;
}

// The positions are a bit set laid out like a row, and one of another size gives 0. If the
// ancestors are 1, 3 and 5 and the positions 3, 5 and 6, the shared bits are 3 and 5 and the count
// is 2.
std::size_t PortFacts::ancestors_among(std::size_t instance,
                                       const std::vector<std::uint64_t>& positions) const {
  if (instance >= graph_->nodes.size() || positions.size() != row_words_) return 0;
  const std::uint64_t* row = &ancestors_[instance * row_words_];
  std::size_t count = 0;
  for (std::size_t w = 0; w < row_words_; ++w)
    count += static_cast<std::size_t>(std::popcount(row[w] & positions[w]));
  return count;
}

const model::Transformation* transformation_of(const GraphNode& node) {
  const auto* t = std::get_if<const model::Transformation*>(&node.transformation_ref);
  return t ? *t : nullptr;
}

// Null also when the node is a source, target or mapplet, since only a transformation's fields are
// searched.
const model::TransformField* field_of(const GraphNode& node, std::string_view port) {
  if (const auto* t = transformation_of(node))
    for (const auto& field : t->fields)
      if (field.name == port) return &field;
  return nullptr;
}

// A field without the mark gives an empty view, so a caller cannot tell a missing mark from an
// empty one.
std::string_view expression_type(const model::TransformField& field) {
  return field.raw_attrs.find("EXPRESSIONTYPE").value_or(std::string_view());
}

// This test and the two below compare letter case exactly, unlike classify_lookup_ports, which
// converts the type to upper case first.
bool is_master_port(const model::TransformField& field) {
  return field.port_type.text().find("MASTER") != std::string_view::npos;
}

bool is_output_port(const model::TransformField& field) {
  return field.port_type.text().find("OUTPUT") != std::string_view::npos;
}

bool is_variable_port(const model::TransformField& field) {
  return field.port_type.text().find("VARIABLE") != std::string_view::npos;
}

// With lower_case set, the names later given to read_from must be in lower case too, or they will
// not match. Variable ports that share a name keep all their places.
VariablePorts::VariablePorts(const std::vector<model::TransformField>& fields, bool lower_case) {
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (is_variable_port(fields[i]))
      places_[lower_case ? support::py::lower(fields[i].name) : fields[i].name].push_back(i);
}

std::vector<std::size_t> VariablePorts::read_from(const std::unordered_set<std::string>& names,
                                                  std::size_t from) const {
  std::vector<std::size_t> found;
  for (const std::string& name : names)
    if (const auto it = places_.find(name); it != places_.end())
      for (const std::size_t place : it->second)
        if (place >= from) found.push_back(place);
  // The set is walked in no particular order, so sorting restores field order. With places 7, 2
  // and 5 found by name and from = 5, the result is 5, 7.
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace vz::inf::reader
