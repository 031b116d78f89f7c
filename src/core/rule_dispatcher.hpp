// The rule dispatcher: walks a mapping's graph in topological order, lets the first matching rule
// translate each node, stores its output and records a graded audit entry per node.
#pragma once

#include <span>
#include <string>

#include "core/mapping_context.hpp"
#include "core/rules/translation_rule.hpp"

namespace vz::core {

/// Translates every node of `context.graph` into `context`; returns the SQL of the last node, in
/// topological order, whose output has one (or null). Errors raised by a rule reach the caller.
sql::NodeP dispatch_mapping(MappingContext& context, const RuleList& rules);

/// The same for the nodes named in `names` only, in that order (instance names of the graph).
sql::NodeP dispatch_nodes(MappingContext& context, const RuleList& rules, std::span<const std::string> names);

/// The first rule, in list order, whose `matches` holds for the node; null when none does.
const TranslationRule* find_rule(const inf::reader::GraphNode& node, const MappingContext* context,
                                 const RuleList& rules);

/// The stored output of the node's first upstream instance, in connector order, that has one.
NodeOutputP get_single_upstream_or_none(const inf::reader::GraphNode& node, const MappingContext& context);

}  // namespace vz::core
