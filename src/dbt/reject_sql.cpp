// Reason codes of rejected rows, and the reject / filtered model SQL around a rendered base query.
#include <fmt/format.h>

#include "dbt/update_strategy.hpp"
#include "inf/parser/expression_parser.hpp"
#include "sql/api.hpp"
#include "sql/builders.hpp"
#include "support/text.hpp"

namespace vz::dbt {

namespace {

using inf::parser::Child;
using inf::parser::Node;
using inf::parser::NodeKind;
using inf::parser::Token;
using inf::parser::TokenType;

// The column a NAME token or a variable names (the first part of a dotted name).
std::optional<std::string> extract_column_name(const Child& child) {
  if (const auto* token = std::get_if<Token>(&child)) {
    if (token->type == TokenType::NAME) return token->text;
    return std::nullopt;
  }
  const Node& node = *std::get<std::unique_ptr<Node>>(child);
  if (node.kind == NodeKind::variable && node.is_token(0)) return node.token(0).text;
  return std::nullopt;
}

// The two overloads call each other: a node hands its leftmost operand to the Child overload,
// which passes nodes back here and turns a token straight into a code.
std::string reason_from_tree(const Child& child);

// Walks down the left edge of the tree until a rule gives a code, so ISNULL(cust_id) AND amt > 0
// yields NULL_CUST_ID and the right operand is never read. A case that finds no column breaks out
// of the switch and falls back to the sanitized text of the whole node.
std::string reason_from_tree(const Node& node) {
  switch (node.kind) {
    case NodeKind::function_call:
      if (node.is_token(0) && support::py::upper(node.token(0).text) == "ISNULL" && node.is_node(1) &&
          !node.node(1).children.empty()) {
        const auto column = extract_column_name(node.node(1).children[0]);
        if (column && !column->empty()) return "NULL_" + support::py::upper(*column);
      }
      break;
    case NodeKind::comparison:
      if (!node.children.empty()) {
        // Only the left operand is tried: amt > 0 gives INVALID_AMT, while a comparison that
        // starts with a literal takes the fallback below.
        const auto column = extract_column_name(node.children[0]);
        if (column && !column->empty()) return "INVALID_" + support::py::upper(*column);
      }
      break;
    case NodeKind::and_op:
    case NodeKind::or_op:
    case NodeKind::start:
      // the leftmost operand decides
      if (!node.children.empty()) return reason_from_tree(node.children[0]);
      break;
    default:
      break;
  }
  return detail::sanitize_reason(tree_to_informatica_str(node));
}

std::string reason_from_tree(const Child& child) {
  if (const auto* token = std::get_if<Token>(&child)) return detail::sanitize_reason(token->text);
  return reason_from_tree(*std::get<std::unique_ptr<Node>>(child));
}

}  // namespace

namespace detail {

// Keeps letters and digits, turns space, hyphen, dot and underscore into "_", and drops other
// characters without a separator: "a>=b" becomes AB, "bad date - row 7" becomes BAD_DATE_ROW_7.
// The result is never empty.
std::string sanitize_reason(std::string_view text) {
  const std::string upper = support::py::upper(text);
  std::string kept;
  for (std::size_t pos = 0; pos < upper.size();) {
    const std::size_t start = pos;
    const char32_t c = support::py::next_code_point(upper, pos);
    if (support::py::isalnum(c)) {
      kept.append(upper, start, pos - start);
    } else if (c == U' ' || c == U'-' || c == U'.' || c == U'_') {
      kept += '_';
    }
  }
  std::string code = support::py::strip(kept, "_");
  // The search resumes at the same position after each erase, so a run of three or more
  // underscores also shrinks to one.
  for (std::size_t at = code.find("__"); at != std::string::npos; at = code.find("__", at)) code.erase(at, 1);
  return code.empty() ? "UNKNOWN_REASON" : code;
}

std::string indent(std::string_view text, int spaces) {
  // A negative count is clamped first; cast to size_t it would ask for an enormous string.
  const std::string prefix(static_cast<std::size_t>(std::max(spaces, 0)), ' ');
  std::string out;
  bool first = true;
  for (const auto& line : support::py::splitlines(text)) {
    if (!first) out += '\n';
    first = false;
    out += prefix;
    out += line;
  }
  return out;
}

}  // namespace detail

std::string generate_reject_reason(std::string_view condition) {
  const inf::parser::ExprTree tree = inf::parser::parse_expression(condition);
  // Text that does not parse still gets a code, made from its raw characters.
  if (!tree) return detail::sanitize_reason(condition);
  return reason_from_tree(*tree);
}

// Needs both a condition and at least one reason; otherwise the base query comes back unchanged,
// without a reject_reason column.
std::string build_reject_sql(std::string_view base_sql, const UpdateStrategyAnalysis& analysis) {
  if (!analysis.reject_condition || analysis.reject_condition->empty() || analysis.reject_reasons.empty()) {
    return std::string(base_sql);
  }
  std::string cases = "  CASE";
  // CASE takes the first WHEN that is true, so the order of the reasons decides the code when a
  // row meets several. There is no ELSE: a rejected row that matches none gets a NULL reason.
  for (const auto& entry : analysis.reject_reasons) {
    if (!entry.sql_condition || entry.sql_condition->empty()) continue;
    // A reason may be the message of an ERROR call: export text, written as a literal by the SQL layer.
    fmt::format_to(std::back_inserter(cases), "\n    WHEN {} THEN {}", *entry.sql_condition,
                   sql::render(sql::string(entry.reason.value_or("UNKNOWN")), "duckdb"));
  }
  cases += "\n  END AS reject_reason";
  return fmt::format("SELECT\n  base.*,\n{}\nFROM (\n{}\n) AS base\nWHERE (\n  {}\n)", cases,
                     detail::indent(base_sql), *analysis.reject_condition);
}

std::string build_filtered_sql(std::string_view base_sql, const UpdateStrategyAnalysis& analysis) {
  // Unlike build_reject_sql, this does not look at the reasons, so rows are filtered even when
  // none were collected.
  if (!analysis.reject_condition || analysis.reject_condition->empty()) return std::string(base_sql);
  // A row whose condition is NULL is not rejected (the tool's IIF takes its false branch), so it stays:
  // NOT (NULL) would drop it.
  return fmt::format("SELECT\n  *\nFROM (\n{}\n) AS base\nWHERE (\n  {}\n) IS NOT TRUE",
                     detail::indent(base_sql), *analysis.reject_condition);
}

}  // namespace vz::dbt
