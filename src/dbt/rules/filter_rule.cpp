/*
 * Builds the SELECT that applies a node's condition to its input rows. The input is resolved
 * first, then the condition, and what is found decides between an empty output, a columns-only
 * one, the upstream's output unchanged, or a new select over the input frame. Problems go to the
 * context's warnings and do not stop the translation.
 */
#include "dbt/rules/filter_rule.hpp"

#include <fmt/format.h>

#include "dbt/expr_translator.hpp"
#include "dbt/rules/node_input.hpp"
#include "dbt/rules/upstream_outputs.hpp"
#include "inf/reader/port_facts.hpp"
#include "support/text.hpp"

namespace vz::dbt::rules {

inf::parser::ExprTree find_filter_condition(const inf::reader::FilterFacts& facts) {
  // A condition setting that is present wins even if it yields null; the port's expression is not
  // tried then.
  return facts.condition ? inf::reader::attribute_expression(*facts.condition) : facts.port_condition;
}

core::NodeOutputP FilterRule::translate(const inf::reader::GraphNode& node,
                                        core::MappingContext& context) const {
  const auto input = require_node_input(node, context, "Filter");
  if (!input) return core::make_output({});
  const auto* facts = context.facts().transformations().filter(node.instance_name);
  const inf::parser::ExprTree condition =
      inf::reader::transformation_of(node) && facts ? find_filter_condition(*facts) : nullptr;
  const std::vector<std::string> ports = output_port_names(node);

  if (!condition) {
    context.warnings.push_back(
        fmt::format("Filter '{}': no condition found, treating as passthrough", node.instance_name));
  }
  if (!input->output->sql_expr) {
    if (condition) {
      context.warnings.push_back(fmt::format("Filter '{}': upstream '{}' has no SQL — condition not applied",
                                             node.instance_name, input->upstream));
    }
    core::NodeOutput out{.columns = input->output->columns};
    return core::make_output(std::move(out));
  }
  // Needs no new select, so the upstream's SQL and sort keys go on as they are. With a condition
  // this shortcut is closed, since the WHERE needs a select to sit on.
  if (!condition && reads_own_names(*input, ports)) {
    core::NodeOutput out{.columns = input->output->columns,
                         .sql_expr = input->output->sql_expr,
                         .sort_keys = input->output->sort_keys};
    return core::make_output(std::move(out));
  }

  const InputFrame frame = input_frame(*input);
  auto [columns, select] = passive_select(frame, ports);
  if (condition) {
    // The condition names this node's ports, so the translator gets the frame's map from ports to
    // input columns.
    ExprTranslator translator(frame.port_columns, declared_port_types(node));
    sql::NodeP where = translator.translate(condition);
    context.warnings.insert(context.warnings.end(), translator.warnings().begin(),
                            translator.warnings().end());
    select = sql::where_and(select, std::move(where));
  }
  core::NodeOutput out{.columns = std::move(columns),
                       .sql_expr = with_frame(frame, std::move(select)),
                       .sort_keys = kept_sort_keys(*input->output, fed_ports(frame, ports))};
  return core::make_output(std::move(out));
}

}  // namespace vz::dbt::rules
