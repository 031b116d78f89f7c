// The dbt snapshot of a type-2 target: its strategy and the text of its snapshot block.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/scd_detector.hpp"
#include "support/text.hpp"

namespace vz::core {

SnapshotStrategy choose_snapshot_strategy(const SCDAnalysis& scd_analysis) {
  if (scd_analysis.timestamp_column && !scd_analysis.timestamp_column->empty())
    return {"timestamp", scd_analysis.timestamp_column, std::nullopt};
  if (scd_analysis.effective_start && !scd_analysis.effective_start->empty() &&
      !scd_analysis.effective_start_at_load_time)
    return {"timestamp", scd_analysis.effective_start, std::nullopt};
  if (scd_analysis.check_columns && !scd_analysis.check_columns->empty())
    return {"check", std::nullopt, scd_analysis.check_columns};
  return {"check", std::nullopt, std::vector<std::string>{"all"}};
}

// Every value is written as a quoted literal, so that a name holding a quote or a brace stays a
// name and cannot end the literal and run as template code.
std::string generate_snapshot_file(const SnapshotConfig& snapshot_config, std::string_view select_sql) {
  using support::py::repr;
  using support::py::repr_list;
  std::vector<std::string> entries;
  entries.push_back("target_schema=" + repr(snapshot_config.target_schema));
  if (const auto* columns = std::get_if<std::vector<std::string>>(&snapshot_config.unique_key))
    entries.push_back("unique_key=" + repr_list(*columns));
  else
    entries.push_back("unique_key=" + repr(std::get<std::string>(snapshot_config.unique_key)));
  entries.push_back("strategy=" + repr(snapshot_config.strategy));
  if (snapshot_config.strategy == "timestamp" && snapshot_config.updated_at &&
      !snapshot_config.updated_at->empty())
    entries.push_back("updated_at=" + repr(*snapshot_config.updated_at));
  if (snapshot_config.strategy == "check" && snapshot_config.check_cols &&
      !snapshot_config.check_cols->empty()) {
    const auto& columns = *snapshot_config.check_cols;
    // dbt reads the text 'all' as every column; a list names columns, so ['all'] would look for
    // a column called "all".
    if (columns.size() == 1 && columns.front() == "all")
      entries.emplace_back("check_cols='all'");
    else
      entries.push_back("check_cols=" + repr_list(columns));
  }
  return fmt::format("{{% snapshot {} %}}\n\n{{{{ config(\n    {},\n) }}}}\n\n{}\n\n{{% endsnapshot %}}\n",
                     snapshot_config.snapshot_name, fmt::join(entries, ",\n    "), select_sql);
}

}  // namespace vz::core
