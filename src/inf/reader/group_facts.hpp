// What the transformations that group, order, rank or number rows state: an Aggregator's group-by ports,
// a Sorter's keys, a Rank's settings and ports, a Sequence Generator's numbering.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "inf/model/export_records.hpp"
#include "inf/model/parse_tree.hpp"
#include "inf/reader/table_attributes.hpp"

namespace vz::inf::reader {

/// The Informatica functions that aggregate over a group, in upper case.
inline constexpr std::array<std::string_view, 14> AGGREGATE_FUNCS = {
    "SUM",   "AVG",  "COUNT",  "MAX",        "MIN",       "STDDEV",    "VARIANCE",
    "FIRST", "LAST", "MEDIAN", "PERCENTILE", "MOVINGAVG", "MOVINGSUM", "CUME"};

/// True when the expression calls one of AGGREGATE_FUNCS anywhere (the name in any letter case); a
/// port merely named like one of them does not count.
bool uses_aggregate_function(const parser::Node& tree);

/// What an Aggregator makes of one output port: a group-by column, an aggregate over the group, or
/// (neither) its value on the group's last row.
enum class AggregatePortRole { Group, Aggregate, LastRow };

struct AggregatePort {
  const model::TransformField* field = nullptr;
  AggregatePortRole role = AggregatePortRole::Group;
};

/// An Aggregator's output ports in port order with their roles. Exports mark every port with its
/// expression type, the group-by ports with GROUPBY (marks without any GROUPBY: one group of all rows);
/// a definition without marks groups by every output port that aggregates nothing.
struct AggregatorFacts {
  std::vector<AggregatePort> outputs;

  /// The group-by ports, in port order.
  std::vector<const model::TransformField*> group_by() const;
};

AggregatorFacts read_aggregator_facts(const model::Transformation* transformation);

/// A column ordering: column name and direction ("ASC" or "DESC").
using SortKey = std::pair<std::string, std::string>;

/// A Sorter's keys in field order (each field marked ISSORTKEY "YES", any case; "DESC" when its
/// SORTDIRECTION is "DESCENDING", any case, else "ASC") and its "Distinct" setting.
struct SorterFacts {
  std::vector<SortKey> keys;
  bool distinct = false;
};

SorterFacts read_sorter_facts(const AttributeScope& scope);

/// A Rank's settings and ports. The rank port is the "Rank Field" (or "Rank Port") setting, else the port
/// the export marks. Exports mark ports with EXPRESSIONTYPE (GROUPBY, RANKPORT, RANKINDEX); without any
/// mark the input-only ports are the groups, the RANKPORT flag names the rank port, and an output-only
/// port named RANKINDEX takes the rank number.
struct RankFacts {
  std::string rank_port;
  /// "Number Of Ranks" (also "Rank Number") as written, "1" when unset, and as a whole number.
  std::string rank_count_text = "1";
  std::optional<std::int64_t> rank_count = 1;
  /// "Top/Bottom" (also "Top Bottom") is not Bottom.
  bool top = true;
  std::vector<std::string> group_by;
  std::string index_port;
  std::vector<std::string> outputs;
};

RankFacts read_rank_facts(const AttributeScope& scope);

/// A numeric setting of a Sequence Generator as written, and as a whole number when it is one.
struct NumberSetting {
  std::string text;
  std::optional<std::int64_t> value;
};

/// A Sequence Generator's numbering. "Current Value" is the next number it hands out; "Start Value" only
/// says where a cycle starts again, and stands in when no current value is recorded.
struct SequenceFacts {
  std::optional<NumberSetting> start;
  std::optional<NumberSetting> current;
  std::optional<NumberSetting> increment;
  /// "Reset" is YES: the numbers start again on every run instead of going on from the last one.
  bool reset = false;

  /// The first number a run hands out: the current value, else the start value, else 1 (a setting that
  /// is no whole number counts as unset).
  std::int64_t first() const;
  /// The step: the increment, else 1.
  std::int64_t step() const;
};

SequenceFacts read_sequence_facts(const AttributeScope& scope);

}  // namespace vz::inf::reader
