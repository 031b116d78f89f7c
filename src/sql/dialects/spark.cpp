// Spark SQL: `backtick` names and backslash escapes in strings; writes the layer's typed functions and
// the DuckDB functions that readers of other dialects build (STRPTIME, STRFTIME, DIVIDE, lists, ...) as
// Spark's own, dates with Java patterns, intervals of an expression through MAKE_*_INTERVAL and a share
// of the rows (LIMIT p PERCENT) through QUALIFY; reads what it writes.
#include <array>
#include <string>
#include <tuple>
#include <utility>

#include "sql/builders.hpp"
#include "sql/dialect_helpers.hpp"
#include "support/ascii.hpp"

namespace vz::sql::detail {

namespace {

// A strftime format as a Java date pattern; letters outside fields quoted.
std::string java_pattern(std::string_view format) {
  static constexpr std::array<std::pair<char, std::string_view>, 17> kFields = {{
      {'Y', "yyyy"},
      {'y', "yy"},
      {'m', "MM"},
      {'d', "dd"},
      {'e', "d"},
      {'H', "HH"},
      {'I', "hh"},
      {'l', "h"},
      {'M', "mm"},
      {'S', "ss"},
      {'p', "a"},
      {'b', "MMM"},
      {'B', "MMMM"},
      {'a', "EEE"},
      {'A', "EEEE"},
      {'j', "DDD"},
      {'z', "XXX"},
  }};
  std::string out;
  std::string literal;
  auto flush = [&] {
    if (literal.empty()) return;
    out += '\'';
    for (char c : literal) out += c == '\'' ? std::string("''") : std::string(1, c);
    out += '\'';
    literal.clear();
  };
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c == '%' && i + 1 < format.size()) {
      char field = format[++i];
      if (field == '-' && i + 1 < format.size()) field = format[++i];  // %-d: no padding
      if (field == '%') {
        literal += '%';
        continue;
      }
      flush();
      if (field == 'f') {
        out += "SSSSSS";
      } else if (field == 'g') {
        out += "SSS";
      } else if (field == 'n') {
        out += "SSSSSSSSS";
      } else {
        for (const auto& [code, pattern] : kFields)
          if (code == field) out += pattern;
      }
    } else if (support::ascii::is_letter(c) || c == '\'') {
      literal += c;
    } else {
      flush();
      out += c;
    }
  }
  flush();
  return out;
}

// A format argument as a Java pattern when it is a literal; as it is otherwise.
void pattern_argument(Generator& g, const NodeP& format) {
  if (const auto* s = format ? format->try_as<String>() : nullptr)
    return g.string_literal(java_pattern(s->value));
  g.node(format);
}

// NAME(value, pattern) with the pattern written for Java.
void patterned_call(Generator& g, std::string_view name, const std::vector<NodeP>& args) {
  g.text(name);
  g.ch('(');
  g.node(args[0]);
  g.text(", ");
  pattern_argument(g, args[1]);
  g.ch(')');
}

