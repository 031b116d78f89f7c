/*
 * Turns an export's type text into a TransformationType in two steps. The text is matched against
 * the vocabulary and then the aliases; with a definition at hand, with_template may then change
 * CUSTOM into UNION. Callers that have only the text stop after the first step, so a union built
 * from the template still reads as CUSTOM for them.
 */
#include "inf/reader/transformation_kind.hpp"

#include <array>
#include <utility>

#include "inf/reader/dataflow_graph.hpp"
#include "inf/reader/port_facts.hpp"

namespace vz::inf::reader {

namespace {

using model::TransformationType;

// Spellings outside the vocabulary, with the member each stands for.
constexpr std::array<std::pair<std::string_view, TransformationType>, 3> kAliases = {{
    {"Lookup", TransformationType::LOOKUP},
    {"Input", TransformationType::INPUT_TRANSFORMATION},
    {"Output", TransformationType::OUTPUT_TRANSFORMATION},
}};

// The members kind_of_type can recognise by their vocabulary text: one left out here yields none
// unless an alias names it.
constexpr TransformationType kMembers[] = {
    TransformationType::SOURCE_QUALIFIER,
    TransformationType::EXPRESSION,
    TransformationType::FILTER,
    TransformationType::AGGREGATOR,
    TransformationType::JOINER,
    TransformationType::LOOKUP,
    TransformationType::ROUTER,
    TransformationType::SEQUENCE,
    TransformationType::SEQUENCE_GENERATOR,
    TransformationType::SORTER,
    TransformationType::UNION,
    TransformationType::NORMALIZER,
    TransformationType::UPDATE_STRATEGY,
    TransformationType::STORED_PROCEDURE,
    TransformationType::RANK,
    TransformationType::TRANSACTION_CONTROL,
    TransformationType::CUSTOM,
    TransformationType::JAVA,
    TransformationType::SQL,
    TransformationType::EXTERNAL_PROCEDURE,
    TransformationType::INPUT_TRANSFORMATION,
    TransformationType::OUTPUT_TRANSFORMATION,
    TransformationType::MAPPLET,
};

// A Custom Transformation made from the union template is a Union.
std::optional<TransformationType> with_template(std::optional<TransformationType> kind,
                                                const model::Transformation* transformation) {
  // An empty kind differs from CUSTOM, so it passes through unchanged, as does CUSTOM without a
  // definition.
  if (kind != TransformationType::CUSTOM || !transformation) return kind;
  const auto name = transformation->raw_attrs.find("TEMPLATENAME");
  return name && *name == "Union Transformation" ? TransformationType::UNION : kind;
}

}  // namespace

// Both passes compare exactly, letter case included. "Lookup" matches no member, since the
// vocabulary has "Lookup Procedure", and reaches LOOKUP through its alias; "lookup" gives none.
std::optional<TransformationType> kind_of_type(std::string_view type_text) {
  for (const auto member : kMembers)
    if (model::value(member) == type_text) return member;
  for (const auto& [alias, member] : kAliases)
    if (alias == type_text) return member;
  return std::nullopt;
}

std::optional<TransformationType> kind_of(const model::Transformation& transformation) {
  return with_template(kind_of_type(transformation.type.text()), &transformation);
}

// The type text comes from the node itself, so a node whose definition is null still gets a kind.
std::optional<TransformationType> kind_of(const GraphNode& node) {
  return with_template(kind_of_type(node.transformation_type), transformation_of(node));
}

bool is_lookup_type(std::string_view type_text) {
  return kind_of_type(type_text) == TransformationType::LOOKUP;
}

// An empty kind equals neither member, so callers may pass the result of kind_of unchecked.
bool is_sequence(std::optional<TransformationType> kind) {
  return kind == TransformationType::SEQUENCE || kind == TransformationType::SEQUENCE_GENERATOR;
}

}  // namespace vz::inf::reader
