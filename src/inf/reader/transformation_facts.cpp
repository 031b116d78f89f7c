/*
 * Visits each node of a mapping's graph once and stores what the reader for its kind returns, in
 * one map from instance name to a variant. A target is settled by its load settings; any other
 * node is dispatched on kind_of. Later queries go through find, which looks the name up and asks
 * the variant for one alternative, so a wrong kind and an unknown name both give null.
 */
#include "inf/reader/transformation_facts.hpp"

#include <optional>

#include "inf/reader/dataflow_graph.hpp"
#include "inf/reader/port_facts.hpp"

namespace vz::inf::reader {

namespace {

using model::TransformationType;

}  // namespace

TransformationFacts::TransformationFacts(const DataflowGraph& graph, const PortFacts& ports,
                                         const MappingScope& scope)
    : scope_(scope) {
  facts_.reserve(graph.nodes.size());
  std::optional<MappingDefinitions> definitions;  // read at the first lookup
  for (const auto& node : graph.nodes) {
    const AttributeScope own = scope_of(node, scope.session);
    const model::Transformation* transformation = own.transformation;
    Facts facts;
    // Targets are tested first because kind_of gives no kind for a target definition, which would
    // leave them without facts.
    if (node.is_target()) {
      facts = read_load_facts(own);
    } else if (const auto kind = kind_of(node)) {
      switch (*kind) {
        case TransformationType::SOURCE_QUALIFIER:
          facts = read_qualifier_facts(node, graph, ports, scope);
          break;
        case TransformationType::LOOKUP:
          // Without a definition the node gets neither facts nor a place in lookups_.
          if (transformation) {
            if (!definitions) definitions = mapping_definitions(scope.mapping);
            facts = read_lookup_facts(own, *definitions);
            lookups_.push_back(node.instance_name);
          }
          break;
        case TransformationType::JOINER:
          facts = read_joiner_facts(own);
          break;
        case TransformationType::FILTER:
          facts = read_filter_facts(own);
          break;
        case TransformationType::ROUTER:
          // The qualifier is needed: inside the class the member router_groups hides the free
          // function of that name.
          facts = reader::router_groups(transformation);
          break;
        case TransformationType::UNION:
          facts = read_union_facts(transformation);
          break;
        case TransformationType::AGGREGATOR:
          facts = read_aggregator_facts(transformation);
          break;
        case TransformationType::SORTER:
          facts = read_sorter_facts(own);
          break;
        case TransformationType::RANK:
          facts = read_rank_facts(own);
          break;
        case TransformationType::SEQUENCE:
        case TransformationType::SEQUENCE_GENERATOR:
          facts = read_sequence_facts(own);
          break;
        case TransformationType::STORED_PROCEDURE:
          facts = read_stored_procedure_facts(own);
          break;
        case TransformationType::UPDATE_STRATEGY:
          facts = UpdateStrategyFacts{.expression = find_table_attribute(own, "Update Strategy Expression")};
          break;
        case TransformationType::NORMALIZER:
          facts = NormalizerFacts{.reset = is_yes(table_attribute(own, "Reset"))};
          break;
        default:
          break;
      }
    }
    // Kinds without facts stay out of the map; if a name came twice, emplace would keep the first
    // entry.
    if (!std::holds_alternative<std::monostate>(facts)) facts_.emplace(node.instance_name, std::move(facts));
  }
}

// The result is a reference, so the empty answer has to outlive the call: one static list serves
// them all.
const std::vector<RouterGroup>& TransformationFacts::router_groups(std::string_view instance) const {
  static const RouterFacts kNone;
  const auto* groups = find<RouterFacts>(instance);
  return groups ? *groups : kNone;
}

}  // namespace vz::inf::reader
