// The query of a Source Qualifier: its SQL override read in its sources' dialect, or its ports selected
// from its sources (joined by the user-defined join or their declared keys), filtered, distinct and sorted
// as it asks. The dbt rule and the notebooks both run this query over the source tables.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "inf/reader/group_facts.hpp"
#include "inf/reader/port_facts.hpp"
#include "inf/reader/qualifier_facts.hpp"
#include "sql/ast.hpp"

namespace vz::dbt {

/// A qualifier's query with what reading it found.
struct QualifierQuery {
  /// The columns it selects (the qualifier's ports), in order.
  std::vector<std::string> columns;
  /// The query over the source placeholders; null when the qualifier reads no source.
  sql::NodeP query;
  /// The table of its first source.
  std::optional<std::string> source_table;
  /// The order its rows come in, when it sorts them.
  std::optional<std::vector<inf::reader::SortKey>> sort_keys;
  /// What the reading dropped, kept as written or could not read, and the facts' own notes.
  std::vector<std::string> warnings;
  /// The mapping parameters its SQL uses.
  std::set<std::string> variables;
};

/// The query of the Source Qualifier `node` with the facts `facts`, over the dataflow `ports`.
QualifierQuery build_qualifier_query(const inf::reader::GraphNode& node,
                                     const inf::reader::QualifierFacts& facts,
                                     const inf::reader::PortFacts& ports);

}  // namespace vz::dbt
