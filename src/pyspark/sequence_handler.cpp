// The Sequence Generator: a sequence starting at its current value; each consumer takes NEXTVAL (and
// CURRVAL, NEXTVAL plus the increment) for its own rows, whatever name its connector gives the port.
#include <fmt/format.h>

#include "inf/reader/table_attributes.hpp"
#include "pyspark/pyspark_generator.hpp"
#include "support/text.hpp"

namespace vz::pyspark {

using inf::reader::GraphNode;

void PySparkGenerator::handle_sequence(const GraphNode& node) {
  const std::size_t first = warnings_.size();
  node_comment(node, "Sequence Generator");
  const inf::reader::AttributeScope scope = inf::reader::scope_of(node, session_);
  // A setting read as a whole number; text that is none is reported and replaced.
  auto number = [&](std::string_view name, std::int64_t fallback) -> std::optional<std::int64_t> {
    const auto text = inf::reader::table_attribute(scope, name);
    if (!text) return std::nullopt;
    if (const auto value = inf::reader::whole_number(*text)) return value;
    warnings_.push_back(fmt::format("Sequence Generator '{}': '{}' is not a whole number — {} is used",
                                    node.instance_name, name, fallback));
    return fallback;
  };
  const auto start_value = number("Start Value", 1);
  const std::int64_t start =
      number("Current Value", start_value.value_or(1)).value_or(start_value.value_or(1));
  const std::int64_t increment = number("Increment By", 1).value_or(1);
  const std::string line = frame_var(node) + " = frame.sequence(start=" + std::to_string(start) +
                           ", increment=" + std::to_string(increment) + ")";
  writer_.line(line);
  writer_.blank();
  generators_.insert(node.instance_name);
  warnings_.push_back(
      fmt::format("Sequence Generator '{}': starts at {} on every run; the tool continues across runs",
                  node.instance_name, start));
  record_audit(node, line, graded("semantic_equivalent", first));
}

}  // namespace vz::pyspark
