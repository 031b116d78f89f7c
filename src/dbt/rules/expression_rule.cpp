#include "dbt/rules/expression_rule.hpp"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "dbt/expr_translator.hpp"
#include "dbt/mapping_translator.hpp"
#include "dbt/rules/lookup_rule.hpp"
#include "dbt/rules/node_input.hpp"
#include "dbt/rules/upstream_outputs.hpp"
#include "dbt/sql_override_cleanup.hpp"
#include "inf/reader/port_facts.hpp"
#include "support/json.hpp"
#include "support/regex.hpp"
#include "support/text.hpp"

namespace vz::dbt::rules {

namespace {

constexpr std::string_view kArrival = "expr_arrival_row";

using inf::model::TransformField;
using inf::parser::Node;
using inf::parser::NodeKind;
using inf::reader::is_variable_port;

const support::Regex& function_pattern() {
  static const support::Regex pattern(R"(([A-Z_][A-Z_0-9]*)\s*\()", support::Regex::kIgnoreCase);
  return pattern;
}

std::vector<std::string> function_names(std::string_view text) {
  std::vector<std::string> names;
  // Every call has its parenthesis: text without one (a plain port) needs no search.
  if (text.find('(') == std::string_view::npos) return names;
  for (const auto& match : function_pattern().finditer(text)) {
    std::string name = support::py::upper(match[1]);
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
  }
  return names;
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
// further step (a CTE over the one before), so that later ports read earlier variables by name.
struct Layers {
  sql::NodeP from;
  std::vector<sql::NodeP> steps{};  // the CTEs, each reading the one before
  std::unordered_set<std::string> taken;
  PortColumns port_columns;
  std::string base;
  int count = 0;

  // A column name for `port` that no column bears yet, taken from now on.
  std::string reserve(const std::string& port) {
    std::string column = port;
    for (int n = 1; taken.contains(column); ++n) column = fmt::format("{}_{}", port, n);
    taken.insert(column);
    return column;
  }

  // Reads on from `query`, a step named after the node.
  void step(sql::NodeP query) {
    const std::string name = fmt::format("{}_v{}", base, ++count);
    steps.push_back(sql::cte(name, std::move(query)));
    from = sql::table(name);
  }

  // Adds `value` as a column for `port` and returns the column's name.
  std::string add(const std::string& port, sql::NodeP value) {
    std::string column = reserve(port);
    step(sql::select({sql::star(), sql::alias(std::move(value), column)}, from));
    return column;
  }
};

// `port` is read from `column` from now on, no longer from a column of its own name: `column_types`, the
// datatypes by column beside `port_columns`, follows.
void bind_port(PortColumns& port_columns, PortTypes& column_types, const PortTypes& port_types,
               const std::string& port, const std::string& column) {
  if (!port_columns.contains(port) && column != port) column_types.erase(port);
  port_columns[port] = column;
  if (const auto type = port_types.find(port); type != port_types.end())
    column_types.insert_or_assign(column, type->second);
}

// A port's translated expression as DuckDB SQL, in the generic text form where DuckDB cannot write it.
std::string render_port_sql(const sql::NodeP& expr) {
  try {
    return sql::render(expr, "duckdb");
  } catch (const std::exception&) {
    return sql::text_form(expr);
  }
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
  const inf::reader::VariablePorts variables(fields, false);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (!is_variable_port(fields[i]) || !fields[i].expression_ast) continue;
    std::unordered_set<std::string> names;
    collect_names(*fields[i].expression_ast, names);
    if (!variables.read_from(names, i).empty()) return true;
  }
  return false;
}

core::NodeOutputP ExpressionRule::translate(const inf::reader::GraphNode& node,
                                            core::MappingContext& context) const {
  const auto input = require_node_input(node, context, "Expression");
  if (!input) return core::make_output({});
  const auto* transformation = inf::reader::transformation_of(node);
  const InputFrame frame = input_frame(*input);
  const PortTypes types = declared_port_types(node);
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
  details.get_ref<nlohmann::ordered_json::array_t&>().reserve(fields.size());
  // An input port that no connector feeds holds NULL, as in the tool: never an upstream column that
  // happens to bear its name.
  std::vector<sql::NodeP> unfed{sql::star()};
  for (const auto& field : fields)
    if (field.port_type.text().find("INPUT") != std::string_view::npos &&
        !layers.port_columns.contains(field.name)) {
      const std::string column = layers.reserve(field.name);
      unfed.push_back(sql::alias(sql::null(), column));
      layers.port_columns[field.name] = column;
    }
  if (unfed.size() > 1) layers.step(sql::select(std::move(unfed), layers.from));

  // Translates one port's tree over the layers so far; an output port also gets its detail record.
  // An unconnected lookup's value: the rows so far joined with the lookup's rows for the call's arguments,
  // which are added as columns first.
  const UnconnectedCalls lookup_calls = [&](std::string_view kind, std::string_view name,
                                            std::vector<sql::NodeP>& args) -> sql::NodeP {
    const inf::model::Transformation* lookup = kind == "LKP" ? called_lookup(name, context) : nullptr;
    if (!lookup) return nullptr;
    std::vector<std::string> arguments;
    for (auto& arg : args) arguments.push_back(layers.add(lookup->name + "_arg", std::move(arg)));
    const std::string result = layers.reserve(lookup->name);
    sql::NodeP joined = join_lookup_call(*lookup, lookup->name, sql::select({sql::star()}, layers.from),
                                         arguments, result, context);
    if (!joined) return nullptr;
    layers.step(std::move(joined));
    return sql::column(result);
  };
  // The datatypes by column of the ports so far, kept beside `layers.port_columns`.
  PortTypes column_types = column_types_of(layers.port_columns, types);
  auto translate_port = [&](const TransformField& field, const PortScope& scope, bool output) {
    ExprTranslator translator(scope);
    translator.resolve_unconnected_calls(lookup_calls);
    sql::NodeP expr = translator.translate(field.expression_ast);
    if (output) {
      const std::string_view original = field.expression_raw ? std::string_view(*field.expression_raw) : "";
      std::string rendered = render_port_sql(expr);
      std::vector<std::string> functions_used = extract_informatica_functions(original);
      std::vector<std::string> functions_translated = extract_sql_functions(rendered);
      std::string confidence = assess_expression_confidence(original, rendered, translator.warnings());
      // Reviewers read a parameter as the model writes it; the functions and the grade are the
      // translator's own.
      if (rendered.find(VAR_SENTINEL_PREFIX) != std::string::npos)
        rendered = detail::reviewed_sql(expr, context.mapping, {}, {}, render_port_sql);
      nlohmann::ordered_json& detail = details.emplace_back(support::object_with_room(6));
      support::put_member(detail, "output_port", field.name);
      support::put_member(detail, "informatica_expression", original);
      support::put_member(detail, "translated_sql", std::move(rendered));
      support::put_member(detail, "functions_used", std::move(functions_used));
      support::put_member(detail, "functions_translated", std::move(functions_translated));
      support::put_member(detail, "confidence", std::move(confidence));
    }
    warnings.insert(warnings.end(), translator.warnings().begin(), translator.warnings().end());
    return expr;
  };

  const inf::reader::VariablePorts variables(fields, false);
  std::unordered_map<std::string_view, const TransformField*> first_of_name;  // as `field_of` finds them
  for (const TransformField& field : fields) first_of_name.try_emplace(field.name, &field);

  std::string arrival;  // the column that numbers the rows in arrival order, once a port needs it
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
            "parse \u2014 {}; implement it manually",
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
    if (variable) {
      // The ports with the previous row's values of later variables, when the port reads any.
      std::optional<PortColumns> columns;
      std::optional<PortTypes> types_with_previous;
      // A variable that reads itself or a port declared after it reads a value of the previous row.
      std::unordered_set<std::string> names;
      collect_names(*field.expression_ast, names);
      for (const std::size_t j : variables.read_from(names, i)) {
        const TransformField& later = fields[j];
        std::unordered_set<std::string> later_names;
        if (later.expression_ast) collect_names(*later.expression_ast, later_names);
        const bool reads_inputs_only =
            j != i && later.expression_ast &&
            std::none_of(later_names.begin(), later_names.end(), [&](const auto& n) {
              const auto f = first_of_name.find(n);
              return f != first_of_name.end() && is_variable_port(*f->second);
            });
        sql::NodeP previous = sql::null();
        if (reads_inputs_only) {
          ExprTranslator later_translator(PortScope{layers.port_columns, column_types});
          // The previous row in the upstream's sort order, else in the order the rows arrive, numbered
          // once below the ports.
          std::vector<sql::NodeP> order = row_order(*input->output);
          if (order.empty()) {
            if (arrival.empty())
              arrival = layers.add(std::string(kArrival), sql::window(sql::func("ROW_NUMBER"), {}));
            order.push_back(sql::column(arrival));
          }
          previous = sql::window(sql::func("LAG", {later_translator.translate(later.expression_ast)}),
                                 std::move(order));
          warnings.push_back(fmt::format(
              "Expression '{}': variable port '{}' reads '{}' of the previous row — emitted as LAG over the "
              "upstream's row order, verify",
              node.instance_name, field.name, later.name));
        } else {
          previous = placeholder_null(fmt::format("{} keeps state across rows: not supported", later.name));
          warnings.push_back(
              fmt::format("Expression '{}': variable port '{}' keeps state across rows through '{}' — not "
                          "supported, emitted "
                          "as NULL",
                          node.instance_name, field.name, later.name));
        }
        const std::string column = layers.add(later.name + "_prev", previous);
        if (!columns) {
          columns = layers.port_columns;
          types_with_previous = column_types;
        }
        bind_port(*columns, *types_with_previous, types, later.name, column);
      }
      sql::NodeP expr = columns ? translate_port(field, {*columns, *types_with_previous}, false)
                                : translate_port(field, {layers.port_columns, column_types}, false);
      bind_port(layers.port_columns, column_types, types, field.name, layers.add(field.name, expr));
      continue;
    }
    outputs.emplace_back(field.name, translate_port(field, {layers.port_columns, column_types}, true));
  }
  context.warnings.insert(context.warnings.end(), warnings.begin(), warnings.end());
  if (!details.empty()) context.expression_details[node.instance_name] = std::move(details);

  // The upstream's columns that no port of this node shadows, then the node's output ports.
  auto [columns, select] = passive_select(frame.columns, outputs, layers.from);
  return core::make_output(
      {.columns = std::move(columns),
       .sql_expr =
           with_frame(frame, layers.steps.empty() ? std::move(select)
                                                  : sql::with(std::move(layers.steps), std::move(select))),
       .sort_keys = kept_sort_keys(*input->output, outputs)});
}

}  // namespace vz::dbt::rules
