/*
 * Gathers what one qualifier node reads and which of its settings apply. The node's upstream
 * neighbours give the sources and the database types from which the SQL dialect is chosen. The
 * query, join and filter go through a lookup that, without a given session, polls the folder's
 * sessions and notes a disagreement. The distinct flag and the sorted port count come from the
 * plain attribute lookup.
 */
#include "inf/reader/qualifier_facts.hpp"

#include <charconv>
#include <limits>

#include <fmt/format.h>

#include "inf/parser/sql_attribute_parser.hpp"
#include "inf/reader/dataflow_graph.hpp"
#include "inf/reader/port_facts.hpp"
#include "support/text.hpp"

namespace vz::inf::reader {

namespace {

// The value of the setting `name` that runs: the session's (over the instance's and the mapping's own),
// else the value every session of the mapping sets, else the mapping's own; a note in `notes` when the
// sessions disagree.
std::optional<std::string> setting(const GraphNode& node, const MappingScope& scope, std::string_view name,
                                   std::vector<std::string>& notes) {
  // This scope also carries the instance's and the mapping's own values, so the other sessions are
  // not consulted.
  if (scope.session) return trimmed_table_attribute(scope_of(node, scope.session), name);
  std::optional<std::string> agreed;
  bool disagree = false;
  const auto visit = [&](const std::vector<model::Session>& sessions) {
    for (const auto& session : sessions) {
      if (!scope.mapping || session.mapping_name != scope.mapping->name) continue;
      // The scope names only the session and the instance, so the mapping's own value cannot pass
      // for a session's. A session that does not set the value is skipped: "A", unset, "A" agree
      // on "A", while "A", "B" disagree.
      auto value = trimmed_table_attribute({.session = &session, .instance = node.instance_name}, name);
      if (!value) continue;
      if (agreed && *agreed != *value) disagree = true;
      if (!agreed) agreed = std::move(value);
    }
  };
  if (scope.folder) {
    visit(scope.folder->sessions);
    for (const auto& workflow : scope.folder->workflows) visit(workflow.sessions);
    for (const auto& worklet : scope.folder->worklets) visit(worklet.sessions);
  }
  if (disagree) {
    notes.push_back(fmt::format(
        "SQ {}: sessions of mapping '{}' set different values of '{}' — the mapping's value is used, verify",
        node.instance_name, scope.mapping->name, name));
    // Dropping the first session's value lets the return below fall back to the mapping's own.
    agreed.reset();
  }
  return agreed ? agreed : trimmed_table_attribute(scope_of(node), name);
}

}  // namespace

std::size_t sorted_port_count(std::string_view text) {
  const std::string digits = support::py::strip(text);
  // Signs, decimal points and inner spaces are turned down here, so " 3 " gives 3 but "-1" and
  // "2.5" give 0. What is left can fail below only by being too large.
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return 0;
  std::size_t count = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
  if (error == std::errc::result_out_of_range) return std::numeric_limits<std::size_t>::max();
  return end == digits.data() + digits.size() ? count : 0;
}

QualifierFacts read_qualifier_facts(const GraphNode& node, const DataflowGraph& graph, const PortFacts& ports,
                                    const MappingScope& scope) {
  QualifierFacts facts;
  std::vector<std::string_view> database_types;
  for (const auto& upstream : ports.upstreams(node.instance_name)) {
    const GraphNode* source = graph.nodes.find(upstream);
    if (!source) continue;
    const auto* definition = std::get_if<const model::Source*>(&source->transformation_ref);
    const model::Source* found = definition ? *definition : nullptr;
    if (found) database_types.push_back(found->database_type);
    // A source without a definition is still listed, under the node's transformation name, but
    // adds no database type.
    if (source->is_source())
      facts.sources.push_back(
          {std::string(upstream), found ? found->name : source->transformation_name, found});
  }
  facts.dialect = parser::sources_dialect(database_types);
  // An override replaces the qualifier's own query, joins and filter included.
  facts.sql_query = setting(node, scope, "Sql Query", facts.notes);
  // With an override the join and filter are not even looked up, so sessions that disagree on them
  // leave no note.
  if (!facts.sql_query) {
    facts.user_defined_join = setting(node, scope, "User Defined Join", facts.notes);
    facts.source_filter = setting(node, scope, "Source Filter", facts.notes);
  }
  const AttributeScope own = scope_of(node, scope.session);
  facts.distinct = is_yes(table_attribute(own, "Select Distinct"));
  facts.sorted_ports = sorted_port_count(table_attribute(own, "Number Of Sorted Ports").value_or(""));
  return facts;
}

}  // namespace vz::inf::reader
