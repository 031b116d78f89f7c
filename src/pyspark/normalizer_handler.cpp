// The Normalizer: one row per occurrence of each input row, a value port reading the input port of that
// occurrence ("<port>_in<k>"), the column id port the occurrence's number and the generated key port a
// number per input row.
#include <algorithm>

#include <fmt/format.h>

#include "core/audit_grading.hpp"

#include "pyspark/pyspark_generator.hpp"
#include "pyspark/python_forms.hpp"
#include "support/text.hpp"

namespace vz::pyspark {

using inf::model::TransformField;
using inf::reader::GraphNode;

namespace {

// The occurrence of input port `input` of output port `output`: "<output>_in<k>" gives k, "<output>_in" 0.
std::optional<std::size_t> occurrence(std::string_view input, std::string_view output) {
  const std::string prefix = support::py::lower(output) + "_in";
  const std::string name = support::py::lower(input);
  if (name.rfind(prefix, 0) != 0) return std::nullopt;
  const std::string rest = name.substr(prefix.size());
  if (rest.empty()) return 0;
  if (rest.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return static_cast<std::size_t>(std::stoul(rest));
}

}  // namespace

void PySparkGenerator::handle_normalizer(const GraphNode& node) {
  const std::size_t first = warnings_.size();
  node_comment(node, "Normalizer");
  const auto* transformation = inf::reader::transformation_of(node);
  static const std::vector<TransformField> kNoFields;
  const auto& fields = transformation ? transformation->fields : kNoFields;
  std::vector<std::pair<std::string, std::string>> inputs;
  for (const auto& field : fields)
    if (!is_output_port(field)) inputs.emplace_back(support::py::lower(field.name), field.name);

  // Each value port's input per occurrence; the id and key ports.
  std::vector<std::pair<std::string, std::vector<std::string>>> values;
  std::vector<std::string> ids, keys;
  std::size_t occurrences = 1;
  for (const auto& field : fields) {
    if (!is_output_port(field)) continue;
    const std::string column = support::py::lower(field.name);
    const std::string_view type = field.port_type.text();
    if (type.find("GENERATED COLUMN ID") != std::string_view::npos) {
      ids.push_back(support::py::repr(column));
      continue;
    }
    if (type.find("GENERATED KEY") != std::string_view::npos) {
      const auto start = field.raw_attrs.find("SEQUENCE_GENERATOR_VALUE");
      const auto number = start ? python_number_literal(support::py::strip(*start)) : std::nullopt;
      keys.push_back(support::py::repr(column) + ": " + number.value_or("1"));
      continue;
    }
    std::vector<std::pair<std::size_t, std::string>> found;
    for (const auto& [input, port] : inputs)
      if (const auto k = occurrence(port, field.name)) found.emplace_back(*k, input);
    std::sort(found.begin(), found.end());
    std::vector<std::string> per;
    for (const auto& entry : found) per.push_back(entry.second);
    if (per.empty())
      for (const auto& [input, port] : inputs)
        if (input == column) per.push_back(input);
    occurrences = std::max(occurrences, per.size());
    values.emplace_back(column, std::move(per));
  }
  std::vector<std::string> rows;
  for (std::size_t i = 0; i < occurrences; ++i) {
    std::vector<std::string> entries;
    for (const auto& [column, per] : values) {
      const std::string source = per.empty() ? "None" : support::py::repr(per[std::min(i, per.size() - 1)]);
      entries.push_back(support::py::repr(column) + ": " +
                        (per.size() > 1 && i >= per.size() ? "None" : source));
    }
    rows.push_back("{" + join(entries, ", ") + "}");
  }
  const std::string line =
      bind(node, input_table(node, inputs) + ".normalize([" + join(rows, ", ") + "], ids=[" +
                     join(ids, ", ") + "], keys={" + join(keys, ", ") + "})");
  if (!keys.empty())
    warnings_.push_back(
        fmt::format("Normalizer '{}': generated keys restart on every run; the tool continues "
                    "across runs",
                    node.instance_name));
  writer_.blank();
  record_audit(node, line, graded(core::kSemanticEquivalent, first));
}

}  // namespace vz::pyspark
