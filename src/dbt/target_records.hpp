// The records the dbt rules keep for one target while it is translated: mapplet macros, stored-procedure
// stubs and the Update Strategy's analysis, which the model of the target carries.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/mapping_context.hpp"
#include "dbt/mapplet_macro_records.hpp"
#include "dbt/stored_proc_stub.hpp"
#include "dbt/update_strategy.hpp"

namespace vz::dbt {

/// Whether each column of a node's output that none of its output ports bears (in any letter case) stands
/// in its one upstream's output, found for those two outputs.
struct KeptColumns {
  core::NodeOutputP node, upstream;
  bool kept = false;
};

/// The dbt records of one target.
struct DbtTargetRecords : core::TargetRecords {
  std::vector<StoredProcStub> sp_stubs{};
  /// Mapplet instance name to the macro made from it, in the order the instances were translated.
  std::vector<std::pair<std::string, MacroOutput>> macro_outputs{};
  /// Macro name to macro file text.
  std::map<std::string, std::string> macro_calls{};
  std::optional<UpdateStrategyAnalysis> update_strategy_analysis{};
  /// A Report Error lookup whose rejected input rows (those with several matches) the translation makes
  /// instead of the rows it hands on; set by the translator on a context of its own.
  std::optional<std::string> rejecting_lookup{};
  /// Set by that lookup's rule when it made them.
  bool lookup_rejects_made = false;
  /// What the walk up the columns found of the nodes with one upstream, by position in the graph, for
  /// every node input resolved in the context.
  std::unordered_map<std::size_t, KeptColumns> kept_columns{};
};

/// The dbt records of the context's target, made empty on first use.
DbtTargetRecords& dbt_records(core::MappingContext& context);

/// The dbt records of the context's target; a scratch context without records of its own reads its base's;
/// empty records when no rule added any.
const DbtTargetRecords& dbt_records(const core::MappingContext& context);

}  // namespace vz::dbt
