// The Expression: its input ports read through their connectors, then its variable ports in port order,
// then its output ports, each one column assignment over the accessor `fc`.
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "core/audit_grading.hpp"

#include "inf/reader/port_facts.hpp"
#include "inf/reader/transformation_facts.hpp"
#include "pyspark/pyspark_generator.hpp"
#include "pyspark/python_forms.hpp"
#include "support/text.hpp"

namespace vz::pyspark {

using inf::model::TransformField;
using inf::parser::Node;
using inf::parser::NodeKind;
using inf::reader::GraphNode;
using inf::reader::is_variable_port;

namespace {

// The lower-cased one-part names a tree reads.
void collect_names(const Node& node, std::unordered_set<std::string>& names) {
  // A variable node of several parts is not recorded as a name, but its child nodes are still
  // walked.
  if (node.kind == NodeKind::variable && node.children.size() == 1 && node.is_token(0)) {
    names.insert(support::py::lower(node.token(0).text));
    return;
  }
  for (std::size_t i = 0; i < node.children.size(); ++i)
    if (node.is_node(i)) collect_names(node.node(i), names);
}

}  // namespace

// The expression must be present: it is dereferenced unchecked, so callers test expression_ast
// first. A port AMT whose whole expression is "amt" returns true, because case is ignored;
// assigning it would only copy the column onto itself.
bool reads_only_itself(const TransformField& field) {
  const Node& start = *field.expression_ast;
  if (start.children.size() != 1 || !start.is_node(0)) return false;
  const Node& value = start.node(0);
  return value.kind == NodeKind::variable && value.children.size() == 1 && value.is_token(0) &&
         support::py::lower(value.token(0).text) == support::py::lower(field.name);
}

// Writes the assignments and also returns them, so the caller can put the same lines into its
// audit record. The Aggregator passes false for outputs, since its output ports are computed per
// group later.
std::vector<std::string> PySparkGenerator::compute_ports(const GraphNode& node, bool outputs) {
  const std::string accessor = "fc = " + frame_var(node) + ".cols()";
  writer_.line(accessor);
  std::vector<std::string> code{accessor};
  auto assign = [&](const std::string& column, const std::string& value) {
    std::string line = column_access("fc", column) + " = " + value;
    writer_.line(line);
    code.push_back(std::move(line));
  };

  const auto* transformation = inf::reader::transformation_of(node);
  // Static, so that the reference below stays valid for a node without a transformation.
  static const std::vector<TransformField> kNoFields;
  const auto& fields = transformation ? transformation->fields : kNoFields;
  // Variable ports, in port order: a variable that reads itself or a variable declared after it reads
  // that variable's value of the previous row.
  const inf::reader::VariablePorts variables(fields, true);
  // The port a lower-cased name reads: the first of that name, else the last of any letter case.
  std::unordered_map<std::string_view, const TransformField*> by_name;
  std::unordered_map<std::string, const TransformField*> by_lower_name;
  // try_emplace keeps the first port of an exact name, while plain assignment keeps the last of a
  // lower-cased one. Lookups use lower-cased names: for ports "Amt" and "AMT", "amt" misses
  // by_name and finds "AMT".
  for (const TransformField& candidate : fields) {
    by_name.try_emplace(candidate.name, &candidate);
    by_lower_name[support::py::lower(candidate.name)] = &candidate;
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const TransformField& field = fields[i];
    if (!is_variable_port(field)) continue;
    const std::string column = support::py::lower(field.name);
    if (!field.expression_ast) {
      // The column is still created, as NULL, so that ports reading this variable find it.
      assign(column, literal_column("None"));
      continue;
    }
    std::unordered_set<std::string> names;
    collect_names(*field.expression_ast, names);
    std::vector<std::string> overridden;
    // Each hit is a variable whose column does not yet hold a value for this row when port i is
    // computed; j equals i when the port reads itself.
    for (const std::size_t j : variables.read_from(names, i)) {
      const TransformField& later = fields[j];
      const std::string later_name = support::py::lower(later.name);
      std::unordered_set<std::string> later_names;
      if (later.expression_ast) collect_names(*later.expression_ast, later_names);
      // A previous-row value can be had by LAG only if the expression depends on no variable port,
      // itself included. With v1 reading v2 and v2 = in_a * 2, lagging in_a * 2 is enough. A
      // counter v = v + 1 would need its own earlier result, so it gets NULL and a warning.
      const bool reads_inputs_only =
          j != i && later.expression_ast &&
          std::none_of(later_names.begin(), later_names.end(), [&](const auto& n) {
            const TransformField* f = nullptr;
            if (const auto exact = by_name.find(n); exact != by_name.end())
              f = exact->second;
            else if (const auto any = by_lower_name.find(n); any != by_lower_name.end())
              f = any->second;
            return f && is_variable_port(*f);
          });
      std::string previous = literal_column("None");
      if (reads_inputs_only) {
        uses_functions();
        const std::string prev_column = later_name + "__prev";
        // Written at once, so the lagged column stands ahead of the assignment that reads it.
        assign(prev_column, "zt.lag(" + port_expression(later.expression_ast) + ")");
        previous = column_access("fc", prev_column);
        warnings_.push_back(fmt::format(
            "Expression '{}': variable port '{}' reads '{}' of the previous row — emitted as LAG over the "
            "upstream's row order, verify",
            node.instance_name, field.name, later.name));
      } else {
        warnings_.push_back(
            fmt::format("Expression '{}': variable port '{}' keeps state across rows through "
                        "'{}' — not supported, emitted as NULL",
                        node.instance_name, field.name, later.name));
      }
      // While this port is translated, the later variable's name stands for its previous-row value
      // or NULL.
      name_overrides_[later_name] = previous;
      overridden.push_back(later_name);
    }
    const std::string value = port_expression(field.expression_ast);
    // The overrides must go before the next port: once the later variable is assigned, its name
    // means the current row's value again.
    for (const auto& name : overridden) name_overrides_.erase(name);
    assign(column, value);
  }

  // Output ports: their expressions, read after every variable.
  for (const TransformField& field : fields) {
    // With outputs false the loop ends on its first pass.
    if (!outputs) break;
    if (is_variable_port(field) || !is_output_port(field)) continue;
    const std::string column = support::py::lower(field.name);
    const bool input = field.port_type.text().find("INPUT") != std::string_view::npos;
    if (field.expression_ast) {
      // A port that only reads itself needs no line, as its column is already in the frame.
      if (!reads_only_itself(field)) assign(column, port_expression(field.expression_ast));
    } else if (field.expression_raw && !support::py::is_blank(*field.expression_raw)) {
      // There is raw text but no tree. The generated code shows up to 60 characters of it in a
      // comment, and the column becomes NULL so that it still exists downstream.
      writer_.comment(column_access("fc", column) + ": expression could not be parsed: " +
                      support::comment_form(support::py::truncate_chars(*field.expression_raw, 60)));
      warnings_.push_back(fmt::format("Expression '{}': port '{}' could not be parsed — emitted as NULL",
                                      node.instance_name, field.name));
      assign(column, literal_column("None"));
    } else if (!input) {
      // An output port with neither expression nor input has no source of values, hence NULL; an
      // input/output port keeps the value it was read with.
      assign(column, literal_column("None"));
    }
  }
  return code;
}

void PySparkGenerator::handle_expression(const GraphNode& node) {
  // Taken before anything else, so that graded() is told where this node's own warnings begin.
  const std::size_t first = warnings_.size();
  node_comment(node, "Expression");
  // The frame has to be bound before compute_ports, whose first line takes the column accessor
  // from it.
  std::vector<std::string> code{bind(node, input_ports_table(node))};
  for (auto& line : compute_ports(node, true)) code.push_back(std::move(line));
  writer_.blank();
  record_audit(node, join(code, "\n"), graded(core::kSemanticEquivalent, first));
}

void PySparkGenerator::handle_filter(const GraphNode& node) {
  const std::size_t first = warnings_.size();
  node_comment(node, "Filter");
  std::vector<std::string> code{bind(node, input_ports_table(node))};
  const std::string& var = frame_var(node);
  const auto* transformation = inf::reader::transformation_of(node);

  // The condition: the "Filter Condition", else the first output port's expression.
  std::optional<std::string> condition;
  // At most one of the two is set by the lookup. A "Filter Condition" that cannot be parsed does
  // not fall back to the port's expression, which could select different rows.
  std::optional<std::string> unparsed;
  const inf::reader::FilterFacts* facts = facts_->transformations().filter(node.instance_name);
  if (facts && facts->condition) {
    if (const auto tree = inf::reader::attribute_expression(*facts->condition))
      condition = port_expression(tree);
    else
      unparsed = *facts->condition->value;
  } else if (transformation && facts && facts->port_condition) {
    condition = port_expression(facts->port_condition);
  }
  std::string confidence(core::kSemanticEquivalent);
  if (unparsed) {
    uses_functions();
    // The source text is embedded as a Python string literal through repr, so quotes in it cannot
    // end the string early. The result then takes the ordinary where() path below.
    condition = "zt.untranslated(" + support::py::repr(*unparsed) + ")";
    warnings_.push_back(
        fmt::format("Filter '{}': condition could not be parsed — fails when it runs, implement "
                    "manually",
                    node.instance_name));
  }
  if (condition) {
    // The accessor line has to come first, because the condition refers to columns through fc.
    const std::string accessor = "fc = " + var + ".cols()";
    const std::string filtered = var + " = " + var + ".where(" + *condition + ")";
    writer_.line(accessor);
    writer_.line(filtered);
    code.push_back(accessor);
    code.push_back(filtered);
  } else {
    writer_.comment("no filter condition: every row passes");
    warnings_.push_back(fmt::format(
        "Filter '{}': no filter condition — every row passes (the tool's default TRUE)", node.instance_name));
    // Without a condition no where() is written, and the step is graded from the lowest confidence
    // level instead of semantic equivalence.
    confidence = core::kStub;
  }
  writer_.blank();
  record_audit(node, fmt::format("{}", fmt::join(code, "\n")), graded(confidence, first));
}

}  // namespace vz::pyspark
