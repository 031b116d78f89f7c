/*
 * Walks node names in order and turns each graph node into a stored output plus one audit record.
 * For each node the first matching rule translates it; without a match, the output of an upstream
 * node is reused and recorded as a stub. Everything accumulates in the shared MappingContext,
 * where later nodes find earlier outputs by instance name, so names must come with upstream nodes
 * first. The SQL returned is the last non-null query met on the way.
 */
#include "core/rule_dispatcher.hpp"

#include <functional>
#include <span>

#include <fmt/format.h>

#include "core/audit_grading.hpp"

namespace vz::core {

// The returned pointer is borrowed from `rules`, so the list must outlive its use. Null entries
// are skipped, and a rule's priority() plays no part.
const TranslationRule* find_rule(const inf::reader::GraphNode& node, const MappingContext* context,
                                 const RuleList& rules) {
  for (const auto& rule : rules)
    if (rule && rule->matches(node, context)) return rule.get();
  return nullptr;
}

// Upstreams without a stored output are passed over: with upstreams A and B and only B stored, B's
// output is returned.
NodeOutputP get_single_upstream_or_none(const inf::reader::GraphNode& node, const MappingContext& context) {
  for (const auto& upstream : context.facts().upstreams(node.instance_name))
    if (auto output = context.output_of(upstream)) return output;
  return nullptr;
}

namespace {

// A node that no rule takes: its upstream's output passes through, recorded as a stub.
// The queries of the outputs stored before, which a node's own step reads by name.
std::function<bool(const sql::Node*)> earlier_queries(const MappingContext& context) {
  // Captures the context by reference and looks queries up when called, so the predicate must not
  // outlive the context and sees outputs stored after it was built.
  return [&context](const sql::Node* query) { return context.is_stored_query(query); };
}

void pass_through(const inf::reader::GraphNode& node, const std::string& name, MappingContext& context,
                  sql::NodeP& result) {
  nlohmann::ordered_json dbt_detail = nlohmann::ordered_json::object();
  std::optional<ColumnList> columns;
  if (auto upstream = get_single_upstream_or_none(node, context)) {
    // Shares the upstream's output object under this node's name, so downstream nodes can read
    // through it. Without an upstream nothing is stored, and consumers skip this node.
    context.store_output(name, upstream);
    if (upstream->sql_expr) result = upstream->sql_expr;
    context.warnings.push_back(
        fmt::format("No translation rule for '{}' (instance '{}'). Passing through upstream.",
                    node.transformation_type, name));
    dbt_detail = snapshot_step(*upstream, earlier_queries(context), context.step_writer);
    columns = upstream->columns;
  } else {
    context.warnings.push_back(
        fmt::format("No translation rule for '{}' (instance '{}'). No upstream — skipping.",
                    node.transformation_type, name));
  }
  context.audit.record({.node_name = node.instance_name,
                        .node_type = node.transformation_type,
                        .mapping_name = context.mapping.name,
                        .rule_name = "none",
                        .confidence = std::string(kStub),
                        .informatica_detail = snapshot_node(node),
                        .dbt_detail = std::move(dbt_detail),
                        .warnings = {"No translation rule matched"},
                        .reviewer_action = "implement_manually",
                        .rule_source = "builtin",
                        .output_columns = std::move(columns)});
}

}  // namespace

sql::NodeP dispatch_mapping(MappingContext& context, const RuleList& rules) {
  return dispatch_nodes(context, rules, context.graph.topological_order);
}

sql::NodeP dispatch_nodes(MappingContext& context, const RuleList& rules,
                          std::span<const std::string> names) {
  sql::NodeP result;
  for (const std::string& name : names) {
    const inf::reader::GraphNode* node = context.graph.nodes.find(name);
    // An unknown name belongs to no node, so its warning goes to the model's list and no audit
    // record is written.
    if (!node) {
      context.model_warnings.push_back(
          fmt::format("Instance '{}' in topological order but not found in graph nodes", name));
      continue;
    }
    const TranslationRule* rule = find_rule(*node, &context, rules);
    if (!rule) {
      pass_through(*node, name, context, result);
      continue;
    }
    // Marks where this node's warnings begin: with 3 before translation and 5 after, the last 2
    // are its own. This relies on rules only appending.
    const std::size_t mark = context.warnings.size();
    nlohmann::ordered_json informatica_detail = snapshot_node(*node);
    NodeOutputP output = rule->translate(*node, context);
    // A null result becomes an empty output, which is still stored and counts as an output for
    // consumers.
    if (!output) output = make_output({});
    std::vector<std::string> new_warnings(context.warnings.begin() + static_cast<std::ptrdiff_t>(mark),
                                          context.warnings.end());
    std::string confidence = assess_confidence(rule->name(), new_warnings);
    std::string action = determine_reviewer_action(confidence, new_warnings);
    // Must run before store_output below; otherwise this node's own query would already count as
    // an earlier one.
    nlohmann::ordered_json dbt_detail = snapshot_step(*output, earlier_queries(context), context.step_writer);
    // The rule's per-port details belong to this record alone.
    if (const auto it = context.expression_details.find(name); it != context.expression_details.end()) {
      if (!it->second.empty()) dbt_detail["expression_detail"] = std::move(it->second);
      // Erased so that translating the same instance again in this context cannot pick up old
      // details.
      context.expression_details.erase(it);
    }
    context.audit.record({.node_name = node->instance_name,
                          .node_type = node->transformation_type,
                          .mapping_name = context.mapping.name,
                          .rule_name = rule->name(),
                          .confidence = std::move(confidence),
                          .informatica_detail = std::move(informatica_detail),
                          .dbt_detail = std::move(dbt_detail),
                          .warnings = std::move(new_warnings),
                          .reviewer_action = std::move(action),
                          .rule_source = rule->rule_source().value_or("builtin"),
                          .output_columns = output->columns});
    // Read before `output` is moved into the store; a node without SQL leaves the previous result
    // standing.
    if (output->sql_expr) result = output->sql_expr;
    context.store_output(name, std::move(output));
  }
  return result;
}

}  // namespace vz::core
