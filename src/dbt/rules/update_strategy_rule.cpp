/*
 * Stores the analysis of the strategy expression in the context's dbt records, then projects the
 * upstream's rows onto the node's output ports. The expression itself does not enter the select
 * built here.
 */
#include "dbt/rules/update_strategy_rule.hpp"

#include "dbt/rules/node_input.hpp"
#include "dbt/rules/upstream_outputs.hpp"
#include "dbt/target_records.hpp"
#include "dbt/update_strategy.hpp"
#include "inf/reader/port_facts.hpp"

namespace vz::dbt::rules {

core::NodeOutputP UpdateStrategyRule::translate(const inf::reader::GraphNode& node,
                                                core::MappingContext& context) const {
  const auto* facts = context.facts().transformations().update_strategy(node.instance_name);
  const std::string expression = facts && facts->expression ? *facts->expression->value : std::string();
  // Set before the input is resolved, so the analysis is kept even when the node has no input; a
  // missing expression is analysed as empty text.
  dbt_records(context).update_strategy_analysis = analyze_update_strategy(expression);

  const std::vector<std::string> ports = output_port_names(node);
  const auto input = resolve_node_input(node, context, "Update Strategy");
  if (!input) return core::make_output({.columns = ports});
  if (!input->output->sql_expr || reads_own_names(*input, ports)) return input->output;
  const InputFrame frame = input_frame(*input);
  auto [columns, select] = passive_select(frame, ports);
  return core::make_output({.columns = std::move(columns), .sql_expr = with_frame(frame, std::move(select))});
}

}  // namespace vz::dbt::rules
