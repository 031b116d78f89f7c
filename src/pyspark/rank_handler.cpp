// The Rank: the first rows of each group (its group-by ports) by its rank port, top or bottom, with the
// rank written on its RANKINDEX port.
#include <fmt/format.h>

#include "core/audit_grading.hpp"

#include "inf/reader/port_facts.hpp"
#include "inf/reader/transformation_facts.hpp"
#include "pyspark/pyspark_generator.hpp"
#include "pyspark/python_forms.hpp"
#include "support/text.hpp"

namespace vz::pyspark {

using inf::reader::GraphNode;

void PySparkGenerator::handle_rank(const GraphNode& node) {
  // Taken before any warning is added; graded receives it together with the confidence, so it
  // marks where this node's own warnings begin.
  const std::size_t first = warnings_.size();
  node_comment(node, "Rank");
  const auto* transformation = inf::reader::transformation_of(node);
  // Requires that rank facts exist for this instance, since the pointer is dereferenced directly.
  const inf::reader::RankFacts& facts = *facts_->transformations().rank(node.instance_name);
  const std::string rank_port = support::py::lower(facts.rank_port);
  const std::string index_port = support::py::lower(facts.index_port);
  std::vector<std::string> partition;
  for (const auto& port : facts.group_by) partition.push_back(support::py::repr(support::py::lower(port)));
  // The input ports, but the one the rank is written to.
  std::vector<std::pair<std::string, std::string>> columns;
  // The search for "INPUT" also accepts ports that are both input and output. The index port is
  // compared in its original spelling, before lower case is applied. Without a transformation the
  // list stays empty.
  if (transformation)
    for (const auto& field : transformation->fields)
      if (field.name != facts.index_port && field.port_type.text().find("INPUT") != std::string_view::npos)
        columns.emplace_back(support::py::lower(field.name), field.name);
  const auto& count = facts.rank_count;
  const bool top = facts.top;
  std::string table = input_table(node, columns);
  std::string confidence(core::kSemanticEquivalent);
  // With no rank port there is nothing to order by, so the input table is left unranked and the
  // result is graded as a stub.
  if (rank_port.empty()) {
    warnings_.push_back(fmt::format(
        "Rank '{}': no rank port found — rows passing through, implement manually", node.instance_name));
    confidence = core::kStub;
  } else {
    if (!count)
      warnings_.push_back(
          fmt::format("Rank '{}': number of ranks is not a whole number — 1 is used", node.instance_name));
    // Three top rows per region by sales come out as .rank('sales', n=3, top=True,
    // partition=['region']), and the index argument follows only when an index port is known.
    table += ".rank(" + support::py::repr(rank_port) + ", n=" + std::to_string(count.value_or(1)) +
             ", top=" + (top ? "True" : "False") + ", partition=[" + join(partition, ", ") + "]";
    if (!index_port.empty()) table += ", index=" + support::py::repr(index_port);
    table += ")";
  }
  // Both paths end here, so the node gets its table even when no ranking was written.
  const std::string line = bind(node, table);
  writer_.blank();
  record_audit(node, line, graded(confidence, first));
}

}  // namespace vz::pyspark
