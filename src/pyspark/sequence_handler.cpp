// The Sequence Generator: a sequence starting at its current value; each consumer takes NEXTVAL (and
// CURRVAL, NEXTVAL plus the increment) for its own rows, whatever name its connector gives the port.
#include <fmt/format.h>

#include "core/audit_grading.hpp"

#include "inf/reader/transformation_facts.hpp"
#include "pyspark/pyspark_generator.hpp"
#include "support/text.hpp"

namespace vz::pyspark {

using inf::reader::GraphNode;

void PySparkGenerator::handle_sequence(const GraphNode& node) {
  const std::size_t first = warnings_.size();
  node_comment(node, "Sequence Generator");
  const inf::reader::SequenceFacts& facts = *facts_->transformations().sequence(node.instance_name);
  // A setting that is no whole number is reported; the next one in line stands in.
  const auto check = [&](std::string_view name, const std::optional<inf::reader::NumberSetting>& setting,
                         std::int64_t fallback) {
    if (setting && !setting->value)
      warnings_.push_back(fmt::format("Sequence Generator '{}': '{}' is not a whole number — {} is used",
                                      node.instance_name, name, fallback));
  };
  const std::int64_t start_value = facts.start && facts.start->value ? *facts.start->value : 1;
  check("Start Value", facts.start, 1);
  check("Current Value", facts.current, start_value);
  check("Increment By", facts.increment, 1);
  const std::int64_t start = facts.first();
  const std::int64_t increment = facts.step();
  const std::string line = frame_var(node) + " = frame.sequence(start=" + std::to_string(start) +
                           ", increment=" + std::to_string(increment) + ")";
  writer_.line(line);
  writer_.blank();
  generators_.insert(node.instance_name);
  warnings_.push_back(
      fmt::format("Sequence Generator '{}': starts at {} on every run; the tool continues across runs",
                  node.instance_name, start));
  record_audit(node, line, graded(core::kSemanticEquivalent, first));
}

}  // namespace vz::pyspark