// The DuckDB functions that readers build, in their Spark spelling.
void write_func(Generator& g, const Node& n) {
  const auto& f = n.as<Func>();
  const std::string name = support::ascii::upper(f.name);
  g.flat([&] {
    if ((name == "STRPTIME" || name == "TRY_STRPTIME") && f.args.size() == 2) {
      return patterned_call(g, name == "STRPTIME" ? "TO_TIMESTAMP" : "TRY_TO_TIMESTAMP", f.args);
    }
    if (name == "STRFTIME" && f.args.size() == 2) return patterned_call(g, "DATE_FORMAT", f.args);
    if (name == "DIVIDE" && f.args.size() == 2) {
      g.node(f.args[0], kPrecMul + 1);
      g.text(" DIV ");
      g.node(f.args[1], kPrecMul + 1);
      return;
    }
    if (name == "RANDOM" && f.args.empty()) return g.text("RAND()");
    if (name == "EPOCH" && f.args.size() == 1) return render_call(g, "UNIX_TIMESTAMP", f.args, false);
    // Spark's REGEXP_EXTRACT_ALL gives its first group unless told the whole match.
    if (name == "REGEXP_EXTRACT_ALL" && f.args.size() == 2) {
      g.text("REGEXP_EXTRACT_ALL(");
      g.list(f.args);
      return g.text(", 0)");
    }
    if (name == "TO_SECONDS" && f.args.size() == 1) {
      g.text("MAKE_DT_INTERVAL(0, 0, 0, ");
      g.node(f.args[0]);
      return g.ch(')');
    }
    // FORMAT('{:,.2f}', x): thousands grouped, two decimals.
    const auto* pattern = f.args.size() == 2 && f.args[0] ? f.args[0]->try_as<String>() : nullptr;
    if (name == "FORMAT" && pattern && pattern->value.starts_with("{:,.") && pattern->value.ends_with("f}")) {
      g.text("FORMAT_NUMBER(");
      g.node(f.args[1]);
      g.text(", ");
      g.text(pattern->value.substr(4, pattern->value.size() - 6));
      return g.ch(')');
    }
    static constexpr std::pair<std::string_view, std::string_view> kRenamed[] = {
        {"LIST_VALUE", "ARRAY"},
        {"LIST_APPEND", "ARRAY_APPEND"},
        {"LIST_CONTAINS", "ARRAY_CONTAINS"},
        {"ARRAY_TO_STRING", "ARRAY_JOIN"},
        {"ROW", "STRUCT"},
        {"LIST_TRANSFORM", "TRANSFORM"},
        {"LIST_EXTRACT", "TRY_ELEMENT_AT"},
    };
    for (const auto& [duckdb, spark] : kRenamed)
      if (name == duckdb) return render_call(g, spark, f.args, f.distinct);
    render_generic(g, n);
  });
}

// The first pattern that reads the text: each tried in turn, the last one raising.
void first_pattern(Generator& g, const NodeP& text, const std::vector<std::string>& patterns) {
  g.text("COALESCE(");
  for (std::size_t k = 0; k < patterns.size(); ++k) {
    if (k) g.text(", ");
    g.text(k + 1 < patterns.size() ? "TRY_TO_TIMESTAMP(" : "TO_TIMESTAMP(");
    g.node(text);
    g.text(", ");
    g.string_literal(patterns[k]);
    g.ch(')');
  }
  g.ch(')');
}

// TO_DATE(text, 'oracle format') as TO_TIMESTAMP(text, 'java pattern'); TO_DATE(text) as a cast.
void write_to_date(Generator& g, const Node& n) {
  render_to_date(g, n.as<Call>(), "TO_TIMESTAMP", java_pattern, first_pattern);
}

std::string unit_text(Generator& g, const NodeP& unit) {
  Generator text(g.dialect(), false);
  text.unit(unit);
  return support::ascii::upper(text.take());
}

// DateAdd (date, amount, unit): TIMESTAMPADD(UNIT, amount, date).
void write_date_add(Generator& g, const Node& n) {
  const auto& c = n.as<Call>();
  if (c.args.size() != 3) return render_generic(g, n);
  g.flat([&] {
    g.text("TIMESTAMPADD(");
    g.text(unit_text(g, c.args[2]));
    g.text(", ");
    g.node(c.args[1]);
    g.text(", ");
    g.node(c.args[0]);
    g.ch(')');
  });
}

