// The Aggregator: one row per group of its group-by ports (one group of all rows when the export marks its
// ports but none GROUPBY), each output port an aggregate over the group or, without one, its value on the
// group's last row. A nested aggregate (MAX(COUNT(x))) aggregates per group first, then over all groups
// into one row, whose other ports are those of the last group.
#include <algorithm>

#include <fmt/format.h>

#include "core/audit_grading.hpp"
#include "inf/reader/group_facts.hpp"
#include "inf/reader/transformation_facts.hpp"
#include "pyspark/pyspark_generator.hpp"
#include "pyspark/python_forms.hpp"
#include "support/text.hpp"

namespace vz::pyspark {

using inf::parser::Node;
using inf::parser::NodeKind;
using inf::reader::GraphNode;

namespace {

bool is_aggregate_call(const Node& node) {
  if (node.kind != NodeKind::function_call || node.children.empty() || !node.is_token(0)) return false;
  const std::string name = support::py::upper(node.token(0).text);
  return std::find(inf::reader::AGGREGATE_FUNCS.begin(), inf::reader::AGGREGATE_FUNCS.end(), name) !=
         inf::reader::AGGREGATE_FUNCS.end();
}

bool has_aggregate_below(const Node& node) {
  for (std::size_t i = 0; i < node.children.size(); ++i)
    if (node.is_node(i) && inf::reader::uses_aggregate_function(node.node(i))) return true;
  return false;
}

// The innermost aggregate calls of `tree` that stand inside another aggregate call, in reading order.
std::vector<const Node*> inner_aggregates(const Node& tree) {
  std::vector<const Node*> found;
  // Walked with a stack of its own: expressions nest as deep as their authors like.
  std::vector<std::pair<const Node*, bool>> pending{{&tree, false}};
  while (!pending.empty()) {
    const auto [node, inside] = pending.back();
    pending.pop_back();
    const bool aggregate = is_aggregate_call(*node);
    if (aggregate && inside && !has_aggregate_below(*node)) {
      found.push_back(node);
      continue;
    }
    for (std::size_t i = node->children.size(); i-- > 0;)
      if (node->is_node(i)) pending.emplace_back(&node->node(i), inside || aggregate);
  }
  return found;
}

}  // namespace

void PySparkGenerator::handle_aggregator(const GraphNode& node) {
  const std::size_t first = warnings_.size();
  node_comment(node, "Aggregator");
  std::vector<std::string> code{bind(node, input_ports_table(node))};
  const auto* transformation = inf::reader::transformation_of(node);
  static const std::vector<inf::model::TransformField> kNoFields;
  const auto& fields = transformation ? transformation->fields : kNoFields;

  // The group-by ports as the facts tell them.
  static const inf::reader::AggregatorFacts kNone;
  const auto* facts = facts_->transformations().aggregator(node.instance_name);
  const std::vector<const inf::model::TransformField*> group_by = (facts ? *facts : kNone).group_by();

  // Variable ports, and group-by ports computed from an expression, take their values on every row
  // before the rows are grouped.
  std::vector<const inf::model::TransformField*> computed;
  for (const auto* field : group_by)
    if (field->expression_ast && !reads_only_itself(*field) &&
        !inf::reader::uses_aggregate_function(*field->expression_ast))
      computed.push_back(field);
  const bool variables = std::any_of(fields.begin(), fields.end(), [](const auto& field) {
    return field.port_type.text().find("VARIABLE") != std::string_view::npos;
  });
  if (variables || !computed.empty()) {
    for (auto& line : compute_ports(node, false)) code.push_back(std::move(line));
    for (const auto* field : computed) {
      std::string line = column_access("fc", support::py::lower(field->name)) + " = " +
                         port_expression(field->expression_ast);
      writer_.line(line);
      code.push_back(std::move(line));
    }
  }
  std::vector<std::string> by;
  for (const auto* field : group_by) by.push_back(support::py::repr(support::py::lower(field->name)));
  // Per group, each port's value; a nested aggregate's inner calls stand as columns of their own, which the
  // second aggregation over all groups reads.
  std::vector<std::string> ports, over_groups;
  bool nested = false;
  for (const auto& field : fields) {
    if (!is_output_port(field)) continue;
    const std::string column = support::py::lower(field.name);
    const std::vector<const Node*> inner =
        field.expression_ast ? inner_aggregates(*field.expression_ast) : std::vector<const Node*>{};
    if (inner.empty()) {
      const std::string value = field.expression_ast && !reads_only_itself(field)
                                    ? port_expression(field.expression_ast)
                                    : column_access("fc", column);
      ports.push_back(support::py::repr(column) + ": lambda fc: " + value);
      over_groups.push_back(support::py::repr(column) + ": lambda fc: " + column_access("fc", column));
      continue;
    }
    nested = true;
    for (std::size_t i = 0; i < inner.size(); ++i) {
      const std::string lifted = fmt::format("{}__inner{}", column, i + 1);
      ports.push_back(support::py::repr(lifted) + ": lambda fc: " + translate_expr(*inner[i]));
      node_overrides_[inner[i]] = column_access("fc", lifted);
    }
    over_groups.push_back(support::py::repr(column) +
                          ": lambda fc: " + port_expression(field.expression_ast));
    for (const Node* node_of_inner : inner) node_overrides_.erase(node_of_inner);
  }
  const std::string& var = frame_var(node);
  std::vector<std::string> lines{var + " = " + var + ".aggregate(by=[" + join(by, ", ") + "], ports={" +
                                 join(ports, ", ") + "})"};
  if (nested)
    lines.push_back(var + " = " + var + ".aggregate(by=[], ports={" + join(over_groups, ", ") + "})");
  for (auto& line : lines) {
    writer_.line(line);
    code.push_back(std::move(line));
  }
  writer_.blank();
  record_audit(node, join(code, "\n"), graded(core::kSemanticEquivalent, first));
}

}  // namespace vz::pyspark
