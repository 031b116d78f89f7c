/*
 * Pulls out of a transformation what its generated code needs: the filter condition, the lookup
 * keys and outputs, and the function and column of an aggregate. For filters and lookup keys a
 * named table attribute is tried first, and the ports serve as the fallback. The two aggregate
 * helpers walk an expression tree recursively and return "count" or "*" when they find nothing
 * better, which their own recursion also reads as a signal to keep looking.
 */
#include <array>

#include "codegen/codegen_base.hpp"
#include "inf/reader/table_attributes.hpp"
#include "support/text.hpp"

namespace vz::codegen {

using inf::parser::Child;
using inf::parser::Node;
using inf::parser::NodeKind;

namespace {

// The aggregate functions whose method a summary takes, by upper-case name.
constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kAggregates{{{"SUM", "sum"},
                                                                                     {"COUNT", "count"},
                                                                                     {"MIN", "min"},
                                                                                     {"MAX", "max"},
                                                                                     {"AVG", "avg"},
                                                                                     {"STDDEV", "stddev"},
                                                                                     {"VARIANCE", "variance"},
                                                                                     {"MEDIAN", "median"},
                                                                                     {"FIRST", "first"},
                                                                                     {"LAST", "last"}}};

// Matching ignores case, so "Sum" gives "sum". The returned view points into the constant table
// and therefore stays valid.
std::optional<std::string_view> aggregate_method(std::string_view name) {
  const std::string upper = support::py::upper(name);
  for (const auto& [key, method] : kAggregates)
    if (key == upper) return method;
  return std::nullopt;
}

// The port type as the tests read it: the member's value, or the raw text upper-cased.
std::string port_type_text(const inf::model::TransformField& field) {
  return field.port_type.is_member() ? std::string(field.port_type.text())
                                     : support::py::upper(field.port_type.text());
}

bool holds(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

// The name a variable node or token stands for: its last part, formatted.
std::optional<std::string> column_name(const Child& child) {
  // Index 1 of a Child is a token and index 0 a pointer to a node. A bare token is always accepted
  // as a name.
  if (child.index() == 1) return CodegenBase::format_name(std::get<1>(child).text);
  const Node& node = *std::get<0>(child);
  // For a qualified variable the last token is the column, so the qualifier before it is dropped.
  // Other node kinds give no name, which sends the caller on to its wider search.
  if (node.kind == NodeKind::variable && !node.children.empty() && node.is_token(node.children.size() - 1))
    return CodegenBase::format_name(node.token(node.children.size() - 1).text);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> CodegenBase::extract_filter_condition(
    const inf::model::Transformation* transformation) {
  if (!transformation) return std::nullopt;
  if (const auto attribute =
          inf::reader::find_table_attribute(inf::reader::scope_of(*transformation), "Filter Condition")) {
    // An attribute that parses is translated; otherwise its raw value is passed on through repr,
    // and the ports are not consulted.
    if (const auto tree = inf::reader::attribute_expression(*attribute)) return translate_expr(*tree);
    return support::py::repr(*attribute->value);
  }
  // Without the attribute, the first output port that carries an expression decides, and later
  // ones are ignored. Ports that merely pass a value through have no expression and are skipped.
  for (const auto& field : transformation->fields)
    if (is_output_port(field) && field.expression_ast) return translate_expr(*field.expression_ast);
  return std::nullopt;
}

std::vector<std::string> CodegenBase::extract_lookup_keys(const inf::model::Transformation* transformation) {
  if (!transformation) return {};
  if (const auto condition =
          inf::reader::table_attribute(inf::reader::scope_of(*transformation), "Lookup condition")) {
    const auto parts = support::py::split(*condition, std::string_view("="));
    // Taken when the text splits into exactly two parts: "T.CUST_ID = IN_ID" gives the key
    // "CUST_ID", from the left side without its qualifier. Two comparisons joined by AND make
    // three parts and fall through to the ports.
    if (parts.size() == 2) {
      const auto pieces = support::py::split(support::py::strip(parts[0]), std::string_view("."));
      return {support::py::strip(pieces.back())};
    }
  }
  // The fallback collects, in field order, the ports whose type mentions both words, and it may
  // end up empty.
  std::vector<std::string> keys;
  for (const auto& field : transformation->fields) {
    const std::string type = port_type_text(field);
    if (holds(type, "LOOKUP") && holds(type, "INPUT")) keys.push_back(field.name);
  }
  return keys;
}

// Tests the port type directly because is_output_port turns down recognised types that mention
// LOOKUP. The names keep their case, as they are not passed through format_name.
std::vector<std::string> CodegenBase::get_lookup_output_cols(
    const inf::model::Transformation* transformation) {
  if (!transformation) return {};
  std::vector<std::string> out;
  for (const auto& field : transformation->fields) {
    const std::string type = port_type_text(field);
    if (holds(type, "LOOKUP") && holds(type, "OUTPUT")) out.push_back(field.name);
  }
  return out;
}

// A node is checked before its children, so the outermost aggregate wins and ROUND(SUM(X)) gives
// "sum".
std::string CodegenBase::extract_aggregate_func(const Child& tree) {
  if (tree.index() == 1) return "count";
  const Node& node = *std::get<0>(tree);
  if (node.kind == NodeKind::function_call && node.is_token(0))
    if (auto method = aggregate_method(node.token(0).text)) return std::string(*method);
  for (const auto& child : node.children) {
    std::string found = extract_aggregate_func(child);
    // "count" also means that nothing was found, so the loop goes on past it and settles for it
    // when no child names another function.
    if (found != "count") return found;
  }
  return "count";
}

// Tries the direct argument of an aggregate call first, then searches the whole tree from left to
// right.
std::string CodegenBase::extract_aggregate_input(const Child& tree) {
  if (tree.index() == 1) return format_name(std::get<1>(tree).text);
  const Node& node = *std::get<0>(tree);
  if (node.kind == NodeKind::function_call && node.is_token(0) && aggregate_method(node.token(0).text) &&
      node.children.size() >= 2) {
    // Child 0 is the function's name and child 1 its argument, either bare or wrapped in an
    // argument list. SUM(AMOUNT) gives "amount" in both forms; of several arguments only the first
    // is tried here.
    const Child& args = node.children[1];
    if (args.index() == 0 && std::get<0>(args)->kind == NodeKind::arg_list) {
      const Node& list = *std::get<0>(args);
      if (!list.children.empty())
        if (auto name = column_name(list.children[0])) return *name;
    } else if (auto name = column_name(args)) {
      return *name;
    }
  }
  // Any other shape: the first column reached, passing over the names of the functions called.
  for (std::size_t i = 0; i < node.children.size(); ++i) {
    // Without this skip, ROUND(PRICE) would give "round" instead of "price".
    if (node.kind == NodeKind::function_call && i == 0) continue;
    std::string found = extract_aggregate_input(node.children[i]);
    // "*" stands for no column, so the search moves on to the next child; a tree without any
    // column ends as "*".
    if (found != "*") return found;
  }
  return "*";
}

}  // namespace vz::codegen
