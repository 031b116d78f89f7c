// The Sorter: its rows ordered by its key ports, distinct rows when it asks for them.
#include <fmt/format.h>

#include "core/audit_grading.hpp"

#include "inf/reader/transformation_facts.hpp"
#include "pyspark/pyspark_generator.hpp"
#include "pyspark/python_forms.hpp"
#include "support/text.hpp"

namespace vz::pyspark {

using inf::reader::GraphNode;

void PySparkGenerator::handle_sorter(const GraphNode& node) {
  const std::size_t first = warnings_.size();
  node_comment(node, "Sorter");
  std::string table = input_ports_table(node);
  std::vector<std::string> columns, ascending;
  // Requires that sorter facts exist for this instance.
  const inf::reader::SorterFacts& facts = *facts_->transformations().sorter(node.instance_name);
  for (const auto& [column, direction] : facts.keys) {
    columns.push_back(support::py::repr(support::py::lower(column)));
    // Only the exact text "DESC" sorts downwards; anything else sorts upwards. One entry is added
    // per key, so both lists stay the same length and match by position.
    ascending.emplace_back(direction == "DESC" ? "False" : "True");
  }
  // Keys region and sales with the second one descending give .sort(['region', 'sales'],
  // ascending=[True, False]).
  if (!columns.empty())
    table += ".sort([" + join(columns, ", ") + "], ascending=[" + join(ascending, ", ") + "])";
  else
    warnings_.push_back(
        fmt::format("Sorter '{}': no sort keys found — rows passing through", node.instance_name));
  // Applied after the sort, and also when there are no keys.
  if (facts.distinct) table += ".distinct()";
  const std::string line = bind(node, table);
  writer_.blank();
  record_audit(node, line, graded(core::kExactEquivalent, first));
}

}  // namespace vz::pyspark
