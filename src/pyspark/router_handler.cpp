// The Router: one table per output group, each holding the rows its condition is TRUE for (the default
// group the rows no other group takes), with the group's ports copying the input ports.
#include <fmt/format.h>

#include "core/audit_grading.hpp"
#include "inf/reader/transformation_facts.hpp"
#include "pyspark/pyspark_generator.hpp"
#include "pyspark/python_forms.hpp"
#include "support/text.hpp"

namespace vz::pyspark {

using inf::reader::GraphNode;

// Works in two passes over the groups: the first collects the conditions of the user groups, the
// second writes one table per group. The default group needs the conditions of all the others,
// wherever it stands in the list.
void PySparkGenerator::handle_router(const GraphNode& node) {
  const std::size_t first = warnings_.size();
  node_comment(node, "Router");
  // The input table is bound first, because each group's table is a filter on that one variable.
  std::vector<std::string> code{bind(node, input_ports_table(node))};
  const std::string& var = frame_var(node);
  const auto* transformation = inf::reader::transformation_of(node);
  const auto& groups = facts_->transformations().router_groups(node.instance_name);
  if (groups.empty())
    warnings_.push_back(fmt::format("Router '{}': no output groups — no rows leave it", node.instance_name));
  const std::string accessor = "fc = " + var + ".cols()";
  writer_.line(accessor);
  code.push_back(accessor);

  // The user groups' conditions, which the default group's rows fail.
  std::vector<std::pair<const inf::reader::RouterGroup*, std::string>> conditions;
  for (const auto& group : groups) {
    if (group.is_default) continue;
    std::string condition;
    // A condition without a parsed tree still gets an expression, so the generated code keeps its
    // shape and the group is not silently left unfiltered.
    if (group.condition_tree) {
      condition = port_expression(group.condition_tree);
    } else {
      uses_functions();
      condition = "zt.untranslated(" + support::py::repr(group.condition) + ")";
      warnings_.push_back(
          fmt::format("Router '{}': condition of group '{}' could not be parsed — fails when it "
                      "runs, implement manually",
                      node.instance_name, group.name));
    }
    // Stores the address of the group, which the second pass uses to find the group's own
    // condition.
    conditions.emplace_back(&group, std::move(condition));
  }
  for (const auto& group : groups) {
    std::string rows = var;
    if (group.is_default) {
      std::vector<std::string> taken;
      // Each condition goes through zt.istrue before it is negated. A bare NULL would stay NULL
      // under ~, and a row with such a condition would then be missing from the default group as
      // well.
      for (const auto& [other, condition] : conditions) taken.push_back("zt.istrue(" + condition + ")");
      // With no user groups there is nothing to exclude, and the default group takes all rows.
      // With c1 and c2 the filter is ~(zt.istrue(c1) | zt.istrue(c2)).
      if (!taken.empty()) {
        uses_functions();
        rows += ".where(~(" + join(taken, " | ") + "))";
      }
    } else {
      // Groups are matched by address and not by name, so two groups of the same name would each
      // keep their own condition.
      for (const auto& [user, condition] : conditions)
        if (user == &group) rows += ".where(" + condition + ")";
    }
    // The group's ports, each a copy of the input port it stands for.
    std::vector<std::string> entries;
    if (transformation)
      for (const auto& field : transformation->fields) {
        if (!is_output_port(field) || !field.group_name || *field.group_name != group.name) continue;
        const std::string column = support::py::lower(field.name);
        entries.push_back(support::py::repr(column) + ": " +
                          support::py::repr(support::py::lower(
                              inf::reader::router_copied_port(field, transformation->fields))));
      }
    // The separator keeps the joined keys apart: without it, instance "A" with group "BC" and
    // instance "AB" with group "C" would share one variable.
    const std::string& group_var = frame_var(node.instance_name + "\x1f" + group.name);
    const std::string line = group_var + " = " + rows + ".select({" + join(entries, ", ") + "})";
    writer_.line(line);
    code.push_back(line);
    // Records, for each output port, the group table that holds it. One router feeds several
    // tables, so the instance name alone does not tell which one a port comes from.
    if (transformation)
      for (const auto& field : transformation->fields)
        if (is_output_port(field) && field.group_name && *field.group_name == group.name) {
          const std::string column = support::py::lower(field.name);
          port_sources_[{node.instance_name, column}] = {group_var, column};
        }
  }
  writer_.blank();
  // The audit entry holds the input binding, the fc line and the line of each group in the order
  // they were written.
  record_audit(node, join(code, "\n"), graded(core::kSemanticEquivalent, first));
}

}  // namespace vz::pyspark
