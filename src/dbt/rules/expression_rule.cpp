#include "dbt/rules/expression_rule.hpp"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "dbt/expr_translator.hpp"
#include "dbt/rules/node_input.hpp"
#include "dbt/rules/upstream_outputs.hpp"
#include "inf/reader/port_facts.hpp"
#include "support/regex.hpp"
#include "support/text.hpp"

namespace vz::dbt::rules {

namespace {

using inf::model::TransformField;
using inf::parser::Node;
using inf::parser::NodeKind;

const support::Regex& function_pattern() {
  static const support::Regex pattern(R"(([A-Z_][A-Z_0-9]*)\s*\()", support::Regex::kIgnoreCase);
  return pattern;
}

std::vector<std::string> function_names(std::string_view text) {
  std::vector<std::string> names;
  if (text.empty()) return names;
  for (const auto& match : function_pattern().finditer(text)) {
    std::string name = support::py::upper(match[1]);
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
  }
  return names;
}

bool is_variable_port(const TransformField& field) {
  return field.port_type.text().find("VARIABLE") != std::string_view::npos;
}

// The port names that a parse tree reads (each plain one-part name once).
void collect_names(const Node& node, std::unordered_set<std::string>& names) {
  if (node.kind == NodeKind::variable && node.children.size() == 1 && node.is_token(0)) {
    names.insert(node.token(0).text);
    return;
  }
  for (std::size_t i = 0; i < node.children.size(); ++i)
    if (node.is_node(i)) collect_names(node.node(i), names);
}

// The query a node's ports are computed over: the frame, with each variable port added as a column by a
// further derived table, so that later ports read earlier variables by name.
struct Layers {
  sql::NodeP from;
  std::unordered_set<std::string> taken;
  PortColumns port_columns;
  std::string base;
  int count = 0;

  // Adds `value` as a column for `port` and returns the column's name.
  std::string add(const std::string& port, sql::NodeP value) {
    std::string column = port;
    for (int n = 1; taken.contains(column); ++n) column = fmt::format("{}_{}", port, n);
    taken.insert(column);
    from = sql::derived(sql::select({sql::star(), sql::alias(std::move(value), column)}, from),
                        fmt::format("{}_v{}", base, ++count));
    return column;
  }
};

// The order of the upstream's rows for a previous-row value: its sort keys, else none given.
std::vector<sql::NodeP> row_order(const core::NodeOutput& upstream) {
  std::vector<sql::NodeP> order;
  if (upstream.sort_keys)
    for (const auto& [column, direction] : *upstream.sort_keys)
      order.push_back(
          sql::ordered(sql::column(column), direction == "DESC" ? sql::SortDir::Desc : sql::SortDir::Asc));
  if (order.empty()) order.push_back(sql::integer(1));
  return order;
}

}  // namespace

std::vector<std::string> extract_informatica_functions(std::string_view expr_raw) {
  return function_names(expr_raw);
}
std::vector<std::string> extract_sql_functions(std::string_view sql_str) { return function_names(sql_str); }

std::string assess_expression_confidence(std::string_view original, std::string_view translated,
                                         std::span<const std::string> warnings) {
  if (translated.empty() || support::py::upper(translated).find("TODO") != std::string::npos)
    return "approximation";
  if (support::py::strip(original) == support::py::strip(translated)) return "exact_equivalent";
  for (const auto& warning : warnings)
    if (support::py::lower(warning).find("null") != std::string::npos) return "behavioral_equivalent";
  return "semantic_equivalent";
}

bool reads_previous_rows(const inf::reader::GraphNode& node) {
  const auto* transformation = inf::reader::transformation_of(node);
  if (!transformation) return false;
  const auto& fields = transformation->fields;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (!is_variable_port(fields[i]) || !fields[i].expression_ast) continue;
    std::unordered_set<std::string> names;
    collect_names(*fields[i].expression_ast, names);
    for (std::size_t j = i; j < fields.size(); ++j)
      if (is_variable_port(fields[j]) && names.contains(fields[j].name)) return true;
  }
  return false;
}

