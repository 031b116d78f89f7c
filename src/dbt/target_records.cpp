/*
 * Gives typed access to the records a context holds: the mutable form creates them on first use
 * and throws on another type, while the const form changes nothing and falls back to empty
 * records.
 */
#include "dbt/target_records.hpp"

#include <stdexcept>

namespace vz::dbt {

DbtTargetRecords& dbt_records(core::MappingContext& context) {
  if (!context.records) context.records = std::make_unique<DbtTargetRecords>();
  auto* records = dynamic_cast<DbtTargetRecords*>(context.records.get());
  if (!records) throw std::logic_error("the translation context holds another rule set's records");
  return *records;
}

const DbtTargetRecords& dbt_records(const core::MappingContext& context) {
  // One shared static object, so the returned reference stays valid after the call.
  static const DbtTargetRecords kNone;
  // Climbs from base to base until a context has records of its own.
  if (!context.records) return context.base() ? dbt_records(*context.base()) : kNone;
  const auto* records = dynamic_cast<const DbtTargetRecords*>(context.records.get());
  return records ? *records : kNone;
}

}  // namespace vz::dbt
