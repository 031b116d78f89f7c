#include "dbt/rules/aggregator_rule.hpp"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "dbt/expr_translator.hpp"
#include "dbt/rules/node_input.hpp"
#include "dbt/rules/upstream_outputs.hpp"
#include "inf/reader/port_facts.hpp"
#include "sql/builders.hpp"
#include "support/text.hpp"

namespace vz::dbt::rules {

bool uses_aggregate_function(const inf::parser::Node& tree) {
  // Walked with a stack of its own: expressions nest as deep as their authors like.
  std::vector<const inf::parser::Node*> pending{&tree};
  while (!pending.empty()) {
    const inf::parser::Node& node = *pending.back();
    pending.pop_back();
    if (node.kind == inf::parser::NodeKind::function_call && node.is_token(0)) {
      const std::string name = support::py::upper(node.token(0).text);
      if (std::find(AGGREGATE_FUNCS.begin(), AGGREGATE_FUNCS.end(), name) != AGGREGATE_FUNCS.end())
        return true;
    }
    for (std::size_t i = node.children.size(); i-- > 0;)
      if (node.is_node(i)) pending.push_back(&node.node(i));
  }
  return false;
}

namespace {

constexpr std::string_view kInputRow = "agg_input_row";
constexpr std::string_view kLastRow = "agg_last_row";

// What the select makes of one output port.
enum class PortRole { Group, Aggregate, LastRow };

struct PortValue {
  sql::NodeP value;
  PortRole role;
};

}  // namespace

core::NodeOutputP AggregatorRule::translate(const inf::reader::GraphNode& node,
                                            core::MappingContext& context) const {
  const auto input = resolve_node_input(node, context, "Aggregator");
  if (!input) {
    context.warnings.push_back(fmt::format("Aggregator '{}': no upstream found", node.instance_name));
    return core::make_output({});
  }
  const InputFrame frame = input_frame(*input);
  const auto* transformation = inf::reader::transformation_of(node);

  // Exports mark every port with its expression type, group-by ports with GROUPBY; a definition without
  // marks groups by every output port that aggregates nothing. A port neither grouped nor aggregated
  // takes its value from the group's last row.
  ExprTranslator translator(frame.port_columns);
  std::unordered_map<std::string, PortValue> ports;
  std::vector<sql::NodeP> group_by;
  if (transformation) {
    const bool marked = std::any_of(transformation->fields.begin(), transformation->fields.end(),
                                    [](const auto& f) { return !inf::reader::expression_type(f).empty(); });
    for (const auto& field : transformation->fields) {
      if (!inf::reader::is_output_port(field)) continue;
      sql::NodeP value;
      if (field.expression_ast) {
        value = translator.translate(field.expression_ast);
      } else {
        const auto it = frame.port_columns.find(field.name);
        value = it == frame.port_columns.end() ? sql::null() : sql::column(it->second);
      }
      const bool aggregate = field.expression_ast && uses_aggregate_function(*field.expression_ast);
      const bool grouped = marked ? inf::reader::expression_type(field) == "GROUPBY" : !aggregate;
      if (grouped) group_by.push_back(value);
      ports.insert_or_assign(field.name, PortValue{value, grouped     ? PortRole::Group
                                                          : aggregate ? PortRole::Aggregate
                                                                      : PortRole::LastRow});
    }
  }
  context.warnings.insert(context.warnings.end(), translator.warnings().begin(), translator.warnings().end());

  std::vector<std::string> columns = get_downstream_wired_columns(node, context);
  if (columns.empty()) columns = output_port_names(node);
  if (columns.empty()) columns = input->output->columns;

  bool last_row = false;
  std::vector<sql::NodeP> items;
  for (const auto& column : columns) {
    const auto it = ports.find(column);
    if (it == ports.end()) {
      items.push_back(sql::column(column));
      continue;
    }
    sql::NodeP value = it->second.value;
    if (it->second.role == PortRole::LastRow) {
      last_row = true;
      value = sql::max(sql::case_when({{sql::eq(sql::column(kInputRow), sql::column(kLastRow)), value}}));
    }
    items.push_back(sql::alias(std::move(value), column));
  }

  sql::NodeP from = frame.from;
  if (last_row) {
    // Number the input rows in arrival order and mark each group's last one.
    const std::string name = cte_name(input->upstream);
    sql::NodeP numbered =
        sql::select({sql::star(), sql::alias(sql::window(sql::func("ROW_NUMBER"), {}), kInputRow)}, from);
    sql::NodeP with_last = sql::select(
        {sql::star(), sql::alias(sql::window(sql::max(sql::column(kInputRow)), {}, group_by), kLastRow)},
        sql::derived(std::move(numbered), name + "_numbered"));
    from = sql::derived(std::move(with_last), name + "_rows");
  }
  sql::NodeP select = sql::select(std::move(items), std::move(from));
  if (!group_by.empty()) select = sql::with_group_by(select, group_by);
  return core::make_output({.columns = std::move(columns), .sql_expr = with_frame(frame, std::move(select))});
}

}  // namespace vz::dbt::rules
