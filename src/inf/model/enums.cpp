/*
 * Maps the three export vocabularies between enumerators and their value texts, with one constant
 * table serving both directions. Going to text, value() uses the enumerator as an index; going
 * from text, Vocabulary::find scans the rows for an equal string. EnumOrText::from_string calls
 * find first and, when nothing matches, warn_unknown before it keeps the raw text. The tables
 * therefore have to list their rows in enumerator order without gaps.
 */
#include "inf/model/enums.hpp"

#include <array>
#include <utility>

#include "support/logging.hpp"

namespace vz::inf::model {
namespace {

// N must equal the number of rows written. Too small a count does not compile, but too large a one
// does: the spare rows hold enumerator zero with an empty text, and a search for empty text would
// then return that first member.
template <class E, std::size_t N>
using Table = std::array<std::pair<E, std::string_view>, N>;

// Members and their value texts, in declaration order.
constexpr Table<TransformationType, 23> kTransformationTypes{{
    {TransformationType::SOURCE_QUALIFIER, "Source Qualifier"},
    {TransformationType::EXPRESSION, "Expression"},
    {TransformationType::FILTER, "Filter"},
    {TransformationType::AGGREGATOR, "Aggregator"},
    {TransformationType::JOINER, "Joiner"},
    {TransformationType::LOOKUP, "Lookup Procedure"},
    {TransformationType::ROUTER, "Router"},
    {TransformationType::SEQUENCE, "Sequence"},
    {TransformationType::SEQUENCE_GENERATOR, "Sequence Generator"},
    {TransformationType::SORTER, "Sorter"},
    {TransformationType::UNION, "Union"},
    {TransformationType::NORMALIZER, "Normalizer"},
    {TransformationType::UPDATE_STRATEGY, "Update Strategy"},
    {TransformationType::STORED_PROCEDURE, "Stored Procedure"},
    {TransformationType::RANK, "Rank"},
    {TransformationType::TRANSACTION_CONTROL, "Transaction Control"},
    {TransformationType::CUSTOM, "Custom Transformation"},
    {TransformationType::JAVA, "Java"},
    {TransformationType::SQL, "SQL"},
    {TransformationType::EXTERNAL_PROCEDURE, "External Procedure"},
    {TransformationType::INPUT_TRANSFORMATION, "Input Transformation"},
    {TransformationType::OUTPUT_TRANSFORMATION, "Output Transformation"},
    {TransformationType::MAPPLET, "Mapplet"},
}};

// The same words in another order are a different text, so LOOKUP/OUTPUT/RETURN (index 5) and
// LOOKUP/RETURN/OUTPUT (index 6) each need a row, and each is written back in the spelling it was
// read with.
constexpr Table<PortType, 13> kPortTypes{{
    {PortType::INPUT, "INPUT"},
    {PortType::OUTPUT, "OUTPUT"},
    {PortType::INPUT_OUTPUT, "INPUT/OUTPUT"},
    {PortType::LOOKUP_OUTPUT, "LOOKUP/OUTPUT"},
    {PortType::INPUT_LOOKUP, "INPUT/LOOKUP"},
    {PortType::LOOKUP_OUTPUT_RETURN, "LOOKUP/OUTPUT/RETURN"},
    {PortType::LOOKUP_RETURN_OUTPUT, "LOOKUP/RETURN/OUTPUT"},
    {PortType::LOCAL_VARIABLE, "LOCAL VARIABLE"},
    {PortType::LOOKUP, "LOOKUP"},
    {PortType::GENERATED_KEY_OUTPUT, "GENERATED KEY/OUTPUT"},
    {PortType::GENERATED_COLUMN_ID_OUTPUT, "GENERATED COLUMN ID/OUTPUT"},
    {PortType::INPUT_OUTPUT_MASTER, "INPUT/OUTPUT/MASTER"},
    {PortType::INPUT_MASTER, "INPUT/MASTER"},
}};

constexpr Table<InstanceType, 4> kInstanceTypes{{
    {InstanceType::SOURCE, "SOURCE"},
    {InstanceType::TARGET, "TARGET"},
    {InstanceType::TRANSFORMATION, "TRANSFORMATION"},
    {InstanceType::MAPPLET, "MAPPLET"},
}};

template <class E, std::size_t N>
std::optional<E> find_in(const Table<E, N>& table, std::string_view text) {
  // The comparison covers the whole text and is case-sensitive: "INPUT/OUTPUT" gives INPUT_OUTPUT,
  // while "input/output" or a text with a trailing space matches no row.
  for (const auto& [member, member_text] : table)
    if (member_text == text) return member;
  return std::nullopt;
}

const support::Logger& logger() { return support::module_logger<"vastrel_zelto.inf.model.enums">(); }

}  // namespace

// The index is not range-checked, so the argument must be a declared enumerator;
// SEQUENCE_GENERATOR, for instance, is 8 and reads the ninth row.
std::string_view value(TransformationType member) { return kTransformationTypes[std::size_t(member)].second; }
std::string_view value(PortType member) { return kPortTypes[std::size_t(member)].second; }
std::string_view value(InstanceType member) { return kInstanceTypes[std::size_t(member)].second; }

namespace detail {

std::optional<TransformationType> Vocabulary<TransformationType>::find(std::string_view text) {
  return find_in(kTransformationTypes, text);
}
void Vocabulary<TransformationType>::warn_unknown(std::string_view text) {
  logger()->warn("Unknown transformation type: {}", text);
}

std::optional<PortType> Vocabulary<PortType>::find(std::string_view text) {
  return find_in(kPortTypes, text);
}
void Vocabulary<PortType>::warn_unknown(std::string_view text) {
  logger()->warn("Unknown port type: {}", text);
}

std::optional<InstanceType> Vocabulary<InstanceType>::find(std::string_view text) {
  return find_in(kInstanceTypes, text);
}
void Vocabulary<InstanceType>::warn_unknown(std::string_view text) {
  logger()->warn("Unknown instance type: {}", text);
}

}  // namespace detail
}  // namespace vz::inf::model
