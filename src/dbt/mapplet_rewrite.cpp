// Text operations of the mapplet walk: port expressions into SQL text, DECODE into CASE, port names into
// parameter references, column maps into SELECTs, and reading attributes and port types.
#include <algorithm>
#include <array>
#include <exception>

#include <fmt/format.h>

#include "dbt/expr_translator.hpp"
#include "dbt/mapping_translator.hpp"
#include "dbt/mapplet_macro.hpp"
#include "dbt/sql_override_cleanup.hpp"
#include "dbt/template_text.hpp"
#include "sql/api.hpp"
#include "sql/builders.hpp"
#include "support/regex.hpp"
#include "support/text.hpp"

namespace vz::dbt::detail {

namespace py = support::py;

namespace {

// Carries port expressions through the walk as SQL text and assembles SELECTs from them. An
// expression becomes text from its parsed tree or from its raw form, and its port names are then
// swapped for the entries of a ColumnMap, which can itself be rendered as a select list. Parameter
// references travel as marked template code, so the later rewriting passes touch only the data
// between the marks. The names listed here are in upper case because they are compared with
// stripped, upper-cased text.
constexpr std::array<std::string_view, 4> kDateVariables = {"SESSSTARTTIME", "SYSDATE", "SYSTIMESTAMP",
                                                            "WORKFLOWSTARTTIME"};

bool is_date_variable(std::string_view upper) {
  return std::find(kDateVariables.begin(), kDateVariables.end(), upper) != kDateVariables.end();
}

}  // namespace

// Overwrites in place or appends, so setting a, b and then a again leaves the order a, b. That
// order becomes the column order of a SELECT built from the map.
void ColumnMap::set(const std::string& name, std::string value) {
  for (auto& [key, current] : entries_) {
    if (key == name) {
      current = std::move(value);
      return;
    }
  }
  entries_.emplace_back(name, std::move(value));
}

// The pointer leads into the entry vector; a later set that adds a name may move the entries and
// leave it dangling.
const std::string* ColumnMap::find(std::string_view name) const {
  for (const auto& [key, value] : entries_)
    if (key == name) return &value;
  return nullptr;
}

std::string jinja_ref(std::string_view port) { return template_code("{{ " + jinja_name(port) + " }}"); }

std::string sql_name(std::string_view port) { return sql::render(sql::column(py::lower(port)), "duckdb"); }

// Keys keep their exported spelling, while the references carry the Jinja form. A repeated name
// yields one entry.
ColumnMap jinja_refs(const std::vector<std::string>& names) {
  ColumnMap refs;
  for (const auto& name : names) refs.set(name, jinja_ref(name));
  return refs;
}

std::string translate_internal_expression(const inf::model::TransformField& fld, const ColumnMap& refs,
                                          std::vector<std::string>& warnings) {
  const std::string expr_raw = fld.expression_raw.value_or("");
  const std::string raw_upper = py::upper(py::strip(expr_raw));
  std::optional<std::string> sql_text;
  // These forms skip the parsed tree even when there is one, and go through the text rules
  // instead.
  if (raw_upper.starts_with("DECODE(") || is_date_variable(raw_upper)) {
    sql_text = translate_raw_expression(expr_raw);
  } else if (fld.expression_ast) {
    // A translation that fails falls back to the raw text below, silently.
    try {
      ExprTranslator translator;
      std::string rendered = sql::render(translator.translate(fld.expression_ast), "duckdb");
      // Warnings are copied only after rendering has succeeded, so an attempt that throws leaves
      // none behind.
      warnings.insert(warnings.end(), translator.warnings().begin(), translator.warnings().end());
      sql_text = std::move(rendered);
    } catch (const std::exception&) {
      sql_text.reset();
    }
  }
  // Covers both a missing tree and a failed translation.
  if (!sql_text && !expr_raw.empty()) sql_text = translate_raw_expression(expr_raw);
  // A port without any expression stands for its own column, which the rewrite below can then
  // replace by its entry in `refs`.
  if (!sql_text) sql_text = sql_name(fld.name);
  return rewrite_column_refs(*sql_text, refs);
}

std::string translate_raw_expression(std::string_view expr_raw) {
  const std::string upper = py::upper(py::strip(expr_raw));
  // The whole text must be the variable: SYSDATE alone is replaced, while SYSDATE - 1 is returned
  // as it stands.
  if (is_date_variable(upper)) return "CURRENT_TIMESTAMP()";
  if (upper.starts_with("DECODE(")) return translate_decode(expr_raw);
  return std::string(expr_raw);
}

std::string translate_decode(std::string_view expr_raw) {
  // The greedy group runs to the last closing parenthesis and across line breaks, so nested calls
  // stay inside the argument text.
  static const support::Regex kDecode(R"(DECODE\s*\(\s*(.+)\s*\))",
                                      support::Regex::kIgnoreCase | support::Regex::kDotAll);
  const auto match = kDecode.match(expr_raw);
  if (!match) return std::string(expr_raw);
  const std::vector<std::string> parts = split_top_level_commas((*match)[1]);
  // A value, one search and one result are the least that make a CASE branch.
  if (parts.size() < 3) return std::string(expr_raw);
  const std::string first_arg = py::strip(parts[0]);
  // With TRUE as the value the searches are conditions themselves: DECODE(TRUE, A > 1, 'x', 'y')
  // gives CASE WHEN A > 1 THEN 'x' ELSE 'y' END, without a comparison to TRUE.
  const bool conditions = py::upper(first_arg) == "TRUE";
  std::vector<std::string> pieces{"CASE"};
  std::size_t i = 1;
  // Takes search and result in pairs and stops when no full pair is left. For DECODE(S, 1, 'a', 2,
  // 'b', 'c') there are six parts, so the index goes 1, 3, 5 and part 5 becomes the ELSE; without
  // 'c' the index ends past the last part and no ELSE is written.
  for (; i + 1 < parts.size(); i += 2) {
    const std::string when = py::strip(parts[i]);
    const std::string then = py::strip(parts[i + 1]);
    pieces.push_back(conditions ? "WHEN " + when + " THEN " + then
                                : "WHEN " + first_arg + " = " + when + " THEN " + then);
  }
  if (i < parts.size()) pieces.push_back("ELSE " + py::strip(parts[i]));
  pieces.emplace_back("END");
  return fmt::format("{}", fmt::join(pieces, " "));
}

std::vector<std::string> split_top_level_commas(std::string_view s) {
  std::vector<std::string> parts;
  std::string current;
  int depth = 0;
  char quote = 0;
  for (const char c : s) {
    // Inside quotes, commas and parentheses are plain text. A doubled quote closes and at once
    // reopens the literal, so 'it''s, ok' stays in one part.
    if (quote) {
      current += c;
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
      current += c;
    } else if (c == '(' || c == ')') {
      depth += c == '(' ? 1 : -1;
      current += c;
    } else if (c == ',' && depth == 0) {
      parts.push_back(std::move(current));
      // A moved-from string has no specified content, so it is cleared before the next part is
      // gathered.
      current.clear();
    } else {
      current += c;
    }
  }
  // Text after the last comma is kept only when there is some: "a," gives one part and empty text
  // gives none, whereas an empty part between two commas is kept.
  if (!current.empty()) parts.push_back(std::move(current));
  return parts;
}

std::string rewrite_column_refs(std::string_view sql, const ColumnMap& refs) {
  if (refs.empty()) return std::string(sql);
  // Longest names first (stable among equal lengths), all in one pattern: a name matches only as a whole
  // word, so a placed reference is never matched again by a shorter name.
  std::vector<const ColumnMap::Entry*> order;
  order.reserve(refs.size());
  for (const auto& entry : refs) order.push_back(&entry);
  std::stable_sort(order.begin(), order.end(),
                   [](const auto* a, const auto* b) { return a->first.size() > b->first.size(); });
  std::string pattern = "\\b(?:";
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (i) pattern += '|';
    // Each name gets its own capture group, so group i + 1 belongs to order[i]. Escaping keeps
    // special characters in a name literal and prevents them from adding groups, which would shift
    // that numbering.
    pattern += "(" + support::Regex::escape(order[i]->first) + ")";
  }
  pattern += ")\\b";
  const support::Regex regex(pattern, support::Regex::kIgnoreCase);
  // References already placed are template code: only the data between them is rewritten.
  return rewrite_data(sql, [&](std::string_view data) {
    return regex.sub(data, [&](const support::Match& m) {
      // The group that took part in the match tells which name was found, whatever its letter case
      // in the text. If two names differ only in case, the one inserted first wins.
      for (std::size_t i = 0; i < order.size(); ++i)
        if (m.group(i + 1)) return order[i]->second;
      return std::string(m[0]);
    });
  });
}

