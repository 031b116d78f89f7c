/*
 * Turns each upstream row into one row per occurrence by building one select for each occurrence
 * index and joining the selects with UNION ALL. Output ports are first given a kind and, for value
 * ports, matched by name with their input ports; the port with the most inputs decides how many
 * selects there are. When a generated key is wanted, the rows are numbered in a derived table
 * beneath all the selects, so that table has to exist before the first select is built. If no
 * value port finds a column, the upstream's columns and SQL are handed on as they are.
 */
#include "dbt/rules/normalizer_rule.hpp"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "dbt/rules/node_input.hpp"
#include "dbt/rules/upstream_outputs.hpp"
#include "inf/reader/port_facts.hpp"
#include "support/numbers.hpp"
#include "support/text.hpp"

namespace vz::dbt::rules {

namespace {

using inf::model::TransformField;

// The row number column that the generated keys count from.
constexpr std::string_view kRowColumn = "_nrm_row";

enum class PortKind { Value, GeneratedKey, ColumnId };

// One output port: what it yields and, for a value port, the input port of each occurrence
// (a single entry when it occurs once).
struct OutputPort {
  // Points into the transformation's field list, so that list must stay alive and unchanged while
  // the ports are in use.
  const TransformField* field;
  PortKind kind;
  std::vector<std::string> inputs;
};

// Looks for the marker text anywhere in the port type, so extra words around it do no harm; a type
// with neither marker counts as a plain value.
PortKind kind_of(const TransformField& field) {
  const std::string_view type = field.port_type.text();
  if (type.find("GENERATED KEY") != std::string_view::npos) return PortKind::GeneratedKey;
  if (type.find("GENERATED COLUMN ID") != std::string_view::npos) return PortKind::ColumnId;
  return PortKind::Value;
}

// The occurrence number of input port `input` of output port `output`: "<output>_in<k>" gives k, the
// single "<output>_in" gives 0; anything else gives nothing.
std::optional<std::size_t> occurrence(std::string_view input, std::string_view output) {
  // For the output "QTR", "QTR_in3" leaves "3" and gives 3, "QTR_in" leaves nothing and gives 0,
  // and "QTR_input" leaves "put" and is refused by the digit check below.
  const std::string prefix = std::string(output) + "_in";
  if (!input.starts_with(prefix)) return std::nullopt;
  const std::string_view rest = input.substr(prefix.size());
  if (rest.empty()) return 0;
  // std::stoul throws on text that does not start with a number and ignores trailing letters, so
  // the remainder must be all digits before it is converted.
  if (!std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  return static_cast<std::size_t>(std::stoul(std::string(rest)));
}

std::vector<OutputPort> output_ports(const inf::model::Transformation& transformation) {
  std::vector<OutputPort> ports;
  for (const auto& field : transformation.fields) {
    if (!inf::reader::is_output_port(field)) continue;
    OutputPort port{&field, kind_of(field), {}};
    if (port.kind == PortKind::Value) {
      std::vector<std::pair<std::size_t, std::string>> found;
      for (const auto& input : transformation.fields) {
        if (inf::reader::is_output_port(input)) continue;
        if (const auto k = occurrence(input.name, field.name)) found.emplace_back(*k, input.name);
      }
      // Sorts by the number, not the name, so "_in10" comes after "_in2". Only the position is
      // kept afterwards: inputs numbered 1 and 2 become occurrence indexes 0 and 1.
      std::sort(found.begin(), found.end());
      for (auto& [k, name] : found) port.inputs.push_back(std::move(name));
    }
    ports.push_back(std::move(port));
  }
  return ports;
}

// The start stays text because it goes both into a SQL number and into the warning; a missing or
// blank attribute counts as "1".
std::string start_value(const TransformField& field) {
  const auto value = field.raw_attrs.find("SEQUENCE_GENERATOR_VALUE");
  const std::string text = value ? support::py::strip(*value) : std::string();
  return text.empty() ? "1" : text;
}

}  // namespace

core::NodeOutputP NormalizerRule::translate(const inf::reader::GraphNode& node,
                                            core::MappingContext& context) const {
  const auto* transformation = inf::reader::transformation_of(node);
  const auto input = resolve_node_input(node, context, "Normalizer");
  if (!input) {
    context.warnings.push_back(
        fmt::format("Normalizer '{}': no upstream — cannot project columns", node.instance_name));
    return core::make_output({.columns = output_port_names(node)});
  }
  const std::vector<OutputPort> ports =
      transformation ? output_ports(*transformation) : std::vector<OutputPort>{};
  const InputFrame frame = input_frame(*input);

  // A value port without input ports of its own reads the upstream column of its name (or "<name>_in").
  auto column_of = [&](const OutputPort& port, std::size_t occurrence_index) -> sql::NodeP {
    // A nullptr result means the port has no source and is dropped, unlike sql::null(), which
    // keeps the port and fills it with NULL.
    if (port.inputs.empty()) {
      const auto& cols = frame.columns;
      for (const std::string& name : {port.field->name + "_in", port.field->name})
        if (std::find(cols.begin(), cols.end(), name) != cols.end()) return sql::column(name);
      return nullptr;
    }
    // A port with one input repeats it in every occurrence, while a port with several gives NULL
    // once its inputs run out. With three occurrences, a two-input port yields its first input,
    // its second, then NULL.
    const std::string& in = port.inputs[std::min(occurrence_index, port.inputs.size() - 1)];
    if (port.inputs.size() > 1 && occurrence_index >= port.inputs.size()) return sql::null();
    // An input port that no connector feeds still yields NULL, so its output column stays in the
    // result.
    const auto it = frame.port_columns.find(in);
    return it == frame.port_columns.end() ? sql::null() : sql::column(it->second);
  };

  std::size_t occurrences = 1;
  bool has_key = false, matched = false;
  for (const auto& port : ports) {
    occurrences = std::max(occurrences, port.inputs.size());
    has_key = has_key || port.kind == PortKind::GeneratedKey;
    // Looking at index 0 is enough, because whether column_of returns nullptr does not depend on
    // the index. Key and column ID ports alone do not count as a match.
    matched = matched || (port.kind == PortKind::Value && column_of(port, 0));
  }
  if (!matched) {
    context.warnings.push_back(
        fmt::format("Normalizer '{}': no output columns found in upstream — passing through unchanged",
                    node.instance_name));
    return core::make_output({.columns = input->output->columns, .sql_expr = input->output->sql_expr});
  }
  if (!input->output->sql_expr) {
    context.warnings.push_back(
        fmt::format("Normalizer '{}': upstream '{}' has no SQL — occurrences not applied", node.instance_name,
                    input->upstream));
  }

  // Rows are numbered once per input row, so that all occurrences of a row share its generated key; the
  // numbering orders by every column, so that each branch numbers the rows alike.
  sql::NodeP from = frame.from;
  if (has_key) {
    std::vector<sql::NodeP> order;
    for (const auto& column : frame.columns) order.push_back(sql::column(column));
    // With no known columns the numbering still gets an ORDER BY, on a constant.
    if (order.empty()) order.push_back(sql::integer(1));
    from = sql::derived(
        sql::select(
            {sql::star(), sql::alias(sql::window(sql::func("ROW_NUMBER"), std::move(order)), kRowColumn)},
            frame.from),
        "_nrm");
  }
  std::vector<std::string> columns;
  std::vector<sql::NodeP> branches;
  for (std::size_t i = 0; i < occurrences; ++i) {
    std::vector<sql::NodeP> items;
    for (const auto& port : ports) {
      const std::string& name = port.field->name;
      sql::NodeP value;
      if (port.kind == PortKind::GeneratedKey) {
        // Row numbers begin at 1, hence the minus one: a start of 100 gives row 1 the key 100 and
        // row 3 the key 102, the same in every branch.
        value = sql::sub(sql::add(sql::number(start_value(*port.field)), sql::column(kRowColumn)),
                         sql::integer(1));
      } else if (port.kind == PortKind::ColumnId) {
        // The index counts from 0 but the column ID from 1, so the first branch writes 1.
        value = sql::integer(static_cast<std::int64_t>(i + 1));
      } else if (!(value = column_of(port, i))) {
        continue;  // a port that nothing feeds is left out
      }
      // Names are collected from the first branch only. Each branch skips the same ports, so all
      // of them have the same columns in the same order, which UNION ALL needs.
      if (i == 0) columns.push_back(name);
      items.push_back(named_item(value, name));
    }
    branches.push_back(sql::select(std::move(items), from));
  }
  for (const auto& port : ports) {
    if (port.kind != PortKind::GeneratedKey) continue;
    if (!context.facts().transformations().normalizer(node.instance_name)->reset)
      context.warnings.push_back(fmt::format(
          "Normalizer '{}': generated key '{}' restarts at {} on every run; the tool continues across runs",
          node.instance_name, port.field->name, start_value(*port.field)));
  }
  if (!input->output->sql_expr) return core::make_output({.columns = std::move(columns)});
  return core::make_output(
      {.columns = std::move(columns), .sql_expr = with_frame(frame, sql::union_all(std::move(branches)))});
}

}  // namespace vz::dbt::rules
