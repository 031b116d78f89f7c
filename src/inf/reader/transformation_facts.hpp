// What the export says each instance of one mapping does, read once for the mapping: the settings of
// each transformation by its kind and the load settings of each target, with the session's values first.
#pragma once

#include <optional>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "inf/model/enums.hpp"
#include "inf/reader/flow_facts.hpp"
#include "inf/reader/group_facts.hpp"
#include "inf/reader/load_facts.hpp"
#include "inf/reader/lookup_facts.hpp"
#include "inf/reader/qualifier_facts.hpp"
#include "inf/reader/table_attributes.hpp"
#include "inf/reader/transformation_kind.hpp"

namespace vz::inf::reader {

class PortFacts;
struct DataflowGraph;
struct GraphNode;

/// The facts of every instance of one graph, by instance name. Names are views of the graph's texts and
/// the facts point into the export tree: both must outlive it.
class TransformationFacts {
 public:
  TransformationFacts(const DataflowGraph& graph, const PortFacts& ports, const MappingScope& scope);

  /// What the facts were read against.
  const MappingScope& scope() const { return scope_; }

  /// The facts of the instance `instance` of each kind; null when it is no instance of that kind.
  const QualifierFacts* qualifier(std::string_view instance) const { return find<QualifierFacts>(instance); }
  const LookupFacts* lookup(std::string_view instance) const { return find<LookupFacts>(instance); }
  /// The instances that `lookup` knows, in the graph's order.
  const std::vector<std::string_view>& lookups() const { return lookups_; }
  const JoinerFacts* joiner(std::string_view instance) const { return find<JoinerFacts>(instance); }
  const FilterFacts* filter(std::string_view instance) const { return find<FilterFacts>(instance); }
  const UnionFacts* union_groups(std::string_view instance) const { return find<UnionFacts>(instance); }
  const AggregatorFacts* aggregator(std::string_view instance) const {
    return find<AggregatorFacts>(instance);
  }
  const SorterFacts* sorter(std::string_view instance) const { return find<SorterFacts>(instance); }
  const RankFacts* rank(std::string_view instance) const { return find<RankFacts>(instance); }
  const SequenceFacts* sequence(std::string_view instance) const { return find<SequenceFacts>(instance); }
  const StoredProcedureFacts* stored_procedure(std::string_view instance) const {
    return find<StoredProcedureFacts>(instance);
  }
  const UpdateStrategyFacts* update_strategy(std::string_view instance) const {
    return find<UpdateStrategyFacts>(instance);
  }
  const NormalizerFacts* normalizer(std::string_view instance) const {
    return find<NormalizerFacts>(instance);
  }
  /// A router's output groups (empty for an instance that is no router).
  const std::vector<RouterGroup>& router_groups(std::string_view instance) const;
  /// The load settings of a target instance.
  const LoadFacts* load(std::string_view instance) const { return find<LoadFacts>(instance); }

 private:
  using RouterFacts = std::vector<RouterGroup>;
  using Facts = std::variant<std::monostate, QualifierFacts, LookupFacts, JoinerFacts, FilterFacts,
                             RouterFacts, UnionFacts, AggregatorFacts, SorterFacts, RankFacts, SequenceFacts,
                             StoredProcedureFacts, UpdateStrategyFacts, NormalizerFacts, LoadFacts>;

  template <class T>
  const T* find(std::string_view instance) const {
    const auto it = facts_.find(instance);
    return it == facts_.end() ? nullptr : std::get_if<T>(&it->second);
  }

  MappingScope scope_;
  std::unordered_map<std::string_view, Facts> facts_;
  std::vector<std::string_view> lookups_;
};

}  // namespace vz::inf::reader
