// The Aggregator: one row per group of its group-by ports (one group of all rows when the export marks its
// ports but none GROUPBY), each output port an aggregate over the group or, without one, its value on the
// group's last row.
#include <fmt/format.h>

#include "core/audit_grading.hpp"
#include "inf/reader/transformation_facts.hpp"
#include "pyspark/pyspark_generator.hpp"
#include "pyspark/python_forms.hpp"
#include "support/text.hpp"

namespace vz::pyspark {

using inf::reader::GraphNode;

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
  std::vector<std::string> ports;
  for (const auto& field : fields) {
    if (!is_output_port(field)) continue;
    const std::string column = support::py::lower(field.name);
    const std::string value = field.expression_ast && !reads_only_itself(field)
                                  ? port_expression(field.expression_ast)
                                  : column_access("fc", column);
    ports.push_back(support::py::repr(column) + ": lambda fc: " + value);
  }
  const std::string& var = frame_var(node);
  const std::string line =
      var + " = " + var + ".aggregate(by=[" + join(by, ", ") + "], ports={" + join(ports, ", ") + "})";
  writer_.line(line);
  code.push_back(line);
  writer_.blank();
  record_audit(node, join(code, "\n"), graded(core::kSemanticEquivalent, first));
}

}  // namespace vz::pyspark
