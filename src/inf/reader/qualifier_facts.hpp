// What a Source Qualifier reads and how: its sources, the SQL dialect of their database, and the
// settings that run (an override, a filter, a user-defined join, distinct rows, sorted ports).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "inf/model/export_records.hpp"
#include "inf/reader/table_attributes.hpp"

namespace vz::inf::reader {

class PortFacts;
struct DataflowGraph;
struct GraphNode;

/// A source a qualifier reads: its instance, its table and its definition (null when unresolved).
struct QualifierSource {
  std::string instance;
  std::string table;
  const model::Source* definition = nullptr;
};

/// One Source Qualifier instance as the export states it.
struct QualifierFacts {
  /// The source instances connected to it, in the order of their first connector.
  std::vector<QualifierSource> sources;
  /// The dialect its SQL is written in: that of its sources' database (Oracle's when the export names
  /// none).
  std::string_view dialect;
  /// "Sql Query", "Source Filter" and "User Defined Join" as they run (trimmed): the session's value for
  /// the instance, else, without a session, the value every session of the mapping sets, else the
  /// mapping's own. An override replaces the qualifier's query: with one, the filter and join are none.
  std::optional<std::string> sql_query;
  std::optional<std::string> source_filter;
  std::optional<std::string> user_defined_join;
  /// "Select Distinct" is YES.
  bool distinct = false;
  /// "Number Of Sorted Ports" as a count: the first ports are the sort order; 0 for a text that is no
  /// count, the largest count for one too large to hold.
  std::size_t sorted_ports = 0;
  /// The findings of the reading, for the warnings: sessions of the mapping that disagree on a setting.
  std::vector<std::string> notes;

  /// True when its rows are a query rather than one source read whole.
  bool needs_query() const {
    return sql_query || source_filter || user_defined_join || distinct || sorted_ports > 0 ||
           sources.size() > 1;
  }
};

/// The facts of the Source Qualifier `node` of `graph`.
QualifierFacts read_qualifier_facts(const GraphNode& node, const DataflowGraph& graph, const PortFacts& ports,
                                    const MappingScope& scope);

/// "Number Of Sorted Ports" as a count (see QualifierFacts::sorted_ports).
std::size_t sorted_port_count(std::string_view text);

}  // namespace vz::inf::reader
