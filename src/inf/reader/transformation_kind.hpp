// The kind of a transformation as a TransformationType member, whatever spelling the export uses, and
// the predicates that stand for kinds outside the vocabulary.
#pragma once

#include <optional>
#include <string_view>

#include "inf/model/enums.hpp"
#include "inf/model/export_records.hpp"

namespace vz::inf::reader {

struct GraphNode;

/// The member a type text names (as the vocabulary spells it), with the spellings exports use beside the
/// vocabulary: "Lookup" (LOOKUP), "Input" and "Output" (the mapplet's Input and Output transformations);
/// none for any other text (a source or target definition, a kind the vocabulary lacks).
std::optional<model::TransformationType> kind_of_type(std::string_view type_text);
/// The kind of a definition; a Custom Transformation made from the union template is a UNION.
std::optional<model::TransformationType> kind_of(const model::Transformation& transformation);
/// The kind of a node by its type text and its definition (as above); none for a source or target
/// definition.
std::optional<model::TransformationType> kind_of(const GraphNode& node);

/// True for the type texts of a lookup ("Lookup Procedure", "Lookup").
bool is_lookup_type(std::string_view type_text);
/// True for both members that stand for a Sequence Generator.
bool is_sequence(std::optional<model::TransformationType> kind);

}  // namespace vz::inf::reader
