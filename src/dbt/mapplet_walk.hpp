// The working state of one walk over a mapplet's inside, shared by the files that hold its branches.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "dbt/mapplet_macro.hpp"
#include "inf/reader/table_attributes.hpp"

namespace vz::dbt::detail {

/// What the walk knows while it visits the instances.
struct WalkState {
  const MappletInternals& internals;
  std::vector<std::string>& warnings;
  std::unordered_map<std::string, const inf::model::Transformation*> tx_by_name{};
  /// Instance name to the instances feeding it, in the order of their first connector.
  std::unordered_map<std::string, std::vector<std::string>> upstream_map{};
  /// Instance name to the connectors that end on it, in connector order.
  std::unordered_map<std::string, std::vector<const inf::model::Connector*>> connectors_into{};
  std::unordered_set<std::string> input_port_names{};
  /// Ports of the entry instances to the parameter references that stand for them.
  ColumnMap port_refs{};
  FragmentMap instance_sql{};
  std::unordered_map<std::string, ColumnMap> instance_cols{};
};

/// The rows one instance reads: its first upstream's rows under the instance's own port names.
struct Step {
  const std::string& name;
  const inf::model::Transformation& tx;
  std::vector<std::string> ups{};
  /// The first upstream's fragment, renamed to this instance's ports where connectors rename them;
  /// none when there is no upstream fragment.
  std::optional<std::string> frame{};
  /// The columns of `frame`: each port to its column name (the port in lower case).
  ColumnMap frame_cols{};
  /// True for an entry instance (no upstream): it reads `_mplt_input` and names parameters.
  bool reads_input = false;

  /// Where the step's settings are read: its transformation (a mapplet's inside runs in no session).
  inf::reader::AttributeScope scope() const { return inf::reader::scope_of(tx); }
};

/// The rows `upstream` gives to `instance` under the names of the ports they feed. Projected when a
/// connector renames a column or when `project` asks for it; none when `upstream` has no fragment.
std::optional<std::string> side_frame(const WalkState& state, const std::string& instance,
                                      const std::string& upstream, bool project, ColumnMap* columns);

/// A condition or expression text as DuckDB SQL: translated when it parses, else as written; port names
/// rewritten through `refs`.
/// The connectors from `upstream` into `instance`, in connector order.
std::vector<const inf::model::Connector*> connectors_between(const WalkState& state,
                                                             const std::string& upstream,
                                                             const std::string& instance);

std::string condition_sql(std::string_view text, const ColumnMap& refs);

/// The instance passes its frame on unchanged.
void pass_through(WalkState& state, const Step& step);

/// Each output port of `tx` mapped to its name in lower case.
ColumnMap own_output_columns(const inf::model::Transformation& tx);

void walk_joiner(WalkState& state, const Step& step);
void walk_lookup(WalkState& state, const Step& step);
void walk_rank(WalkState& state, const Step& step);
void walk_stored_procedure(WalkState& state, const Step& step);

}  // namespace vz::dbt::detail