// DateDiff (later, earlier, unit): as DuckDB counts it, the unit boundaries crossed (whole weeks). Spark's
// TIMESTAMPDIFF counts whole units elapsed, so days, months, quarters and years are counted from their
// parts, and smaller units between the values cut to the unit.
void write_date_diff(Generator& g, const Node& n) {
  const auto& c = n.as<Call>();
  if (c.args.size() != 3) return render_generic(g, n);
  const std::string unit = unit_text(g, c.args[2]);
  const NodeP& later = c.args[0];
  const NodeP& earlier = c.args[1];
  g.flat([&] {
    auto part = [&](std::string_view name, const NodeP& date) {
      g.text(name);
      g.ch('(');
      g.node(date);
      g.ch(')');
    };
    if (unit == "DAY") {
      g.text("DATEDIFF(CAST(");
      g.node(later);
      g.text(" AS DATE), CAST(");
      g.node(earlier);
      g.text(" AS DATE))");
    } else if (unit == "YEAR") {
      g.ch('(');
      part("YEAR", later);
      g.text(" - ");
      part("YEAR", earlier);
      g.ch(')');
    } else if (unit == "MONTH") {
      g.text("((");
      part("YEAR", later);
      g.text(" - ");
      part("YEAR", earlier);
      g.text(") * 12 + ");
      part("MONTH", later);
      g.text(" - ");
      part("MONTH", earlier);
      g.ch(')');
    } else if (unit == "QUARTER") {
      g.text("((");
      part("YEAR", later);
      g.text(" - ");
      part("YEAR", earlier);
      g.text(") * 4 + ");
      part("QUARTER", later);
      g.text(" - ");
      part("QUARTER", earlier);
      g.ch(')');
    } else if (unit == "WEEK") {
      // Whole weeks, as DuckDB counts them.
      g.text("TIMESTAMPDIFF(WEEK, ");
      g.node(earlier);
      g.text(", ");
      g.node(later);
      g.ch(')');
    } else {
      // Boundaries of hours, minutes, seconds, ...: whole units between the values cut to the unit.
      auto truncated = [&](const NodeP& value) {
        g.text("DATE_TRUNC('");
        g.text(unit);
        g.text("', ");
        g.node(value);
        g.ch(')');
      };
      g.text("TIMESTAMPDIFF(");
      g.text(unit);
      g.text(", ");
      truncated(earlier);
      g.text(", ");
      truncated(later);
      g.ch(')');
    }
  });
}

// subject RLIKE pattern; a full match anchors the pattern.
void write_regexp_like(Generator& g, const Node& n) {
  const auto& c = n.as<Call>();
  if (c.args.size() != 2) return render_generic(g, n);
  g.flat([&] {
    g.node(c.args[0], kPrecCmp + 1);
    g.text(" RLIKE ");
    if (n.kind() == Kind::RegexpFullMatch) {
      g.text("CONCAT('^(?:', ");
      g.node(c.args[1]);
      g.text(", ')$')");
    } else {
      g.node(c.args[1], kPrecCmp + 1);
    }
  });
}

// INTERVAL n UNIT with a literal n as written; any other amount through MAKE_YM_INTERVAL or
// MAKE_DT_INTERVAL, which take expressions.
void write_interval(Generator& g, const Node& n) {
  const auto& iv = n.as<Interval>();
  const Node* v = iv.value.get();
  const bool literal =
      v && (v->kind() == Kind::String || (v->kind() == Kind::Number && precedence(*v) == kPrecAtom));
  static constexpr std::tuple<std::string_view, std::string_view, std::string_view> kUnits[] = {
      {"YEAR", "MAKE_YM_INTERVAL(", ", 0)"},
      {"QUARTER", "MAKE_YM_INTERVAL(0, 3 * ", ")"},
      {"MONTH", "MAKE_YM_INTERVAL(0, ", ")"},
      {"WEEK", "MAKE_DT_INTERVAL(7 * ", ")"},
      {"DAY", "MAKE_DT_INTERVAL(", ")"},
      {"HOUR", "MAKE_DT_INTERVAL(0, ", ")"},
      {"MINUTE", "MAKE_DT_INTERVAL(0, 0, ", ")"},
      {"SECOND", "MAKE_DT_INTERVAL(0, 0, 0, ", ")"},
      {"MILLISECOND", "MAKE_DT_INTERVAL(0, 0, 0, 0.001 * ", ")"},
      {"MICROSECOND", "MAKE_DT_INTERVAL(0, 0, 0, 0.000001 * ", ")"},
  };
  std::string unit = support::ascii::upper(iv.unit);
  if (unit.size() > 1 && unit.back() == 'S') unit.pop_back();
  if (!literal) {
    for (const auto& row : kUnits) {
      if (std::get<0>(row) != unit) continue;
      const std::string_view open = std::get<1>(row);
      g.flat([&] {
        g.text(open);
        g.node(iv.value, open.ends_with("* ") ? kPrecMul + 1 : 0);
        g.text(std::get<2>(row));
      });
      return;
    }
  }
  render_generic(g, n);
}

