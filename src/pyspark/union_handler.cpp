// The Union: the rows of each input group one after the other, the k-th port of a group feeding the
// k-th output port.
#include <fmt/format.h>

#include "core/audit_grading.hpp"

#include "inf/reader/port_facts.hpp"
#include "inf/reader/transformation_facts.hpp"
#include "pyspark/pyspark_generator.hpp"
#include "pyspark/python_forms.hpp"
#include "support/text.hpp"

namespace vz::pyspark {

using inf::reader::GraphNode;

// Turns one Union node into a line of Python. Each input group with a connected port becomes an
// input table whose columns carry the output port names, and the tables become the arguments of a
// single frame.union call. The bound line is then recorded for the audit, graded from the warning
// count taken at the start.
void PySparkGenerator::handle_union(const GraphNode& node) {
  const std::size_t first = warnings_.size();
  node_comment(node, "Union");
  // Static, because outputs and groups below are references into it when the node has no declared
  // facts; both are then empty.
  static const inf::reader::UnionFacts kNone;
  const auto* declared = facts_->transformations().union_groups(node.instance_name);
  const auto& [outputs, groups] = declared ? *declared : kNone;
  std::vector<std::string> tables;
  for (const auto& group : groups) {
    const auto& ports = group.ports;
    // One fed port is enough to keep a group, and its unfed ports still get a column.
    if (std::none_of(ports.begin(), ports.end(), [&](const inf::model::TransformField* port) {
          return facts_->feed(node.instance_name, port->name) != nullptr;
        }))
      continue;
    std::vector<std::pair<std::string, std::string>> columns;
    // Ports pair by position, not by name: outputs ID, NAME with ports ID1, NAME1 give (id, ID1)
    // and (name, NAME1). The shorter list ends the pairing.
    for (std::size_t k = 0; k < ports.size() && k < outputs.size(); ++k)
      columns.emplace_back(support::py::lower(outputs[k]), ports[k]->name);
    tables.push_back(input_table(node, columns));
  }
  // Tests groups, not tables: declared groups that are all unconnected skip this and end in the
  // warning below.
  if (groups.empty()) {
    // No declared groups: each upstream's ports of the output ports' names.
    for (const auto& upstream : facts_->upstreams(node.instance_name)) {
      std::vector<std::pair<std::string, std::string>> columns;
      for (const auto& port : node.input_ports)
        if (const auto* feed = facts_->feed(node.instance_name, port.field_name);
            feed && feed->from_instance == upstream)
          columns.emplace_back(support::py::lower(port.field_name), port.field_name);
      tables.push_back(input_table(node, columns));
    }
  }
  if (tables.empty())
    warnings_.push_back(fmt::format("Union '{}': no connected input group — no rows", node.instance_name));
  std::vector<std::string> names;
  for (const auto& output : outputs) names.push_back(support::py::repr(support::py::lower(output)));
  const std::string line = bind(node, tables.empty() ? "frame.empty([" + join(names, ", ") + "])"
                                                     : "frame.union(" + join(tables, ", ") + ")");
  writer_.blank();
  record_audit(node, line, graded(core::kSemanticEquivalent, first));
}

}  // namespace vz::pyspark
