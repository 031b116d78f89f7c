// The Rank: the first rows of each group (its group-by ports) by its rank port, top or bottom, with the
// rank written on its RANKINDEX port.
#include <fmt/format.h>

#include "inf/reader/port_facts.hpp"
#include "inf/reader/table_attributes.hpp"
#include "pyspark/pyspark_generator.hpp"
#include "pyspark/python_forms.hpp"
#include "support/text.hpp"

namespace vz::pyspark {

using inf::reader::GraphNode;

void PySparkGenerator::handle_rank(const GraphNode& node) {
  const std::size_t first = warnings_.size();
  node_comment(node, "Rank");
  const auto* transformation = inf::reader::transformation_of(node);
  const inf::reader::AttributeScope scope = inf::reader::scope_of(node, session_);
  std::string rank_port, index_port;
  std::vector<std::string> partition;
  std::vector<std::pair<std::string, std::string>> columns;
  if (transformation)
    for (const auto& field : transformation->fields) {
      const std::string_view mark = inf::reader::expression_type(field);
      const std::string column = support::py::lower(field.name);
      if ((mark == "RANKPORT" || field.rankport) && rank_port.empty()) rank_port = column;
      if (mark == "GROUPBY") partition.push_back(support::py::repr(column));
      if (mark == "RANKINDEX" || support::py::upper(field.name) == "RANKINDEX") {
        index_port = column;
        continue;
      }
      if (field.port_type.text().find("INPUT") != std::string_view::npos)
        columns.emplace_back(column, field.name);
    }
  const auto count =
      inf::reader::whole_number(inf::reader::table_attribute(scope, "Number Of Ranks").value_or("1"));
  const bool top = support::py::upper(support::py::strip(
                       inf::reader::table_attribute(scope, "Top/Bottom").value_or("TOP"))) != "BOTTOM";
  std::string table = input_table(node, columns);
  std::string confidence = "semantic_equivalent";
  if (rank_port.empty()) {
    warnings_.push_back(fmt::format(
        "Rank '{}': no rank port found — rows passing through, implement manually", node.instance_name));
    confidence = "stub";
  } else {
    if (!count)
      warnings_.push_back(
          fmt::format("Rank '{}': number of ranks is not a whole number — 1 is used", node.instance_name));
    table += ".rank(" + support::py::repr(rank_port) + ", n=" + std::to_string(count.value_or(1)) +
             ", top=" + (top ? "True" : "False") + ", partition=[" + join(partition, ", ") + "]";
    if (!index_port.empty()) table += ", index=" + support::py::repr(index_port);
    table += ")";
  }
  const std::string line = bind(node, table);
  writer_.blank();
  record_audit(node, line, graded(confidence, first));
}

}  // namespace vz::pyspark