// A SELECT without Oracle's DUAL and row locks; LIMIT p PERCENT (rounded down) as a QUALIFY on the rows
// numbered in the query's order, which Spark has no LIMIT for.
void write_select(Generator& g, const Node& n) {
  const auto& s = n.as<Select>();
  const SelectStyle style{.omit_dual = true, .omit_for_update = true};
  if (!s.limit_percent || !s.limit) return render_select(g, s, style);
  Select copy = s;
  NodeP share = func("FLOOR", {div(mul(window(count(star()), {}), s.limit), number("100.0"))});
  NodeP within = lte(window(func("ROW_NUMBER"), s.order_by), std::move(share));
  copy.qualify = copy.qualify ? and_(copy.qualify, within) : within;
  copy.limit = nullptr;
  copy.limit_percent = false;
  render_select(g, copy, style);
}

DataType string_type(const DataType&) { return DataType{"STRING", {}}; }

}  // namespace

const DialectSpec& spark_spec() {
  static const DialectSpec spec = [] {
    DialectSpec s;
    s.name = "spark";
    s.writes = true;
    s.tokens.backtick_identifiers = true;
    s.tokens.backslash_escapes = true;
    s.reserved = {Kw::LIMIT, Kw::QUALIFY};
    s.spark_operators = true;
    s.qualify_clause = true;
    s.generators = {
        {Kind::Func, write_func},
        {Kind::Interval, write_interval},
        {Kind::Select, write_select},
        {Kind::ToDate, write_to_date},
        {Kind::DateAdd, write_date_add},
        {Kind::DateDiff, write_date_diff},
        {Kind::RegexpLike, write_regexp_like},
        {Kind::RegexpFullMatch, write_regexp_like},
        {Kind::Stddev, rename_function("STDDEV_SAMP")},
        {Kind::Variance, rename_function("VAR_SAMP")},
    };
    s.write_types = {
        TypeRow{"VARCHAR", "", string_type},
        TypeRow{"CHAR", "", string_type},
        TypeRow{"TEXT", "", string_type},
        TypeRow{"UUID", "", string_type},
        rename_type("BLOB", "BINARY"),
        rename_type("UTINYINT", "SMALLINT"),
        rename_type("INTEGER", "INT"),
        rename_type("REAL", "FLOAT"),
        rename_type("TIMESTAMP WITH TIME ZONE", "TIMESTAMP"),
        TypeRow{"NUMBER", "", respell_number},
    };
    // Spark's reserved words under its ANSI mode, which must be quoted as names.
    s.quote_words = {
        "ALL",        "AND",     "ANY",      "ARRAY",    "AS",           "AUTHORIZATION", "BOTH",
        "CASE",       "CAST",    "CHECK",    "COLLATE",  "COLUMN",       "CONSTRAINT",    "CREATE",
        "CROSS",      "CURRENT", "DESCRIBE", "DISTINCT", "ELSE",         "END",           "ESCAPE",
        "EXCEPT",     "FALSE",   "FETCH",    "FILTER",   "FOR",          "FOREIGN",       "FROM",
        "FULL",       "GRANT",   "GROUP",    "HAVING",   "IN",           "INNER",         "INTERSECT",
        "INTERVAL",   "INTO",    "IS",       "JOIN",     "LATERAL",      "LEADING",       "LEFT",
        "LIKE",       "LIMIT",   "MINUS",    "NATURAL",  "NOT",          "NULL",          "OFFSET",
        "ON",         "ONLY",    "OR",       "ORDER",    "OUTER",        "OVERLAPS",      "PRIMARY",
        "REFERENCES", "RIGHT",   "SELECT",   "SEMI",     "SESSION_USER", "SOME",          "TABLE",
        "THEN",       "TO",      "TRAILING", "TRUE",     "UNION",        "UNIQUE",        "UNKNOWN",
        "USER",       "USING",   "WHEN",     "WHERE",    "WINDOW",       "WITH",
    };
    return s;
  }();
  return spec;
}

}  // namespace vz::sql::detail
