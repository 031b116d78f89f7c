// What the transformations that pass, split, join or flag rows state: router and union groups, join
// settings, filter and Update Strategy conditions, stored procedure settings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "inf/model/export_records.hpp"
#include "inf/model/parse_tree.hpp"
#include "inf/reader/table_attributes.hpp"

namespace vz::inf::reader {

/// One output group of a router: name, condition (absent for the default group) and order.
struct RouterGroup {
  std::string name;
  std::string condition;
  parser::ExprTree condition_tree;
  std::int64_t order = 0;
  bool is_default = false;
};

/// The router's output groups sorted by order (stable); a group without a condition, with the condition
/// TRUE or of type "OUTPUT/DEFAULT" is the default group.
std::vector<RouterGroup> router_groups(const model::Transformation* transformation);

/// The input port an output port of a Router copies: its REF_FIELD, else the input port at its place in
/// its group.
std::string router_copied_port(const model::TransformField& output,
                               const std::vector<model::TransformField>& fields);

/// One input group of a union: its ports in port order.
struct UnionInputGroup {
  std::string name;
  std::vector<const model::TransformField*> ports;
};

/// A union's output ports and its input groups (those with ports) as its definition declares them; no
/// input group when the definition has none (then branches are matched by column name).
struct UnionFacts {
  std::vector<std::string> outputs;
  std::vector<UnionInputGroup> groups;
};

UnionFacts read_union_facts(const model::Transformation* transformation);

/// A Joiner's "Join Type" and "Join Condition".
struct JoinerFacts {
  std::optional<std::string> join_type;
  std::optional<FoundAttribute> condition;
};

JoinerFacts read_joiner_facts(const AttributeScope& scope);

/// A Filter's condition: its "Filter Condition" (also spelt "FilterCondition"), else the expression of
/// its first output port that has one.
struct FilterFacts {
  std::optional<FoundAttribute> condition;
  parser::ExprTree port_condition;
};

FilterFacts read_filter_facts(const AttributeScope& scope);

/// A Stored Procedure's settings, trimmed.
struct StoredProcedureFacts {
  std::optional<std::string> procedure_name;
  std::optional<std::string> procedure_type;
  std::optional<std::string> database_type;
  std::optional<std::string> connection;
  std::optional<std::string> call_text;
};

StoredProcedureFacts read_stored_procedure_facts(const AttributeScope& scope);

/// An Update Strategy's "Update Strategy Expression".
struct UpdateStrategyFacts {
  std::optional<FoundAttribute> expression;
};

/// A Normalizer's "Reset": whether its generated keys start again on every run.
struct NormalizerFacts {
  bool reset = false;
};

}  // namespace vz::inf::reader
