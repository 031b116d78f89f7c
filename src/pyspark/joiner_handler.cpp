// The Joiner: the detail rows joined with the master rows (the side wired to its master ports) by its
// condition, read over the joiner's own ports, keeping the unmatched rows its join type keeps.
#include <fmt/format.h>

#include "core/audit_grading.hpp"

#include "codegen/codegen_records.hpp"
#include "inf/parser/expression_parser.hpp"
#include "inf/reader/port_facts.hpp"
#include "inf/reader/transformation_facts.hpp"
#include "pyspark/pyspark_generator.hpp"
#include "pyspark/python_forms.hpp"
#include "support/text.hpp"

namespace vz::pyspark {

using inf::reader::GraphNode;

namespace {

// The join word of a "Join Type", long forms ("Master Outer Join") included.
std::string join_word(std::string_view type) {
  std::string text = support::py::strip(type);
  if (auto word = codegen::join_type_word(text)) return std::string(*word);
  if (text.size() > 5 && text.substr(text.size() - 5) == " Join")
    if (auto word = codegen::join_type_word(text.substr(0, text.size() - 5))) return std::string(*word);
  return "inner";
}

}  // namespace

void PySparkGenerator::handle_joiner(const GraphNode& node) {
  const std::size_t first = warnings_.size();
  node_comment(node, "Joiner");
  const auto* transformation = inf::reader::transformation_of(node);
  std::vector<std::pair<std::string, std::string>> detail, master;
  if (transformation)
    for (const auto& field : transformation->fields) {
      if (field.port_type.text().find("INPUT") == std::string_view::npos) continue;
      (inf::reader::is_master_port(field) ? master : detail)
          .emplace_back(support::py::lower(field.name), field.name);
    }
  const inf::reader::JoinerFacts& facts = *facts_->transformations().joiner(node.instance_name);
  const std::string how = join_word(facts.join_type.value_or("Normal Join"));
  std::string condition;
  const auto& attribute = facts.condition;
  if (!attribute) {
    condition = literal_column("True");
    warnings_.push_back(
        fmt::format("Joiner '{}': no join condition — every pair of rows joins, verify", node.instance_name));
  } else if (const auto tree = inf::reader::attribute_expression(*attribute)) {
    condition = port_expression(tree);
  } else {
    uses_functions();
    condition = "zt.untranslated(" + support::py::repr(*attribute->value) + ")";
    warnings_.push_back(
        fmt::format("Joiner '{}': join condition could not be parsed — fails when it runs, "
                    "implement manually",
                    node.instance_name));
  }
  const std::string line =
      bind(node, "frame.join(" + input_table(node, detail) + ", " + input_table(node, master) +
                     ", lambda fc: " + condition + ", how=" + support::py::repr(how) + ")");
  writer_.blank();
  record_audit(node, line, graded(core::kSemanticEquivalent, first));
}

}  // namespace vz::pyspark
