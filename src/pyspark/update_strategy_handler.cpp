// The Update Strategy: every row carries the action its expression chooses (DD_INSERT 0, DD_UPDATE 1,
// DD_DELETE 2, DD_REJECT 3), which the targets downstream apply.
#include <fmt/format.h>

#include "core/audit_grading.hpp"

#include "inf/reader/transformation_facts.hpp"
#include "pyspark/pyspark_generator.hpp"
#include "pyspark/python_forms.hpp"
#include "support/text.hpp"

namespace vz::pyspark {

using inf::reader::GraphNode;

void PySparkGenerator::handle_update_strategy(const GraphNode& node) {
  const std::size_t first = warnings_.size();
  node_comment(node, "Update Strategy");
  std::vector<std::string> code{bind(node, input_ports_table(node))};
  const auto& attribute = facts_->transformations().update_strategy(node.instance_name)->expression;
  std::string action;
  if (attribute) {
    if (const auto tree = inf::reader::attribute_expression(*attribute)) {
      // These lines enter code ahead of the with_action line, so the audit text keeps the order of
      // the steps.
      for (auto& line : compute_ports(node, false)) code.push_back(std::move(line));
      action = port_expression(tree);
    } else {
      uses_functions();
      action = "zt.untranslated(" + support::py::repr(*attribute->value) + ")";
      warnings_.push_back(
          fmt::format("Update Strategy '{}': expression could not be parsed — fails when it runs, "
                      "implement manually",
                      node.instance_name));
    }
  }
  // Still empty only when the node has no expression attribute: every row then gets 0, DD_INSERT.
  if (action.empty()) action = literal_column("0");
  const std::string& var = frame_var(node);
  const std::string line = var + " = " + var + ".with_action(" + action + ")";
  writer_.line(line);
  code.push_back(line);
  writer_.blank();
  record_audit(node, join(code, "\n"), graded(core::kSemanticEquivalent, first));
}

}  // namespace vz::pyspark
