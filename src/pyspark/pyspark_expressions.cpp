// Informatica expressions as column expressions over the accessor `fc` and the runtime's functions `zt`.
#include <fmt/format.h>

#include "codegen/function_map.hpp"
#include "pyspark/pyspark_generator.hpp"
#include "pyspark/python_forms.hpp"
#include "support/text.hpp"

namespace vz::pyspark {

using inf::parser::Child;
using inf::parser::Node;
using inf::parser::NodeKind;
using inf::parser::Token;
using inf::parser::TokenType;

namespace {

// Names the expression language gives a value of its own: the Python text of each.
struct BuiltIn {
  std::string_view name;
  std::string_view text;
  bool plain;  // a Python value, not a runtime call
};
constexpr BuiltIn kBuiltIns[] = {
    {"TRUE", "True", true},
    {"FALSE", "False", true},
    {"DD_INSERT", "0", true},
    {"DD_UPDATE", "1", true},
    {"DD_DELETE", "2", true},
    {"DD_REJECT", "3", true},
    {"SYSDATE", "zt.sysdate()", false},
    {"SESSSTARTTIME", "zt.sessstarttime()", false},
};

const BuiltIn* built_in(std::string_view name) {
  const std::string upper = support::py::upper(name);
  for (const auto& row : kBuiltIns)
    if (row.name == upper) return &row;
  return nullptr;
}

// Names the notebook binds itself, which a parameter variable must not take.
constexpr std::string_view kReserved[] = {"frame",   "fc",          "zt",          "dbutils", "spark",
                                          "display", "ZtDataFrame", "ZtFunctions", "ZtHash",  "ZtProcSummary",
                                          "If",      "ElseIf",      "Else",        "Window",  "F"};

// The one-part name of a variable node, or nothing.
std::optional<std::string_view> single_name(const Node& node) {
  if (node.kind == NodeKind::variable && node.children.size() == 1 && node.is_token(0))
    return node.token(0).text;
  return std::nullopt;
}

std::vector<std::size_t> operand_indexes(const Node& node) {
  switch (node.kind) {
    case NodeKind::comparison:
      return {0, 2};
    case NodeKind::and_op:
    case NodeKind::or_op:
    case NodeKind::add:
    case NodeKind::sub:
    case NodeKind::mul:
    case NodeKind::div:
    case NodeKind::mod_op:
      return {0, 1};
    case NodeKind::not_op:
    case NodeKind::neg:
      return {0};
    default:
      return {};
  }
}

}  // namespace

bool PySparkGenerator::plain_value(const Child& child) {
  if (child.index() == 1) {
    const Token& token = std::get<1>(child);
    return token.type != TokenType::NAME || (built_in(token.text) && built_in(token.text)->plain);
  }
  return plain_value(*std::get<0>(child));
}

bool PySparkGenerator::plain_value(const Node& node) {
  switch (node.kind) {
    case NodeKind::start:
    case NodeKind::pos:
      return !node.children.empty() && plain_value(node.children[0]);
    case NodeKind::string_literal:
    case NodeKind::number_literal:
    case NodeKind::null_const:
    case NodeKind::parameter:
    case NodeKind::session_var:
    case NodeKind::star_arg:
      return true;
    case NodeKind::variable: {
      const auto name = single_name(node);
      return name && built_in(*name) && built_in(*name)->plain;
    }
    default:
      break;
  }
  const auto indexes = operand_indexes(node);
  if (indexes.empty()) return false;
  for (std::size_t i : indexes)
    if (!plain_value(node.children[i])) return false;
  return true;
}

std::string PySparkGenerator::operand(const Node& node, std::size_t index) {
  std::string text = translate_expr(node.children[index]);
  const auto indexes = operand_indexes(node);
  if (!indexes.empty() && index == indexes.front()) {
    bool all_plain = true;
    for (std::size_t i : indexes) all_plain = all_plain && plain_value(node.children[i]);
    if (all_plain) return literal_column(text);
  }
  return text;
}

std::string PySparkGenerator::parameter_variable(std::string_view raw) {
  std::string name(raw);
  while (!name.empty() && name.front() == '$') name.erase(0, 1);
  if (const auto it = widgets_.find(name); it != widgets_.end()) {
    read_parameters_.insert(it->second.variable);
    return it->second.variable;
  }
  parameters_.insert(name);
  bool free = plain_python_name(name) && name.rfind("df_", 0) != 0;
  for (const auto reserved : kReserved) free = free && reserved != name;
  std::string variable = free ? name : "param_" + support::identifier_form(name);
  NotebookParameter widget{.name = name, .variable = variable};
  const std::string wanted = "$$" + support::py::upper(name);
  for (const auto& declared : mapping_.mapping_variables)
    if (support::py::upper(declared.name) == wanted) {
      widget.default_value = declared.default_value;
      if (!declared.datatype.empty())
        widget.datatype = runtime_type(declared.datatype, declared.precision, declared.scale);
      break;
    }
  uses_functions();
  widgets_.emplace(name, std::move(widget));
  read_parameters_.insert(variable);
  return variable;
}

std::string PySparkGenerator::translate_token(const Token& token) {
  switch (token.type) {
    case TokenType::NUMBER:
      return python_number_literal(token.text).value_or("None");
    case TokenType::SQ_STRING:
      return python_string_literal(token.text).value_or(support::py::repr(token.text));
    case TokenType::NAME: {
      if (const auto it = name_overrides_.find(support::py::lower(token.text)); it != name_overrides_.end())
        return it->second;
      if (const BuiltIn* value = built_in(token.text)) {
        if (!value->plain) uses_functions();
        return std::string(value->text);
      }
      return column_access("fc", support::py::lower(token.text));
    }
    case TokenType::MAPPING_PARAM:
      return parameter_variable(token.text);
    case TokenType::SESSION_VAR:
      return support::py::repr(token.text);
    case TokenType::COMP_OP:
      if (token.text == "=") return "==";
      if (token.text == "^=" || token.text == "<>") return "!=";
      return token.text;
  }
  return token.text;
}

std::string PySparkGenerator::expr_in_op(const Node& node) {
  const std::string tested = translate_expr(node.children.at(0));
  std::vector<std::string> values;
  if (node.children.size() > 1) {
    const Child& list = node.children[1];
    if (list.index() == 0 && std::get<0>(list)->kind == NodeKind::arg_list) {
      for (const auto& value : std::get<0>(list)->children) values.push_back(translate_expr(value));
    } else {
      values.push_back(translate_expr(list));
    }
  }
  uses_functions();
  std::string out = "zt.isin(" + tested + ", [";
  for (std::size_t i = 0; i < values.size(); ++i) out += (i ? ", " : "") + values[i];
  return out + "])";
}

std::string PySparkGenerator::expr_node(const Node& node) {
  if (const auto it = node_overrides_.find(&node); it != node_overrides_.end()) return it->second;
  auto arguments = [&](std::size_t from) {
    std::vector<std::string> args;
    for (std::size_t i = from; i < node.children.size(); ++i) {
      const Child& child = node.children[i];
      if (child.index() == 0 && !std::get<0>(child)) continue;
      if (child.index() == 0 && std::get<0>(child)->kind == NodeKind::arg_list) {
        for (const auto& arg : std::get<0>(child)->children) args.push_back(translate_expr(arg));
      } else if (child.index() == 0) {
        args.push_back(translate_expr(child));
      }
    }
    return args;
  };
  auto call = [](std::string_view callee, const std::vector<std::string>& args) {
    std::string out(callee);
    out += '(';
    for (std::size_t i = 0; i < args.size(); ++i) out += (i ? ", " : "") + args[i];
    return out + ')';
  };
  switch (node.kind) {
    case NodeKind::variable: {
      const Token& last = node.token(node.children.size() - 1);
      if (node.children.size() == 1) return translate_token(last);
      if (const auto it = name_overrides_.find(support::py::lower(last.text)); it != name_overrides_.end())
        return it->second;
      return column_access("fc", support::py::lower(last.text));
    }
    case NodeKind::function_call: {
      const std::string name = support::py::upper(node.token(0).text);
      std::vector<std::string> args = arguments(1);
      // IIF chooses by a condition, which is a column even where it is written as a plain value.
      if (name == "IIF" && !args.empty() && node.children.size() > 1 && node.is_node(1) &&
          node.node(1).kind == NodeKind::arg_list && plain_value(node.node(1).children.at(0)))
        args.front() = literal_column(args.front());
      uses_functions();
      if (const codegen::FunctionMapping* mapping = codegen::get_mapping(name))
        return call(mapping->zt_function, args);
      warnings_.push_back("Unmapped function: " + name);
      args.insert(args.begin(), support::py::repr(name));
      return call("zt.unmapped", args);
    }
    case NodeKind::unconnected_call: {
      std::vector<std::string> names;
      for (std::size_t i = 0; i < node.children.size(); ++i)
        if (node.is_token(i)) names.push_back(node.token(i).text);
      const std::string prefix = names.empty() ? "" : support::py::upper(names.front());
      const std::string called = names.empty() ? "" : names.back();
      std::vector<std::string> args = arguments(0);
      if (prefix == "LKP")
        if (const auto it = lookup_vars_.find(support::py::lower(called)); it != lookup_vars_.end())
          return call(it->second + ".get", args);
      uses_functions();
      if (prefix == "SP") {
        warnings_.push_back(
            fmt::format("Stored procedure '{}' called from an expression — stub, NULL, implement "
                        "manually",
                        called));
        args.insert(args.begin(), support::py::repr(called));
        return call("zt.procedure", args);
      }
      const std::string text = ":" + join(names, ".");
      warnings_.push_back(
          fmt::format("Unconnected call '{}' has no lookup of that name — fails when it runs, "
                      "implement manually",
                      text));
      args.insert(args.begin(), support::py::repr(text));
      return call("zt.unmapped", args);
    }
    case NodeKind::concat_op: {
      std::string left = translate_expr(node.children.at(0));
      std::string right = translate_expr(node.children.at(1));
      uses_functions();
      return "zt.concat(" + left + ", " + right + ")";
    }
    case NodeKind::is_null:
    case NodeKind::is_not_null: {
      std::string value = translate_expr(node.children.at(0));
      uses_functions();
      return std::string(node.kind == NodeKind::is_null ? "" : "~") + "zt.isnull(" + value + ")";
    }
    case NodeKind::in_op:
      return expr_in_op(node);
    case NodeKind::string_literal:
    case NodeKind::number_literal:
    case NodeKind::parameter:
    case NodeKind::session_var:
      return translate_token(node.token(0));
    case NodeKind::null_const:
      return "None";
    case NodeKind::star_arg:
      return "'*'";
    case NodeKind::pos:
      return translate_expr(node.children.at(0));
    default:
      return CodegenBase::expr_node(node);
  }
}

std::string PySparkGenerator::literal_column(std::string_view text) {
  uses_functions();
  return "zt.lit(" + std::string(text) + ")";
}

std::string PySparkGenerator::port_expression(const inf::parser::ExprTree& tree) {
  std::string text = translate_expr(*tree);
  return plain_value(*tree) ? literal_column(text) : text;
}

}  // namespace vz::pyspark