std::string build_select_from_cols(const ColumnMap& col_map, const std::optional<std::string>& from_sql) {
  const bool has_from = from_sql && !from_sql->empty();
  // Without columns there is nothing to project, so the source is returned unwrapped.
  if (col_map.empty()) return has_from ? *from_sql : std::string();
  std::string out = "SELECT ";
  bool first = true;
  for (const auto& [name, expr] : col_map) {
    if (!first) out += ", ";
    first = false;
    out += expr + " AS " + sql_name(name);
  }
  // The source becomes a derived table: a map of A to x over SELECT 1 gives SELECT x AS a FROM
  // (SELECT 1) AS _src.
  if (has_from) out += " FROM (" + *from_sql + ") AS _src";
  return out;
}

std::string pt_val(const inf::model::TransformField& fld) { return std::string(fld.port_type.text()); }

std::string parameter_references(std::string_view sql,
                                 const std::vector<inf::model::MappingVariable>& variables) {
  static const support::Regex kSentinel(support::Regex::escape(VAR_SENTINEL_PREFIX) + R"(\w+)" +
                                        support::Regex::escape(VAR_SENTINEL_SUFFIX));
  return rewrite_data(sql, [&](std::string_view data) {
    // Each sentinel is handled as a lone column expression, so typing applies to that one
    // reference and the SQL around it is not parsed or reformatted. Typing has to come before the
    // replacement, because it works on the sentinel name, which is gone once the var() text is in
    // place.
    return kSentinel.sub(data, [&](const support::Match& m) {
      const std::string typed =
          sql::render(typed_parameters(sql::column(std::string(m[0])), variables), "duckdb");
      return replace_var_sentinels(typed, /*marked=*/true);
    });
  });
}

}  // namespace vz::dbt::detail