core::NodeOutputP ExpressionRule::translate(const inf::reader::GraphNode& node,
                                            core::MappingContext& context) const {
  const auto input = require_node_input(node, context, "Expression");
  if (!input) return core::make_output({});
  const auto* transformation = inf::reader::transformation_of(node);
  const InputFrame frame = input_frame(*input);
  Layers layers{.from = frame.from,
                .taken = {frame.columns.begin(), frame.columns.end()},
                .port_columns = frame.port_columns,
                .base = cte_name(node.instance_name)};
  for (const auto& [port, column] : frame.port_columns) layers.taken.insert(column);

  std::vector<std::string> warnings;
  nlohmann::ordered_json details = nlohmann::ordered_json::array();
  std::vector<NamedValue> outputs;  // output port and its value, in port order
  static const std::vector<TransformField> kNoFields;
  const std::vector<TransformField>& fields = transformation ? transformation->fields : kNoFields;

  // Translates one port's tree over the layers so far; an output port also gets its detail record.
  auto translate_port = [&](const TransformField& field, const PortColumns& columns, bool output) {
    ExprTranslator translator(columns);
    sql::NodeP expr = translator.translate(field.expression_ast);
    const std::string original = field.expression_raw.value_or("");
    std::string rendered;
    try {
      rendered = sql::render(expr, "duckdb");
    } catch (const std::exception&) {
      rendered = sql::text_form(expr);
    }
    if (output)
      details.push_back(
          {{"output_port", field.name},
           {"informatica_expression", original},
           {"translated_sql", rendered},
           {"functions_used", extract_informatica_functions(original)},
           {"functions_translated", extract_sql_functions(rendered)},
           {"confidence", assess_expression_confidence(original, rendered, translator.warnings())}});
    warnings.insert(warnings.end(), translator.warnings().begin(), translator.warnings().end());
    return expr;
  };

  for (std::size_t i = 0; i < fields.size(); ++i) {
    const TransformField& field = fields[i];
    const bool variable = is_variable_port(field);
    if (!variable && !inf::reader::is_output_port(field)) continue;
    if (!field.expression_ast) {
      // An expression that does not parse has no tree: the port keeps its input value or is NULL.
      if (field.expression_raw && !support::py::is_blank(*field.expression_raw) &&
          support::py::strip(*field.expression_raw) != field.name)
        warnings.push_back(fmt::format(
            "Expression '{}': port '{}' of mapping '{}': the expression {} does not "
            "parse \u2014 {}",
            node.instance_name, field.name, context.mapping.name,
            support::py::repr(support::py::truncate_chars(*field.expression_raw, 80)),
            layers.port_columns.contains(field.name) ? "its input value is passed on" : "NULL written"));
      if (!variable) {
        const auto it = layers.port_columns.find(field.name);
        outputs.emplace_back(field.name,
                             it == layers.port_columns.end() ? sql::null() : sql::column(it->second));
      }
      continue;
    }
    PortColumns columns = layers.port_columns;
    if (variable) {
      // A variable that reads itself or a port declared after it reads a value of the previous row.
      std::unordered_set<std::string> names;
      collect_names(*field.expression_ast, names);
      for (std::size_t j = i; j < fields.size(); ++j) {
        const TransformField& later = fields[j];
        if (!names.contains(later.name) || !is_variable_port(later)) continue;
        std::unordered_set<std::string> later_names;
        if (later.expression_ast) collect_names(*later.expression_ast, later_names);
        const bool reads_inputs_only =
            j != i && later.expression_ast &&
            std::none_of(later_names.begin(), later_names.end(), [&](const auto& n) {
              const auto* f = inf::reader::field_of(node, n);
              return f && is_variable_port(*f);
            });
        sql::NodeP previous = sql::null();
        if (reads_inputs_only) {
          ExprTranslator later_translator(layers.port_columns);
          previous = sql::window(sql::func("LAG", {later_translator.translate(later.expression_ast)}),
                                 row_order(*input->output));
          warnings.push_back(fmt::format(
              "Expression '{}': variable port '{}' reads '{}' of the previous row — emitted as LAG over the "
              "upstream's row order, verify",
              node.instance_name, field.name, later.name));
        } else {
          warnings.push_back(
              fmt::format("Expression '{}': variable port '{}' keeps state across rows through '{}' — not "
                          "supported, emitted "
                          "as NULL",
                          node.instance_name, field.name, later.name));
        }
        columns[later.name] = layers.add(later.name + "_prev", previous);
      }
      sql::NodeP expr = translate_port(field, columns, false);
      layers.port_columns[field.name] = layers.add(field.name, expr);
      continue;
    }
    outputs.emplace_back(field.name, translate_port(field, columns, true));
  }
  context.warnings.insert(context.warnings.end(), warnings.begin(), warnings.end());
  if (!details.empty()) context.expression_details[node.instance_name] = details;

  // The upstream's columns that no port of this node shadows, then the node's output ports.
  auto [columns, select] = passive_select(frame.columns, outputs, layers.from);
  return core::make_output({.columns = std::move(columns), .sql_expr = with_frame(frame, std::move(select))});
}

}  // namespace vz::dbt::rules
